#include "webshell/scopes.hpp"

#include <cctype>
#include <filesystem>
#include <functional>

#include "webshell/acl.hpp"

namespace webshell {

namespace {

bool any_entry(const CommandScopes& scopes, const std::function<bool(const Json&)>& allows) {
  for (const auto* list : {&scopes.command, &scopes.global}) {
    for (const Json& entry : *list) {
      if (entry.is_object() && allows(entry)) return true;
    }
  }
  return false;
}

bool same_target(const Json& entry, std::string_view name, bool sidecar) {
  const auto entry_name = entry.find("name");
  if (entry_name == entry.end() || !entry_name->is_string()) return false;
  if (entry_name->get_ref<const std::string&>() != name) return false;
  const auto entry_sidecar = entry.find("sidecar");
  const bool granted_sidecar =
      entry_sidecar != entry.end() && entry_sidecar->is_boolean() && entry_sidecar->get<bool>();
  return granted_sidecar == sidecar;
}

bool same_args(const Json& entry, const std::vector<std::string>& args) {
  const auto granted = entry.find("args");
  if (granted == entry.end()) return args.empty();
  if (!granted->is_array() || granted->size() != args.size()) return false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const Json& arg = (*granted)[i];
    if (!arg.is_string() || arg.get_ref<const std::string&>() != args[i]) return false;
  }
  return true;
}

bool pattern_matches(const Json& entry, const char* field, std::string_view value, bool star_matches_slash) {
  const auto pattern = entry.find(field);
  return pattern != entry.end() && pattern->is_string() &&
         glob_match(pattern->get_ref<const std::string&>(), value, star_matches_slash);
}

}  // namespace

bool spawn_allowed(const CommandScopes& scopes, std::string_view name, bool sidecar,
                   const std::vector<std::string>& args) {
  return any_entry(scopes,
                   [&](const Json& entry) { return same_target(entry, name, sidecar) && same_args(entry, args); });
}

bool sidecar_target_allowed(const CommandScopes& scopes, std::string_view name, bool sidecar) {
  return any_entry(scopes, [&](const Json& entry) { return same_target(entry, name, sidecar); });
}

bool url_allowed(const CommandScopes& scopes, std::string_view url) {
  // White space and control characters have no place in an address handed to
  // the desktop; a launcher could read them as a second argument or a break.
  for (char c : url) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  }
  // Schemes are case-insensitive, so "HTTPS:" is compared as "https:".
  std::string normal(url);
  auto colon = normal.find(':');
  if (colon == std::string::npos) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    normal[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(normal[i])));
  }
  return any_entry(scopes, [&](const Json& entry) { return pattern_matches(entry, "url", normal, true); });
}

bool path_allowed(const CommandScopes& scopes, std::string_view path) {
  // A NUL would cut the path short where the operating system reads it, so
  // the checked text and the opened file could differ.
  if (path.find('\0') != std::string_view::npos) return false;
  const std::filesystem::path given{std::string(path)};
  if (!given.is_absolute()) return false;
  const std::string normal = given.lexically_normal().string();
  return any_entry(scopes, [&](const Json& entry) { return pattern_matches(entry, "path", normal, false); });
}

}  // namespace webshell
