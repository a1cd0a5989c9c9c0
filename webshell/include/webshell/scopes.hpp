#pragma once
// Checks of a call's arguments against the scope entries that the access check
// handed to a plugin's command. A call is allowed when any one entry allows
// it; no entry means nothing is allowed.
#include <string>
#include <string_view>
#include <vector>

#include "webshell/plugin.hpp"

namespace webshell {

// A spawn: an entry with that `name`, the same `sidecar` flag (absent means
// false) and exactly the granted `args` list (absent means no arguments).
bool spawn_allowed(const CommandScopes& scopes, std::string_view name, bool sidecar,
                   const std::vector<std::string>& args);

// Writing to or killing a started process: an entry with that `name` and the
// same `sidecar` flag; arguments do not matter here.
bool sidecar_target_allowed(const CommandScopes& scopes, std::string_view name, bool sidecar);

// Opening a URL: an entry whose `url` pattern matches the whole URL ("*"
// spans "/" here).
bool url_allowed(const CommandScopes& scopes, std::string_view url);

// Touching a file-system path: an entry whose `path` pattern matches the path
// after "." and ".." are resolved lexically, so a pattern cannot be escaped by
// climbing out of it. Relative paths are refused: callers resolve them first.
bool path_allowed(const CommandScopes& scopes, std::string_view path);

}  // namespace webshell
