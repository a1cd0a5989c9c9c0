#pragma once
// Collects the front end's built files, compresses them for embedding and
// computes their content-security digests from the exact bytes embedded.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace gen_context {

struct DistFile {
  std::string path;  // request path beginning with "/"
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> brotli;
};

struct Dist {
  std::vector<DistFile> files;  // sorted by path, so the shell can binary-search
  std::vector<std::string> script_hashes;
  std::map<std::string, std::vector<std::string>> page_hashes;
  bool placeholder = false;
};

// Reads every regular file below `dist_dir` (names beginning with "." are
// skipped, they are tool caches, not pages). When the directory does not
// exist, a small built-in page stands in so the host still builds before the
// front end has been built once. Throws std::runtime_error when the directory
// exists without an index.html or a file cannot be read or compressed.
Dist read_dist(const std::filesystem::path& dist_dir);

}  // namespace gen_context
