#pragma once
// An independent computation of CSP hash sources and Brotli decoding for the
// tests, so they do not check the code under test against itself.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "webshell/context.hpp"

namespace test_support {

std::string expected_hash_source(std::span<const std::uint8_t> bytes);
std::string expected_hash_source(const std::string& text);
std::vector<std::uint8_t> decode(const webshell::EmbeddedAsset& asset);
std::string read_file(const std::string& path);
std::vector<std::uint8_t> base64_decode(const std::string& text);

}  // namespace test_support
