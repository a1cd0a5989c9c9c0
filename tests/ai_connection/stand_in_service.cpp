#include "stand_in_service.hpp"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "support/loopback.hpp"
#include "test_certificates.hpp"

namespace norvo::ai_connection::testing {

namespace {

SSL_CTX* make_context(const TestCertificates& certificates) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  BIO* cert_bio = BIO_new_mem_buf(certificates.server_cert_pem.data(), -1);
  X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
  BIO_free(cert_bio);
  BIO* key_bio = BIO_new_mem_buf(certificates.server_key_pem.data(), -1);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
  BIO_free(key_bio);
  if (context == nullptr || cert == nullptr || key == nullptr || SSL_CTX_use_certificate(context, cert) != 1 ||
      SSL_CTX_use_PrivateKey(context, key) != 1) {
    throw std::runtime_error("stand-in service: TLS set-up failed");
  }
  X509_free(cert);
  EVP_PKEY_free(key);
  return context;
}

bool write_all(SSL* ssl, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    int n = SSL_write(ssl, data.data() + sent, static_cast<int>(std::min<std::size_t>(data.size() - sent, 16384)));
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

std::string to_lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

StandInService::StandInService() {
  TestCertificates certificates = make_test_certificates();
  ca_file_ = write_temp_file("service-ca.pem", certificates.ca_pem);
  ssl_context_ = make_context(certificates);

  const auto listener = norvo::test::listen_loopback(64);
  listen_fd_ = listener.fd;
  if (listen_fd_ < 0 || ::pipe2(wake_pipe_, O_CLOEXEC) != 0) {
    throw std::runtime_error("stand-in service: cannot listen");
  }
  port_ = listener.port;
  acceptor_ = std::thread([this] { accept_loop(); });
}

StandInService::~StandInService() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  char wake = 1;
  ssize_t ignored = ::write(wake_pipe_[1], &wake, 1);
  (void)ignored;
  acceptor_.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    connections.swap(connections_);
  }
  for (auto& connection : connections) connection.join();
  ::close(listen_fd_);
  ::close(wake_pipe_[0]);
  ::close(wake_pipe_[1]);
  SSL_CTX_free(static_cast<SSL_CTX*>(ssl_context_));
  std::filesystem::remove_all(ca_file_.parent_path());
}

std::string StandInService::origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

ConnectionSettings StandInService::settings() const {
  ConnectionSettings settings = ConnectionSettings::from_build();
  settings.service_origin = origin();
  settings.service_ca_file = ca_file();
  return settings;
}

void StandInService::script(const std::string& path, ScriptedAnswer answer) {
  std::lock_guard lock(mutex_);
  scripts_[path].push_back(std::move(answer));
}

void StandInService::hold(const std::string& path) {
  std::lock_guard lock(mutex_);
  held_.insert(path);
}

void StandInService::release(const std::string& path) {
  {
    std::lock_guard lock(mutex_);
    held_.erase(path);
  }
  changed_.notify_all();
}

void StandInService::wait_for_calls(const std::string& path, std::size_t count) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] {
    return std::count_if(received_.begin(), received_.end(), [&](const auto& c) { return c.path == path; }) >=
           static_cast<std::ptrdiff_t>(count);
  });
}

std::vector<ReceivedCall> StandInService::calls(const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::vector<ReceivedCall> out;
  for (const auto& call : received_) {
    if (call.path == path) out.push_back(call);
  }
  return out;
}

std::size_t StandInService::call_count() const {
  std::lock_guard lock(mutex_);
  return received_.size();
}

void StandInService::queue_command(Json command) {
  std::lock_guard lock(mutex_);
  commands_.push_back(std::move(command));
}

void StandInService::observe(std::function<void(const ReceivedCall&)> observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

std::set<std::string> StandInService::active_devices() const {
  std::lock_guard lock(mutex_);
  std::set<std::string> out;
  for (const auto& [id, token] : device_tokens_) out.insert(id);
  return out;
}

void StandInService::accept_loop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) return;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

bool StandInService::wait_unless_stopping(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done) {
  changed_.wait(lock, [&] { return stopping_ || done(); });
  return !stopping_;
}

std::optional<ScriptedAnswer> StandInService::take_script(const std::string& path) {
  auto it = scripts_.find(path);
  if (it == scripts_.end() || it->second.empty()) return std::nullopt;
  ScriptedAnswer answer = std::move(it->second.front());
  it->second.pop_front();
  return answer;
}

void StandInService::serve(int fd) {
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ssl_context_));
  SSL_set_fd(ssl, fd);
  // Reads are bounded so a client that goes away never pins this thread.
  timeval timeout{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

  auto finish = [&] {
    SSL_shutdown(ssl);
    SSL_free(ssl);
    ::close(fd);
  };
  if (SSL_accept(ssl) != 1) return finish();

  std::string data;
  char buffer[16384];
  std::size_t head_end = std::string::npos;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    int n = SSL_read(ssl, buffer, sizeof buffer);
    if (n <= 0) return finish();
    data.append(buffer, static_cast<std::size_t>(n));
  }
  std::string head = data.substr(0, head_end);
  std::string body = data.substr(head_end + 4);
  std::string path = head.substr(head.find(' ') + 1);
  path = path.substr(0, path.find(' '));
  std::size_t content_length = 0;
  std::string content_type;
  std::size_t line_start = head.find("\r\n");
  while (line_start != std::string::npos) {
    std::size_t line_end = head.find("\r\n", line_start + 2);
    std::string line = head.substr(line_start + 2, line_end == std::string::npos ? std::string::npos : line_end - line_start - 2);
    std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = to_lower(line.substr(0, colon));
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      if (name == "content-length") content_length = std::stoul(value);
      if (name == "content-type") content_type = value;
    }
    line_start = line_end;
  }
  while (body.size() < content_length) {
    int n = SSL_read(ssl, buffer, sizeof buffer);
    if (n <= 0) return finish();
    body.append(buffer, static_cast<std::size_t>(n));
  }

  Json parsed = Json::parse(body, nullptr, false);
  if (parsed.is_discarded()) parsed = nullptr;

  std::optional<ScriptedAnswer> scripted;
  std::pair<int, Json> own;
  {
    std::unique_lock lock(mutex_);
    received_.push_back({path, content_type, body, parsed});
    if (observer_) observer_(received_.back());
    changed_.notify_all();
    if (!wait_unless_stopping(lock, [&] { return held_.count(path) == 0; })) return finish();
    scripted = take_script(path);
    if (!scripted) own = answer(path, parsed);
  }

  if (!scripted) {
    ScriptedAnswer plain;
    plain.status = own.first;
    plain.body = own.second.dump();
    scripted = plain;
  }
  if (scripted->silent) {
    std::unique_lock lock(mutex_);
    wait_unless_stopping(lock, [] { return false; });
    return finish();
  }

  std::string response = "HTTP/1.1 " + std::to_string(scripted->status) + " " + reason(scripted->status) + "\r\n";
  response += "Content-Type: application/json\r\nConnection: close\r\n";
  for (const auto& [name, value] : scripted->headers) response += name + ": " + value + "\r\n";
  if (scripted->announced_length) {
    response += "Content-Length: " + std::to_string(*scripted->announced_length) + "\r\n\r\n";
    write_all(ssl, response);
    std::unique_lock lock(mutex_);
    wait_unless_stopping(lock, [] { return false; });
    return finish();
  }
  if (scripted->chunked) {
    response += "Transfer-Encoding: chunked\r\n\r\n";
    const std::size_t piece = 16384;
    for (std::size_t at = 0; at < scripted->body.size(); at += piece) {
      std::string chunk = scripted->body.substr(at, piece);
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
      response += size + chunk + "\r\n";
    }
    response += "0\r\n\r\n";
  } else {
    response += "Content-Length: " + std::to_string(scripted->body.size()) + "\r\n\r\n" + scripted->body;
  }
  write_all(ssl, response);
  finish();
}

std::pair<int, Json> StandInService::answer(const std::string& path, const Json& body) {
  auto text = [&](const char* key) -> std::string {
    if (!body.is_object() || !body.contains(key) || !body[key].is_string()) return {};
    return body[key].get<std::string>();
  };
  auto device_known = [&] {
    auto it = device_tokens_.find(text("deviceId"));
    return it != device_tokens_.end() && it->second == text("deviceToken");
  };
  const Json unauthorized{{"error", "DEVICE_UNAUTHORIZED"}};

  if (path == "/pair/review") {
    std::string code = text("code");
    if (code.empty()) return {400, Json{{"error", "PAIRING_CODE_UNKNOWN"}}};
    std::string claim = "claim-" + code.substr(0, 8) + "-" + std::to_string(claims_.size());
    claims_[code] = claim;
    return {200, Json{{"claim", claim},
                      {"client", Json{{"name", "Stand-in Assistant"}}},
                      {"callback", "https://assistant.invalid/callback"},
                      {"expires", 4102444800000ULL}}};
  }
  if (path == "/pair/approve") {
    auto it = claims_.find(text("code"));
    if (it == claims_.end() || it->second != text("claim") || !body.value("consent", false)) {
      return {400, Json{{"error", "PAIRING_REJECTED"}}};
    }
    claims_.erase(it);
    std::string id = "device-" + std::to_string(++next_device_);
    std::string token = "token-" + std::to_string(next_device_);
    device_tokens_[id] = token;
    return {200, Json{{"deviceId", id}, {"deviceToken", token}}};
  }
  if (path == "/device/poll") {
    if (!device_known()) return {401, unauthorized};
    if (commands_.empty()) return {200, Json{{"command", nullptr}}};
    Json command = std::move(commands_.front());
    commands_.pop_front();
    return {200, Json{{"command", std::move(command)}}};
  }
  if (path == "/device/reply") {
    if (!device_known()) return {401, unauthorized};
    return {200, Json{{"ok", true}}};
  }
  if (path == "/device/revoke") {
    if (!device_known()) return {401, unauthorized};
    device_tokens_.erase(text("deviceId"));
    return {200, Json{{"ok", true}}};
  }
  return {404, Json{{"error", "NOT_FOUND"}}};
}

}  // namespace norvo::ai_connection::testing
