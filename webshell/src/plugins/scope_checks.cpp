#include "scope_checks.hpp"

#include <algorithm>
#include <cctype>

namespace webshell::plugins {

namespace {

template <class Fn>
bool any_entry(const CommandScopes& scopes, Fn&& allows) {
  return std::any_of(scopes.command.begin(), scopes.command.end(), allows) ||
         std::any_of(scopes.global.begin(), scopes.global.end(), allows);
}

const std::string* string_field(const Json& entry, const char* key) {
  if (!entry.is_object()) return nullptr;
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

bool sidecar_field(const Json& entry) {
  auto it = entry.find("sidecar");
  return it != entry.end() && it->is_boolean() && it->get<bool>();
}

// A scope's `args`: true admits any list, a list of strings admits exactly
// that list, and anything else (absent, false) admits only no arguments.
bool args_match(const Json& entry, const std::vector<std::string>& args) {
  auto it = entry.find("args");
  if (it == entry.end() || it->is_boolean()) {
    return (it != entry.end() && it->get<bool>()) || args.empty();
  }
  if (!it->is_array() || it->size() != args.size()) return false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (!(*it)[i].is_string() || (*it)[i].get_ref<const std::string&>() != args[i]) return false;
  }
  return true;
}

}  // namespace

bool scope_glob(std::string_view pattern, std::string_view text, bool star_spans_slash) {
  // Matched from the end of the pattern backwards over every text position
  // (time proportional to pattern times text), so no pattern can make the
  // match blow up and every way a star can stretch is considered.
  struct Token {
    enum Kind { Literal, One, Star } kind;
    char c = 0;
    bool crosses = false;
  };
  std::vector<Token> tokens;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '*') {
      bool double_star = i + 1 < pattern.size() && pattern[i + 1] == '*';
      if (double_star) ++i;
      tokens.push_back({Token::Star, 0, double_star || star_spans_slash});
    } else if (pattern[i] == '?') {
      tokens.push_back({Token::One});
    } else {
      tokens.push_back({Token::Literal, pattern[i]});
    }
  }
  const std::size_t n = text.size();
  std::vector<char> next(n + 1, 0), cur(n + 1, 0);
  next[n] = 1;
  for (auto t = tokens.rbegin(); t != tokens.rend(); ++t) {
    cur[n] = t->kind == Token::Star ? next[n] : 0;
    for (std::size_t j = n; j-- > 0;) {
      switch (t->kind) {
        case Token::Star: cur[j] = next[j] || ((t->crosses || text[j] != '/') && cur[j + 1]); break;
        case Token::One: cur[j] = next[j + 1]; break;
        case Token::Literal: cur[j] = text[j] == t->c && next[j + 1]; break;
      }
    }
    std::swap(cur, next);
  }
  return next[0] != 0;
}

bool spawn_allowed(const CommandScopes& scopes, std::string_view program, bool sidecar,
                   const std::vector<std::string>& args) {
  return any_entry(scopes, [&](const Json& entry) {
    const std::string* name = string_field(entry, "name");
    return name != nullptr && *name == program && sidecar_field(entry) == sidecar && args_match(entry, args);
  });
}

bool sidecar_target_allowed(const CommandScopes& scopes, std::string_view program) {
  return any_entry(scopes, [&](const Json& entry) {
    const std::string* name = string_field(entry, "name");
    return name != nullptr && *name == program && sidecar_field(entry);
  });
}

bool url_allowed(const CommandScopes& scopes, std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string normal(url);
  std::transform(normal.begin(), normal.begin() + static_cast<std::ptrdiff_t>(colon), normal.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Control characters and blanks have no place in a URL handed to the
  // desktop; refusing them keeps a launcher from reading two arguments.
  if (std::any_of(normal.begin(), normal.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; })) {
    return false;
  }
  return any_entry(scopes, [&](const Json& entry) {
    const std::string* pattern = string_field(entry, "url");
    return pattern != nullptr && scope_glob(*pattern, normal, true);
  });
}

bool path_allowed(const CommandScopes& scopes, const std::filesystem::path& path) {
  if (!path.is_absolute() || path.lexically_normal() != path) return false;
  const std::string& text = path.native();
  if (text.find('\0') != std::string::npos) return false;
  return any_entry(scopes, [&](const Json& entry) {
    const std::string* pattern = string_field(entry, "path");
    return pattern != nullptr && scope_glob(*pattern, text, false);
  });
}

}  // namespace webshell::plugins
