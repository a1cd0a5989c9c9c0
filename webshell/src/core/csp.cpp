/*
 * Finds the inline scripts of an HTML page and turns bytes or text into the SHA-256 source
 * expressions a Content-Security-Policy lists. The page is scanned once from left to right by
 * index, without building a document tree. The two halves share no state: a script's text, exactly
 * as collected, can be passed to the hashing half. Markup that breaks off ends the scan and keeps
 * the scripts found before it.
 */
#include "webshell/csp.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>

namespace webshell {

namespace {

// std::tolower is undefined for negative values other than EOF, so a char that may be signed goes
// through unsigned char first.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool starts_with_nocase(std::string_view text, std::size_t at, std::string_view prefix) {
  // Clamping `at` keeps the subtraction from wrapping when it lies past the end. `prefix` must
  // already be lower case, since only `text` is folded.
  if (text.size() - std::min(at, text.size()) < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(text[at + i]) != prefix[i]) return false;
  }
  return true;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Position of the next case-insensitive occurrence of `needle` (lower case).
std::size_t find_nocase(std::string_view text, std::string_view needle, std::size_t from) {
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
    if (starts_with_nocase(text, i, needle)) return i;
  }
  return std::string_view::npos;
}

struct OpenTag {
  std::size_t end = std::string_view::npos;  // just past the closing ">"
  bool has_src = false;
};

// Reads the attributes of a start tag from just after its name. Quoted values
// may contain ">", so they are skipped whole.
OpenTag read_open_tag(std::string_view html, std::size_t at) {
  OpenTag tag;
  std::size_t i = at;
  while (i < html.size()) {
    while (i < html.size() && (is_space(html[i]) || html[i] == '/')) ++i;
    if (i >= html.size()) break;
    if (html[i] == '>') {
      tag.end = i + 1;
      return tag;
    }
    // A stray "=" gives an empty name here, but the "=" branch below still steps over it, so the
    // loop cannot stall.
    const std::size_t name_start = i;
    while (i < html.size() && !is_space(html[i]) && html[i] != '=' && html[i] != '>' && html[i] != '/') ++i;
    std::string name(html.substr(name_start, i - name_start));
    std::ranges::transform(name, name.begin(), lower);
    if (name == "src") tag.has_src = true;
    while (i < html.size() && is_space(html[i])) ++i;
    if (i < html.size() && html[i] == '=') {
      ++i;
      while (i < html.size() && is_space(html[i])) ++i;
      if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
        const char quote = html[i];
        const std::size_t close = html.find(quote, i + 1);
        // Without its closing quote the tag has no known end; `end` stays npos, which stops the
        // scan in inline_scripts.
        if (close == std::string_view::npos) return tag;
        i = close + 1;
      } else {
        while (i < html.size() && !is_space(html[i]) && html[i] != '>') ++i;
      }
    }
  }
  return tag;
}

}  // namespace

std::string csp_hash_source(std::span<const std::uint8_t> bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(bytes.data(), bytes.size(), digest);
  // Base64 of 32 bytes is 44 characters; EVP_EncodeBlock adds a NUL.
  unsigned char encoded[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  const int length = EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(length)) + "'";
}

std::string csp_hash_source(std::string_view text) {
  return csp_hash_source(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::vector<std::string> inline_scripts(std::string_view html) {
  std::vector<std::string> scripts;
  std::size_t i = 0;
  while (i < html.size()) {
    const std::size_t lt = html.find('<', i);
    if (lt == std::string_view::npos) break;
    if (html.substr(lt).starts_with("<!--")) {
      const std::size_t end = html.find("-->", lt + 4);
      if (end == std::string_view::npos) break;
      i = end + 3;
      continue;
    }
    // 7 is the length of "<script". The character after it must end the name, so "<scripts>" is
    // passed over.
    const std::size_t after_name = lt + 7;
    if (!starts_with_nocase(html, lt, "<script") || after_name > html.size() ||
        (after_name < html.size() && !is_space(html[after_name]) && html[after_name] != '>' &&
         html[after_name] != '/')) {
      i = lt + 1;
      continue;
    }
    const OpenTag tag = read_open_tag(html, after_name);
    if (tag.end == std::string_view::npos) break;
    // The content of a script element ends at the first "</script", whatever
    // it is inside the script; browsers hash exactly that text.
    const std::size_t close = find_nocase(html, "</script", tag.end);
    if (close == std::string_view::npos) break;
    // For "<script>a()</script>" tag.end is 8 and close is 11, so the 3 characters "a()" are
    // copied untrimmed and the scan resumes at 19. A tag with src is left out even when it has
    // content.
    if (!tag.has_src) scripts.emplace_back(html.substr(tag.end, close - tag.end));
    i = close + 8;
  }
  return scripts;
}

}  // namespace webshell
