/*
 * Picks a content type from the extension in a path by searching a small fixed table; the file
 * itself is never opened. response() puts the result on its 200, 206 and 416 answers.
 */
#include <array>
#include <string>
#include <utility>

#include "norvo/media_protocol/response.hpp"

namespace norvo::media_protocol {

namespace {

// Keys are lower case and carry no dot, because the lookup compares them exactly with the lowered
// extension.
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes{{
    {"mp4", "video/mp4"},
    {"mov", "video/quicktime"},
    {"mkv", "video/x-matroska"},
    {"avi", "video/x-msvideo"},
    {"mpg", "video/mpeg"},
    {"mpeg", "video/mpeg"},
    {"m4v", "video/x-m4v"},
    {"ts", "video/mp2t"},
    {"mts", "video/mp2t"},
    {"m2ts", "video/mp2t"},
    {"ogv", "video/ogg"},
    {"flv", "video/x-flv"},
    {"wmv", "video/x-ms-wmv"},
    {"webm", "video/webm"},
}};

}  // namespace

std::string_view content_type_for(std::string_view path) {
  constexpr std::string_view kDefault = "application/octet-stream";
  // Looking only after the last slash keeps a dot in a folder name from counting: "/clips.mp4/raw"
  // gets the default.
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  // A name whose only dot leads it (".mp4") is a hidden file, not an extension.
  if (dot == std::string_view::npos || dot == 0) return kDefault;
  std::string extension(name.substr(dot + 1));
  if (extension.empty()) return kDefault;
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto& [ext, type] : kTypes) {
    if (ext == extension) return type;
  }
  return kDefault;
}

}  // namespace norvo::media_protocol
