/*
 * Copies files so that a final name appears only after the bytes on disk have been compared with
 * the source. copy_verified hashes the source while writing it to a hidden file beside the target,
 * flushes that file, hashes it again from a fresh read and hands it to commit_checked, which puts
 * it in place without replacing anything. That order is essential: the flush comes before the
 * read-back, and the comparison before the rename. The digest and byte count travel in
 * CopyOutcome, which lets commit_checked recognise an identical file that already holds the name.
 */
#include "save_files.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace norvo::catalog_module {

namespace {

namespace fs = std::filesystem;

// 1 << 20 is 1,048,576 bytes. The copy and the hash loop each reuse one buffer of this size, so
// memory use does not grow with the file.
constexpr std::size_t kChunk = 1 << 20;

// Owns one descriptor and closes it on every way out of a scope, which the many early returns
// below depend on. -1 means none, so the result of a failed open can be wrapped first and tested
// afterwards. Copying is deleted because two owners would close the same number twice.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Hands back the result of close(), which the destructor has to drop, because a delayed write
  // error may surface only there. The field becomes -1 even on failure, so the number is not
  // closed a second time after the system has reused it.
  int release_close() {
    int result = fd_ < 0 ? 0 : ::close(fd_);
    fd_ = -1;
    return result;
  }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

struct DigestDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

class Sha256 {
 public:
  Sha256() : context_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr); }
  void update(const char* data, std::size_t size) { EVP_DigestUpdate(context_.get(), data, size); }
  // Finishes the digest, so call it once, after the last update(). Each byte gives two digits,
  // high half first: 0x3f becomes "3f", and the 32 bytes of SHA-256 become 64 characters.
  std::string hex() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    EVP_DigestFinal_ex(context_.get(), digest.data(), &size);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < size; ++i) {
      text += kDigits[digest[i] >> 4];
      text += kDigits[digest[i] & 15];
    }
    return text;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, DigestDeleter> context_;
};

// Hashes from the descriptor's current position to its end, so a whole-file hash needs a freshly
// opened descriptor. The caller keeps ownership of it.
std::expected<std::string, int> sha256_of_fd(int fd) {
  Sha256 digest;
  std::vector<char> buffer(kChunk);
  for (;;) {
    ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(errno);
    if (got == 0) break;
    digest.update(buffer.data(), static_cast<std::size_t>(got));
  }
  return digest.hex();
}

// The text is twice as long as `bytes`: 6 gives 12 characters. The loop continues after a short or
// interrupted getrandom().
std::string random_hex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  std::size_t filled = 0;
  while (filled < raw.size()) {
    ssize_t got = ::getrandom(raw.data() + filled, raw.size() - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : raw) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

// write() may accept only part of the data, so the pointer and size advance by what was taken.
// `error` is set only on failure; write_check_file relies on that to tell a failed write from a
// failed fsync.
bool write_all(int fd, const char* data, std::size_t size, int& error) {
  while (size > 0) {
    ssize_t wrote = ::write(fd, data, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) {
      error = errno;
      return false;
    }
    data += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return true;
}

// An exhausted quota counts as a full disk, since both mean that no more bytes fit for this user.
bool is_full(int error) { return error == ENOSPC || error == EDQUOT; }

// Flushing a file does not cover its entry in the folder, so the folder is flushed separately
// after a rename or link.
void sync_folder(const std::string& folder) {
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

// Creates the missing folders of `folder` one at a time, without following
// a link that stands where a folder is expected.
int make_folders(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return error.value();
  struct stat st {};
  // lstat describes the last component itself, so a link there gives ENOTDIR even when it points
  // to a folder.
  if (::lstat(folder.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

CopyOutcome failed(std::string sentence) {
  CopyOutcome outcome;
  outcome.error = std::move(sentence);
  return outcome;
}

std::string reason(int error) { return std::error_code(error, std::generic_category()).message(); }

}  // namespace

std::string errno_code(int error) {
  const char* name = ::strerrorname_np(error);
  return name ? name : "E" + std::to_string(error);
}

std::expected<std::string, int> sha256_of_file(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) return std::unexpected(errno);
  return sha256_of_fd(fd.get());
}

FolderInspection inspect_folder(const std::string& path) {
  FolderInspection inspection;
  if (path.empty()) return inspection;
  // realpath() allocates the result with malloc when given no buffer, hence the free() deleter.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return inspection;
  // Filled in before the folder is opened, so it can be set while `available` is still false.
  inspection.resolved_path = resolved.get();
  // Both queries below use this descriptor, so the identity and the free space describe the same
  // folder even if the path is renamed meanwhile.
  Fd dir(::open(resolved.get(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  struct statvfs volume {};
  if (dir.get() < 0 || ::fstat(dir.get(), &st) != 0 || ::fstatvfs(dir.get(), &volume) != 0) return inspection;
  // A file system without an id of its own (some virtual ones report 0)
  // is told apart by its device number instead.
  unsigned long long fsid = volume.f_fsid != 0 ? volume.f_fsid : static_cast<unsigned long long>(st.st_dev);
  char identity[64];
  // File-system id 0x1a2b with inode 42 gives "1a2b:42": the first part is hexadecimal, the second
  // decimal.
  std::snprintf(identity, sizeof identity, "%llx:%llu", fsid, static_cast<unsigned long long>(st.st_ino));
  inspection.directory_identity = identity;
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks of
  // 4096 bytes give 4,096,000.
  inspection.available_bytes = static_cast<std::int64_t>(volume.f_bavail) * static_cast<std::int64_t>(volume.f_frsize);
  inspection.available = true;
  return inspection;
}

std::string write_check_file(const std::string& folder) {
  if (int error = make_folders(folder); error != 0) return "The folder could not be created: " + reason(error) + ".";
  std::string path = folder + "/.norvo-save-check-" + random_hex(6);
  std::string content = random_hex(64);
  std::string problem;
  {
    // O_EXCL guarantees that this call created the file, so the unlink below removes nothing that
    // was there before.
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) return "A check file could not be written: " + reason(errno) + ".";
    int error = 0;
    if (!write_all(fd.get(), content.data(), content.size(), error) || ::fsync(fd.get()) != 0) {
      problem = "A check file could not be written: " + reason(error ? error : errno) + ".";
    }
  }
  if (problem.empty()) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    // One byte more than was written (129 for 128), so a file that came back longer fails the
    // length test too.
    std::string back(content.size() + 1, '\0');
    ssize_t got = fd.get() < 0 ? -1 : ::read(fd.get(), back.data(), back.size());
    if (got != static_cast<ssize_t>(content.size()) || back.compare(0, content.size(), content) != 0) {
      problem = "A check file could not be read back unchanged.";
    }
  }
  // The removal is attempted after a failed step as well, but its own error is reported only when
  // nothing failed earlier.
  if (::unlink(path.c_str()) != 0 && problem.empty()) {
    problem = "A check file could not be removed: " + reason(errno) + ".";
  }
  return problem;
}

std::string next_free_candidate(const std::string& path, int number) {
  fs::path original(path);
  std::string stem = original.stem().string();
  std::string extension = original.extension().string();
  if (stem.empty()) {
    stem = original.filename().string();
    extension.clear();
  }
  return (original.parent_path() / (stem + " (" + std::to_string(number) + ")" + extension)).string();
}

int make_folder_tree(const std::string& folder) { return make_folders(fs::path(folder)); }

std::string hidden_name_for(const std::string& target_path) {
  fs::path target(target_path);
  // The hidden name keeps the start of the final one (whole characters
  // only) so a person can tell what it was, and stays within the file
  // system's name limit however long the final name is.
  std::string stem = target.filename().string();
  if (stem.size() > 100) {
    // Steps back over UTF-8 continuation bytes. If a two-byte character occupies bytes 99 and 100,
    // the cut moves from 100 to 99 and drops the whole character.
    std::size_t cut = 100;
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    stem.resize(cut);
  }
  // The longest result is 125 bytes: two dots, 100 bytes of name, 12 random digits and the 11-byte
  // ending.
  return target.parent_path().string() + "/." + stem + "." + random_hex(6) + ".norvo-part";
}

CopyOutcome commit_checked(const std::string& temporary, const std::string& target, CopyOutcome outcome) {
  std::string folder = fs::path(target).parent_path().string();
  auto discard = [&](CopyOutcome result) {
    ::unlink(temporary.c_str());
    return result;
  };
  // The no-replace rename makes "is the name free" and "take it" one step.
  // A name already taken by the same bytes is that copy; by other bytes it
  // is kept and the copy moves on to the next free name.
  std::string candidate = target;
  for (int number = 2; number < 10000; ++number) {
    int renamed = ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE);
    if (renamed != 0 && errno == EINVAL) {
      // A file system without the no-replace rename: link() refuses an
      // existing name just as atomically.
      renamed = ::link(temporary.c_str(), candidate.c_str());
      if (renamed == 0) ::unlink(temporary.c_str());
    }
    if (renamed == 0) {
      sync_folder(folder);
      outcome.status = CopyStatus::kVerified;
      outcome.final_path = candidate;
      outcome.created = true;
      return outcome;
    }
    // Holds the error of whichever call ran last, the rename or the link. Only EEXIST leads on to
    // another name.
    int error = errno;
    if (error != EEXIST) {
      if (is_full(error)) {
        outcome.status = CopyStatus::kDiskFull;
        return discard(outcome);
      }
      return discard(failed("The checked copy could not be put in place: " + reason(error) + "."));
    }
    struct stat existing {};
    // Type and size are compared first, so an existing file is hashed only when it could be
    // identical.
    if (::lstat(candidate.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) && existing.st_size == outcome.bytes) {
      auto existing_sha = sha256_of_file(candidate);
      if (existing_sha && *existing_sha == outcome.sha256) {
        outcome.status = CopyStatus::kVerified;
        outcome.final_path = candidate;
        outcome.created = false;
        return discard(outcome);
      }
    }
    // Built from `target` rather than the previous candidate, so the numbers do not pile up as
    // "name (2) (3)".
    candidate = next_free_candidate(target, number);
  }
  return discard(failed("No free name was found for the copy."));
}

CopyOutcome copy_verified(const CopyRequest& request, const std::function<void(const std::string&)>& on_temporary) {
  fs::path target(request.target);
  std::string folder = target.parent_path().string();
  // Stays open until the end, so both fstat calls and all reads concern the same file even if the
  // path is replaced during the copy.
  Fd source(::open(request.source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (source.get() < 0) return failed("The source file could not be opened: " + reason(errno) + ".");
  struct stat before {};
  if (::fstat(source.get(), &before) != 0 || !S_ISREG(before.st_mode)) {
    return failed("The source is no longer a regular file.");
  }
  if (int error = make_folders(folder); error != 0) {
    if (is_full(error)) {
      CopyOutcome full;
      full.status = CopyStatus::kDiskFull;
      return full;
    }
    return failed("The destination folder could not be created: " + reason(error) + ".");
  }
  std::string temporary = hidden_name_for(request.target);
  on_temporary(temporary);

  CopyOutcome outcome;
  auto discard = [&](CopyOutcome result) {
    ::unlink(temporary.c_str());
    return result;
  };
  {
    Fd out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (out.get() < 0) {
      int error = errno;
      if (is_full(error)) {
        outcome.status = CopyStatus::kDiskFull;
        return outcome;
      }
      return failed("The copy could not be created: " + reason(error) + ".");
    }
    Sha256 digest;
    std::vector<char> buffer(kChunk);
    for (;;) {
      ssize_t got = ::read(source.get(), buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return discard(failed("The source file could not be read: " + reason(errno) + "."));
      if (got == 0) break;
      // The digest covers the very buffer that is written next, so source and copy are compared
      // without reading the source twice.
      digest.update(buffer.data(), static_cast<std::size_t>(got));
      int error = 0;
      if (!write_all(out.get(), buffer.data(), static_cast<std::size_t>(got), error)) {
        if (is_full(error)) {
          outcome.status = CopyStatus::kDiskFull;
          return discard(outcome);
        }
        return discard(failed("The copy could not be written: " + reason(error) + "."));
      }
      outcome.bytes += got;
    }
    outcome.sha256 = digest.hex();
    // The flush must precede the read-back, because posix_fadvise can drop only pages that have
    // already reached the disk.
    if (::fsync(out.get()) != 0 || out.release_close() != 0) {
      int error = errno;
      if (is_full(error)) {
        outcome.status = CopyStatus::kDiskFull;
        return discard(outcome);
      }
      return discard(failed("The copy could not be flushed to the destination: " + reason(error) + "."));
    }
  }
  struct stat after {};
  // Size and modification time reveal a change during the copy; the recorded hash, when given,
  // also reveals one made before it began.
  if (::fstat(source.get(), &after) != 0 || after.st_size != before.st_size ||
      after.st_mtim.tv_sec != before.st_mtim.tv_sec || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec ||
      (!request.expected_sha.empty() && request.expected_sha != outcome.sha256)) {
    return discard(failed("The source file changed since it was checked. Scan the source again to save it."));
  }
  {
    // The read-back must come from the destination, not from the pages this
    // process just wrote.
    Fd back(::open(temporary.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (back.get() < 0) return discard(failed("The copy could not be read back: " + reason(errno) + "."));
    ::posix_fadvise(back.get(), 0, 0, POSIX_FADV_DONTNEED);
    auto read_back = sha256_of_fd(back.get());
    if (!read_back) return discard(failed("The copy could not be read back: " + reason(read_back.error()) + "."));
    if (*read_back != outcome.sha256) {
      return discard(failed("The copy read back differs from its source (SHA-256 mismatch)."));
    }
  }
  return commit_checked(temporary, request.target, std::move(outcome));
}

}  // namespace norvo::catalog_module
