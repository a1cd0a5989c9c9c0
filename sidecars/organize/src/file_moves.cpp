#include "file_moves.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

namespace norvo::catalog_module {

namespace {

namespace fs = std::filesystem;

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// The system's words for an error number (strerror is not thread safe).
std::string system_text(int error) { return std::error_code(error, std::generic_category()).message(); }

MoveError failed(const std::string& sentence) { return {MoveFailure::kFailed, sentence}; }

std::string name_of(const std::string& path) { return fs::path(path).filename().string(); }

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

ssize_t read_some(int fd, char* data, std::size_t size) {
  for (;;) {
    ssize_t got = ::read(fd, data, size);
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

// Reads both files from their starts and compares them byte for byte.
bool same_content(int a, int b) {
  if (::lseek(a, 0, SEEK_SET) != 0 || ::lseek(b, 0, SEEK_SET) != 0) return false;
  std::array<char, 1 << 16> left{};
  std::array<char, 1 << 16> right{};
  for (;;) {
    ssize_t got = read_some(a, left.data(), left.size());
    if (got < 0) return false;
    std::size_t filled = 0;
    while (filled < static_cast<std::size_t>(got)) {
      ssize_t part = read_some(b, right.data() + filled, static_cast<std::size_t>(got) - filled);
      if (part <= 0) return false;
      filled += static_cast<std::size_t>(part);
    }
    if (std::memcmp(left.data(), right.data(), static_cast<std::size_t>(got)) != 0) return false;
    if (got == 0) {
      return read_some(b, right.data(), 1) == 0;
    }
  }
}

std::expected<void, MoveError> copy_verify_unlink(const std::string& source, const std::string& destination) {
  Fd in{::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
  if (in.fd < 0) return std::unexpected(failed(name_of(source) + " could not be opened: " + system_text(errno) + "."));
  struct stat st {};
  if (::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::unexpected(failed(name_of(source) + " is not a regular file; it was left as it was."));
  }
  // The copy is written under a hidden name beside the destination, so no
  // partial file ever carries the final name.
  std::random_device random;
  std::string temp =
      (fs::path(destination).parent_path() / ("." + name_of(destination) + ".norvo-move-" + std::to_string(random())))
          .string();
  Fd out{::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
  if (out.fd < 0) {
    return std::unexpected(
        failed("The destination folder of " + name_of(source) + " is not writable: " + system_text(errno) + "."));
  }
  auto discard = [&](const std::string& sentence) {
    ::unlink(temp.c_str());
    return std::unexpected(failed(sentence));
  };
  std::array<char, 1 << 16> buffer{};
  for (;;) {
    ssize_t got = read_some(in.fd, buffer.data(), buffer.size());
    if (got < 0) return discard(name_of(source) + " could not be read: " + system_text(errno) + ".");
    if (got == 0) break;
    if (!write_all(out.fd, buffer.data(), static_cast<std::size_t>(got))) {
      return discard("Copying " + name_of(source) + " failed: " + system_text(errno) + ".");
    }
  }
  if (::fsync(out.fd) != 0) return discard("Copying " + name_of(source) + " failed: " + system_text(errno) + ".");
  if (!same_content(in.fd, out.fd)) {
    return discard("The copy of " + name_of(source) + " did not match the original; the original was kept.");
  }
  ::fchmod(out.fd, st.st_mode & 07777);
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::futimens(out.fd, times);
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0) {
    int error = errno;
    ::unlink(temp.c_str());
    if (error == EEXIST) {
      return std::unexpected(
          MoveError{MoveFailure::kDestinationExists,
                    name_of(destination) + " already exists; " + name_of(source) + " was left where it is."});
    }
    return std::unexpected(failed("Moving " + name_of(source) + " failed: " + system_text(error) + "."));
  }
  if (::unlink(source.c_str()) != 0) {
    int error = errno;
    // Both copies would otherwise exist with nobody knowing; the verified
    // copy goes again and the original stays.
    ::unlink(destination.c_str());
    return std::unexpected(failed(name_of(source) + " could not be removed from its folder (" + system_text(error) +
                                  "); it was left where it is."));
  }
  return {};
}

}  // namespace

std::expected<void, MoveError> move_without_replacing(const std::string& source, const std::string& destination) {
  struct stat st {};
  if (::lstat(source.c_str(), &st) != 0) {
    return std::unexpected(failed(name_of(source) + " no longer exists."));
  }
  if (!S_ISREG(st.st_mode))
    return std::unexpected(failed(name_of(source) + " is not a regular file; it was left as it was."));
  std::error_code error;
  fs::create_directories(fs::path(destination).parent_path(), error);
  if (error) {
    return std::unexpected(
        failed("The folder for " + name_of(destination) + " could not be created: " + error.message() + "."));
  }
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno == EEXIST) {
    return std::unexpected(MoveError{MoveFailure::kDestinationExists, name_of(destination) + " already exists; " +
                                                                          name_of(source) + " was left where it is."});
  }
  if (errno == EXDEV) return copy_verify_unlink(source, destination);
  return std::unexpected(failed("Moving " + name_of(source) + " failed: " + system_text(errno) + "."));
}

}  // namespace norvo::catalog_module
