// A module process in automation-API mode, as the host starts it: "--api
// --port=N" with the bearer token, the approval key and the trusted-bridge
// flag in its environment. It serves plain HTTP on 127.0.0.1 under
// "/api/v1", checks the token in constant time and the approval signature
// over the exact received body, and offers test paths that answer in the
// forms the relay must handle.
//
// Flags placed before "--api" by a test's wrapper script:
//   --ready-after-ms=N  the health path answers 503 for the first N ms
//   --never-ready       the health path never answers 2xx
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "norvo/automation_approval/signature.hpp"
#include "norvo/common/text.hpp"

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// main fills this in before the first connection is accepted, and the connection threads only read
// it, so it needs no lock.
struct Config {
  std::string token;
  std::optional<norvo::automation_approval::ApprovalKey> key;
  bool trusted_bridge = false;
  std::uint16_t port = 0;
  long ready_after_ms = 0;
  bool never_ready = false;
  // The --ready-after-ms delay counts from this moment, when the global is initialised, not from
  // when the socket starts to listen.
  Clock::time_point started = Clock::now();
};

Config config;

struct HttpRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  // Lookups do not fold case, so the name must be passed in lower case.
  bool has_header(const std::string& name) const { return headers.count(name) != 0; }
  std::optional<std::string> header(const std::string& name) const {
    auto it = headers.find(name);
    if (it == headers.end()) return std::nullopt;
    return it->second;
  }
};

struct HttpResponse {
  int status = 200;
  std::string body;
};

// send may take only part of the data, so the loop goes on from what was accepted. MSG_NOSIGNAL
// makes a closed peer show up as a failed call instead of a signal.
bool send_all(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Gives nullopt when the peer closes or the socket fails before the head and the declared body are
// complete.
std::optional<HttpRequest> read_request(int fd) {
  std::string data;
  char buffer[16384];
  std::size_t head_end;
  // The search runs over everything received so far, so a blank line split between two recv calls
  // is still found.
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return std::nullopt;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  HttpRequest request;
  std::string head = data.substr(0, head_end);
  // Whatever arrived behind the blank line is already the start of the body; the loop at the end
  // fetches only what is still missing.
  request.body = data.substr(head_end + 4);
  std::size_t first_space = head.find(' ');
  std::size_t second_space = head.find(' ', first_space + 1);
  request.method = head.substr(0, first_space);
  request.path = head.substr(first_space + 1, second_space - first_space - 1);
  // at stands on the CR LF in front of the next header line. For "GET / HTTP/1.1\r\nA: b" it is 14
  // and the line starts at 16. The last line has no CR LF of its own, so it runs to the end of the
  // head.
  std::size_t at = head.find("\r\n");
  while (at != std::string::npos) {
    std::size_t end = head.find("\r\n", at + 2);
    std::string line = head.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
    std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string value = line.substr(colon + 1);
      // Only leading blanks go. For a value made of blanks alone the search gives npos and erase
      // empties it.
      value.erase(0, value.find_first_not_of(" \t"));
      // If a header is repeated, the last one wins.
      request.headers[name] = value;
    }
    at = end;
  }
  std::size_t length = 0;
  // Without this header no more is read, and the body is just what came along with the head.
  if (auto declared = request.header("content-length")) length = std::stoul(*declared);
  while (request.body.size() < length) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return std::nullopt;
    request.body.append(buffer, static_cast<std::size_t>(n));
  }
  return request;
}

bool ready() {
  if (config.never_ready) return false;
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - config.started).count();
  return elapsed >= config.ready_after_ms;
}

// The signature is checked against the full path, "/api/v1" included, and the body as received.
// Without a configured key the answer is false.
bool signature_valid(const HttpRequest& request) {
  return config.key && norvo::automation_approval::signature_matches(*config.key, request.header("x-norvo-approval"),
                                                                      request.method, request.path, request.body);
}

// A missing header becomes null, which a test can tell from an empty one.
Json optional_text(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

HttpResponse json_answer(int status, const Json& body) { return {status, body.dump()}; }

// The token is checked before any path, so even the health path answers 401 without it. exit_after
// only records the wish to stop, so that serve can send the answer first.
HttpResponse handle(const HttpRequest& request, bool& exit_after) {
  const std::string prefix = "/api/v1";
  std::string expected = "Bearer " + config.token;
  if (!norvo::constant_time_equal(request.header("authorization").value_or(""), expected)) {
    return json_answer(401, Json{{"error", "UNAUTHORIZED"}});
  }
  if (request.path.rfind(prefix, 0) != 0) return json_answer(404, Json{{"error", "NOT_FOUND"}});
  const std::string path = request.path.substr(prefix.size());

  if (path == "/health") {
    if (!ready()) return json_answer(503, Json{{"ready", false}});
    return json_answer(200, Json{{"apiVersion", "v1"}, {"ready", true}});
  }
  if (path == "/whoami") {
    return json_answer(200, Json{{"pid", ::getpid()}, {"port", config.port}, {"trustedBridge", config.trusted_bridge}});
  }
  if (path.rfind("/echo", 0) == 0) {
    // Reports whether the signature is valid but does not insist on it. The body is null only if
    // there was neither a content-length header nor any body byte; a declared length of 0 gives an
    // empty string.
    return json_answer(200, Json{{"method", request.method},
                                 {"path", request.path},
                                 {"body", request.has_header("content-length") || !request.body.empty()
                                              ? Json(request.body)
                                              : Json(nullptr)},
                                 {"contentType", optional_text(request.header("content-type"))},
                                 {"idempotencyKey", optional_text(request.header("idempotency-key"))},
                                 {"signed", request.has_header("x-norvo-approval")},
                                 {"signatureValid", signature_valid(request)}});
  }
  // Only POST counts here; a GET on "/jobs" falls through to the 404 at the end.
  const bool changes_state =
      request.method == "POST" && (path == "/jobs" || path.rfind("/service/apply-", 0) == 0);
  if (changes_state) {
    if (!signature_valid(request)) return json_answer(403, Json{{"error", "APPROVAL_REQUIRED"}});
    return json_answer(202, Json{{"jobId", "job-1"},
                                 {"status", "queued"},
                                 {"body", request.body},
                                 {"idempotencyKey", optional_text(request.header("idempotency-key"))}});
  }
  if (path.rfind("/status/", 0) == 0) {
    // "/status/" is 8 characters long, so "/status/418" answers with 418.
    int status = std::stoi(path.substr(8));
    // A 204 answer must not carry a body.
    if (status == 204) return {204, ""};
    return json_answer(status, Json{{"status", status}});
  }
  if (path.rfind("/sized/", 0) == 0) {
    // A JSON string of exactly the requested number of bytes.
    std::size_t size = std::stoul(path.substr(7));
    // The two quotes count towards the size: 10 gives 8 letters between quotes. The requested size
    // must be at least 2.
    return {200, "\"" + std::string(size - 2, 'a') + "\""};
  }
  if (path == "/not-json") return {200, "this is not JSON"};
  if (path == "/exit") {
    exit_after = true;
    return json_answer(200, Json{{"exiting", true}});
  }
  return json_answer(404, Json{{"error", "NOT_FOUND"}});
}

// Handles a single request and owns fd, which it closes even if no complete request came in.
void serve(int fd) {
  bool exit_after = false;
  if (auto request = read_request(fd)) {
    HttpResponse response = handle(*request, exit_after);
    std::string text = "HTTP/1.1 " + std::to_string(response.status) + " X\r\nContent-Type: application/json\r\n" +
                       "Content-Length: " + std::to_string(response.body.size()) + "\r\nConnection: close\r\n\r\n" +
                       response.body;
    send_all(fd, text);
  }
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
  // Comes after the answer has been sent and the socket closed. _Exit runs no static destructors,
  // so config is not torn down under other connection threads.
  if (exit_after) std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  bool api = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--api") api = true;
    else if (arg.rfind("--port=", 0) == 0) config.port = static_cast<std::uint16_t>(std::stoi(arg.substr(7)));
    else if (arg.rfind("--ready-after-ms=", 0) == 0) config.ready_after_ms = std::stol(arg.substr(17));
    else if (arg == "--never-ready") config.never_ready = true;
  }
  const char* token = std::getenv("NORVO_AUTOMATION_API_TOKEN");
  const char* key = std::getenv("NORVO_AUTOMATION_APP_APPROVAL_KEY");
  const char* trusted = std::getenv("NORVO_AUTOMATION_TRUSTED_APP_BRIDGE");
  // Bad start-up arguments end with status 2 and a failed bind or listen with 3, so the two can be
  // told apart.
  if (!api || token == nullptr || std::strlen(token) == 0) {
    std::fprintf(stderr, "api stand-in: start with --api and a token\n");
    return 2;
  }
  config.token = token;
  // The key is optional: without it the process still serves, but the state-changing paths answer
  // 403.
  if (key != nullptr) config.key = norvo::automation_approval::parse_key(key);
  config.trusted_bridge = trusted != nullptr && std::string(trusted) == "1";

  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Lets a new process bind a port whose earlier connections are still in TIME_WAIT.
  int reuse = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(config.port);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 64) != 0) {
    std::perror("api stand-in: listen");
    return 3;
  }
  for (;;) {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // A thread for each connection keeps a slow request from holding up the others.
    std::thread(serve, fd).detach();
  }
}
