/*
 * Finds and creates the per-user data folders, and reads and writes files in a way that survives
 * interruption. The folder path is built from an environment base, a checked namespace and a
 * module id. Writes go to a temporary neighbour recorded with TempNames and then renamed over the
 * target, so a reader sees either the old content or the new. JSON reads are limited in size, and
 * failures come back as message strings.
 */
#include "norvo/sidecar/storage.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "norvo/common/env.hpp"
#include "norvo/common/error_text.hpp"
#include "norvo/common/hex.hpp"
#include "norvo/common/json_reader.hpp"
#include "norvo/common/random.hpp"
#include "norvo/sidecar/temp_names.hpp"

namespace norvo::sidecar {

namespace {

// Accepts the base name alone, or the base, a dash and at least one ASCII letter. The base has 11
// characters, so the shortest longer form has 13, such as "Norvo-Suite-a"; a digit, dot or slash
// after the dash is refused.
bool valid_namespace(std::string_view ns) {
  constexpr std::string_view base = "Norvo-Suite";
  if (ns == base) return true;
  if (!ns.starts_with(base) || ns.size() < base.size() + 2 || ns[base.size()] != '-') return false;
  return std::all_of(ns.begin() + static_cast<long>(base.size()) + 1, ns.end(),
                     [](unsigned char c) { return std::isalpha(c) && c < 0x80; });
}

}  // namespace

std::string data_namespace() {
  auto ns = norvo::env_nonempty("NORVO_APP_DATA_NAMESPACE");
  // The value becomes a folder name, so anything but the known shape (which
  // could hold "/" or "..") falls back to the default.
  if (ns && valid_namespace(*ns)) return *ns;
  return "Norvo-Suite";
}

std::filesystem::path suite_data_dir() {
  std::filesystem::path base;
  // A relative XDG_DATA_HOME is ignored, so that setting cannot make the folder depend on the
  // working directory.
  if (auto xdg = norvo::env_nonempty("XDG_DATA_HOME"); xdg && xdg->front() == '/') {
    base = *xdg;
  } else if (auto home = norvo::env_nonempty("HOME")) {
    base = std::filesystem::path(*home) / ".local" / "share";
  } else {
    base = std::filesystem::temp_directory_path();
  }
  std::string ns = data_namespace();
  // The folder name is in lower case: the namespace "Norvo-Suite-Dev" gives "norvo-suite-dev".
  std::transform(ns.begin(), ns.end(), ns.begin(), [](unsigned char c) { return std::tolower(c); });
  return base / ns;
}

std::expected<std::filesystem::path, std::string> module_state_dir(const std::string& module_id) {
  std::filesystem::path dir = suite_data_dir() / module_id;
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return std::unexpected("Could not create the app's data folder " + dir.string() + ".");
  return dir;
}

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path, std::string_view content) {
  // The next version goes to a recorded hidden name, so one cut short by a
  // kill is removed by the next process.
  auto& names = TempNames::instance();
  const std::filesystem::path temp = names.beside(path, ".norvo-tmp");
  // Drops the ledger entry on every return path, after the temporary file has been renamed or
  // unlinked. It holds a reference, so temp must stay declared before it.
  struct Release {
    const std::filesystem::path& name;
    ~Release() { TempNames::instance().release(name); }
  } release{temp};
  // O_EXCL makes the open fail if the name already exists, so another file is never overwritten.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected("Could not write " + path.string() + ": " + norvo::error_text(errno) + ".");
  std::size_t written = 0;
  while (written < content.size()) {
    // One write may take only part of the content, so the loop goes on from the bytes already
    // written and retries when a signal interrupts it.
    ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close and unlink can change errno.
      int saved = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      return std::unexpected("Could not write " + path.string() + ": " + norvo::error_text(saved) + ".");
    }
    written += static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the final name pointing
  // at incomplete content.
  bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (!synced || ::rename(temp.c_str(), path.c_str()) != 0) {
    int saved = errno;
    ::unlink(temp.c_str());
    return std::unexpected("Could not write " + path.string() + ": " + norvo::error_text(saved) + ".");
  }
  return {};
}

std::expected<nlohmann::json, std::string> read_json_file(const std::filesystem::path& path, std::size_t max_bytes) {
  std::error_code error;
  auto size = std::filesystem::file_size(path, error);
  if (error) return std::unexpected("Could not read " + path.string() + ".");
  // Checked before the file is loaded into memory; a file of exactly max_bytes is still accepted.
  if (size > max_bytes) return std::unexpected(path.string() + " is too large.");
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = norvo::parse_json(text.str());
  if (!parsed) return std::unexpected(path.string() + " is damaged (" + parsed.error() + ").");
  return *parsed;
}

}  // namespace norvo::sidecar
