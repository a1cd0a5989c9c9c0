#pragma once
// Content-security digests of scripts, as the build computes them for the
// embedded files and the shell could for any page it serves.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace webshell {

// The CSP hash source of the bytes: "'sha256-" + base64(SHA-256) + "'".
std::string csp_hash_source(std::span<const std::uint8_t> bytes);
std::string csp_hash_source(std::string_view text);

// The exact text of every inline script of an HTML page (a script element
// without a `src` attribute), in document order. Comments are skipped.
std::vector<std::string> inline_scripts(std::string_view html);

}  // namespace webshell
