/*
 * Works on path text, and maps the page's names for base directories to real ones. The text
 * functions are lexical: they never ask the file system whether a path exists. Joining and
 * resolving gather their parts and finish in normalize_path, while the functions that take a path
 * apart trim trailing slashes first. Where a path lacks the part asked for, or a directory can't
 * be given, the error text comes back in the std::expected.
 */
#include "core_plugins/path_ops.hpp"

#include <cstdlib>

namespace webshell::plugins {

namespace fs = std::filesystem;

namespace {

// A lone "/" survives, so the root never turns into an empty path.
std::string strip_trailing_separator(std::string text) {
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// An unset, empty or relative value gives the fallback, so the result doesn't depend on the
// working directory.
fs::path env_dir(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return value;
  return fs::path(fallback);
}

}  // namespace

std::string normalize_path(std::string_view path) {
  if (path.empty()) return ".";
  std::string out = fs::path(path).lexically_normal().string();
  if (out.empty()) return ".";
  // lexically_normal keeps a trailing slash: "a/b/.." comes out as "a/" and is cut to "a" here.
  return strip_trailing_separator(std::move(out));
}

std::string join_paths(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    // Plain text joining, so a later absolute part doesn't start over as it does in resolve_paths:
    // "a" and "/b" give "a//b", then "a/b".
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return normalize_path(joined);
}

std::string resolve_paths(const fs::path& cwd, const std::vector<std::string>& parts) {
  fs::path out = cwd;
  for (const auto& part : parts) {
    if (!part.empty()) out /= part;  // an absolute part replaces what came before
  }
  return normalize_path(out.string());
}

std::expected<std::string, std::string> path_basename(std::string_view path, std::optional<std::string_view> ext) {
  // Without the trim, "a/b/" would have an empty filename instead of "b".
  std::string name = fs::path(strip_trailing_separator(std::string(path))).filename().string();
  if (name.empty() || name == "/") return std::unexpected("the path has no last component");
  // The name must be longer than `ext`, so ".txt" stays whole when ".txt" is to be removed, while
  // "a.txt" becomes "a".
  if (ext && !ext->empty() && name.size() > ext->size() && name.ends_with(*ext)) {
    name.resize(name.size() - ext->size());
  }
  return name;
}

std::expected<std::string, std::string> path_dirname(std::string_view path) {
  auto trimmed = strip_trailing_separator(std::string(path));
  if (trimmed == "/") return std::unexpected("the root has no parent");
  fs::path parent = fs::path(trimmed).parent_path();
  // A bare name such as "a" has no parent text; its directory is the current one.
  if (parent.empty()) return std::string(".");
  return parent.string();
}

std::expected<std::string, std::string> path_extname(std::string_view path) {
  auto ext = fs::path(strip_trailing_separator(std::string(path))).extension().string();
  // A name ending in a dot has the extension ".", which counts as none; "a.tar.gz" gives "gz".
  if (ext.size() < 2) return std::unexpected("the path has no extension");
  return ext.substr(1);
}

std::expected<fs::path, std::string> resolve_directory(const AppPaths& paths, std::string_view name,
                                                       std::optional<std::string_view> relative) {
  fs::path base;
  if (name == "appData")
    base = paths.app_data_dir;
  else if (name == "appLocalData")
    base = paths.app_local_data_dir;
  else if (name == "appLog")
    base = paths.app_log_dir;
  else if (name == "appCache")
    base = paths.app_cache_dir;
  else if (name == "data")
    base = paths.data_dir;
  else if (name == "localData")
    base = paths.local_data_dir;
  else if (name == "cache")
    base = paths.app_cache_dir.parent_path();
  else if (name == "resource")
    base = paths.resource_dir;
  else if (name == "executable")
    base = paths.executable_dir;
  else if (name == "home")
    base = env_dir("HOME", "/");
  else if (name == "temp")
    base = env_dir("TMPDIR", "/tmp");
  else
    return std::unexpected("unknown base directory " + std::string(name));
  // Checked before joining, since an empty base would leave just the relative path.
  if (base.empty()) return std::unexpected("the " + std::string(name) + " directory is unavailable");
  if (!relative || relative->empty()) return base;

  // The joined path must stay inside the base directory: the page names a
  // place below a known folder, never a way out of it.
  fs::path rel = fs::path(*relative).lexically_normal();
  // Normalising has moved any surplus ".." to the front, so the first component is enough:
  // "a/../../b" is "../b" and fails, "a/../b" is "b" and passes. An absolute path must be refused
  // because operator/ would drop the base.
  if (rel.is_absolute() || (!rel.empty() && *rel.begin() == "..")) {
    return std::unexpected("the path must stay inside the base directory");
  }
  return (base / rel).lexically_normal();
}

}  // namespace webshell::plugins
