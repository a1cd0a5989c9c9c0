#pragma once
// Hashes of file contents for the duplicate finder and the apply re-checks:
// xxHash of the head to split same-size files cheaply, SHA-256 of the whole
// content to call two files exact copies.
#include <optional>
#include <string>
#include <string_view>

#include "finding_store.hpp"

namespace norvo::catalog_module {

inline constexpr std::size_t kHeadHashBytes = std::size_t{64} * 1024;

// Both read the file without following a symbolic link and give nothing
// when it cannot be read or no longer has `expected` as its identity, so a
// hash always belongs to the content the caller looked at.
std::optional<std::string> head_hash(const std::string& path, const std::optional<FileIdentity>& expected);

// The head hash, and for a file no larger than the head its SHA-256 too,
// both from one read.
struct HeadHashes {
  std::string head;
  std::optional<std::string> sha256;
};
std::optional<HeadHashes> head_hashes(const std::string& path, const std::optional<FileIdentity>& expected);
std::optional<std::string> sha256_of_file(const std::string& path, const std::optional<FileIdentity>& expected);

std::string sha256_hex(std::string_view bytes);

}  // namespace norvo::catalog_module
