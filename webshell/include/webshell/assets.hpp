#pragma once
// Serving the embedded front-end files on the app scheme.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "webshell/command.hpp"
#include "webshell/context.hpp"

namespace webshell {

struct ServedAsset {
  std::string path;       // the entry that answered, e.g. "/index.html"
  std::string mime_type;  // e.g. "text/html"
  std::string csp;        // Content-Security-Policy header; empty for non-HTML
  Bytes body;             // decompressed bytes
};

// Percent-decodes a URL path; empty when an escape is malformed.
std::optional<std::string> percent_decode(std::string_view text);

// The media type of a file: from its extension when it is a known one,
// otherwise from the first bytes of its content ("application/octet-stream"
// when neither tells).
std::string media_type(std::string_view path, std::span<const std::uint8_t> content);

// Looks the request path up with the fallbacks (".html", "/index.html", then
// the page itself) and decompresses the entry. A query or fragment after the
// path is ignored. Empty only when not even
// "/index.html" is embedded or decompression fails.
std::optional<ServedAsset> serve_embedded(const Context& context, std::string_view request_path);

// The policy header for an HTML entry: the production (or, in development
// builds, the development) policy with script-src extended by every script
// digest and the page's own digests.
std::string csp_header(const Context& context, std::string_view html_path);

}  // namespace webshell
