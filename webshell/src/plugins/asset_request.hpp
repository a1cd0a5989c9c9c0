#pragma once
// The pure parts of answering an `asset` request: which file, which bytes,
// which media type.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "webshell/scheme.hpp"

namespace webshell::plugins {

// The local path named by "asset://localhost/<percent-encoded path>"; empty
// when the URI is not of that form or its escapes are broken.
std::optional<std::string> asset_path_from_uri(std::string_view uri);

// What a Range header asks of a file of `size` bytes. Only one range of the
// "bytes" unit is served; a header that is malformed or lists several ranges
// is ignored and the whole file is sent, as HTTP allows.
struct ByteRange {
  enum class Kind { Whole, Part, Unsatisfiable } kind = Kind::Whole;
  std::uint64_t first = 0;  // Part: first and last byte, inclusive
  std::uint64_t last = 0;
};
ByteRange parse_range(const std::string* header, std::uint64_t size);

// The media type for a file name, by its extension; a generic type when
// the extension is unknown.
std::string_view mime_type_for(std::string_view path);

// Serves `path` for `request` (GET or HEAD) from the file system. Never
// blocks on a FIFO or a device: those are refused.
SchemeResponse serve_asset_file(const SchemeRequest& request, const std::string& path);

}  // namespace webshell::plugins
