#pragma once
// A stand-in of the Tamsel archive service on loopback HTTPS (certificate
// authority made at start), keeping the protocol of
// contracts/tamsel-service.json: device-code pairing, the account, revoking,
// albums, originals, checksum-confirmed uploads and downloads that wait in
// deep storage. Every request body and every answer it gives is checked
// against the protocol file; what broke it is listed by `violations()`.
// Tests steer it directly or through its "/test/..." endpoints.
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lookup_stand_in.hpp"

namespace norvo::test {

class TamselStandIn {
 public:
  using Json = nlohmann::json;

  // `contracts_dir` holds tamsel-service.json.
  explicit TamselStandIn(const std::filesystem::path& contracts_dir);
  ~TamselStandIn();

  std::string origin() const { return server_.origin(); }
  const std::filesystem::path& ca_file() const { return server_.ca_file(); }

  // The person approves the pending pairing with this code on the website.
  bool approve(const std::string& user_code, const std::string& email = "owner@example.org");
  std::string add_album(const std::string& title);
  // An archived original; `served` replaces the bytes a download sends
  // (the recorded SHA-256 stays the stored bytes').
  std::string add_original(const std::string& album_id, const std::string& name, const std::string& folder_path,
                           const std::string& content, bool deep_storage = false,
                           const std::optional<std::string>& served = std::nullopt);
  void thaw(const std::string& original_id);
  // What /test/faults sets.
  void faults(const Json& settings);

  // The bytes the service stored for an upload, by "folder/name" in an album.
  std::optional<std::string> stored(const std::string& album_id, const std::string& relative_path) const;
  std::vector<StandInRequest> requests() const { return server_.requests(); }
  std::vector<std::string> violations() const;
  std::vector<std::string> issued_tokens() const;
  std::string pending_user_code() const;

 private:
  struct Original {
    std::string id, album_id, name, folder_path, content, sha256;
    std::optional<std::string> served;
    bool deep = false;
    bool retrieving = false;
  };
  struct Pairing {
    std::string device_code, user_code;
    bool approved = false;
    std::string email;
  };
  struct Device {
    std::string id, email;
    bool revoked = false;
  };

  StandInReply handle(const StandInRequest& request);
  StandInReply route(const StandInRequest& request, std::string& endpoint);
  StandInReply answer(const std::string& endpoint, int status, const Json& body);
  const Device* device_of(const StandInRequest& request) const;
  void check(const std::string& what, const std::string& definition, const Json& value);
  Json original_json(const Original& original) const;
  std::string add_original_locked(const std::string& album_id, const std::string& name, const std::string& folder_path,
                                  const std::string& content, bool deep, const std::optional<std::string>& served);

  Json protocol_;
  struct Schemas;
  std::unique_ptr<Schemas> schemas_;
  mutable std::mutex mutex_;
  int next_id_ = 0;
  std::vector<Pairing> pairings_;
  std::map<std::string, Device> devices_;                    // by token
  std::vector<std::pair<std::string, std::string>> albums_;  // id, title
  std::vector<Original> originals_;
  std::vector<std::string> violations_;
  bool corrupt_uploads_ = false;
  bool expire_pairings_ = false;
  bool refuse_revoke_ = false;
  int unanswered_polls_ = 0;
  LookupStandIn server_{LookupStandIn::Transport::Https};
};

}  // namespace norvo::test
