/*
 * Decides whether a command call may run and which scopes it gets, and matches text against glob
 * patterns. An access check finds the grant by its full command key, then tests origin and window
 * before it gathers the scopes; the first failed test ends it with a message. Glob matching is
 * separate: the pattern is compiled to pieces, which are then run one after another over the set
 * of text offsets reached so far.
 */
#include "webshell/acl.hpp"

#include <algorithm>
#include <vector>

namespace webshell {

namespace {

// The plugin name of a "plugin:<name>|<command>" key; empty for the host's
// own commands, which have no global scopes.
std::string_view plugin_of(std::string_view key) {
  constexpr std::string_view prefix = "plugin:";
  if (!key.starts_with(prefix)) return {};
  key.remove_prefix(prefix.size());
  const auto bar = key.find('|');
  // "plugin:fs|read" gives "fs"; without a bar the name is empty and no global scopes are looked
  // up.
  return bar == std::string_view::npos ? std::string_view{} : key.substr(0, bar);
}

enum class Token { Literal, One, Star, DoubleStar, DoubleStarSlash };

struct Piece {
  Token token;
  char literal = 0;
};

std::vector<Piece> compile(std::string_view pattern) {
  std::vector<Piece> pieces;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '?') {
      pieces.push_back({Token::One});
    } else if (c == '*') {
      std::size_t run = 1;
      while (i + run < pattern.size() && pattern[i + run] == '*') ++run;
      i += run - 1;
      if (run == 1) {
        pieces.push_back({Token::Star});
      } else if (i + 1 < pattern.size() && pattern[i + 1] == '/') {
        pieces.push_back({Token::DoubleStarSlash});
        ++i;
      } else {
        pieces.push_back({Token::DoubleStar});
      }
    } else {
      pieces.push_back({Token::Literal, c});
    }
  }
  return pieces;
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text, bool star_matches_slash) {
  const std::vector<Piece> pieces = compile(pattern);
  // reachable[j]: the pieces taken so far can consume exactly text[0, j).
  // One pass per piece keeps the work at pattern length times text length,
  // whatever the pattern, so a scope check never backtracks exponentially.
  std::vector<char> reachable(text.size() + 1, 0);
  reachable[0] = 1;
  for (const Piece& piece : pieces) {
    std::vector<char> next(text.size() + 1, 0);
    for (std::size_t j = 0; j <= text.size(); ++j) {
      if (!reachable[j]) continue;
      switch (piece.token) {
        case Token::Literal:
          if (j < text.size() && text[j] == piece.literal) next[j + 1] = 1;
          break;
        case Token::One:
          if (j < text.size() && text[j] != '/') next[j + 1] = 1;
          break;
        case Token::Star:
          next[j] = 1;
          // A star may take nothing, hence the mark at j itself. For "a*" on "ab/c" it marks
          // offsets 1 and 2 and stops at the slash, so the match fails; with star_matches_slash it
          // goes on to 4 and succeeds.
          for (std::size_t k = j; k < text.size() && (star_matches_slash || text[k] != '/'); ++k) {
            next[k + 1] = 1;
          }
          break;
        case Token::DoubleStar:
          for (std::size_t k = j; k <= text.size(); ++k) next[k] = 1;
          break;
        case Token::DoubleStarSlash:
          // Either nothing at all, or any run that ends with "/".
          next[j] = 1;
          for (std::size_t k = j; k < text.size(); ++k) {
            if (text[k] == '/') next[k + 1] = 1;
          }
          break;
      }
    }
    reachable = std::move(next);
  }
  // The pattern must consume the whole text; reaching only a prefix is no match.
  return reachable[text.size()] != 0;
}

std::expected<CommandScopes, std::string> check_access(const Acl& acl, const AccessRequest& request) {
  const std::string key(request.key);
  const auto found = acl.grants.find(key);
  if (found == acl.grants.end()) {
    return std::unexpected(key + " not allowed: the command is not granted to this application");
  }
  const Grant& grant = found->second;
  if (!request.local_origin || !grant.local) {
    return std::unexpected(key + " not allowed: the calling page is not on the application's origin");
  }
  // Labels are compared as they are, without globbing, and an empty list refuses every window.
  if (std::ranges::find(grant.windows, request.window) == grant.windows.end()) {
    return std::unexpected(key + " not allowed on window \"" + std::string(request.window) + "\"");
  }
  CommandScopes scopes;
  scopes.command = grant.scopes;
  const std::string_view plugin = plugin_of(request.key);
  if (!plugin.empty()) {
    const auto global = acl.global_scopes.find(std::string(plugin));
    if (global != acl.global_scopes.end()) scopes.global = global->second;
  }
  return scopes;
}

}  // namespace webshell
