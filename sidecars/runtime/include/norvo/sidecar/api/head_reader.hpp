#pragma once
// The accepting side of the automation API: one thread waits on every open
// connection at once (epoll) until its request head is complete, so a client
// that connects and sends nothing, or drips its head a byte at a time, holds
// no worker. A head that does not arrive within a short deadline is answered
// with 408 and closed; when too many heads are pending, the oldest is
// dropped. A complete head goes to a handler, which checks the token and
// either hands the connection to a worker or gives an answer that this
// thread sends before closing the connection gently.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "norvo/sidecar/api/response.hpp"

namespace norvo::sidecar::api {

// A complete request head must arrive within this time after connecting.
inline constexpr int kHeadDeadlineMs = 3000;
// Connections still sending their head; beyond this the oldest is dropped.
inline constexpr std::size_t kMaxPendingHeads = 256;
// How long a refused connection is read from before it is closed, so the
// client sees the answer rather than a reset.
inline constexpr int kDrainMs = 1000;

// Given the connection and its bytes so far (the head and any body bytes that
// came with it): nothing when a worker took the connection, else the answer.
using HeadHandler = std::function<std::optional<ApiResponse>(int fd, std::string_view bytes)>;

class HeadReader {
 public:
  // `lifeline_fd` is watched for its end (standard input held by the host),
  // or -1; `wake_fd` becomes readable on a stop signal.
  HeadReader(int listener, int wake_fd, int lifeline_fd, HeadHandler on_head);
  ~HeadReader();
  HeadReader(const HeadReader&) = delete;
  HeadReader& operator=(const HeadReader&) = delete;

  // Serves until a stop signal, the end of the lifeline, or a change of the
  // parent process (`parent` as it was at start).
  void run(pid_t parent);

 private:
  using Clock = std::chrono::steady_clock;
  struct Connection {
    std::string bytes;
    Clock::time_point deadline;
    bool draining = false;  // answered; reading what is left before closing
  };

  void accept_all();
  void on_readable(int fd);
  void refuse(int fd, const ApiResponse& response);
  void drop(int fd);
  void expire();

  int epoll_fd_ = -1;
  int listener_;
  int wake_fd_;
  int lifeline_fd_;
  HeadHandler on_head_;
  std::map<int, Connection> connections_;
};

}  // namespace norvo::sidecar::api
