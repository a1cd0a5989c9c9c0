/*
 * Finds input files and puts finished output in place without overwriting by accident. walk_folder
 * gathers accepted files in sorted order. commit_output moves a finished temporary file to its
 * final name, asking a callback for another name when the first is taken. The numbering functions
 * build such names, going on from a number the name already carries. No state is kept between
 * calls; the file system decides what is free.
 */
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
  // Names beginning with a dot count as junk too, and the comparison ignores case, so
  // "$RECYCLE.BIN" matches.
  return (!name.empty() && name.front() == '.') || names.contains(lower);
}

std::vector<std::string> walk_folder(const fs::path& root, const std::function<bool(const fs::path&)>& accepts,
                                     bool skip_junk_directories, const std::function<void(std::size_t)>& on_progress,
                                     const std::function<bool(const fs::path&)>& skip_folder) {
  std::vector<std::string> found;
  std::error_code error;
  // The root is not tested itself, only what lies below it, so a hidden folder chosen on purpose
  // is still walked. An error while stepping ends the walk, and what was found so far is returned.
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
  for (fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
    std::error_code status_error;
    // The link itself is examined, not its target, so a link to a folder is not taken for a
    // folder. It then fails the regular-file test below, while a link to a regular file passes.
    const auto status = it->symlink_status(status_error);
    if (status_error) continue;
    std::string name = it->path().filename().string();
    if (fs::is_directory(status)) {
      if ((skip_junk_directories && is_junk_directory(name)) || (skip_folder && skip_folder(it->path()))) {
        // Only the descent is cancelled; the walk goes on with the next sibling.
        it.disable_recursion_pending();
      }
      continue;
    }
    if (!name.empty() && name.front() == '.') continue;
    bool regular = fs::is_regular_file(status) ||
                   (fs::is_symlink(status) && fs::is_regular_file(fs::status(it->path(), status_error)));
    if (!regular || !accepts(it->path())) continue;
    found.push_back(it->path().string());
    // Counts accepted files, so the callback hears 500, 1000, 1500 and so on.
    if (on_progress && found.size() % 500 == 0) on_progress(found.size());
  }
  // Directory order is unspecified, so sorting gives the same list for the same files.
  std::sort(found.begin(), found.end());
  return found;
}

CommitOutcome commit_output(const fs::path& temp, const fs::path& output, bool may_replace,
                            const std::function<fs::path(const fs::path&)>& next_name) {
  CommitOutcome outcome{0, output};
  // Without leave to replace, the kernel tests for the name and renames in one step. A separate
  // existence check would let another process create the file in between.
  int committed = may_replace ? ::rename(temp.c_str(), output.c_str())
                              : ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, output.c_str(), RENAME_NOREPLACE);
  // Only a taken name is retried, each time from the last name tried. Other errors, such as a move
  // between file systems, end the loop at once and are reported through errno.
  for (int attempt = 0; committed != 0 && errno == EEXIST && next_name && attempt < 10000; ++attempt) {
    outcome.output = next_name(outcome.output);
    committed = ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, outcome.output.c_str(), RENAME_NOREPLACE);
  }
  if (committed != 0) outcome.error = errno;
  return outcome;
}

std::filesystem::path nearest_existing(std::filesystem::path path) {
  std::error_code error;
  // The root is its own parent, which ends the climb there. For "/a/b/c" with only "/a" present
  // the answer is "/a"; a relative path with no existing part ends up empty.
  while (!path.empty() && !std::filesystem::exists(path, error) && path != path.parent_path()) {
    path = path.parent_path();
  }
  return path;
}

namespace {

// The extension as the numbering sees it: one of its whole extensions, else
// the last dot's (none for a name that only starts with a dot).
std::string extension_of(const std::string& name, const CopyNumbering& numbering) {
  for (const auto& whole : numbering.whole_extensions) {
    if (name.size() > whole.size() && name.ends_with(whole)) return whole;
  }
  auto dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
}

}  // namespace

std::string numbered_copy_name(const std::string& file_name, int n, const CopyNumbering& numbering) {
  const std::string extension = extension_of(file_name, numbering);
  // The number goes before the extension: with " (" and ")" as marks, "a.txt" and 2 give "a
  // (2).txt".
  std::string name = file_name.substr(0, file_name.size() - extension.size());
  name.append(numbering.open).append(std::to_string(n)).append(numbering.close).append(extension);
  return name;
}

std::string next_free_copy_path(const std::string& output, const CopyNumbering& numbering,
                                const std::function<bool(const std::string&)>& taken) {
  const fs::path path(output);
  const std::string name = path.filename().string();
  const std::string extension = extension_of(name, numbering);
  std::string stem = name.substr(0, name.size() - extension.size());
  // One below the first number, because the loop adds one before each try.
  int n = numbering.first - 1;
  // "<stem><open><digits><close>" goes on from its number.
  if (stem.ends_with(numbering.close)) {
    const std::size_t digits_end = stem.size() - numbering.close.size();
    std::size_t digits_start = digits_end;
    while (digits_start > 0 && std::isdigit(static_cast<unsigned char>(stem[digits_start - 1]))) --digits_start;
    const std::size_t count = digits_end - digits_start;
    // At most six digits are read as a copy number, which keeps stoi in range; longer runs stay
    // part of the name. With " (" and ")" as marks, "clip (2).mp4" has its digits at position 6,
    // so n becomes 2, the stem "clip", and the first candidate "clip (3).mp4".
    if (count >= 1 && count <= 6 && digits_start >= numbering.open.size() &&
        stem.compare(digits_start - numbering.open.size(), numbering.open.size(), numbering.open) == 0) {
      n = std::stoi(stem.substr(digits_start, count));
      stem.resize(digits_start - numbering.open.size());
    }
  }
  std::error_code error;
  for (;;) {
    ++n;
    std::string candidate = (path.parent_path() / numbered_copy_name(stem + extension, n, numbering)).string();
    // symlink_status also sees a dangling link as taken. The name is only free at this moment, not
    // reserved.
    if (!fs::exists(fs::symlink_status(candidate, error)) && !(taken && taken(candidate))) return candidate;
  }
}

}  // namespace norvo::sidecar
