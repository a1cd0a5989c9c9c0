/*
 * Small helpers for talking HTTP: a one-time libcurl setup, host name checks, percent-encoding and
 * plain sentences for curl failures, with the setup flag as the only shared state.
 */
#include "norvo/sidecar/http_basics.hpp"

#include <curl/curl.h>

#include <cctype>
#include <mutex>

namespace norvo::sidecar {

void init_curl_once() {
  // call_once makes threads that arrive together wait until the first has finished, so none goes
  // on with libcurl half set up.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_loopback_host(std::string_view host) { return host == "127.0.0.1" || host == "localhost" || host == "[::1]"; }

std::string_view host_without_port(std::string_view authority) {
  auto bracket = authority.rfind(']');
  auto colon = authority.rfind(':');
  // A colon marks a port only when it follows the closing bracket: "[::1]:80" gives "[::1]", while
  // "[::1]" alone is returned whole.
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    return authority.substr(0, colon);
  }
  return authority;
}

std::string url_escape(std::string_view value) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size() * 3);
  for (char c : value) {
    auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      // The high half of the byte comes first: '/' is 0x2F, so it becomes "%2F".
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0f];
    }
  }
  return out;
}

std::string curl_failure_sentence(int code, const std::string& service) {
  switch (static_cast<CURLcode>(code)) {
    case CURLE_OPERATION_TIMEDOUT:
      return service + " did not answer in time. Try again later.";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return "Could not reach " + service + ". Check the internet connection and try again.";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
      return "Could not make a secure connection to " + service + ". Try again later.";
    // Any other code still gets a sentence, so callers never have to show a raw curl number.
    default:
      return "The connection to " + service + " failed before its answer arrived. Try again later.";
  }
}

}  // namespace norvo::sidecar
