#include "http_client.hpp"

#include <curl/curl.h>

#include <mutex>
#include <utility>

namespace norvo::ai_connection::http {

namespace {

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What the callbacks learn while one request runs.
struct Transfer {
  CURL* curl = nullptr;
  const Options* options = nullptr;
  std::string body;
  long status = 0;
  bool head_complete = false;
  bool too_large = false;
};

bool is_header_value_allowed(const std::string& value) {
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

bool is_end_of_head(const char* data, std::size_t length) {
  return (length == 2 && data[0] == '\r' && data[1] == '\n') || (length == 1 && data[0] == '\n');
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (!is_end_of_head(data, length)) return length;

  long status = 0;
  curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
  // An interim answer (100 Continue) is followed by the real one.
  if (status >= 100 && status < 200) return length;
  transfer.status = status;
  transfer.head_complete = true;

  if (transfer.options->refuse_announced_oversize) {
    curl_off_t announced = -1;
    curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced > static_cast<curl_off_t>(transfer.options->body_limit)) {
      transfer.too_large = true;
      return 0;
    }
  }
  // Returning short ends the transfer before a byte of the body is read.
  if (transfer.options->head_only) return 0;
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (transfer.body.size() + length > transfer.options->body_limit) {
    transfer.too_large = true;
    return 0;
  }
  transfer.body.append(data, length);
  return length;
}

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  bool add(const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (next == nullptr) return false;
    list = next;
    return true;
  }
};

}  // namespace

std::optional<Client> Client::create() {
  init_curl_once();
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return std::nullopt;
  return Client(curl);
}

Client::Client(void* handle) : handle_(handle) {}
Client::Client(Client&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
Client& Client::operator=(Client&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) curl_easy_cleanup(static_cast<CURL*>(handle_));
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}
Client::~Client() {
  if (handle_ != nullptr) curl_easy_cleanup(static_cast<CURL*>(handle_));
}

std::expected<Response, Failure> Client::perform(const Request& request, const Options& options) {
  CURL* curl = static_cast<CURL*>(handle_);
  curl_easy_reset(curl);

  HeaderList headers;
  for (const auto& [name, value] : request.headers) {
    // A control character would let a value end its header line and start
    // another one of the sender's choosing.
    if (!is_header_value_allowed(value)) return std::unexpected(Failure::NoResponse);
    // libcurl drops a header written "Name:" with nothing after it; the
    // "Name;" form is its way of sending one with an empty value.
    if (!headers.add(value.empty() ? name + ";" : (name + ": ").append(value))) {
      return std::unexpected(Failure::NoResponse);
    }
  }
  // Without these, libcurl would add a form content type to a POST without a
  // body and ask large bodies to wait for a "100 Continue".
  if (!request.body && !headers.add("Content-Type:")) return std::unexpected(Failure::NoResponse);
  if (!headers.add("Expect:")) return std::unexpected(Failure::NoResponse);

  Transfer transfer;
  transfer.curl = curl;
  transfer.options = &options;

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  if (options.loopback) {
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    // A proxy from the environment would otherwise see the bearer token and
    // the signed request.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  } else {
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options.ca_file.c_str());
  }

  if (request.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    const std::string& body = request.body ? *request.body : std::string();
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body ? request.body->data() : "");
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    if (request.body) {
      // A GET may carry a body; libcurl sends one through its POST options
      // with the method name replaced.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "GET");
    }
  }

  CURLcode code = curl_easy_perform(curl);
  // The header list dies with this call; the handle must not keep it.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);

  if (transfer.too_large) return std::unexpected(Failure::TooLarge);
  if (code == CURLE_OK || (options.head_only && transfer.head_complete)) {
    return Response{transfer.status, std::move(transfer.body)};
  }
  if (transfer.head_complete) return std::unexpected(Failure::BodyUnreadable);
  return std::unexpected(Failure::NoResponse);
}

}  // namespace norvo::ai_connection::http
