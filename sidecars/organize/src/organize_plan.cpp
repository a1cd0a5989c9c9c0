/*
 * Works out names and labels for organising purely from strings; whether a name is in use is asked
 * through the caller's function. The three public functions do not call each other and keep no
 * state, so they can be used in any order.
 */
#include "organize_plan.hpp"

#include <vector>

#include "norvo/catalog_module/library.hpp"

namespace norvo::catalog_module {

namespace {

// "AC/DC" becomes "AC_DC". A NUL is replaced too, since it would cut the path short in system
// calls. An empty value stays empty.
std::string safe_component(std::string value) {
  for (char& c : value) {
    if (c == '/' || c == '\0') c = '_';
  }
  if (value == "." || value == "..") value = "_";
  return value;
}

}  // namespace

std::optional<std::string> expand_archive_template(const std::string& pattern, const OrganizeTokens& tokens) {
  const std::map<std::string, std::string> values = {{"person", safe_component(tokens.person)},
                                                     {"mediaKind", safe_component(tokens.media_kind)},
                                                     {"year", safe_component(tokens.year)},
                                                     {"name", safe_component(tokens.name)},
                                                     {"ext", safe_component(tokens.ext)}};
  std::string out;
  // One pass over the pattern: filled-in values are not scanned again, so a file named "{year}"
  // keeps that name. Unknown tokens and unclosed braces are copied as they stand. Backslashes
  // become slashes only when they come from the pattern.
  for (std::size_t i = 0; i < pattern.size();) {
    if (pattern[i] == '{') {
      auto close = pattern.find('}', i);
      if (close != std::string::npos) {
        auto found = values.find(pattern.substr(i + 1, close - i - 1));
        if (found != values.end()) {
          out += found->second;
          i = close + 1;
          continue;
        }
      }
    }
    out += pattern[i] == '\\' ? '/' : pattern[i];
    ++i;
  }
  while (!out.empty() && out.front() == '/') out.erase(0, 1);
  if (out.empty() || out.back() == '/') return std::nullopt;
  std::size_t start = 0;
  // Checks each part between slashes: "a//b" gives an empty second part and is refused. The last
  // part ends at out.size(), which puts start one past the end and stops the loop.
  while (start <= out.size()) {
    auto end = out.find('/', start);
    if (end == std::string::npos) end = out.size();
    std::string part = out.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    start = end + 1;
  }
  return out;
}

std::optional<std::string> person_for(const std::string& path, const OrganizeSettings& settings) {
  std::optional<std::string> best;
  std::size_t best_length = 0;
  for (const auto& [root, label] : settings.person_map) {
    std::string trimmed = root;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    bool holds = path == trimmed || path.compare(0, below(trimmed).low.size(), below(trimmed).low) == 0;
    // On equal length the later root wins: "/a" and "/a/" both trim to "/a", and the map's order
    // puts "/a/" last.
    if (holds && trimmed.size() >= best_length) {
      best = label;
      best_length = trimmed.size();
    }
  }
  return best;
}

std::string free_name(const std::string& wanted, const std::function<bool(const std::string&)>& taken) {
  if (!taken(wanted)) return wanted;
  auto slash = wanted.find_last_of('/');
  auto dot = wanted.find_last_of('.');
  // The dot must lie beyond the first character after the last slash, so "/x.y/c" and "/x/.hidden"
  // have no extension here. "/x/b.tar.gz" splits at its last dot and gives "/x/b.tar (2).gz".
  bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  std::string stem = has_ext ? wanted.substr(0, dot) : wanted;
  std::string ext = has_ext ? wanted.substr(dot) : "";
  // Ends only when taken returns false, so it must do so for some number.
  for (int n = 2;; ++n) {
    std::string candidate = stem;
    candidate.append(" (").append(std::to_string(n)).append(")").append(ext);
    if (!taken(candidate)) return candidate;
  }
}

}  // namespace norvo::catalog_module
