#pragma once
// Web origins as the shell compares them: scheme, host and port of a URI.
#include <optional>
#include <string>
#include <string_view>

namespace webshell::bridge {

// "scheme://host[:port]" in lower case, the default port of http(s) dropped;
// empty for a URI without an authority ("about:blank", "data:...").
std::optional<std::string> origin_of(std::string_view uri);

// True when `uri` lies on `origin` (both compared in the form above).
bool same_origin(std::string_view uri, std::string_view origin);

// True for http: and https: URIs, the ones handed to the system's opener.
bool is_web_uri(std::string_view uri);

}  // namespace webshell::bridge
