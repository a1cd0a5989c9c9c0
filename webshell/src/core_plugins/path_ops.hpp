#pragma once
// Path text functions as the page's path API uses them, on POSIX paths.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webshell/app_handle.hpp"

namespace webshell::plugins {

// Lexical normal form: "." and "x/.." removed, duplicate and trailing
// separators dropped; "" becomes ".".
std::string normalize_path(std::string_view path);
std::string join_paths(const std::vector<std::string>& parts);
// Applies each part in turn from `cwd` (an absolute part starts over).
std::string resolve_paths(const std::filesystem::path& cwd, const std::vector<std::string>& parts);
// The last component, with `ext` removed when the name ends with it.
std::expected<std::string, std::string> path_basename(std::string_view path, std::optional<std::string_view> ext);
std::expected<std::string, std::string> path_dirname(std::string_view path);
// The extension without its dot; an error when the name has none.
std::expected<std::string, std::string> path_extname(std::string_view path);

// A base directory by its page name ("appData", "appLog", "resource", …),
// optionally joined with a relative path that stays inside it.
std::expected<std::filesystem::path, std::string> resolve_directory(const AppPaths& paths, std::string_view name,
                                                                    std::optional<std::string_view> relative);

}  // namespace webshell::plugins
