#pragma once
// One module process in automation-API mode for a test, started the way the
// host starts it, and raw loopback HTTP to talk to it.
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "norvo/automation_approval/signature.hpp"
#include "sidecar_process.hpp"
#include "support/loopback.hpp"

namespace norvo::test {

namespace fs = std::filesystem;

inline const std::string kToken = "5f0c1b7a9e2d4c6f8a1b3d5e7f9a0c2e4b6d8f0a1c3e5a7b9d1f3a5c7e9b0d2f";
inline const std::string kKeyText = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

struct Reply {
  int status = 0;
  std::string head;
  std::string body;
  Json json() const { return Json::parse(body); }
  std::string code() const { return json()["error"]["code"].get<std::string>(); }
};

// Sends raw bytes and reads the answer until the server closes.
inline Reply send_raw(std::uint16_t port, const std::string& bytes) {
  int fd = connect_loopback(port);
  if (fd < 0) throw std::runtime_error("cannot connect");
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string all;
  char chunk[65536];
  for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) all.append(chunk, static_cast<std::size_t>(n));
  ::close(fd);
  Reply reply;
  auto end = all.find("\r\n\r\n");
  if (end == std::string::npos || all.size() < 12) return reply;
  reply.status = std::stoi(all.substr(9, 3));
  reply.head = all.substr(0, end);
  reply.body = all.substr(end + 4);
  return reply;
}

inline std::string signature(const std::string& key_text, const std::string& method, const std::string& path,
                             const std::string& body) {
  return automation_approval::request_signature(*automation_approval::parse_key(key_text), method, path, body);
}

// One module process in automation-API mode, with its own home folder.
class ApiProcess {
 public:
  ApiProcess(const std::string& program, const fs::path& home, std::map<std::string, std::string> env = {})
      : port_(free_port()) {
    env.emplace("NORVO_AUTOMATION_API_TOKEN", kToken);
    env.emplace("NORVO_AUTOMATION_APP_APPROVAL_KEY", kKeyText);
    env.emplace("NORVO_AUTOMATION_TRUSTED_APP_BRIDGE", "1");
    env["HOME"] = home.string();
    env["XDG_DATA_HOME"] = (home / "data").string();
    process_ = std::make_unique<SidecarProcess>(
        binary_path(program), std::vector<std::string>{"--api", "--port=" + std::to_string(port_)}, env);
    // The host probes health until the process answers; so does the test,
    // for as long as the process runs: a sanitizer build beside other
    // suites' encodes can take well over the host's few seconds to start.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < until) {
      int fd = connect_loopback(port_);
      if (fd >= 0) {
        ::close(fd);
        return;
      }
      if (::kill(process_->pid(), 0) != 0 || ::waitpid(process_->pid(), nullptr, WNOHANG) == process_->pid()) {
        throw std::runtime_error(program + " ended before it listened");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error(program + " never listened");
  }

  Reply call(const std::string& method, const std::string& path, const std::string& body = "",
             std::map<std::string, std::string> headers = {}) const {
    headers.emplace("Authorization", "Bearer " + kToken);
    std::string request = method + " /api/v1" + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n";
    for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
    if (!body.empty())
      request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    return send_raw(port_, request + "\r\n" + body);
  }

  // A state-changing request, signed as the host signs it.
  Reply signed_post(const std::string& path, const std::string& body,
                    std::map<std::string, std::string> headers = {}) const {
    headers["X-NORVO-Approval"] = signature(kKeyText, "POST", "/api/v1" + path, body);
    return call("POST", path, body, headers);
  }

  std::uint16_t port() const { return port_; }
  SidecarProcess& process() { return *process_; }

 private:
  std::uint16_t port_;
  std::unique_ptr<SidecarProcess> process_;
};

}  // namespace norvo::test
