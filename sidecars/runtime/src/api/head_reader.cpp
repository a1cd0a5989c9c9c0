#include "norvo/sidecar/api/head_reader.hpp"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "norvo/common/json_reader.hpp"
#include "norvo/sidecar/api/automation_api.hpp"
#include "norvo/sidecar/api/http.hpp"

namespace norvo::sidecar::api {

namespace {

void set_blocking(int fd, bool blocking) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

// The answers sent from this thread are small and fit the socket's buffer;
// whatever does not is dropped rather than waited for.
void send_without_waiting(int fd, const ApiResponse& response) {
  std::string bytes = response_bytes(response.status, norvo::to_compact_json(response.body));
  ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  (void)sent;
}

}  // namespace

HeadReader::HeadReader(int listener, int wake_fd, int lifeline_fd, HeadHandler on_head)
    : listener_(listener), wake_fd_(wake_fd), lifeline_fd_(lifeline_fd), on_head_(std::move(on_head)) {
  epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
  set_blocking(listener_, false);
  for (int fd : {listener_, wake_fd_, lifeline_fd_}) {
    if (fd < 0) continue;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event);
  }
}

HeadReader::~HeadReader() {
  for (auto& [fd, connection] : connections_) ::close(fd);
  if (epoll_fd_ >= 0) ::close(epoll_fd_);
}

void HeadReader::run(pid_t parent) {
  epoll_event events[64];
  for (;;) {
    // Waits no longer than the nearest deadline, and at most half a second
    // so a change of parent is noticed.
    auto wait = std::chrono::milliseconds(500);
    auto now = Clock::now();
    for (const auto& [fd, connection] : connections_) {
      wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(connection.deadline - now) +
                                std::chrono::milliseconds(1));
    }
    int ready = ::epoll_wait(epoll_fd_, events, 64, static_cast<int>(std::max<long>(0, wait.count())));
    if (ready < 0 && errno != EINTR) return;
    // A parent that died hands this process to another; the host's own
    // parent-death signal covers most cases, this covers the rest.
    if (parent != 1 && ::getppid() != parent) return;
    for (int i = 0; i < std::max(ready, 0); ++i) {
      int fd = events[i].data.fd;
      if (fd == wake_fd_) return;
      if (fd == lifeline_fd_) {
        char chunk[4096];
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return;
        continue;
      }
      if (fd == listener_) {
        accept_all();
        continue;
      }
      on_readable(fd);
    }
    expire();
  }
}

void HeadReader::accept_all() {
  for (;;) {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    if (connections_.size() >= kMaxPendingHeads) {
      // The connection that has waited longest makes room: it is the one
      // most likely to be idle.
      auto oldest = std::min_element(connections_.begin(), connections_.end(), [](const auto& a, const auto& b) {
        return a.second.deadline < b.second.deadline;
      });
      drop(oldest->first);
    }
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.fd = fd;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event);
    connections_[fd] = {std::string(), Clock::now() + std::chrono::milliseconds(kHeadDeadlineMs), false};
  }
}

void HeadReader::on_readable(int fd) {
  auto it = connections_.find(fd);
  if (it == connections_.end()) return;
  Connection& connection = it->second;
  char chunk[16384];
  bool ended = false;
  for (;;) {
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n < 0 || connection.draining) {
      if (n <= 0) return drop(fd);
      continue;
    }
    if (n == 0) {
      // A client may end its side right after the request; a complete head
      // is still served, anything less is dropped.
      ended = true;
      break;
    }
    connection.bytes.append(chunk, static_cast<std::size_t>(n));
    if (connection.bytes.find("\r\n\r\n") != std::string::npos) break;
    if (connection.bytes.size() > kMaxHeadBytes) {
      return refuse(fd, error_response(431, "HEADERS_TOO_LARGE", "The request head is too large."));
    }
  }
  if (connection.draining) return;
  auto end = connection.bytes.find("\r\n\r\n");
  if (end == std::string::npos) {
    if (ended) drop(fd);
    return;
  }
  if (end + 4 > kMaxHeadBytes)
    return refuse(fd, error_response(431, "HEADERS_TOO_LARGE", "The request head is too large."));
  std::string bytes = std::move(connection.bytes);
  // The connection leaves this loop before the handler runs, since a worker
  // may take it over at once.
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
  connections_.erase(it);
  set_blocking(fd, true);
  auto answer = on_head_(fd, bytes);
  if (!answer) return;
  set_blocking(fd, false);
  epoll_event event{};
  event.events = EPOLLIN | EPOLLRDHUP;
  event.data.fd = fd;
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event);
  connections_[fd] = {std::string(), Clock::now(), false};
  refuse(fd, *answer);
}

void HeadReader::refuse(int fd, const ApiResponse& response) {
  send_without_waiting(fd, response);
  // The write side ends; what the client still sends is read and thrown
  // away for a moment, so closing does not reset the connection before the
  // client has read the answer.
  ::shutdown(fd, SHUT_WR);
  auto& connection = connections_[fd];
  connection.bytes.clear();
  connection.bytes.shrink_to_fit();
  connection.draining = true;
  connection.deadline = Clock::now() + std::chrono::milliseconds(kDrainMs);
}

void HeadReader::drop(int fd) {
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
  ::close(fd);
  connections_.erase(fd);
}

void HeadReader::expire() {
  auto now = Clock::now();
  std::vector<int> late;
  for (const auto& [fd, connection] : connections_) {
    if (connection.deadline <= now) late.push_back(fd);
  }
  for (int fd : late) {
    if (connections_[fd].draining) {
      drop(fd);
    } else {
      refuse(fd, error_response(408, "REQUEST_TIMEOUT", "The request did not arrive in time."));
    }
  }
}

}  // namespace norvo::sidecar::api
