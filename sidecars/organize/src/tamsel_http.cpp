/*
 * Runs one HTTP call to the archive service on its own libcurl handle and turns the result into an
 * Answer or a Failure. The configured origin is first brought into canonical form, because the
 * loopback test and the scheme checks compare lower-case prefixes. perform shares a Transfer with
 * the libcurl callbacks, which move bytes between the network and memory or the call's file
 * descriptors. They note in it why they gave up, since libcurl itself reports only a general
 * error. An HTTP error status is still an Answer; a Failure means the exchange did not complete.
 */
#include "tamsel_http.hpp"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <memory>

#include "norvo/sidecar/http_basics.hpp"
#include "tamsel_build.hpp"
#ifdef NORVO_TAMSEL_TEST_OVERRIDES
#include "norvo/common/env.hpp"
#endif

namespace norvo::catalog_module::tamsel {

namespace {

constexpr long kConnectTimeoutMs = 15'000;
constexpr long kJsonTimeoutMs = 30'000;
// A file transfer gets a minute plus the time it takes at 64 KiB/s, and
// is dropped sooner when fewer than 1,024 bytes a second move for a minute.
constexpr std::int64_t kSlowestBytesPerSecond = std::int64_t{64} * 1024;

// Lives on perform's stack for one call and reaches the callbacks through their user pointer.
// `written` counts only bytes put into the download file; other answers collect in `body`.
struct Transfer {
  CURL* curl = nullptr;
  const Call* call = nullptr;
  std::string body;
  std::int64_t written = 0;
  bool too_large = false;
  bool write_failed = false;
  int write_error = 0;
};

// Returning less than the full length makes libcurl abort, so 0 means stop, and the flag set just
// before tells perform why. The status is read on each chunk because only a 200 body belongs in
// the file; an error answer goes to memory and leaves the file untouched.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  long status = 0;
  curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
  if (transfer.call->download_fd >= 0 && status == 200) {
    // Checked before writing, so the file stays within the limit: with a limit of 100 and 90 bytes
    // written, a chunk of 11 is refused whole.
    if (transfer.written + static_cast<std::int64_t>(length) > transfer.call->download_limit) {
      transfer.too_large = true;
      return 0;
    }
    std::size_t done = 0;
    // write may take only part of the chunk, so the loop continues from the first byte not yet
    // written.
    while (done < length) {
      ssize_t n = ::write(transfer.call->download_fd, data + done, length - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        transfer.write_failed = true;
        transfer.write_error = n < 0 ? errno : EIO;
        return 0;
      }
      done += static_cast<std::size_t>(n);
    }
    transfer.written += static_cast<std::int64_t>(length);
    return length;
  }
  if (transfer.body.size() + length > kJsonAnswerLimit) {
    transfer.too_large = true;
    return 0;
  }
  transfer.body.append(data, length);
  return length;
}

// At the end of the file read gives 0, which is also libcurl's sign that the upload has no more
// data. A read error must not look like that end, so it aborts the call instead.
std::size_t on_upload(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  for (;;) {
    ssize_t n = ::read(transfer.call->upload_fd, buffer, size * count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return CURL_READFUNC_ABORT;
    return static_cast<std::size_t>(n);
  }
}

// A non-zero return ends the call with CURLE_ABORTED_BY_CALLBACK. libcurl also calls this while no
// bytes move, so a stalled transfer can be stopped too.
int keep_going(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(user);
  return transfer.call->stop != nullptr && transfer.call->stop->load() ? 1 : 0;
}

std::string failure_sentence(CURLcode code) {
  if (code == CURLE_ABORTED_BY_CALLBACK) return "The transfer was stopped.";
  return sidecar::curl_failure_sentence(code, "Tamsel");
}

}  // namespace

std::optional<std::string> canonical_origin(std::string_view address) {
  std::string text(address);
  // For blank input the search gives npos and the whole text is erased; the next line then
  // computes npos + 1 = 0, which is still a valid position, and the empty rest is refused below.
  text.erase(0, text.find_first_not_of(" \t\r\n"));
  text.erase(text.find_last_not_of(" \t\r\n") + 1);
  std::string lowered = text;
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return std::tolower(c); });
  std::string scheme = "https";
  std::string rest = lowered;
  if (lowered.starts_with("https://")) {
    rest = lowered.substr(8);
  } else if (lowered.starts_with("http://")) {
    scheme = "http";
    rest = lowered.substr(7);
  } else if (lowered.find("://") != std::string::npos) {
    return std::nullopt;
  }
  // Only one slash is dropped, so "host//" still holds a slash and is refused by the loop below,
  // as is a host with characters outside ASCII.
  if (rest.ends_with('/')) rest.pop_back();
  if (rest.empty()) return std::nullopt;
  for (char c : rest) {
    auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7f || c == '/' || c == '?' || c == '#' || c == '@' || c == '\\') {
      return std::nullopt;
    }
  }
  // The default port names the same origin as no port.
  if (scheme == "https" && rest.ends_with(":443")) rest.resize(rest.size() - 4);
  // Only the scheme's own default port goes: "Host:443/" is read as https and ends as "host",
  // while http with port 443 keeps its port.
  if (scheme == "http" && rest.ends_with(":80")) rest.resize(rest.size() - 3);
  return scheme + "://" + rest;
}

bool is_loopback_http(const std::string& canonical) {
  if (!canonical.starts_with("http://")) return false;
  return sidecar::is_loopback_host(sidecar::host_without_port(std::string_view(canonical).substr(7)));
}

ServiceConfig service_config() {
  ServiceConfig config;
  std::string origin = build::kTamselOrigin;
#ifdef NORVO_TAMSEL_TEST_OVERRIDES
  // Tests serve the archive from a loopback stand-in on a free port, under a
  // certificate authority made for the run; neither is known when the test
  // build is compiled.
  if (auto value = env_nonempty("NORVO_TEST_TAMSEL_ORIGIN")) origin = *value;
  if (auto ca = env_nonempty("NORVO_TEST_TAMSEL_CA_FILE")) config.ca_file = *ca;
#endif
  if (origin.empty()) return config;
  auto canonical = canonical_origin(origin);
  if (!canonical) {
    config.problem = "This build names no usable Tamsel address.";
  } else if (canonical->starts_with("http://") && !is_loopback_http(*canonical)) {
    // The token would cross the network in the clear.
    config.problem = "This build's Tamsel address does not use HTTPS, so this computer will not send it a connection.";
  }
  // An unreadable address is kept as it was given, so that an empty origin still means no service
  // and `problem` alone marks an unusable one.
  config.origin = canonical.value_or(origin);
  return config;
}

std::expected<Answer, Failure> perform(const Call& call, const std::string& ca_file) {
  sidecar::init_curl_once();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> owner(curl_easy_init(), curl_easy_cleanup);
  if (!owner) return std::unexpected(Failure{"The connection to Tamsel could not start. Try again."});
  CURL* curl = owner.get();
  Transfer transfer;
  transfer.curl = curl;
  transfer.call = &call;

  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
  auto add = [&](const std::string& line) {
    // Appending to a non-empty list returns the same head, so the old pointer is released before
    // reset; otherwise reset would free the list it is about to hold. On null the existing list
    // stays owned.
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (next != nullptr) {
      (void)headers.release();
      headers.reset(next);
    }
  };
  add("Accept: application/json");
  // An empty Expect header keeps libcurl from announcing an upload and waiting for a 100 Continue
  // answer.
  add("Expect:");
  if (!call.token.empty()) add("Authorization: Bearer " + call.token);

  curl_easy_setopt(curl, CURLOPT_URL, call.url.c_str());
  // Keeps libcurl from using signals for timeouts, which matters when calls run on several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // Only the origin's own scheme; plain http reaches only a loopback origin
  // (checked before any call), and never through a proxy.
  bool secure = call.url.starts_with("https://");
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, secure ? "https" : "http");
  if (!secure) {
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  }
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  std::int64_t moved = std::max(call.upload_size, call.download_limit);
  // A 64 MiB file gets 60,000 + 1,024,000 ms, about 18 minutes. A call with no file size uses the
  // 30-second limit, which runs out before the low-speed rule's 60 seconds can apply.
  long total_ms = moved > 0 ? static_cast<long>(60'000 + moved * 1000 / kSlowestBytesPerSecond) : kJsonTimeoutMs;
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, total_ms);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1024L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, keep_going);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

  if (call.method == "PUT") {
    add("Content-Type: application/octet-stream");
    add("X-Tamsel-SHA256: " + call.upload_sha256);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, on_upload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(call.upload_size));
  } else if (call.method == "POST") {
    add("Content-Type: application/json");
    const std::string& body = call.json_body ? *call.json_body : std::string("{}");
    // The size goes in before COPYPOSTFIELDS, which uses it to know how much to copy. The copy is
    // needed because `body` is gone by the time the call is performed.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }
  // Set after the method's own headers are added. libcurl keeps the pointer, not a copy, so the
  // list must live until the call has finished.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());

  CURLcode code = curl_easy_perform(curl);
  // These flags are looked at before the general code, because an abort from on_body reaches here
  // as a plain write error that would read like a network failure.
  if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED) {
    return std::unexpected(Failure{"Tamsel sent more than was expected, so its answer was not used.", false});
  }
  if (transfer.write_failed) {
    bool full = transfer.write_error == ENOSPC || transfer.write_error == EDQUOT;
    return std::unexpected(
        Failure{"The file from Tamsel could not be written to the destination folder.", false, full});
  }
  // A stop also lands here with no_answer true, so a caller that needs to tell the two apart has
  // to look at its own stop flag first.
  if (code != CURLE_OK) return std::unexpected(Failure{failure_sentence(code), true});
  Answer answer;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  answer.body = std::move(transfer.body);
  return answer;
}

}  // namespace norvo::catalog_module::tamsel
