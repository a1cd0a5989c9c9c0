/*
 * Plays an archive service whose whole state lives in memory. Requests reach handle, which takes
 * mutex_ and lets route match method and path, change the pairings, devices, albums and originals,
 * and build the reply. JSON bodies in both directions are held against schemas made from the
 * protocol file, and a mismatch is added to violations_ instead of being thrown. The methods that
 * tests call directly work on the same state under the same mutex, so they can be used while
 * requests arrive. Access starts as a pairing, which must be approved before a poll turns it into
 * a device with a token.
 */
#include "tamsel_stand_in.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fstream>
#include <regex>
#include <stdexcept>

#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validator.hpp>

namespace norvo::test {

using Json = nlohmann::json;

// One parsed schema for each definition name. Defining the struct here keeps valijson out of the
// header.
struct TamselStandIn::Schemas {
  std::map<std::string, valijson::Schema> by_definition;
};

namespace {

// The high four bits come first, so the byte 0x5a becomes "5a".
std::string hex(const unsigned char* data, std::size_t size) {
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  return out;
}

std::string sha256_hex(const std::string& data) {
  // The buffer fits the largest digest OpenSSL makes; SHA-256 fills 32 bytes of it, which gives 64
  // characters of text.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
  return hex(digest, size);
}

// The argument counts random bytes, not characters: 16 gives a text of 32.
std::string random_text(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  RAND_bytes(raw.data(), static_cast<int>(raw.size()));
  return hex(raw.data(), raw.size());
}

std::optional<std::string> from_base64(const std::string& text) {
  if (text.size() % 4 != 0) return std::nullopt;
  // Four characters decode to at most three bytes; one spare byte is added and cut off again by
  // the resize below.
  std::string out(text.size() / 4 * 3 + 1, '\0');
  int size = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                             reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (size < 0) return std::nullopt;
  // EVP_DecodeBlock counts padding as zero bytes, so they are taken off by hand: "QQ==" reports 3
  // bytes and is cut to 1, the letter "A".
  std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
  out.resize(static_cast<std::size_t>(size) - padding);
  return out;
}

Json error_body(const std::string& code, const std::string& message) {
  return {{"error", {{"code", code}, {"message", message}}}};
}

}  // namespace

TamselStandIn::TamselStandIn(const std::filesystem::path& contracts_dir) : schemas_(std::make_unique<Schemas>()) {
  std::ifstream file(contracts_dir / "tamsel-service.json");
  if (!file) throw std::runtime_error("the archive protocol file is missing");
  protocol_ = Json::parse(file);
  for (const auto& [name, _] : protocol_.at("definitions").items()) {
    // Each definition gets a small schema of its own that only refers to it. The full set of
    // definitions goes along so that references from one definition to another still resolve.
    Json narrowed{{"$schema", "http://json-schema.org/draft-07/schema#"},
                  {"definitions", protocol_["definitions"]},
                  {"$ref", "#/definitions/" + name}};
    valijson::SchemaParser parser(valijson::SchemaParser::kDraft7);
    valijson::adapters::NlohmannJsonAdapter adapter(narrowed);
    parser.populateSchema(adapter, schemas_->by_definition[name]);
  }
  // The handler is installed last because it relies on protocol_ and on the schemas filled in
  // above.
  server_.answer_with([this](const StandInRequest& request) { return handle(request); });
}

// The destructor has to stand where Schemas is complete, since the unique_ptr deletes one.
TamselStandIn::~TamselStandIn() = default;

// Adds at most one entry to violations_ per call, however many schema errors it joins into that
// entry. An unknown definition name counts as a violation too. The caller must hold mutex_.
void TamselStandIn::check(const std::string& what, const std::string& definition, const Json& value) {
  auto schema = schemas_->by_definition.find(definition);
  if (schema == schemas_->by_definition.end()) {
    violations_.push_back(what + ": no definition " + definition);
    return;
  }
  // Strong types turn off conversions between JSON types, so the text "3" does not pass for the
  // number 3.
  valijson::Validator validator(valijson::Validator::kStrongTypes);
  valijson::adapters::NlohmannJsonAdapter target(value);
  valijson::ValidationResults results;
  if (validator.validate(schema->second, target, &results)) return;
  std::string found = what + " does not keep " + definition + ":";
  for (const auto& error : results) found += " " + error.description;
  violations_.push_back(found);
}

StandInReply TamselStandIn::answer(const std::string& endpoint, int status, const Json& body) {
  const Json* endpoints =
      protocol_["endpoints"].contains(endpoint) ? &protocol_["endpoints"] : &protocol_["testEndpoints"];
  // An endpoint or status the protocol file does not list is checked as an Error.
  std::string definition = "Error";
  if (endpoints->contains(endpoint)) {
    const Json& responses = (*endpoints)[endpoint]["responses"];
    if (responses.contains(std::to_string(status))) definition = responses[std::to_string(status)];
  }
  check("the " + endpoint + " answer " + std::to_string(status), definition, body);
  return StandInReply{status, body.dump()};
}

// Finds the device by its token and returns null when the header is absent, is not a bearer header
// or names an unknown token. A revoked device is still returned, so callers must look at its
// revoked flag themselves.
const TamselStandIn::Device* TamselStandIn::device_of(const StandInRequest& request) const {
  auto header = request.headers.find("authorization");
  if (header == request.headers.end() || !header->second.starts_with("Bearer ")) return nullptr;
  // "Bearer " is 7 characters long, so "Bearer tok_1" looks up "tok_1".
  auto device = devices_.find(header->second.substr(7));
  return device == devices_.end() ? nullptr : &device->second;
}

// Size and checksum describe the stored content even when served holds other bytes for downloads,
// which is how a test gets a download that does not match its checksum.
Json TamselStandIn::original_json(const Original& original) const {
  return {{"id", original.id},
          {"name", original.name},
          {"folderPath", original.folder_path},
          {"sizeBytes", original.content.size()},
          {"sha256", original.sha256},
          {"status", "ready"},
          {"storage", original.deep ? "deep" : "online"}};
}

// The caller must already hold mutex_. route runs under it and add_original takes it first;
// locking here as well would lock a non-recursive mutex twice.
std::string TamselStandIn::add_original_locked(const std::string& album_id, const std::string& name,
                                               const std::string& folder_path, const std::string& content, bool deep,
                                               const std::optional<std::string>& served) {
  // Devices, albums and originals share one counter, so a first album can be album-1 and the
  // original added next original-2.
  std::string id = "original-" + std::to_string(++next_id_);
  originals_.push_back({id, album_id, name, folder_path, content, sha256_hex(content), served, deep, false});
  return id;
}

StandInReply TamselStandIn::handle(const StandInRequest& request) {
  // Held for the whole request, so neither route nor its helpers may call the public methods that
  // lock mutex_ themselves.
  std::lock_guard lock(mutex_);
  std::string endpoint;
  return route(request, endpoint);
}

StandInReply TamselStandIn::route(const StandInRequest& request, std::string& endpoint) {
  // The captured id stops at a slash or question mark. Since this pattern ends right after
  // "originals", a target with a query matches only the upload pattern:
  // "/v1/albums/album-1/originals?name=a" gives "album-1" and "name=a".
  static const std::regex kOriginals("^/v1/albums/([^/?]+)/originals$");
  static const std::regex kUpload("^/v1/albums/([^/?]+)/originals\\?(.*)$");
  static const std::regex kContent("^/v1/originals/([^/?]+)/content$");
  static const std::regex kThaw("^/test/originals/([^/?]+)/thaw$");
  const std::string& target = request.target;
  std::smatch match;
  // The JSON body of a call that has one, checked against its definition.
  auto body_of = [&](const std::string& name) -> std::optional<Json> {
    const Json& endpoints = protocol_["endpoints"].contains(name) ? protocol_["endpoints"] : protocol_["testEndpoints"];
    endpoint = name;
    const Json& definition = endpoints[name]["request"];
    // A call without a JSON body yields a null JSON value, which leaves nullopt to mean only that
    // the body broke its definition.
    if (!definition.is_string() || definition == "bytes") return Json();
    // With exceptions turned off, malformed text gives a discarded value instead of throwing out
    // of the handler.
    Json body = Json::parse(request.body, nullptr, false);
    // check reports only by adding to violations_, so a grown list is the sign that this body
    // failed.
    std::size_t before = violations_.size();
    check("the " + name + " request", definition, body);
    if (violations_.size() != before) return std::nullopt;
    return body;
  };
  auto bad = [&](const std::string& name) { return answer(name, 400, error_body("bad-request", "Bad request.")); };
  auto unauthorized = [&](const std::string& name) {
    return answer(name, 401, error_body("unauthorized", "Sign in again."));
  };

  if (request.method == "POST" && target == "/v1/pairing") {
    auto body = body_of("startPairing");
    if (!body) return bad("startPairing");
    Pairing pairing{random_text(16), "", false, ""};
    // The number comes from the count of open pairings: the first is TAM-1000, and a second opened
    // while it waits is TAM-1001. The remainder keeps it within four digits.
    pairing.user_code = "TAM-" + std::to_string(1000 + static_cast<int>(pairings_.size()) % 9000);
    pairings_.push_back(pairing);
    return answer("startPairing", 200,
                  {{"deviceCode", pairing.device_code},
                   {"userCode", pairing.user_code},
                   {"verifyUrl", origin() + "/device"},
                   {"expiresIn", 600},
                   {"interval", 3}});
  }
  if (request.method == "POST" && target == "/v1/pairing/poll") {
    auto body = body_of("pollPairing");
    if (!body) return bad("pollPairing");
    // Each failing poll uses up one of the set count and leaves the pairing alone: with 2, two
    // polls get 503 and the third is handled normally.
    if (unanswered_polls_ > 0) {
      --unanswered_polls_;
      return answer("pollPairing", 503, error_body("unavailable", "Try again."));
    }
    auto pairing = std::find_if(pairings_.begin(), pairings_.end(),
                                [&](const Pairing& p) { return p.device_code == (*body)["deviceCode"]; });
    // An unknown device code and the expiry fault get the same answer. The fault also erases the
    // pairing, so it stays expired after the fault is switched off.
    if (pairing == pairings_.end() || expire_pairings_) {
      if (pairing != pairings_.end()) pairings_.erase(pairing);
      return answer("pollPairing", 200, {{"status", "expired"}});
    }
    if (!pairing->approved) return answer("pollPairing", 200, {{"status", "pending"}});
    // A pairing yields its token once: it is erased below, and another poll with the same device
    // code is told it expired. The erase has to follow the line that copies the email out of the
    // pairing.
    std::string token = "tok_" + random_text(24);
    std::string device = "device-" + std::to_string(++next_id_);
    devices_[token] = Device{device, pairing->email, false};
    pairings_.erase(pairing);
    return answer("pollPairing", 200, {{"status", "approved"}, {"token", token}, {"deviceId", device}});
  }
  if (request.method == "GET" && target == "/v1/account") {
    endpoint = "account";
    const Device* device = device_of(request);
    if (device == nullptr) return unauthorized("account");
    // A removed device gets the code "revoked", while an unknown token gets "unauthorized", so a
    // client can tell the two apart.
    if (device->revoked) return answer("account", 401, error_body("revoked", "This device was removed."));
    return answer("account", 200, {{"email", device->email}, {"deviceId", device->id}});
  }
  if (request.method == "POST" && target == "/v1/device/revoke") {
    endpoint = "revokeDevice";
    // This refusal comes before the token is looked at and changes nothing, so the device keeps
    // working and the call can be repeated.
    if (refuse_revoke_) return answer("revokeDevice", 503, error_body("unavailable", "Try again."));
    // device_of returns a pointer to const, but the element lives in the non-const devices_ map,
    // so writing through it is allowed.
    auto* device = const_cast<Device*>(device_of(request));
    if (device == nullptr || device->revoked) return unauthorized("revokeDevice");
    // The entry is marked and not erased, because the account call needs it to answer "revoked".
    device->revoked = true;
    return answer("revokeDevice", 200, {{"revoked", true}});
  }
  // Worked out once for the album and original calls below. The "/test/" calls do not ask for a
  // token.
  const Device* device = device_of(request);
  bool authorized = device != nullptr && !device->revoked;
  if (target == "/v1/albums") {
    std::string name = request.method == "POST" ? "createAlbum" : "listAlbums";
    // The body is checked before the token, so a malformed one is recorded as a violation even
    // when the answer is 401.
    auto body = body_of(name);
    if (!authorized) return unauthorized(name);
    if (!body) return bad(name);
    if (request.method == "POST") {
      std::string id = "album-" + std::to_string(++next_id_);
      albums_.emplace_back(id, (*body)["title"]);
      return answer(name, 201, {{"id", id}, {"title", (*body)["title"]}});
    }
    Json albums = Json::array();
    for (const auto& [id, title] : albums_) albums.push_back({{"id", id}, {"title", title}});
    return answer(name, 200, {{"albums", albums}});
  }
  auto album_exists = [&](const std::string& id) {
    return std::any_of(albums_.begin(), albums_.end(), [&](const auto& album) { return album.first == id; });
  };
  if (request.method == "GET" && std::regex_match(target, match, kOriginals)) {
    endpoint = "listOriginals";
    if (!authorized) return unauthorized(endpoint);
    std::string album = percent_decoded(match[1]);
    if (!album_exists(album)) return answer(endpoint, 404, error_body("not-found", "No such album."));
    Json list = Json::array();
    for (const auto& original : originals_) {
      if (original.album_id == album) list.push_back(original_json(original));
    }
    return answer(endpoint, 200, {{"originals", list}});
  }
  if (request.method == "PUT" && std::regex_match(target, match, kUpload)) {
    endpoint = "upload";
    if (!authorized) return unauthorized(endpoint);
    std::string album = percent_decoded(match[1]);
    auto fields = form_fields(match[2]);
    auto sha = request.headers.find("x-tamsel-sha256");
    static const std::regex kSha("^[0-9a-f]{64}$");
    // The name must not be empty, but folderPath may be, which places the file at the top of the
    // album. The checksum must be 64 lowercase hex digits; uppercase ones are refused.
    if (!fields.contains("name") || fields.find("name")->second.empty() || !fields.contains("folderPath") ||
        sha == request.headers.end() || !std::regex_match(sha->second, kSha)) {
      violations_.push_back("an upload without its name, folder or checksum: " + target);
      return bad(endpoint);
    }
    if (!album_exists(album)) return answer(endpoint, 404, error_body("not-found", "No such album."));
    std::string content = request.body;
    // Changing the last byte keeps the size and alters only the checksum; 'A', 0x41, turns into
    // 0x1b. Empty content has no last byte to change, so it becomes one byte long.
    if (corrupt_uploads_) {
      if (content.empty()) {
        content = "x";
      } else {
        content.back() = static_cast<char>(content.back() ^ 0x5a);
      }
    }
    std::string name = fields.find("name")->second;
    std::string folder = fields.find("folderPath")->second;
    // An upload to the same album, folder and name replaces the earlier original and gets a new
    // id, so stored finds the latest bytes.
    std::erase_if(originals_,
                  [&](const Original& o) { return o.album_id == album && o.name == name && o.folder_path == folder; });
    std::string id = add_original_locked(album, name, folder, content, false, std::nullopt);
    // Size and checksum are those of the bytes kept, after any corruption, so a client that
    // compares them with its own can notice the damage.
    return answer(endpoint, 201,
                  {{"id", id}, {"sizeBytes", content.size()}, {"sha256", sha256_hex(content)}, {"status", "ready"}});
  }
  if (request.method == "GET" && std::regex_match(target, match, kContent)) {
    endpoint = "download";
    if (!authorized) return unauthorized(endpoint);
    std::string id = percent_decoded(match[1]);
    auto original = std::find_if(originals_.begin(), originals_.end(), [&](const Original& o) { return o.id == id; });
    if (original == originals_.end()) return answer(endpoint, 404, error_body("not-found", "No such original."));
    // Asking again does not end the wait: the answer remains 202 until a thaw clears the deep
    // flag.
    if (original->deep) {
      original->retrieving = true;
      return answer(endpoint, 202, {{"status", "waiting"}, {"retryAfterSeconds", 1}});
    }
    // These are raw bytes and not JSON, so the reply skips answer and its schema check.
    return StandInReply{200, original->served.value_or(original->content)};
  }
  if (request.method == "POST" && target == "/test/pairing/approve") {
    auto body = body_of("approvePairing");
    if (!body) return bad("approvePairing");
    bool done = false;
    for (auto& pairing : pairings_) {
      if (pairing.user_code == (*body)["userCode"]) {
        pairing.approved = true;
        pairing.email = body->value("email", "owner@example.org");
        done = true;
      }
    }
    // A code that matches no pairing is not an error here: the status is still 200, with done set
    // to false.
    return answer("approvePairing", 200, {{"done", done}});
  }
  if (request.method == "POST" && target == "/test/originals") {
    auto body = body_of("addOriginal");
    if (!body) return bad("addOriginal");
    auto content = from_base64((*body)["contentBase64"]);
    std::optional<std::string> served;
    if (body->contains("servedBase64")) served = from_base64((*body)["servedBase64"]);
    // Content that is not valid base64 and an album that does not exist both end in 400, before
    // anything is added.
    if (!content || !album_exists((*body)["albumId"])) return bad("addOriginal");
    std::string id = add_original_locked((*body)["albumId"], (*body)["name"], body->value("folderPath", ""), *content,
                                         body->value("deepStorage", false), served);
    // The last element is the original just added, because mutex_ is held and nothing else can
    // append in between.
    return answer("addOriginal", 201, original_json(originals_.back()));
  }
  if (request.method == "POST" && std::regex_match(target, match, kThaw)) {
    endpoint = "thawOriginal";
    bool done = false;
    for (auto& original : originals_) {
      if (original.id == percent_decoded(match[1])) {
        original.deep = false;
        done = true;
      }
    }
    return answer(endpoint, 200, {{"done", done}});
  }
  if (request.method == "POST" && target == "/test/faults") {
    auto body = body_of("faults");
    if (!body) return bad("faults");
    // The current value serves as the default, so a setting left out of the body stays as it was:
    // {"refuseRevoke": true} changes only that one.
    corrupt_uploads_ = body->value("corruptUploads", corrupt_uploads_);
    expire_pairings_ = body->value("expirePairings", expire_pairings_);
    refuse_revoke_ = body->value("refuseRevoke", refuse_revoke_);
    unanswered_polls_ = body->value("unansweredPolls", unanswered_polls_);
    return answer("faults", 200, {{"done", true}});
  }
  // A known path with a method not handled above also ends here, for example DELETE on
  // "/v1/account".
  violations_.push_back("a call outside the protocol: " + request.method + " " + target);
  return StandInReply{404, error_body("not-found", "No such endpoint.").dump()};
}

// Only marks the pairing; the token is made when the client next polls successfully. Returns false
// when no open pairing has the code.
bool TamselStandIn::approve(const std::string& user_code, const std::string& email) {
  std::lock_guard lock(mutex_);
  bool done = false;
  for (auto& pairing : pairings_) {
    if (pairing.user_code == user_code) {
      pairing.approved = true;
      pairing.email = email;
      done = true;
    }
  }
  return done;
}

std::string TamselStandIn::add_album(const std::string& title) {
  std::lock_guard lock(mutex_);
  std::string id = "album-" + std::to_string(++next_id_);
  albums_.emplace_back(id, title);
  return id;
}

std::string TamselStandIn::add_original(const std::string& album_id, const std::string& name,
                                        const std::string& folder_path, const std::string& content, bool deep_storage,
                                        const std::optional<std::string>& served) {
  std::lock_guard lock(mutex_);
  return add_original_locked(album_id, name, folder_path, content, deep_storage, served);
}

// From here on downloads of this original send its bytes at once. An unknown id changes nothing.
void TamselStandIn::thaw(const std::string& original_id) {
  std::lock_guard lock(mutex_);
  for (auto& original : originals_) {
    if (original.id == original_id) original.deep = false;
  }
}

void TamselStandIn::faults(const Json& settings) {
  std::lock_guard lock(mutex_);
  corrupt_uploads_ = settings.value("corruptUploads", corrupt_uploads_);
  expire_pairings_ = settings.value("expirePairings", expire_pairings_);
  refuse_revoke_ = settings.value("refuseRevoke", refuse_revoke_);
  unanswered_polls_ = settings.value("unansweredPolls", unanswered_polls_);
}

// Returns the stored content, never the substitute bytes in served, and nullopt when nothing
// matches.
std::optional<std::string> TamselStandIn::stored(const std::string& album_id, const std::string& relative_path) const {
  std::lock_guard lock(mutex_);
  for (const auto& original : originals_) {
    // An empty folder adds no slash: "a.wav" at the top is found as "a.wav", and in folder "x" as
    // "x/a.wav".
    std::string path = original.folder_path.empty() ? original.name : original.folder_path + "/" + original.name;
    if (original.album_id == album_id && path == relative_path) return original.content;
  }
  return std::nullopt;
}

std::vector<std::string> TamselStandIn::violations() const {
  // The list is copied under the lock, so the caller can go through it while requests add more.
  std::lock_guard lock(mutex_);
  return violations_;
}

std::vector<std::string> TamselStandIn::issued_tokens() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> tokens;
  // The order follows the token text and not the time of issue. Tokens of revoked devices are
  // included, since their entries stay in the map.
  for (const auto& [token, _] : devices_) tokens.push_back(token);
  return tokens;
}

std::string TamselStandIn::pending_user_code() const {
  std::lock_guard lock(mutex_);
  // Gives the code of the newest pairing still open. An approved one counts until a poll collects
  // it, and with none open the result is empty.
  return pairings_.empty() ? std::string() : pairings_.back().user_code;
}

}  // namespace norvo::test
