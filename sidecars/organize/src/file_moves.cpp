/*
 * Moves a file to a free name by renaming it, or by copying it when the two names lie on different
 * file systems, and reports a taken destination instead of overwriting it. move_without_replacing
 * makes the missing destination folders, tries rename_no_replace, and turns to move_file only on
 * EXDEV. move_file copies to a temporary name first, so the final name appears through a rename
 * that also refuses to replace. Failures travel as errno values in the lower steps and become
 * sentences in the upper ones.
 */
#include "file_moves.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "norvo/common/error_text.hpp"
#include "norvo/sidecar/output_files.hpp"
#include "norvo/sidecar/temp_names.hpp"

namespace norvo::catalog_module {

namespace fs = std::filesystem;

namespace {

// Owns one descriptor and closes it on every way out of copy_file_contents; the negative value of
// a failed open is left alone. Copying is deleted, since two owners would close the same number
// twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Copies the content, permissions and times of `from` into the new file
// `to`; 0 or the errno of the failure.
int copy_file_contents(const fs::path& from, const fs::path& to) {
  Fd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  // The return value is taken before the destructors run, so closing a descriptor cannot change
  // the errno returned.
  if (in.get() < 0) return errno;
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return errno;
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777));
  if (out.get() < 0) return errno;
  std::vector<char> buffer(std::size_t{1} << 20);
  for (;;) {
    ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) break;
    // write may take fewer bytes than asked: with 1000 read and 600 written, the next round writes
    // the remaining 400 from offset 600.
    for (ssize_t written = 0; written < got;) {
      ssize_t n = ::write(out.get(), buffer.data() + written, static_cast<std::size_t>(got - written));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      written += n;
    }
  }
  // The times are set after the last write, because a write would move the modification time
  // again.
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::futimens(out.get(), times);
  // move_file removes the original once the copy is in place, so the data is flushed to disk
  // before that.
  if (::fsync(out.get()) != 0) return errno;
  struct stat copied {};
  if (::fstat(out.get(), &copied) != 0) return errno;
  // The expected size was taken before reading; a source that grew or shrank meanwhile ends in
  // EIO, and the original stays.
  if (copied.st_size != st.st_size) return EIO;
  return 0;
}

}  // namespace

int rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Only these two errors lead to the fallback; others, EEXIST and EXDEV among them, go straight
  // to the caller.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without the no-replace rename: a hard link fails on an
  // existing name just as atomically.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  if (::unlink(from.c_str()) != 0) {
    // Saved before the second unlink can overwrite errno. Removing the new link leaves the file
    // under its old name alone.
    int error = errno;
    ::unlink(to.c_str());
    return error;
  }
  return 0;
}

std::expected<void, std::string> move_file(const fs::path& from, const fs::path& to) {
  int error = rename_no_replace(from, to);
  if (error == 0) return {};
  if (error == EEXIST) return std::unexpected(to.string() + " already exists, so " + from.string() + " was not moved.");
  if (error != EXDEV) {
    return std::unexpected(from.string() + " could not be moved: " + norvo::error_text(error) + ".");
  }
  auto& names = sidecar::TempNames::instance();
  // A name beside the destination keeps the final rename within one file system, where it does not
  // meet EXDEV again.
  fs::path temp = names.beside(to, ".norvo-move");
  error = copy_file_contents(from, temp);
  if (error == 0) error = rename_no_replace(temp, to);
  if (error != 0) {
    names.discard(temp);
    if (error == EEXIST)
      return std::unexpected(to.string() + " already exists, so " + from.string() + " was not moved.");
    return std::unexpected(from.string() + " could not be copied to " + to.parent_path().string() + ": " +
                           norvo::error_text(error) + ".");
  }
  names.release(temp);
  if (::unlink(from.c_str()) != 0) {
    int unlink_error = errno;
    // The copy stands in place; the original stays too rather than vanish
    // with neither copy accounted for.
    return std::unexpected(from.string() + " was copied but could not be removed: " + norvo::error_text(unlink_error) +
                           ".");
  }
  return {};
}

fs::path free_name(const fs::path& dir, const fs::path& name) {
  fs::path candidate = dir / name;
  std::error_code error;
  // symlink_status does not follow links, so a dangling link counts as taken. The name is not
  // reserved: another program can take it before the move, so the move itself must still refuse to
  // replace.
  if (fs::symlink_status(candidate, error).type() == fs::file_type::not_found) return candidate;
  static const sidecar::CopyNumbering copies{" (", ")", 2};
  return sidecar::next_free_copy_path(candidate.string(), copies);
}

namespace {

// Makes the missing folders of `folder`, outermost first, noting each one
// this call made; one made meanwhile by someone else is used, not noted.
std::error_code make_folders(const fs::path& folder, std::vector<CreatedFolder>* created) {
  std::vector<fs::path> missing;
  // Climbs until something exists: for /a/b/c with only /a present, missing holds /a/b/c and then
  // /a/b, and the reverse loop below makes /a/b first.
  for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) == 0) break;
    if (errno != ENOENT) return {errno, std::generic_category()};
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0777) != 0) {
      if (errno == EEXIST) continue;
      return {errno, std::generic_category()};
    }
    struct stat st {};
    if (created && ::lstat(it->c_str(), &st) == 0) {
      created->push_back(
          CreatedFolder{it->string(), static_cast<std::int64_t>(st.st_dev), static_cast<std::int64_t>(st.st_ino)});
    }
  }
  struct stat st {};
  // stat follows links, unlike the lstat above, so a link to a folder is accepted, while a plain
  // file in that place is turned down.
  if (::stat(folder.c_str(), &st) != 0) return {errno, std::generic_category()};
  if (!S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::not_a_directory);
  return {};
}

}  // namespace

void remove_created_folders(const std::vector<CreatedFolder>& created) {
  for (auto it = created.rbegin(); it != created.rend(); ++it) {
    struct stat st {};
    if (::lstat(it->path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    // An inode number is unique only within its device, so both must match before the folder
    // counts as the one that was made.
    if (static_cast<std::int64_t>(st.st_dev) != it->device || static_cast<std::int64_t>(st.st_ino) != it->inode) {
      continue;
    }
    // rmdir removes only an empty folder: one that holds anything stays.
    ::rmdir(it->path.c_str());
  }
}

std::expected<void, MoveError> move_without_replacing(const std::string& source, const std::string& destination,
                                                      std::vector<CreatedFolder>* created) {
  const std::string name = fs::path(source).filename().string();
  struct stat st {};
  if (::lstat(source.c_str(), &st) != 0)
    return std::unexpected(MoveError{MoveFailure::kFailed, name + " no longer exists."});
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(MoveError{MoveFailure::kFailed, name + " is not a regular file; it was left as it was."});
  }
  std::vector<CreatedFolder> made;
  std::error_code folder_error = make_folders(fs::path(destination).parent_path(), &made);
  // A move that fails leaves no folder it made behind.
  struct Made {
    std::vector<CreatedFolder>& made;
    std::vector<CreatedFolder>* created;
    bool moved = false;
    // Runs on each return below, so folders made before make_folders failed partway are removed
    // too. The caller's list grows only after a successful move.
    ~Made() {
      if (!moved) {
        remove_created_folders(made);
      } else if (created) {
        created->insert(created->end(), made.begin(), made.end());
      }
    }
  } keep{made, created};
  if (folder_error) {
    return std::unexpected(
        MoveError{MoveFailure::kFailed, "The folder for " + fs::path(destination).filename().string() +
                                            " could not be created: " + folder_error.message() + "."});
  }
  int error = rename_no_replace(source, destination);
  if (error == 0) {
    keep.moved = true;
    return {};
  }
  if (error == EEXIST) {
    return std::unexpected(
        MoveError{MoveFailure::kDestinationExists, destination + " already exists, so " + source + " was not moved."});
  }
  if (error != EXDEV) {
    return std::unexpected(
        MoveError{MoveFailure::kFailed, source + " could not be moved: " + norvo::error_text(error) + "."});
  }
  // Looked up before the copy starts, which spares copying a large file for nothing. It also keeps
  // the kind: move_file returns only a sentence, which is passed on below as kFailed.
  std::error_code status_error;
  if (fs::symlink_status(destination, status_error).type() != fs::file_type::not_found) {
    return std::unexpected(
        MoveError{MoveFailure::kDestinationExists, destination + " already exists, so " + source + " was not moved."});
  }
  auto moved = move_file(source, destination);
  if (moved) {
    keep.moved = true;
    return {};
  }
  return std::unexpected(MoveError{MoveFailure::kFailed, moved.error()});
}

}  // namespace norvo::catalog_module
