#pragma once
// The access check every command call passes before it is dispatched.
#include <expected>
#include <string>
#include <string_view>

#include "webshell/context.hpp"
#include "webshell/plugin.hpp"

namespace webshell {

struct AccessRequest {
  std::string_view key;       // "plugin:<plugin>|<command>" or a bare host command
  std::string_view window;    // label of the calling window
  bool local_origin = false;  // the page is on the app's own origin
};

// The scopes that apply to the call when the key is granted to that window
// for that origin; otherwise an error text for the page.
std::expected<CommandScopes, std::string> check_access(const Acl& acl, const AccessRequest& request);

// Glob match for scope values: "*" matches any run of characters except "/",
// "**" any run including "/" ("**/" also matches nothing, so "a/**/b" matches
// "a/b"), "?" one character other than "/". Every other character matches
// itself. URL scopes pass `star_matches_slash` so that "https://*" covers
// every https URL, paths included.
bool glob_match(std::string_view pattern, std::string_view text, bool star_matches_slash = false);

}  // namespace webshell
