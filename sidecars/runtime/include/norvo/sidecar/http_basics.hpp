#pragma once
// What every module's HTTPS client shares: libcurl's one-time start, the
// loopback test for plain-http stand-ins, percent-encoding, and the
// sentence a failed transfer shows.
#include <string>
#include <string_view>

namespace norvo::sidecar {

// Starts libcurl once for the process, from whichever thread asks first.
void init_curl_once();

// Whether `host` is this machine's loopback name or address.
bool is_loopback_host(std::string_view host);

// The host of "host[:port]"; a bracketed IPv6 address keeps its colons.
std::string_view host_without_port(std::string_view authority);

// Percent-encodes everything but RFC 3986's unreserved characters, so a
// value can never change the structure of the URL or form it goes into.
std::string url_escape(std::string_view value);

// The sentence for a transfer libcurl ended with `code` (a CURLcode);
// `service` names the service ("MusicBrainz").
std::string curl_failure_sentence(int code, const std::string& service);

}  // namespace norvo::sidecar
