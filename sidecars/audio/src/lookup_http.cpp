/*
 * Checks the origins lookups may use, performs one bounded HTTP request through libcurl, and words
 * failures for the user. http_fetch shares a Transfer on its stack with two callbacks: one gathers
 * the body up to a limit, the other watches the stop flag. An error status such as 404 is still an
 * answer, not a failure; http_status_sentence puts such a status into words. http_fetch does not
 * check the origin itself, so checked_origin has to come first.
 */
#include "lookup_http.hpp"

#include <curl/curl.h>

#include <memory>

#include "norvo/sidecar/http_basics.hpp"

namespace norvo::audio_module {

namespace {

struct Transfer {
  std::string body;
  bool too_large = false;
  // Atomic because another thread may set it during the transfer; null means the transfer cannot
  // be stopped this way.
  const std::atomic<bool>* stop = nullptr;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::size_t bytes = size * count;
  // Tested before appending, so the body never grows past the limit; an answer of exactly the
  // limit still passes.
  if (transfer->body.size() + bytes > kMaxLookupAnswerBytes) {
    transfer->too_large = true;
    return 0;  // ends the transfer
  }
  transfer->body.append(data, bytes);
  return bytes;
}

// A nonzero result makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK.
int keep_going(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  return transfer->stop && transfer->stop->load() ? 1 : 0;
}

}  // namespace

// Accepts a scheme, host and optional port, and returns them without one trailing slash.
// "localhost:8080/" after the scheme passes; "localhost/api" is refused for its inner slash.
std::optional<std::string> checked_origin(std::string_view origin) {
  std::string_view rest;
  bool secure = false;
  if (origin.starts_with("https://")) {
    rest = origin.substr(8);
    secure = true;
  } else if (origin.starts_with("http://")) {
    rest = origin.substr(7);
  } else {
    return std::nullopt;
  }
  if (rest.ends_with('/')) rest.remove_suffix(1);
  if (rest.empty()) return std::nullopt;
  for (char c : rest) {
    auto byte = static_cast<unsigned char>(c);
    // An "@" would make the text before it user information and move the real host behind it.
    // Non-ASCII host names are refused too.
    if (byte <= 0x20 || byte >= 0x7f || c == '/' || c == '?' || c == '#' || c == '@' || c == '\\') {
      return std::nullopt;
    }
  }
  if (!secure) {
    // The host is everything before the port; "[::1]" keeps its colons.
    if (!sidecar::is_loopback_host(sidecar::host_without_port(rest))) return std::nullopt;
  }
  return std::string(origin.substr(0, origin.size() - (origin.ends_with('/') ? 1 : 0)));
}

std::expected<HttpAnswer, HttpFailure> http_fetch(const HttpRequest& request, const HttpLimits& limits,
                                                  const std::string& service) {
  sidecar::init_curl_once();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::unexpected(HttpFailure{"The lookup could not start. Try again."});
  Transfer transfer;
  transfer.stop = limits.stop;
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  // Only the origin's own scheme: https, or http for a loopback stand-in,
  // and never a redirect to anywhere else.
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, request.url.starts_with("https://") ? "https" : "http");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  // Replaces libcurl's default certificate bundle; peer and host checks stay on.
  if (!limits.ca_file.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, limits.ca_file.c_str());
  // Keeps libcurl from using signals for timeouts, which matters in a program with several
  // threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, limits.timeout_ms);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, limits.timeout_ms);
  // This refuses an answer by its announced length; `collect` covers answers that announce none.
  curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxLookupAnswerBytes));
  curl_easy_setopt(handle, CURLOPT_USERAGENT, request.user_agent.c_str());
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, keep_going);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
  // Without this, libcurl would never call keep_going.
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  // libcurl does not copy the list, so it must live until the transfer is over.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, "Accept: application/json"), curl_slist_free_all);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  // Setting the fields makes this a POST; with an empty body it stays a GET. The body is not
  // copied, so `request` must outlive the transfer.
  if (!request.form_body.empty()) {
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.form_body.c_str());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.form_body.size()));
  }
  CURLcode code = curl_easy_perform(handle);
  // Tested first, because stopping in `collect` reaches here as a general write error.
  if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED) {
    return std::unexpected(HttpFailure{service + " sent an answer larger than 1 MiB, which was not read."});
  }
  if (code == CURLE_ABORTED_BY_CALLBACK) {
    return std::unexpected(HttpFailure{"The lookup was stopped because the audio module is closing."});
  }
  if (code != CURLE_OK) return std::unexpected(HttpFailure{sidecar::curl_failure_sentence(code, service)});
  HttpAnswer answer;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &answer.status);
  answer.body = std::move(transfer.body);
  return answer;
}

std::string http_status_sentence(long status, const std::string& service) {
  std::string code = " (HTTP " + std::to_string(status) + ")";
  // 503 must be tested before the general 5xx case to get the advice to retry soon.
  if (status == 429 || status == 503) {
    return service + " is busy or unavailable right now" + code + ". Try again in a minute.";
  }
  if (status >= 500) return service + " had a problem answering" + code + ". Try again later.";
  if (status >= 300 && status < 400) return service + " answered with a redirect" + code + ", which is not followed.";
  return service + " refused the lookup" + code + ".";
}

}  // namespace norvo::audio_module
