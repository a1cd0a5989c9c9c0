/*
 * Reduces URIs to origin strings that can be compared byte for byte. The parser splits off scheme
 * and authority and normalises both, and the same-origin test runs it on each side. The web check
 * needs only the scheme, so it skips that parser. No state is kept between calls.
 */
#include "bridge/origin.hpp"

#include <algorithm>
#include <cctype>

namespace webshell::bridge {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool valid_scheme(std::string_view scheme) {
  if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme[0]))) return false;
  return std::ranges::all_of(scheme,
                             [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
}

}  // namespace

std::optional<std::string> origin_of(std::string_view uri) {
  auto colon = uri.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto scheme = uri.substr(0, colon);
  if (!valid_scheme(scheme)) return std::nullopt;
  auto rest = uri.substr(colon + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  auto authority = rest.substr(0, rest.find_first_of("/?#"));
  // User information never belongs to an origin; "app://evil@localhost" must
  // not pass for the app host, and "app://localhost@evil" names host "evil".
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.empty()) return std::nullopt;
  std::string scheme_l = lower(scheme);
  std::string host = lower(authority);
  if ((scheme_l == "http" && host.ends_with(":80")) || (scheme_l == "https" && host.ends_with(":443"))) {
    host.erase(host.rfind(':'));
  }
  return scheme_l + "://" + host;
}

bool same_origin(std::string_view uri, std::string_view origin) {
  auto a = origin_of(uri);
  auto b = origin_of(origin);
  // Two URIs without an origin do not match, so "about:blank" is not same-origin even with itself.
  return a && b && *a == *b;
}

bool is_web_uri(std::string_view uri) {
  auto colon = uri.find(':');
  if (colon == std::string_view::npos) return false;
  auto scheme = lower(uri.substr(0, colon));
  return scheme == "http" || scheme == "https";
}

}  // namespace webshell::bridge
