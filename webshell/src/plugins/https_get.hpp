#pragma once
// One HTTPS GET for the updater: TLS verified, no redirects followed, no
// other scheme, bounded size and time.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "webshell/command.hpp"

namespace webshell::plugins {

struct HttpsGetOptions {
  std::filesystem::path ca_file;  // empty: the system's certificate store
  std::uint64_t max_bytes = std::uint64_t{64} << 20;
  long timeout_seconds = 300;
  // Told the announced length once (when known) and every chunk's size.
  std::function<void(std::optional<std::uint64_t> content_length)> on_start;
  std::function<void(std::size_t chunk)> on_chunk;
};

// The body of a 200 answer. Any other status is an error that names it, a
// redirect included (it is never followed).
std::expected<Bytes, std::string> https_get(const std::string& url, const HttpsGetOptions& options);

}  // namespace webshell::plugins
