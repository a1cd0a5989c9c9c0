#include "norvo/sidecar/output_files.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <set>

namespace norvo::sidecar {

namespace fs = std::filesystem;

bool is_junk_directory(const std::string& name) {
  static const std::set<std::string> names = {"$recycle.bin", "system volume information", "__macosx", "node_modules",
                                              "lost+found"};
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return (!name.empty() && name.front() == '.') || names.contains(lower);
}

std::vector<std::string> walk_folder(const fs::path& root, const std::function<bool(const fs::path&)>& accepts,
                                     bool skip_junk_directories, const std::function<void(std::size_t)>& on_progress,
                                     const std::function<bool(const fs::path&)>& skip_folder) {
  std::vector<std::string> found;
  std::error_code error;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
  for (fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
    std::error_code status_error;
    const auto status = it->symlink_status(status_error);
    if (status_error) continue;
    std::string name = it->path().filename().string();
    if (fs::is_directory(status)) {
      if ((skip_junk_directories && is_junk_directory(name)) || (skip_folder && skip_folder(it->path()))) {
        it.disable_recursion_pending();
      }
      continue;
    }
    if (!name.empty() && name.front() == '.') continue;
    bool regular = fs::is_regular_file(status) ||
                   (fs::is_symlink(status) && fs::is_regular_file(fs::status(it->path(), status_error)));
    if (!regular || !accepts(it->path())) continue;
    found.push_back(it->path().string());
    if (on_progress && found.size() % 500 == 0) on_progress(found.size());
  }
  std::sort(found.begin(), found.end());
  return found;
}

CommitOutcome commit_output(const fs::path& temp, const fs::path& output, bool may_replace,
                            const std::function<fs::path(const fs::path&)>& next_name) {
  CommitOutcome outcome{0, output};
  int committed = may_replace ? ::rename(temp.c_str(), output.c_str())
                              : ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, output.c_str(), RENAME_NOREPLACE);
  for (int attempt = 0; committed != 0 && errno == EEXIST && next_name && attempt < 10000; ++attempt) {
    outcome.output = next_name(outcome.output);
    committed = ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, outcome.output.c_str(), RENAME_NOREPLACE);
  }
  if (committed != 0) outcome.error = errno;
  return outcome;
}

std::filesystem::path nearest_existing(std::filesystem::path path) {
  std::error_code error;
  while (!path.empty() && !std::filesystem::exists(path, error) && path != path.parent_path()) {
    path = path.parent_path();
  }
  return path;
}

}  // namespace norvo::sidecar
