/*
 * Serves files embedded in the program. A request path is cleaned and decoded, tried against the
 * asset table under several names, and the hit is unpacked with Brotli and given its media type.
 * HTML also gets a content security policy, built from the configured policy plus the script
 * hashes for that page. The result is empty when no candidate exists or unpacking fails.
 */
#include "webshell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>

namespace webshell {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> assets, std::string_view path) {
  // The binary search needs the table sorted by path in ascending byte order; in an unsorted table
  // existing files would be missed.
  const auto it = std::ranges::lower_bound(assets, path, {}, &EmbeddedAsset::path);
  return it != assets.end() && it->path == path ? &*it : nullptr;
}

std::optional<Bytes> decompress(const EmbeddedAsset& asset) {
  // The decoded size is known from the build, so one call fills an exact
  // buffer; a size that differs means the table is damaged.
  Bytes out(std::max<std::size_t>(asset.decoded_size, 1));
  // Goes in as the buffer's capacity and comes back as the number of bytes written. For an empty
  // asset it goes in as 1 and must come back as 0.
  std::size_t decoded = out.size();
  const auto result = BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &decoded, out.data());
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.decoded_size) return std::nullopt;
  out.resize(decoded);
  return out;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both digits must lie inside the text: "%2F" passes with i at 0, while "%2" is refused.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

std::optional<ServedAsset> serve_embedded(const Context& context, std::string_view request_path) {
  // The query is cut before decoding, so an escaped "%3F" stays part of the file name.
  std::string_view raw = request_path.substr(0, request_path.find_first_of("?#"));
  if (raw.ends_with('/')) raw.remove_suffix(1);
  // A malformed escape names no file; like any unknown path it gets the page.
  std::string path = percent_decode(raw).value_or(std::string(raw));
  if (path.empty()) path = "index.html";
  if (!path.starts_with('/')) path.insert(path.begin(), '/');

  // Order decides: "/docs/" is tried as "/docs", "/docs.html" and "/docs/index.html" before the
  // main page answers for it.
  const std::array<std::string, 4> candidates{path, path + ".html", path + "/index.html", "/index.html"};
  const EmbeddedAsset* asset = nullptr;
  for (const std::string& candidate : candidates) {
    asset = find_asset(context.assets, candidate);
    if (asset != nullptr) break;
  }
  if (asset == nullptr) return std::nullopt;

  std::optional<Bytes> body = decompress(*asset);
  if (!body) return std::nullopt;
  ServedAsset served;
  served.path = std::string(asset->path);
  served.mime_type = media_type(served.path, *body);
  // The path of the asset found is passed on, not the requested one, so a fallback to the main
  // page picks up that page's hashes.
  if (served.mime_type == "text/html") served.csp = csp_header(context, served.path);
  served.body = std::move(*body);
  return served;
}

std::string csp_header(const Context& context, std::string_view html_path) {
  const std::string& policy = context.dev_build ? context.dev_csp : context.csp;
  if (policy.empty()) return {};

  std::string digests;
  // Each hash brings its own leading space, so the list can be appended straight to a directive.
  for (const std::string& hash : context.script_hashes) digests += " " + hash;
  if (const auto page = context.page_hashes.find(std::string(html_path)); page != context.page_hashes.end()) {
    for (const std::string& hash : page->second) digests += " " + hash;
  }

  std::string header;
  std::string default_sources;
  bool extended = false;
  std::size_t start = 0;
  // The last directive ends at size, which sets start to size + 1 and stops the loop. A trailing
  // semicolon only adds an empty directive, which is skipped.
  while (start <= policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string::npos) end = policy.size();
    std::string_view directive = std::string_view(policy).substr(start, end - start);
    while (!directive.empty() && directive.front() == ' ') directive.remove_prefix(1);
    while (!directive.empty() && directive.back() == ' ') directive.remove_suffix(1);
    if (!directive.empty()) {
      if (!header.empty()) header += "; ";
      header += directive;
      // Matching the bare name or the name with a space keeps "script-src-elem" from being taken
      // for it.
      if (directive == "script-src" || directive.starts_with("script-src ")) {
        header += digests;
        extended = true;
      } else if (directive.starts_with("default-src ")) {
        // Keeps the leading space: "default-src 'self'" leaves " 'self'", ready to follow
        // "script-src" below.
        default_sources = directive.substr(std::string_view("default-src").size());
      }
    }
    start = end + 1;
  }
  // Without script-src the browser takes default-src for scripts; an explicit
  // directive with the same sources plus the digests keeps that meaning.
  if (!extended) header += (header.empty() ? "" : "; ") + std::string("script-src") + default_sources + digests;
  return header;
}

}  // namespace webshell
