#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <openssl/crypto.h>

#include "norvo/automation_approval/approval.hpp"
#include "norvo/common/text.hpp"
#include "norvo/sidecar_env/release_channel.hpp"

namespace norvo::automation_approval {

namespace {

// A key file holds 64 characters and some white space; anything this large is
// refused without reading further.
constexpr std::size_t kMaxKeyFileBytes = std::size_t{64} * 1024;

std::string join(std::string_view left, std::string_view right) {
  if (left.empty()) return std::string(right);
  std::string out(left);
  if (out.back() != '/') out.push_back('/');
  out.append(right);
  return out;
}

// Closes the descriptor and wipes the buffer on every way out.
struct KeyFileRead {
  int fd = -1;
  std::string text;
  ~KeyFileRead() {
    if (fd >= 0) ::close(fd);
    if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
  }
};

}  // namespace

std::expected<std::string, std::string> approval_signature(std::string_view key_hex, std::string_view method,
                                                           std::string_view path, std::string_view body) {
  if (key_hex.size() != 64) return std::unexpected(std::string(kApprovalKeyInvalid));
  auto bytes = unhex(key_hex);
  if (!bytes) return std::unexpected(std::string(kApprovalKeyInvalid));
  ApprovalKey key{};
  std::copy(bytes->begin(), bytes->end(), key.begin());
  OPENSSL_cleanse(bytes->data(), bytes->size());
  std::string signature = request_signature(key, method, path, body);
  OPENSSL_cleanse(key.data(), key.size());
  return signature;
}

std::optional<std::string> unicode_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> approval_key_file(const EnvLookup& env, std::string_view data_namespace) {
  if (auto explicit_file = env("NORVO_AUTOMATION_APPROVAL_KEY_FILE"); explicit_file && !explicit_file->empty()) {
    return explicit_file;
  }
  std::string base;
  if (auto appdata = env("APPDATA"); appdata && !appdata->empty()) {
    base = *appdata;
  } else {
    auto home = env("HOME");
    if (!home) return std::nullopt;
    auto config = env("XDG_CONFIG_HOME");
    base = config && !config->empty() ? *config : join(*home, ".config");
  }
  return join(join(base, data_namespace), kApprovalKeyFileName);
}

std::optional<ApprovalKey> read_approval_key(const std::filesystem::path& file) {
  // One descriptor, opened without following a final symbolic link, serves
  // both the mode check and the read, so the file cannot be swapped between
  // them. Non-blocking open keeps a named pipe from stalling the caller; it
  // is then refused by the mode check.
  KeyFileRead read;
  read.fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (read.fd < 0) return std::nullopt;
  struct stat status {};
  if (::fstat(read.fd, &status) != 0) return std::nullopt;
  if ((status.st_mode & (S_IFMT | 0077)) != S_IFREG) return std::nullopt;

  read.text.resize(kMaxKeyFileBytes + 1);
  std::size_t filled = 0;
  while (filled < read.text.size()) {
    ssize_t n = ::read(read.fd, read.text.data() + filled, read.text.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  if (filled > kMaxKeyFileBytes) return std::nullopt;
  read.text.resize(filled);
  if (!is_valid_utf8(read.text)) return std::nullopt;
  return parse_key(trim_unicode(read.text));
}

bool approved(const std::optional<std::string>& header, std::string_view method, std::string_view path,
              std::string_view body) {
  auto file = approval_key_file(unicode_env, sidecar_env::release_channel().namespace_);
  if (!file) return false;
  auto key = read_approval_key(*file);
  if (!key) return false;
  bool ok = signature_matches(*key, header, method, path, body);
  OPENSSL_cleanse(key->data(), key->size());
  return ok;
}

}  // namespace norvo::automation_approval
