#pragma once
// The catalog module's client of the Tamsel archive service: the calls of
// its protocol (contracts/tamsel-service.json) with their answers read
// strictly, and the session this run of the module holds. The token is
// sent only in the Authorization header and never put in a sentence.
#include <atomic>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tamsel_http.hpp"

namespace norvo::catalog_module::tamsel {

struct Credential {
  std::string server_url;
  std::string token;
  std::string device_id;
};

struct ServiceError {
  std::string sentence;
  bool no_answer = false;  // the service was not reached or did not answer
  bool disk_full = false;
  long status = 0;
  std::string code;  // the service's error code, when it sent one
};

template <class T>
using Result = std::expected<T, ServiceError>;

struct PairingCode {
  std::string device_code;
  std::string user_code;
  std::string verify_url;
  std::int64_t expires_in = 0;  // seconds
  std::int64_t interval = 0;    // seconds
};

struct PairingState {
  std::string status;  // "pending", "expired" or "approved"
  std::string token;
  std::string device_id;
};

struct Account {
  std::optional<std::string> email;
  std::string device_id;
};

struct Album {
  std::string id;
  std::string title;
};

struct Original {
  std::string id;
  std::string name;
  std::string folder_path;
  std::int64_t size = 0;
  std::string sha256;
  std::string status;
  std::string storage;
};

struct UploadReceipt {
  std::string id;
  std::int64_t size = 0;
  std::string sha256;
  std::string status;
};

struct Download {
  bool waiting = false;  // in deep storage; ask again later
  std::int64_t retry_after_seconds = 0;
};

// A token the service could have issued: it goes into a header, so nothing
// but these characters is ever sent.
bool is_plausible_token(const std::string& token);

class Service {
 public:
  explicit Service(ServiceConfig config) : config_(std::move(config)) {}

  const ServiceConfig& config() const { return config_; }
  bool configured() const { return !config_.origin.empty(); }
  // Empty when calls can be made; else the sentence why none are.
  std::string refusal() const;

  void set_session(std::optional<Credential> credential);
  std::optional<Credential> session() const;

  Result<PairingCode> start_pairing(const std::string& device_name);
  Result<PairingState> poll_pairing(const std::string& device_code);
  Result<Account> account(const std::string& token);
  // True once the service confirmed the token no longer works.
  Result<bool> revoke(const std::string& token);
  Result<std::vector<Album>> albums(const std::string& token);
  Result<Album> create_album(const std::string& token, const std::string& title);
  Result<std::vector<Original>> originals(const std::string& token, const std::string& album_id);
  Result<UploadReceipt> upload(const std::string& token, const std::string& album_id, const std::string& name,
                               const std::string& folder_path, int fd, std::int64_t size, const std::string& sha256,
                               const std::atomic<bool>* stop);
  // A 200 answer's bytes go to `fd`, at most `limit` of them.
  Result<Download> download(const std::string& token, const std::string& original_id, int fd, std::int64_t limit,
                            const std::atomic<bool>* stop);

 private:
  Result<Answer> send(Call call);

  ServiceConfig config_;
  mutable std::mutex mutex_;
  std::optional<Credential> session_;
};

}  // namespace norvo::catalog_module::tamsel
