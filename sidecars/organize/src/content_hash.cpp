#include "content_hash.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <array>
#include <cerrno>
#include <memory>
#include <vector>

#include "norvo/common/hex.hpp"

namespace norvo::catalog_module {

namespace {

class OpenFile {
 public:
  explicit OpenFile(const std::string& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)) {}
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }

  // The identity of what is open; nothing for anything but a regular file.
  std::optional<FileIdentity> identity() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileIdentity{static_cast<std::int64_t>(st.st_size),
                        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                        static_cast<std::int64_t>(st.st_dev), static_cast<std::int64_t>(st.st_ino)};
  }

  // Reads up to `size` bytes; -1 on an error.
  ssize_t read(char* data, std::size_t size) const {
    std::size_t filled = 0;
    while (filled < size) {
      ssize_t got = ::read(fd_, data + filled, size - filled);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return -1;
      if (got == 0) break;
      filled += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(filled);
  }

 private:
  int fd_;
};

bool matches(const std::optional<FileIdentity>& now, const std::optional<FileIdentity>& expected) {
  return now && (!expected || *now == *expected);
}

// One buffer per thread for the whole scan rather than one per file.
char* read_buffer(std::size_t size) {
  thread_local std::unique_ptr<char[]> buffer;
  thread_local std::size_t held = 0;
  if (held < size) {
    buffer.reset(new char[size]);
    held = size;
  }
  return buffer.get();
}

// Fetched once: looking the algorithm up by name for every file costs more
// than hashing a small one.
const EVP_MD* sha256_method() {
  static EVP_MD* method = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return method ? method : EVP_sha256();
}

struct DigestFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

std::optional<std::string> head_hash(const std::string& path, const std::optional<FileIdentity>& expected) {
  auto hashes = head_hashes(path, expected);
  if (!hashes) return std::nullopt;
  return std::move(hashes->head);
}

std::optional<HeadHashes> head_hashes(const std::string& path, const std::optional<FileIdentity>& expected) {
  OpenFile file(path);
  auto before = file.identity();
  if (!matches(before, expected)) return std::nullopt;
  char* head = read_buffer(kHeadHashBytes);
  ssize_t got = file.read(head, kHeadHashBytes);
  if (got < 0) return std::nullopt;
  const auto length = static_cast<std::size_t>(got);
  XXH64_hash_t hash = XXH3_64bits(head, length);
  std::array<std::uint8_t, 8> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(hash >> (56 - 8 * i));
  HeadHashes hashes{norvo::hex(bytes), std::nullopt};
  // The whole file was read, and it did not change while it was: the same
  // bytes name its full content.
  if (before->size == static_cast<std::int64_t>(length) && file.identity() == before) {
    hashes.sha256 = sha256_hex(std::string_view(head, length));
  }
  return hashes;
}

std::optional<std::string> sha256_of_file(const std::string& path, const std::optional<FileIdentity>& expected) {
  OpenFile file(path);
  auto before = file.identity();
  if (!matches(before, expected)) return std::nullopt;
  std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), sha256_method(), nullptr) != 1) return std::nullopt;
  ::posix_fadvise(file.fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
  // Small enough to stay in the processor's cache between the copy out of
  // the page cache and the digest.
  constexpr std::size_t kChunk = std::size_t{256} << 10;
  char* buffer = read_buffer(kChunk);
  for (;;) {
    ssize_t got = file.read(buffer, kChunk);
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    EVP_DigestUpdate(context.get(), buffer, static_cast<std::size_t>(got));
    if (static_cast<std::size_t>(got) < kChunk) break;
  }
  // A file written to while it was read has no single content to name.
  if (file.identity() != before) return std::nullopt;
  std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) return std::nullopt;
  return norvo::hex(std::span<const std::uint8_t>(digest.data(), length));
}

std::string sha256_hex(std::string_view bytes) {
  std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, sha256_method(), nullptr);
  return norvo::hex(std::span<const std::uint8_t>(digest.data(), length));
}

}  // namespace norvo::catalog_module
