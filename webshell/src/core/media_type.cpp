/*
 * Chooses the media type for a file from its path and, failing that, from its bytes. A known
 * extension decides at once and the content is not looked at; otherwise signatures of binary
 * formats are tried first, then the start of a text document. The last resort is plain text or a
 * generic binary type, so there is always an answer.
 */
#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "webshell/assets.hpp"

namespace webshell {

namespace {

// Keys are lower case without the dot, as extension_of returns them. Keep the array size equal to
// the number of entries: a spare slot would hold an empty key, which matches a path without an
// extension and answers an empty type.
constexpr std::array<std::pair<std::string_view, std::string_view>, 30> kByExtension{{
    {"avif", "image/avif"},       {"css", "text/css"},
    {"gif", "image/gif"},         {"htm", "text/html"},
    {"html", "text/html"},        {"ico", "image/x-icon"},
    {"jpeg", "image/jpeg"},       {"jpg", "image/jpeg"},
    {"js", "text/javascript"},    {"json", "application/json"},
    {"map", "application/json"},  {"mjs", "text/javascript"},
    {"mp3", "audio/mpeg"},        {"mp4", "video/mp4"},
    {"oga", "audio/ogg"},         {"ogg", "audio/ogg"},
    {"otf", "font/otf"},          {"pdf", "application/pdf"},
    {"png", "image/png"},         {"svg", "image/svg+xml"},
    {"ttf", "font/ttf"},          {"txt", "text/plain"},
    {"wasm", "application/wasm"}, {"wav", "audio/wav"},
    {"webm", "video/webm"},       {"webmanifest", "application/manifest+json"},
    {"webp", "image/webp"},       {"woff", "font/woff"},
    {"woff2", "font/woff2"},      {"xml", "application/xml"},
}};

std::string extension_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // A leading dot marks a hidden file, not an extension, so ".png" gives nothing while
  // "img/Logo.PNG" gives "png".
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string ext(name.substr(dot + 1));
  std::ranges::transform(ext, ext.begin(),
                         [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  return ext;
}

// The size check must come first, because std::equal reads as many bytes from `content` as `magic`
// has.
bool begins(std::span<const std::uint8_t> content, std::string_view magic) {
  return content.size() >= magic.size() &&
         std::equal(magic.begin(), magic.end(), content.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

std::string sniff(std::span<const std::uint8_t> content) {
  if (begins(content, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (begins(content, "\xff\xd8\xff")) return "image/jpeg";
  if (begins(content, "GIF87a") || begins(content, "GIF89a")) return "image/gif";
  if (begins(content, "wOF2")) return "font/woff2";
  if (begins(content, "wOFF")) return "font/woff";
  // RIFF is a container shared with other formats such as WAV, so the format tag at offset 8
  // decides. The 12 bytes cover both tags and the size field between them.
  if (content.size() >= 12 && begins(content, "RIFF") && begins(content.subspan(8), "WEBP")) {
    return "image/webp";
  }
  // Text: skip leading white space and look for the start of an HTML page.
  std::size_t i = 0;
  while (i < content.size() && std::isspace(content[i])) ++i;
  std::string head;
  // 14 is the length of "<!doctype html", the longest prefix compared below.
  for (std::size_t k = i; k < content.size() && head.size() < 14; ++k) {
    head.push_back(static_cast<char>(std::tolower(content[k])));
  }
  if (head.starts_with("<!doctype html") || head.starts_with("<html")) return "text/html";
  if (head.starts_with("<svg") || head.starts_with("<?xml")) return "image/svg+xml";
  // A zero byte marks the content as binary; empty content also falls through to the generic type.
  if (std::ranges::find(content, std::uint8_t{0}) == content.end() && !content.empty()) return "text/plain";
  return "application/octet-stream";
}

}  // namespace

std::string media_type(std::string_view path, std::span<const std::uint8_t> content) {
  const std::string ext = extension_of(path);
  const auto known =
      std::ranges::find(kByExtension, std::string_view(ext), &std::pair<std::string_view, std::string_view>::first);
  if (known != kByExtension.end()) return std::string(known->second);
  return sniff(content);
}

}  // namespace webshell
