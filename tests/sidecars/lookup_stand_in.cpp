/*
 * Serves a small HTTP or HTTPS endpoint on loopback from background threads. One thread accepts
 * connections and gives each a thread of its own, which reads one request, records it, asks the
 * current handler for a reply, sends it and closes. A mutex covers the handler and the recorded
 * requests, which the test and the conversation threads share. Stopping rests on a pipe: closing
 * its write end wakes the waits, then the accepting thread is joined first and the conversations
 * next. Two free functions decode query strings and form bodies.
 */
#include "lookup_stand_in.hpp"

#include <fcntl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "../ai_connection/test_certificates.hpp"
#include "support/loopback.hpp"

namespace norvo::test {

namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Loops because send may take only part of the data; sent marks where the next call resumes.
// MSG_NOSIGNAL turns a hung-up client into a false return instead of a SIGPIPE.
bool send_all(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Loads the certificate and key from PEM text; the caller owns the returned context. The context
// takes its own references to both, so the local ones are released whether or not set-up worked.
SSL_CTX* server_context(const ai_connection::testing::TestCertificates& certificates) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  BIO* cert_bio = BIO_new_mem_buf(certificates.server_cert_pem.data(), -1);
  X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
  BIO_free(cert_bio);
  BIO* key_bio = BIO_new_mem_buf(certificates.server_key_pem.data(), -1);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
  BIO_free(key_bio);
  bool ready = context != nullptr && cert != nullptr && key != nullptr && SSL_CTX_use_certificate(context, cert) == 1 &&
               SSL_CTX_use_PrivateKey(context, key) == 1;
  X509_free(cert);
  EVP_PKEY_free(key);
  if (!ready) throw std::runtime_error("stand-in: TLS set-up failed");
  return context;
}

}  // namespace

LookupStandIn::LookupStandIn(Transport transport) {
  if (transport == Transport::Https) {
    auto certificates = ai_connection::testing::make_test_certificates();
    ca_file_ = ai_connection::testing::write_temp_file("lookup-ca.pem", certificates.ca_pem);
    tls_ = server_context(certificates);
  }
  auto listener = listen_loopback(16);
  if (listener.fd < 0 || ::pipe2(stop_pipe_, O_CLOEXEC) != 0) throw std::runtime_error("stand-in: cannot listen");
  listener_ = listener.fd;
  port_ = listener.port;
  handler_ = [](const StandInRequest&) { return StandInReply{404, "{}", "", false}; };
  // Started last, because the new thread reads the listener, the pipe and the handler at once.
  server_ = std::thread([this] { serve(); });
}

LookupStandIn::~LookupStandIn() {
  ::close(stop_pipe_[1]);  // every wait sees the end of the pipe
  server_.join();
  for (auto& conversation : conversations_) conversation.join();
  ::close(stop_pipe_[0]);
  ::close(listener_);
  if (tls_) SSL_CTX_free(static_cast<SSL_CTX*>(tls_));
  if (!ca_file_.empty()) {
    std::error_code ignored;
    // Removes the whole parent directory, so the CA file must sit in one of its own. The error
    // code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(ca_file_.parent_path(), ignored);
  }
}

std::string LookupStandIn::origin() const {
  return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

void LookupStandIn::answer_with(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

std::vector<StandInRequest> LookupStandIn::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// Polls fd together with the read end of the stop pipe, without a timeout. Nothing is ever written
// to that pipe, so an event there means its write end was closed, and that wins even when fd is
// readable too. A poll that fails, for instance when a signal interrupts it, is repeated.
bool LookupStandIn::wait_readable(int fd) const {
  pollfd fds[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
  while (::poll(fds, 2, -1) < 0) {
  }
  return fds[1].revents == 0;
}

void LookupStandIn::serve() {
  while (wait_readable(listener_)) {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Only this thread adds conversations; the destructor joins them after it.
    // A client that stalls mid-handshake cannot hold the stand-in forever.
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    conversations_.emplace_back([this, fd] {
      // TLS writes go through write(), which raises SIGPIPE when the client
      // has already hung up (a paused download, a cancelled request) and
      // would end the whole test; blocked here, the write fails instead.
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
      converse(fd);
      ::close(fd);
    });
  }
}

long LookupStandIn::receive(int fd, void* ssl, char* buffer, std::size_t size) const {
  if (ssl == nullptr) return wait_readable(fd) ? ::recv(fd, buffer, size, 0) : -1;
  // Bytes that OpenSSL has already decrypted no longer show on the socket, so polling while some
  // are pending could wait for data that never comes.
  if (SSL_pending(static_cast<SSL*>(ssl)) == 0 && !wait_readable(fd)) return -1;
  return SSL_read(static_cast<SSL*>(ssl), buffer, static_cast<int>(size));
}

void LookupStandIn::converse(int fd) {
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(nullptr, SSL_free);
  if (tls_) {
    ssl.reset(SSL_new(static_cast<SSL_CTX*>(tls_)));
    SSL_set_fd(ssl.get(), fd);
    // A client that refuses the certificate ends here.
    if (SSL_accept(ssl.get()) != 1) return;
  }
  std::string data;
  char buffer[8192];
  std::size_t head_end = std::string::npos;
  std::size_t body_size = 0;
  StandInRequest request;
  while (true) {
    // With GET /x HTTP/1.1 and the one header A: b, head_end is 21, so 25 bytes complete a request
    // without a body.
    if (head_end != std::string::npos && data.size() >= head_end + 4 + body_size) break;
    long n = receive(fd, ssl.get(), buffer, sizeof buffer);
    if (n <= 0) return;
    data.append(buffer, static_cast<std::size_t>(n));
    // Falls through only once, on the read that completes the blank line; later reads just add
    // body bytes.
    if (head_end != std::string::npos || (head_end = data.find("\r\n\r\n")) == std::string::npos) continue;
    std::size_t line_end = data.find("\r\n");
    std::string first = data.substr(0, line_end);
    auto space = first.find(' ');
    request.method = first.substr(0, space);
    request.target = first.substr(space + 1, first.rfind(' ') - space - 1);
    std::size_t at = line_end + 2;
    while (at < head_end) {
      std::size_t end = data.find("\r\n", at);
      std::string line = data.substr(at, end - at);
      auto colon = line.find(':');
      if (colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        request.headers[lower(line.substr(0, colon))] = value;
      }
      at = end + 2;
    }
    if (auto length = request.headers.find("content-length"); length != request.headers.end()) {
      body_size = std::stoul(length->second);
    }
  }
  request.body = data.substr(head_end + 4, body_size);
  StandInReply reply;
  {
    // Recorded before the reply goes out, so a test that has its answer also finds the request in
    // requests(). The handler runs under the mutex: calls to it never overlap, and it must not
    // call requests() or answer_with(), which would deadlock.
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    reply = handler_(request);
  }
  if (reply.hang) {
    // Until the client gives up (or the stand-in stops).
    while (receive(fd, ssl.get(), buffer, sizeof buffer) > 0) {
    }
    return;
  }
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Stand-in\r\nContent-Type: application/json\r\n";
  if (!reply.location.empty()) head += "Location: " + reply.location + "\r\n";
  head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
  std::string bytes = head + reply.body;
  if (!ssl) {
    send_all(fd, bytes);
    return;
  }
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    int n =
        SSL_write(ssl.get(), bytes.data() + sent, static_cast<int>(std::min<std::size_t>(bytes.size() - sent, 16384)));
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
  SSL_shutdown(ssl.get());
}

std::string percent_decoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::multimap<std::string, std::string> form_fields(const std::string& text) {
  std::multimap<std::string, std::string> fields;
  std::size_t at = 0;
  // Splits before decoding, so an encoded %26 stays inside its value. For a=1&b the pairs are a=1
  // and b, the latter with an empty value, and the loop ends when at reaches 6, past the size of
  // 5.
  while (at <= text.size()) {
    std::size_t end = text.find('&', at);
    if (end == std::string::npos) end = text.size();
    std::string pair = text.substr(at, end - at);
    auto equals = pair.find('=');
    if (!pair.empty()) {
      fields.emplace(percent_decoded(pair.substr(0, equals)),
                     equals == std::string::npos ? "" : percent_decoded(pair.substr(equals + 1)));
    }
    at = end + 1;
  }
  return fields;
}

}  // namespace norvo::test
