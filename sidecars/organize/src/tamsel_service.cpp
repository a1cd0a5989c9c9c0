/*
 * Turns the calls of the Tamsel protocol into HTTP requests and their answers into typed results.
 * A typical call fills in a Call, hands it to send, compares the status with the one it expects,
 * and checks the JSON fields before copying them out. Failures take three routes: send reports
 * that no answer could be had, refused words an unexpected status, and bad_answer covers a body of
 * the wrong shape. Requests take their token as an argument and do not read the stored session,
 * which is kept for callers behind a mutex.
 */
#include "tamsel_service.hpp"

#include "norvo/sidecar/http_basics.hpp"

#include <nlohmann/json.hpp>
#include <regex>

namespace norvo::catalog_module::tamsel {

namespace {

using Json = nlohmann::json;

const char* kBadAnswer = "Tamsel sent an answer this version of Norvo Suite does not understand.";

ServiceError bad_answer() { return ServiceError{kBadAnswer, false, false, 0, ""}; }

bool is_id(const Json& value) {
  static const std::regex kId("^[A-Za-z0-9_-]{1,100}$");
  return value.is_string() && std::regex_match(value.get<std::string>(), kId);
}

// Uppercase digits are refused: upload_verified compares checksums as plain strings, so a single
// spelling has to be used.
bool is_sha(const Json& value) {
  static const std::regex kSha("^[0-9a-f]{64}$");
  return value.is_string() && std::regex_match(value.get<std::string>(), kSha);
}

// Floating-point numbers fail, even 3.0. An unsigned value above the int64 range, such as
// 9223372036854775808, turns negative in the conversion and fails too.
bool is_size(const Json& value) { return value.is_number_integer() && value.get<std::int64_t>() >= 0; }

// With exceptions off, a body that is not JSON parses to a discarded value, which is no object and
// so gives nullopt, as an array does. Callers index the returned object while it is mutable: a
// missing key then becomes null and fails their type test instead of throwing.
std::optional<Json> object_of(const std::string& body) {
  Json parsed = Json::parse(body, nullptr, false);
  if (!parsed.is_object()) return std::nullopt;
  return parsed;
}

// The sentence for an answer whose status is not the expected one. The
// service's own message is not shown: only its code is read.
ServiceError refused(const Answer& answer) {
  ServiceError error;
  error.status = answer.status;
  if (auto body = object_of(answer.body); body && body->contains("error") && (*body)["error"].is_object()) {
    const Json& code = (*body)["error"]["code"];
    if (code.is_string()) error.code = code.get<std::string>();
  }
  std::string status = " (HTTP " + std::to_string(answer.status) + ")";
  // The code is tested before the status, so a 401 with the code "revoked" gets the more exact
  // sentence.
  if (error.code == "revoked") {
    error.sentence = "This computer was disconnected from Tamsel. Connect it again to continue.";
  } else if (answer.status == 401 || answer.status == 403) {
    error.sentence = "Tamsel no longer accepts this computer's connection. Connect it again to continue.";
  } else if (answer.status == 404) {
    error.sentence = "Tamsel does not know this album or file any more" + status + ".";
  } else if (answer.status == 413) {
    error.sentence = "Tamsel refused the file because it is too large" + status + ".";
  } else if (answer.status >= 300 && answer.status < 400) {
    error.sentence = "Tamsel answered with a redirect" + status + ", which is not followed.";
  } else if (answer.status == 429 || answer.status >= 500) {
    error.sentence = "Tamsel is busy or unavailable right now" + status + ". Try again later.";
    // An answer did come, but the flag marks the failure as temporary: upload_verified pauses on a
    // 503, while a 413 fails that one file.
    error.no_answer = true;
  } else {
    error.sentence = "Tamsel refused the request" + status + ".";
  }
  return error;
}

// Gives nullopt when a field is missing or has the wrong type. value() supplies null for a missing
// key, and contains() guards the direct lookups, since operator[] on a const Json requires the key
// to exist.
std::optional<Original> original_of(const Json& value) {
  if (!value.is_object() || !is_id(value.value("id", Json())) || !value.contains("name") ||
      !value["name"].is_string() || !value.contains("folderPath") || !value["folderPath"].is_string() ||
      !is_size(value.value("sizeBytes", Json())) || !is_sha(value.value("sha256", Json())) ||
      !value.contains("status") || !value["status"].is_string() || !value.contains("storage") ||
      !value["storage"].is_string()) {
    return std::nullopt;
  }
  // The values follow the field order of Original. Converting from Json throws on a wrong type, so
  // a new field needs its own test above.
  Original original{value["id"],     value["name"],   value["folderPath"], value["sizeBytes"],
                    value["sha256"], value["status"], value["storage"]};
  // An empty folderPath stays valid: upload_verified sends one for a file that is in no folder.
  if (original.name.empty()) return std::nullopt;
  return original;
}

}  // namespace

// The whole string must match, so spaces and line breaks, which could break up a header, are
// refused. poll_pairing tests a newly issued token with this before returning it.
bool is_plausible_token(const std::string& token) {
  static const std::regex kToken("^[A-Za-z0-9._~-]{16,400}$");
  return std::regex_match(token, kToken);
}

std::string Service::refusal() const {
  if (!configured()) return kNotAvailable;
  return config_.problem;
}

void Service::set_session(std::optional<Credential> credential) {
  std::lock_guard lock(mutex_);
  session_ = std::move(credential);
}

// Hands out a copy made under the lock, so a caller's credential stays intact when another thread
// replaces the session.
std::optional<Credential> Service::session() const {
  std::lock_guard lock(mutex_);
  return session_;
}

// Expects a path in call.url and puts the configured origin before it. An answer with any HTTP
// status counts as success here, so callers must test the status themselves; errors made here
// carry status 0.
Result<Answer> Service::send(Call call) {
  if (auto refusal_sentence = refusal(); !refusal_sentence.empty()) {
    return std::unexpected(ServiceError{refusal_sentence, false, false, 0, ""});
  }
  call.url = config_.origin + call.url;
  auto answer = perform(call, config_.ca_file);
  if (!answer) {
    return std::unexpected(
        ServiceError{answer.error().sentence, answer.error().no_answer, answer.error().disk_full, 0, ""});
  }
  return *answer;
}

Result<PairingCode> Service::start_pairing(const std::string& device_name) {
  auto answer = send({.method = "POST", .url = "/v1/pairing", .json_body = Json{{"deviceName", device_name}}.dump()});
  if (!answer) return std::unexpected(answer.error());
  if (answer->status != 200) return std::unexpected(refused(*answer));
  auto body = object_of(answer->body);
  static const std::regex kUserCode("^[A-Z0-9-]{4,16}$");
  if (!body || !(*body)["deviceCode"].is_string() || !(*body)["userCode"].is_string() ||
      !std::regex_match((*body)["userCode"].get<std::string>(), kUserCode) || !(*body)["verifyUrl"].is_string() ||
      !is_size((*body)["expiresIn"]) || !is_size((*body)["interval"])) {
    return std::unexpected(bad_answer());
  }
  std::string verify = (*body)["verifyUrl"];
  // Other schemes are refused, so verify_url is handed on only as a web address.
  if (!verify.starts_with("https://") && !verify.starts_with("http://")) return std::unexpected(bad_answer());
  return PairingCode{(*body)["deviceCode"], (*body)["userCode"], verify, (*body)["expiresIn"], (*body)["interval"]};
}

Result<PairingState> Service::poll_pairing(const std::string& device_code) {
  auto answer =
      send({.method = "POST", .url = "/v1/pairing/poll", .json_body = Json{{"deviceCode", device_code}}.dump()});
  if (!answer) return std::unexpected(answer.error());
  if (answer->status != 200) return std::unexpected(refused(*answer));
  auto body = object_of(answer->body);
  if (!body || !(*body)["status"].is_string()) return std::unexpected(bad_answer());
  PairingState state{(*body)["status"], "", ""};
  // Token and device id are read only for "approved"; for "pending" and "expired" they stay empty.
  if (state.status == "approved") {
    if (!(*body)["token"].is_string() || !(*body)["deviceId"].is_string()) return std::unexpected(bad_answer());
    state.token = (*body)["token"];
    state.device_id = (*body)["deviceId"];
    if (!is_plausible_token(state.token) || state.device_id.empty()) return std::unexpected(bad_answer());
  } else if (state.status != "pending" && state.status != "expired") {
    return std::unexpected(bad_answer());
  }
  return state;
}

Result<Account> Service::account(const std::string& token) {
  auto answer = send({.method = "GET", .url = "/v1/account", .token = token});
  if (!answer) return std::unexpected(answer.error());
  if (answer->status != 200) return std::unexpected(refused(*answer));
  auto body = object_of(answer->body);
  if (!body || !(*body)["deviceId"].is_string()) return std::unexpected(bad_answer());
  Account account;
  account.device_id = (*body)["deviceId"];
  // The email is optional: when missing or null it stays unset and the call still succeeds.
  if ((*body)["email"].is_string()) account.email = (*body)["email"].get<std::string>();
  return account;
}

Result<bool> Service::revoke(const std::string& token) {
  auto answer = send({.method = "POST", .url = "/v1/device/revoke", .token = token});
  if (!answer) return std::unexpected(answer.error());
  if (answer->status != 200) return std::unexpected(refused(*answer));
  auto body = object_of(answer->body);
  // A 200 answer without a true "revoked", or with an unreadable body, gives false and not an
  // error, so callers must look at the value as well as at success.
  return body && (*body)["revoked"] == true;
}

Result<std::vector<Album>> Service::albums(const std::string& token) {
  auto answer = send({.method = "GET", .url = "/v1/albums", .token = token});
  if (!answer) return std::unexpected(answer.error());
  if (answer->status != 200) return std::unexpected(refused(*answer));
  auto body = object_of(answer->body);
  if (!body || !(*body)["albums"].is_array()) return std::unexpected(bad_answer());
  std::vector<Album> albums;
  for (const auto& album : (*body)["albums"]) {
    if (!album.is_object() || !is_id(album.value("id", Json())) || !album["title"].is_string()) {
      return std::unexpected(bad_answer());
    }
    albums.push_back({album["id"], album["title"]});
  }
  return albums;
}

Result<Album> Service::create_album(const std::string& token, const std::string& title) {
  auto answer =
      send({.method = "POST", .url = "/v1/albums", .token = token, .json_body = Json{{"title", title}}.dump()});
  if (!answer) return std::unexpected(answer.error());
  if (answer->status != 201) return std::unexpected(refused(*answer));
  auto body = object_of(answer->body);
  if (!body || !is_id((*body)["id"]) || !(*body)["title"].is_string()) return std::unexpected(bad_answer());
  return Album{(*body)["id"], (*body)["title"]};
}

Result<std::vector<Original>> Service::originals(const std::string& token, const std::string& album_id) {
  auto answer =
      send({.method = "GET", .url = "/v1/albums/" + sidecar::url_escape(album_id) + "/originals", .token = token});
  if (!answer) return std::unexpected(answer.error());
  if (answer->status != 200) return std::unexpected(refused(*answer));
  auto body = object_of(answer->body);
  if (!body || !(*body)["originals"].is_array()) return std::unexpected(bad_answer());
  std::vector<Original> originals;
  // One unreadable entry fails the whole call, so a shortened list is not taken for the full one.
  for (const auto& value : (*body)["originals"]) {
    auto original = original_of(value);
    if (!original) return std::unexpected(bad_answer());
    originals.push_back(std::move(*original));
  }
  return originals;
}

// Name and folder path travel in the query, escaped because a "&" in a file name would otherwise
// start a new parameter. The caller still has to close fd and compare the receipt with what it
// sent: only the receipt's form is checked here.
Result<UploadReceipt> Service::upload(const std::string& token, const std::string& album_id, const std::string& name,
                                      const std::string& folder_path, int fd, std::int64_t size,
                                      const std::string& sha256, const std::atomic<bool>* stop) {
  Call call{.method = "PUT",
            .url = "/v1/albums/" + sidecar::url_escape(album_id) + "/originals?name=" + sidecar::url_escape(name) +
                   "&folderPath=" + sidecar::url_escape(folder_path),
            .token = token,
            .upload_fd = fd,
            .upload_size = size,
            .upload_sha256 = sha256,
            .stop = stop};
  auto answer = send(std::move(call));
  if (!answer) return std::unexpected(answer.error());
  if (answer->status != 201) return std::unexpected(refused(*answer));
  auto body = object_of(answer->body);
  if (!body || !is_id((*body)["id"]) || !is_size((*body)["sizeBytes"]) || !is_sha((*body)["sha256"]) ||
      !(*body)["status"].is_string()) {
    return std::unexpected(bad_answer());
  }
  return UploadReceipt{(*body)["id"], (*body)["sizeBytes"], (*body)["sha256"], (*body)["status"]};
}

Result<Download> Service::download(const std::string& token, const std::string& original_id, int fd, std::int64_t limit,
                                   const std::atomic<bool>* stop) {
  Call call{.method = "GET",
            .url = "/v1/originals/" + sidecar::url_escape(original_id) + "/content",
            .token = token,
            .download_fd = fd,
            .download_limit = limit,
            .stop = stop};
  auto answer = send(std::move(call));
  if (!answer) return std::unexpected(answer.error());
  // No JSON is parsed for a 200, whose body is the file itself. A 202 means the file is not ready
  // yet, and its body must say "waiting" and give the delay.
  if (answer->status == 200) return Download{};
  if (answer->status != 202) return std::unexpected(refused(*answer));
  auto body = object_of(answer->body);
  if (!body || (*body)["status"] != "waiting" || !is_size((*body)["retryAfterSeconds"])) {
    return std::unexpected(bad_answer());
  }
  return Download{true, (*body)["retryAfterSeconds"].get<std::int64_t>()};
}

}  // namespace norvo::catalog_module::tamsel
