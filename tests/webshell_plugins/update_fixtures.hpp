#pragma once
// Stand-ins for the release pipeline in tests: a minisign signer with a
// fresh Ed25519 key, a tar.gz writer and a loopback HTTPS server whose
// self-signed certificate is made at test time.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "webshell/command.hpp"

namespace webshell::testing {

class TestSigner {
 public:
  TestSigner();
  ~TestSigner();
  TestSigner(const TestSigner&) = delete;
  TestSigner& operator=(const TestSigner&) = delete;

  // The public key file's text.
  std::string public_key_file() const;
  // A signature file's text; `prehashed` signs the BLAKE2b-512 digest.
  std::string sign(std::span<const std::uint8_t> data, bool prehashed, const std::string& trusted_comment) const;

  std::array<std::uint8_t, 8> key_id{};

 private:
  std::vector<std::uint8_t> raw_sign(std::span<const std::uint8_t> message) const;
  void* key_ = nullptr;  // EVP_PKEY
};

Bytes bytes_of(std::string_view text);

struct TarFile {
  std::string name;
  std::string content;
  int mode = 0644;
  bool directory = false;
};
Bytes make_tar_gz(const std::vector<TarFile>& files);

struct HttpAnswer {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

class HttpsServer {
 public:
  explicit HttpsServer(const std::filesystem::path& dir);
  ~HttpsServer();

  void route(const std::string& path, HttpAnswer answer);
  std::string url(const std::string& path) const;
  const std::filesystem::path& certificate() const { return cert_file_; }

 private:
  void serve();

  std::filesystem::path cert_file_;
  void* ctx_ = nullptr;  // SSL_CTX
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::map<std::string, HttpAnswer> routes_;
  std::thread thread_;
};

}  // namespace webshell::testing
