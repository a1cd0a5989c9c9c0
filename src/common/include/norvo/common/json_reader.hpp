#pragma once
// The one reader for JSON that comes from outside the process (pages, HTTP
// clients, request files, child processes). Its nesting limit keeps a hostile
// document from exhausting the stack when it is parsed or written back out.
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace norvo {

using Json = nlohmann::json;

inline constexpr int kDefaultJsonDepthLimit = 128;

// Parses exactly one JSON document (surrounding white space allowed). The
// error text is a short English phrase suitable for logs; it never quotes the
// input.
std::expected<Json, std::string> parse_json(std::string_view text, int max_depth = kDefaultJsonDepthLimit);

// Compact serialisation with sorted object keys (nlohmann's default object
// keeps its keys sorted). Invalid UTF-8 in strings is replaced, never thrown.
std::string to_compact_json(const Json& value);

}  // namespace norvo
