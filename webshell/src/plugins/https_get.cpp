/*
 * Fetches one URL into memory, blocking the calling thread until the transfer ends. https_get
 * configures a curl handle and runs it, and curl hands each piece of the body to on_data during
 * that run. Both work on one Transfer on https_get's stack, which carries the options and handle
 * in and the collected bytes and the too_large flag out. Once curl returns, the outcome is judged
 * in a fixed order: size limit, then status, then curl's own result code.
 */
#include "https_get.hpp"

#include <curl/curl.h>

#include <mutex>

namespace webshell::plugins {

namespace {

struct Transfer {
  const HttpsGetOptions* options;
  CURL* curl;
  Bytes body;
  bool started = false;
  bool too_large = false;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  if (!transfer->started) {
    transfer->started = true;
    long status = 0;
    curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t length = -1;
    curl_easy_getinfo(transfer->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // A length of -1 means none was announced, and the cast would turn it into a huge number, so
    // the sign is tested first. An unannounced length is caught by the running total below.
    if (status == 200 && length > 0 && static_cast<std::uint64_t>(length) > transfer->options->max_bytes) {
      transfer->too_large = true;
      return 0;
    }
    if (status == 200 && transfer->options->on_start) {
      transfer->options->on_start(length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
    }
  }
  // A body of exactly max_bytes passes; one byte more stops the transfer before that piece is
  // stored.
  if (transfer->body.size() + n > transfer->options->max_bytes) {
    transfer->too_large = true;
    return 0;  // aborts the transfer
  }
  transfer->body.insert(transfer->body.end(), data, data + n);
  if (transfer->options->on_chunk) transfer->options->on_chunk(n);
  return n;
}

}  // namespace

std::expected<Bytes, std::string> https_get(const std::string& url, const HttpsGetOptions& options) {
  if (!url.starts_with("https://")) return std::unexpected("refusing to fetch a non-https address: " + url);
  static std::once_flag global_init;
  std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  CURL* curl = curl_easy_init();
  if (curl == nullptr) return std::unexpected(std::string("cannot start an HTTPS request"));
  Transfer transfer{&options, curl, {}, false, false};
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (!options.ca_file.empty()) {
    // curl copies its string options. Clearing CAPATH drops any built-in certificate directory, so
    // ca_file alone decides which issuers count.
    curl_easy_setopt(curl, CURLOPT_CAINFO, options.ca_file.c_str());
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  }
  // Keeps curl from using signals for timeouts, which would be unsafe with several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, options.timeout_seconds);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "norvo-suite-updater");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);

  CURLcode code = curl_easy_perform(curl);
  long status = 0;
  // Must be read before cleanup frees the handle. It stays 0 when no response arrived, and the
  // curl code then explains why.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);

  // Tested first because an abort from on_data also leaves a curl write error, which would
  // otherwise read as a network failure.
  if (transfer.too_large) return std::unexpected("the download from " + url + " is larger than allowed");
  if (status != 0 && status != 200) {
    if (status >= 300 && status < 400) {
      return std::unexpected("the server answered with a redirect (status " + std::to_string(status) +
                             "), which the updater does not follow");
    }
    return std::unexpected("the server answered with status " + std::to_string(status));
  }
  // A 200 answer can still break off midway, so a partial body is dropped here.
  if (code != CURLE_OK) {
    return std::unexpected(std::string("network error: ") + (error[0] != '\0' ? error : curl_easy_strerror(code)));
  }
  return std::move(transfer.body);
}

}  // namespace webshell::plugins
