#pragma once
// A stand-in AI connection service on loopback HTTPS. It answers the five
// paths the host uses like a small real service (pairing by code, issued
// devices, a queue of assistant commands), records what it received, and can
// be told to answer one call in any raw form: another status or body, an
// announced length, chunks, silence, or a held answer released by the test.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "norvo/ai_connection/settings.hpp"

namespace norvo::ai_connection::testing {

using Json = nlohmann::json;

// One raw answer, used in place of the service's own for the next call.
struct ScriptedAnswer {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // Send the body in chunks instead of with a Content-Length.
  bool chunked = false;
  // Announce this length and then send nothing more.
  std::optional<std::size_t> announced_length;
  // Accept the request and never answer.
  bool silent = false;
};

struct ReceivedCall {
  std::string path;
  std::string content_type;
  std::string raw_body;
  Json body;  // null when the body was not JSON
};

class StandInService {
 public:
  StandInService();
  ~StandInService();
  StandInService(const StandInService&) = delete;
  StandInService& operator=(const StandInService&) = delete;

  std::string origin() const;
  std::string ca_file() const { return ca_file_.string(); }
  // Settings that point the host at this service.
  ConnectionSettings settings() const;

  // The next call to `path` gets `answer` instead of the service's own.
  void script(const std::string& path, ScriptedAnswer answer);
  // Calls to `path` wait (request recorded, no answer) until `release`.
  void hold(const std::string& path);
  void release(const std::string& path);
  // Blocks until `count` calls to `path` have been received.
  void wait_for_calls(const std::string& path, std::size_t count);

  std::vector<ReceivedCall> calls(const std::string& path) const;
  std::size_t call_count() const;

  // The next poll of any device answers with this command.
  void queue_command(Json command);
  // Called with every call as it is received, before it is answered; it runs
  // on the connection's thread with the service's lock held, so it must not
  // call back into the service.
  void observe(std::function<void(const ReceivedCall&)> observer);
  // Devices issued and not revoked.
  std::set<std::string> active_devices() const;

 private:
  void accept_loop();
  void serve(int fd);
  std::optional<ScriptedAnswer> take_script(const std::string& path);
  std::pair<int, Json> answer(const std::string& path, const Json& body);
  bool wait_unless_stopping(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done);

  std::filesystem::path ca_file_;
  void* ssl_context_ = nullptr;
  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::thread acceptor_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::vector<std::thread> connections_;
  std::map<std::string, std::deque<ScriptedAnswer>> scripts_;
  std::set<std::string> held_;
  std::vector<ReceivedCall> received_;
  std::function<void(const ReceivedCall&)> observer_;
  std::map<std::string, std::string> claims_;          // code -> claim
  std::map<std::string, std::string> device_tokens_;  // deviceId -> token
  std::deque<Json> commands_;
  int next_device_ = 0;
};

}  // namespace norvo::ai_connection::testing
