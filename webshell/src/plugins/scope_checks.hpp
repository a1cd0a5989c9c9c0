#pragma once
// How the plugins read the scope entries of a call. Each entry is the
// `allow` object of one scope; any one entry that allows the call suffices.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "webshell/plugin.hpp"

namespace webshell::plugins {

// A spawn of `program` ("binaries/<name>") with exactly these arguments.
bool spawn_allowed(const CommandScopes& scopes, std::string_view program, bool sidecar,
                   const std::vector<std::string>& args);

// Acting (kill, standard input) on a child that was spawned as `program`.
bool sidecar_target_allowed(const CommandScopes& scopes, std::string_view program);

// A URL: "*" in a URL pattern spans "/" too, so "https://*" admits every
// https address; the scheme is compared in lower case.
bool url_allowed(const CommandScopes& scopes, std::string_view url);

// An absolute, lexically normal path against the entries' `path` globs.
bool path_allowed(const CommandScopes& scopes, const std::filesystem::path& path);

// Glob match: "*" any run except "/" (any run at all when `star_spans_slash`),
// "**" any run, "?" one character.
bool scope_glob(std::string_view pattern, std::string_view text, bool star_spans_slash);

}  // namespace webshell::plugins
