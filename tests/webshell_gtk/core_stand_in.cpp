// Minimal access check and embedded-file lookup, linked only while the
// shell's core library is not yet part of this tree.
#include <brotli/decode.h>

#include "webshell/acl.hpp"
#include "webshell/assets.hpp"

namespace webshell {

std::expected<CommandScopes, std::string> check_access(const Acl& acl, const AccessRequest& request) {
  auto it = acl.grants.find(std::string(request.key));
  // A foreign origin and a missing grant get the same message, so the caller cannot tell from it
  // whether the command is granted at all.
  if (!request.local_origin || it == acl.grants.end()) {
    return std::unexpected(std::string(request.key) + " not allowed");
  }
  bool window_ok = false;
  // Labels must be equal as text, and a grant that lists no windows is refused for every window.
  for (const auto& w : it->second.windows) window_ok = window_ok || w == request.window;
  if (!window_ok) return std::unexpected(std::string(request.key) + " not allowed on this window");
  // Only the grant's own scopes are handed out; acl.global_scopes is not read here.
  return CommandScopes{it->second.scopes, {}};
}

// Turns each %XX into one byte and copies everything else, a plus sign included. One malformed
// escape makes the whole result nullopt.
std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    auto hexval = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    // Both digits must exist: "%41" has its last digit at index 2 and passes, while "%4" is
    // refused.
    if (i + 2 >= text.size()) return std::nullopt;
    int hi = hexval(text[i + 1]), lo = hexval(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // For %2F the digits are 2 and 15, which gives 47, the slash.
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

// Appends the hashes shared by all pages and then those of this page to the script-src directive.
// With one hash H, "script-src 'self'; img-src *" becomes "script-src 'self' H; img-src *". If the
// directive comes last, the hashes go to the end of the policy. A policy without script-src is
// returned unchanged.
std::string csp_header(const Context& context, std::string_view html_path) {
  std::string csp = context.dev_build ? context.dev_csp : context.csp;
  std::string extra;
  for (const auto& h : context.script_hashes) extra += " " + h;
  if (auto it = context.page_hashes.find(std::string(html_path)); it != context.page_hashes.end()) {
    for (const auto& h : it->second) extra += " " + h;
  }
  auto at = csp.find("script-src");
  if (at != std::string::npos) {
    auto end = csp.find(';', at);
    csp.insert(end == std::string::npos ? csp.size() : end, extra);
  }
  return csp;
}

std::optional<ServedAsset> serve_embedded(const Context& context, std::string_view request_path) {
  std::string path(request_path);
  // Drops one trailing slash, so /about/ finds the same file as /about. A lone slash stays and
  // becomes the index page below.
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  auto decoded = percent_decode(path);
  if (!decoded) return std::nullopt;
  path = *decoded;
  if (path.empty() || path == "/") path = "/index.html";
  const EmbeddedAsset* found = nullptr;
  // The order sets the priority. For /about the candidates are /about, /about.html and
  // /about/index.html, and last the start page, so an unknown path yields the start page as long
  // as the table has one.
  for (const std::string& candidate : {path, path + ".html", path + "/index.html", std::string("/index.html")}) {
    for (const auto& asset : context.assets) {
      if (asset.path == candidate) found = &asset;
    }
    if (found) break;
  }
  if (!found) return std::nullopt;
  ServedAsset out;
  out.path = std::string(found->path);
  out.body.resize(found->decoded_size);
  // Goes in as the room available and comes back as the number of bytes written. Data that needs
  // more room than the recorded size makes the call fail, and nothing is served.
  std::size_t size = out.body.size();
  if (BrotliDecoderDecompress(found->brotli.size(), found->brotli.data(), &size, out.body.data()) !=
      BROTLI_DECODER_RESULT_SUCCESS) {
    return std::nullopt;
  }
  out.body.resize(size);
  if (out.path.ends_with(".html")) {
    out.mime_type = "text/html";
    out.csp = csp_header(context, out.path);
  } else if (out.path.ends_with(".js")) {
    out.mime_type = "text/javascript";
  } else {
    out.mime_type = "application/octet-stream";
  }
  return out;
}

}  // namespace webshell
