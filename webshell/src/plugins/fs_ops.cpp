/*
 * Carries out blocking file system calls and returns either a result or a message that names the
 * path and the reason. Reading, writing and opening share one helper that hands over only
 * descriptors of regular files, which the functions then close themselves or pass to their caller.
 * Stat and folder listing answer in JSON and describe a symbolic link by its target. No state is
 * kept between calls.
 */
#include "fs_ops.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace webshell::plugins {

namespace {

// Takes the error number as an argument because callers save errno first: a close on the failure
// path could overwrite it.
std::string failure(std::string_view what, const std::filesystem::path& path, int error) {
  return std::string(what) + " `" + path.string() + "`: " + std::generic_category().message(error);
}

// Drops the part below a millisecond. Times before 1970 work too: -1 s with 500000000 ns gives
// -500.
Json millis(const statx_timestamp& ts) {
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + static_cast<std::int64_t>(ts.tv_nsec / 1000000);
}

// Opens without blocking (a FIFO without a writer would hold the thread in
// open(2) otherwise) and refuses anything but a regular file.
std::expected<int, std::string> open_nonblocking_regular(const std::filesystem::path& path, int flags, mode_t mode) {
  int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(failure("cannot open", path, errno));
  struct stat st {};
  // Asking the descriptor rather than the path checks the very file that was opened, even if the
  // name now points elsewhere.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected("`" + path.string() + "` is not a regular file");
  }
  // Regular files ignore O_NONBLOCK; clearing it keeps later reads plain.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

std::expected<Json, std::string> stat_path(const std::filesystem::path& path) {
  struct statx st {};
  constexpr unsigned kMask = STATX_BASIC_STATS | STATX_BTIME;
  if (::statx(AT_FDCWD, path.c_str(), 0, kMask, &st) != 0) return std::unexpected(failure("cannot stat", path, errno));
  struct statx link {};
  // The first call followed the link, so this second one looks at the path itself. A link whose
  // target is missing has already failed above.
  bool is_link = ::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &link) == 0 && S_ISLNK(link.stx_mode);
  // Times the file system did not supply, as told by stx_mask, become null. "readonly" looks at
  // the permission bits alone: 0444 gives true, 0644 gives false since 0644 & 0222 is 0200.
  Json info = {
      {"isFile", S_ISREG(st.stx_mode)},
      {"isDirectory", S_ISDIR(st.stx_mode)},
      {"isSymlink", is_link},
      {"size", st.stx_size},
      {"mtime", (st.stx_mask & STATX_MTIME) ? millis(st.stx_mtime) : Json(nullptr)},
      {"atime", (st.stx_mask & STATX_ATIME) ? millis(st.stx_atime) : Json(nullptr)},
      {"birthtime", (st.stx_mask & STATX_BTIME) ? millis(st.stx_btime) : Json(nullptr)},
      {"dev", static_cast<std::uint64_t>(makedev(st.stx_dev_major, st.stx_dev_minor))},
      {"ino", st.stx_ino},
      {"mode", st.stx_mode},
      {"nlink", st.stx_nlink},
      {"uid", st.stx_uid},
      {"gid", st.stx_gid},
      {"readonly", (st.stx_mode & 0222) == 0},
  };
  return info;
}

std::expected<Bytes, std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t limit) {
  auto fd = open_nonblocking_regular(path, O_RDONLY, 0);
  if (!fd) return std::unexpected(fd.error());
  struct stat st {};
  ::fstat(*fd, &st);
  if (static_cast<std::uint64_t>(st.st_size) > limit) {
    ::close(*fd);
    return std::unexpected("`" + path.string() + "` is too large to read whole");
  }
  Bytes out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(*fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      ::close(*fd);
      return std::unexpected(failure("cannot read", path, error));
    }
    if (n == 0) break;
    // The size seen at the start can be too small: the file may grow while it is read, and files
    // under /proc report 0. The running total enforces the limit in those cases.
    if (out.size() + static_cast<std::size_t>(n) > limit) {
      ::close(*fd);
      return std::unexpected("`" + path.string() + "` is too large to read whole");
    }
    out.insert(out.end(), buffer, buffer + n);
  }
  ::close(*fd);
  return out;
}

std::expected<void, std::string> write_regular_file(const std::filesystem::path& path, std::string_view data,
                                                    bool append, bool create) {
  int flags = O_WRONLY | (append ? O_APPEND : O_TRUNC) | (create ? O_CREAT : 0);
  // O_TRUNC is only applied once the target is known to be a regular file:
  // the open itself must not truncate a device.
  auto fd = open_nonblocking_regular(path, flags & ~O_TRUNC, 0666);
  if (!fd) return std::unexpected(fd.error());
  if (!append && ::ftruncate(*fd, 0) != 0) {
    int error = errno;
    ::close(*fd);
    return std::unexpected(failure("cannot truncate", path, error));
  }
  std::size_t done = 0;
  // write may take fewer bytes than offered, so `done` marks where to go on: after 4 of 10 bytes
  // the next call offers the last 6. An error leaves the part already written in the file.
  while (done < data.size()) {
    ssize_t n = ::write(*fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      ::close(*fd);
      return std::unexpected(failure("cannot write", path, error));
    }
    done += static_cast<std::size_t>(n);
  }
  // The front end writes "<file>.tmp" and renames it over the file; the data
  // must be on the disk before that rename can make it the only copy.
  if (::fsync(*fd) != 0) {
    int error = errno;
    ::close(*fd);
    return std::unexpected(failure("cannot flush", path, error));
  }
  // Some file systems report a failed write only at close, so its result counts too.
  if (::close(*fd) != 0) return std::unexpected(failure("cannot write", path, errno));
  return {};
}

std::expected<int, std::string> open_regular_file(const std::filesystem::path& path, OpenFlags f) {
  // Append counts as writing here: read with append opens O_RDWR, and no flag at all gives
  // O_RDONLY.
  int flags = f.read && (f.write || f.append) ? O_RDWR : (f.write || f.append) ? O_WRONLY : O_RDONLY;
  if (f.append) flags |= O_APPEND;
  if (f.create || f.create_new) flags |= O_CREAT;
  if (f.create_new) flags |= O_EXCL;
  auto fd = open_nonblocking_regular(path, flags, 0666);
  if (fd && f.truncate && (f.write || f.append) && ::ftruncate(*fd, 0) != 0) {
    int error = errno;
    ::close(*fd);
    return std::unexpected(failure("cannot truncate", path, error));
  }
  return fd;
}

std::expected<Json, std::string> list_dir(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(failure("cannot read the folder", path, errno));
  // On success the DIR owns the descriptor and closedir closes it; only on failure is it closed by
  // hand.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    int error = errno;
    ::close(fd);
    return std::unexpected(failure("cannot read the folder", path, error));
  }
  Json entries = Json::array();
  while (dirent* e = ::readdir(dir)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = e->d_type;
    bool is_link = type == DT_LNK;
    if (type == DT_UNKNOWN || is_link) {
      // Some file systems leave the type out; a link is described by its
      // target, as `stat` does.
      struct stat st {};
      // For a link whose target is missing the type stays DT_LNK, so the entry is neither file nor
      // folder but still a link.
      if (::fstatat(::dirfd(dir), e->d_name, &st, 0) == 0) {
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
      }
    }
    entries.push_back({{"name", std::string(name)},
                       {"isDirectory", type == DT_DIR},
                       {"isFile", type == DT_REG},
                       {"isSymlink", is_link}});
  }
  ::closedir(dir);
  return entries;
}

}  // namespace webshell::plugins
