/*
 * Turns a directory tree into a list of request paths, each with its raw and Brotli bytes, plus
 * the hash sources of its scripts. The walk in read_dist gathers raw bytes first; the list is then
 * sorted and checked for /index.html, and only after that compressed and hashed in one pass. A
 * missing directory sends one built-in page through those same later steps. Failures leave as
 * exceptions, so a caller gets a complete Dist or none.
 */
#include "dist_reader.hpp"

#include <brotli/encode.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "webshell/csp.hpp"

namespace gen_context {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPlaceholderPage =
    "<!doctype html>\n"
    "<html lang=\"en\">\n"
    "<head><meta charset=\"utf-8\"><title>Norvo Suite</title></head>\n"
    "<body><p>The front end of Norvo Suite has not been built yet. Run scripts/build.</p></body>\n"
    "</html>\n";

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path.string() + ": cannot be read");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& bytes, const std::string& path) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16);
  // Goes in as the buffer's capacity and comes back as the number of bytes written, hence the
  // resize at the end.
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(), bytes.data(),
                             &size, out.data())) {
    throw std::runtime_error(path + ": Brotli compression failed");
  }
  out.resize(size);
  return out;
}

// Tests each component, so a/.cache/b.js is skipped because of its middle part.
bool skipped(const fs::path& relative) {
  return std::ranges::any_of(relative, [](const fs::path& part) { return part.string().starts_with('.'); });
}

bool is_script(const std::string& path) { return path.ends_with(".js") || path.ends_with(".mjs"); }

bool is_page(const std::string& path) { return path.ends_with(".html") || path.ends_with(".htm"); }

}  // namespace

Dist read_dist(const fs::path& dist_dir) {
  Dist dist;
  if (!fs::exists(dist_dir)) {
    dist.placeholder = true;
    dist.files.push_back({"/index.html", {kPlaceholderPage.begin(), kPlaceholderPage.end()}, {}});
  } else {
    if (!fs::is_directory(dist_dir)) throw std::runtime_error(dist_dir.string() + ": is not a directory");
    for (auto it = fs::recursive_directory_iterator(dist_dir, fs::directory_options::follow_directory_symlink);
         it != fs::recursive_directory_iterator(); ++it) {
      const fs::path relative = fs::relative(it->path(), dist_dir);
      if (skipped(relative)) {
        // Without this the walk would still descend into the hidden directory, only to reject each
        // entry in it.
        if (it->is_directory()) it.disable_recursion_pending();
        continue;
      }
      if (!it->is_regular_file()) continue;
      dist.files.push_back({"/" + relative.generic_string(), read_bytes(it->path()), {}});
    }
  }
  // Directory iteration order is unspecified; sorting keeps the output stable between runs, and
  // the binary search below needs it.
  std::ranges::sort(dist.files, {}, &DistFile::path);
  if (!std::ranges::binary_search(dist.files, std::string("/index.html"), {}, &DistFile::path)) {
    throw std::runtime_error(dist_dir.string() + ": has no index.html; build the front end first");
  }

  for (DistFile& file : dist.files) {
    file.brotli = compress(file.bytes, file.path);
    if (is_script(file.path)) dist.script_hashes.push_back(webshell::csp_hash_source(file.bytes));
    if (is_page(file.path)) {
      const std::string html(file.bytes.begin(), file.bytes.end());
      // Indexing creates the entry, so a page without inline scripts still gets an empty list.
      std::vector<std::string>& hashes = dist.page_hashes[file.path];
      for (const std::string& script : webshell::inline_scripts(html)) {
        hashes.push_back(webshell::csp_hash_source(script));
      }
    }
  }
  return dist;
}

}  // namespace gen_context
