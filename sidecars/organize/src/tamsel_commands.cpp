// Pairing by device code, the session handed over from the keyring, the
// account, disconnecting, albums and the originals of an album.
#include "tamsel_commands.hpp"

#include <unistd.h>

#include <chrono>
#include <mutex>

#include "norvo/catalog_module/library.hpp"

namespace norvo::catalog_module {

namespace {

using sidecar::Json;

constexpr std::size_t kLongestAlbumTitle = 200;

// Once one character that isn't blank is found, the second search must succeed too, so the length
// can't go wrong. Text made only of blanks gives an empty string, which callers treat as nothing
// typed.
std::string trimmed(const std::string& text) {
  auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string device_name() {
  // The buffer starts zeroed and one byte is held back, so the name stays terminated even if the
  // host name is cut. When the host has no name, the plain product name is used.
  char host[256] = {};
  std::string name = "Norvo Suite";
  if (::gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') name += std::string(" on ") + host;
  return name.substr(0, 100);
}

// The pairing under way: the device code stays in this process.
struct Pairing {
  std::string device_code;
  std::string user_code;
  std::string verify_url;
  // A point in time in milliseconds, on the same clock as now_ms().
  std::int64_t expires_at = 0;
};

// Handles the account and album commands on top of the shared service. The mutex guards only the
// pairing; calls to the service are made without holding it, so a cancel needn't wait for a slow
// answer.
class Archive {
 public:
  explicit Archive(std::shared_ptr<tamsel::Service> service) : service_(std::move(service)) {}

  // Takes over a saved credential after checking it, without asking the server whether it still
  // works; account() finds that out. With no service configured it succeeds and does nothing.
  CommandResult set_session(const Json& payload) {
    auto& service = *service_;
    if (!service.configured()) return Json::object();
    if (!service.config().problem.empty()) return std::unexpected(service.config().problem);
    // A missing credential becomes null, whose text fields read as empty, so it ends in the token
    // refusal below.
    const Json credential = payload.is_object() ? payload.value("credential", Json()) : Json();
    std::string server = text_field(credential, "serverUrl");
    std::string token = text_field(credential, "token");
    if (!tamsel::is_plausible_token(token)) {
      return std::unexpected("The saved Tamsel connection cannot be used. Connect this computer again.");
    }
    // The saved address is compared in its canonical form, so the token is never used with another
    // origin than the configured one. The session then takes the configured origin, not the saved
    // text.
    if (tamsel::canonical_origin(server) != service.config().origin) {
      return std::unexpected("The saved Tamsel connection is for another address. Connect this computer again.");
    }
    service.set_session(tamsel::Credential{service.config().origin, token, text_field(credential, "deviceId")});
    return Json::object();
  }

  CommandResult account() {
    auto& service = *service_;
    // Starts as "not connected" and is returned like that when there is no service or session, so
    // neither case is an error.
    Json reply{{"connected", false}, {"serverUrl", nullptr}, {"email", nullptr}, {"revoked", false}};
    if (!service.configured()) return reply;
    auto session = service.session();
    if (!session) return reply;
    reply["serverUrl"] = session->server_url;
    auto account = service.account(session->token);
    if (!account) {
      if (account.error().code == "revoked" || account.error().status == 401) {
        // The token is dead: this run forgets it as the screen forgets the
        // saved one.
        service.set_session(std::nullopt);
        reply["revoked"] = true;
        return reply;
      }
      // Any other failure says nothing about the token, so the session is kept and only the
      // sentence is returned.
      return std::unexpected(account.error().sentence);
    }
    reply["connected"] = true;
    if (account->email) reply["email"] = *account->email;
    return reply;
  }

  // Asks the service for a code and remembers it for poll_pairing. The reply carries the code the
  // user types and the page to open, but not the device code.
  CommandResult start_pairing(const Json& payload) {
    auto& service = *service_;
    if (auto refusal = service.refusal(); !refusal.empty()) return std::unexpected(refusal);
    std::string typed = trimmed(text_field(payload, "serverUrl"));
    if (typed.empty()) return std::unexpected("Type the Tamsel address first.");
    if (tamsel::canonical_origin(typed) != service.config().origin) {
      return std::unexpected("This version of Norvo Suite connects only to Tamsel at " + service.config().origin +
                             ". Type that address.");
    }
    auto code = service.start_pairing(device_name());
    if (!code) return std::unexpected(code.error().sentence);
    // The service gives a lifetime in seconds. A value of 600 adds 600000 ms to the current time.
    Pairing pairing{code->device_code, code->user_code, code->verify_url, now_ms() + code->expires_in * 1000};
    {
      std::lock_guard lock(mutex_);
      // Replaces a pairing still under way. A poll that is waiting on the old one notices the
      // different device code and gives up its answer.
      pairing_ = pairing;
    }
    return Json{{"status", "pending"},
                {"userCode", pairing.user_code},
                {"verifyUrl", pairing.verify_url},
                {"expiresAt", pairing.expires_at}};
  }

  // Answers "idle", "pending", "expired" or "approved". It works on a copy taken under the lock
  // and asks the service unlocked, so the stored pairing may have changed by the time the answer
  // is here.
  CommandResult poll_pairing() {
    auto& service = *service_;
    if (auto refusal = service.refusal(); !refusal.empty()) return std::unexpected(refusal);
    std::optional<Pairing> pairing;
    {
      std::lock_guard lock(mutex_);
      pairing = pairing_;
      // The copy survives this reset, so the poll that meets the deadline still says "expired" and
      // the next one says "idle".
      if (pairing && now_ms() >= pairing->expires_at) pairing_.reset();
    }
    if (!pairing) return Json{{"status", "idle"}};
    if (now_ms() >= pairing->expires_at) return Json{{"status", "expired"}};
    auto pending = [&](bool retrying) {
      return Json{{"status", "pending"},
                  {"userCode", pairing->user_code},
                  {"verifyUrl", pairing->verify_url},
                  {"retrying", retrying}};
    };
    auto state = service.poll_pairing(pairing->device_code);
    if (!state) {
      // No answer from the server isn't the end of the pairing: it stays stored, and "retrying"
      // tells the screen that the last try got through to nobody.
      if (state.error().no_answer) return pending(true);
      return std::unexpected(state.error().sentence);
    }
    if (state->status == "pending") return pending(false);
    {
      std::lock_guard lock(mutex_);
      // A cancel or a new pairing meanwhile wins over this answer.
      if (!pairing_ || pairing_->device_code != pairing->device_code) return Json{{"status", "idle"}};
      // The pairing is used up by a final answer, so it is removed before the result is handed out
      // and can't be polled twice.
      pairing_.reset();
    }
    if (state->status == "expired") return Json{{"status", "expired"}};
    tamsel::Credential credential{service.config().origin, state->token, state->device_id};
    // The credential goes two ways: into the service for this run, and into the reply so that the
    // caller can save it for later runs.
    service.set_session(credential);
    return Json{
        {"status", "approved"},
        {"credential",
         {{"serverUrl", credential.server_url}, {"token", credential.token}, {"deviceId", credential.device_id}}}};
  }

  CommandResult cancel_pairing() {
    std::lock_guard lock(mutex_);
    // Read before the reset, so the reply tells whether there was anything to cancel.
    bool had = pairing_.has_value();
    pairing_.reset();
    return Json{{"cancelled", had}};
  }

  CommandResult disconnect() {
    auto& service = *service_;
    auto session = service.session();
    // The session is dropped before the server is asked, so this computer is disconnected even
    // when the revoke fails. The token for that call comes from the copy taken above. "revoked" is
    // true only when the server confirmed it.
    service.set_session(std::nullopt);
    if (!service.configured() || !service.config().problem.empty() || !session) return Json{{"revoked", false}};
    auto revoked = service.revoke(session->token);
    return Json{{"revoked", revoked.has_value() && *revoked}};
  }

  CommandResult list_albums() {
    auto token = tamsel_token(*service_);
    if (!token) return std::unexpected(token.error());
    auto albums = service_->albums(*token);
    if (!albums) return std::unexpected(albums.error().sentence);
    Json list = Json::array();
    for (const auto& album : *albums) list.push_back({{"id", album.id}, {"title", album.title}});
    return Json{{"albums", list}};
  }

  CommandResult create_album(const Json& payload) {
    auto token = tamsel_token(*service_);
    if (!token) return std::unexpected(token.error());
    // Trimmed before both checks, so a title of blanks counts as missing and blanks around a name
    // don't use up its length.
    std::string title = trimmed(text_field(payload, "title"));
    if (title.empty()) return std::unexpected("Name the album first.");
    if (title.size() > kLongestAlbumTitle) return std::unexpected("An album name can have at most 200 characters.");
    auto album = service_->create_album(*token, title);
    if (!album) return std::unexpected(album.error().sentence);
    return Json{{"id", album->id}, {"title", album->title}};
  }

  CommandResult list_originals(const Json& payload) {
    auto token = tamsel_token(*service_);
    if (!token) return std::unexpected(token.error());
    std::string album = text_field(payload, "collectionId");
    if (album.empty()) return std::unexpected("Choose an album first.");
    auto originals = service_->originals(*token, album);
    if (!originals) return std::unexpected(originals.error().sentence);
    Json list = Json::array();
    // Fields are passed on under the names the screen uses. Storage is narrowed to two values:
    // "deep" stays, and whatever else the service reports becomes "online".
    for (const auto& original : *originals) {
      list.push_back({{"id", original.id},
                      {"name", original.name},
                      {"folderPath", original.folder_path},
                      {"sizeBytes", original.size},
                      {"sha256", original.sha256},
                      {"status", original.status},
                      {"storage", original.storage == "deep" ? "deep" : "online"}});
    }
    return Json{{"originals", list}};
  }

 private:
  std::shared_ptr<tamsel::Service> service_;
  std::mutex mutex_;
  std::optional<Pairing> pairing_;
};

}  // namespace

// Gives the token for one call, or the sentence why there is none. A refusal by the service comes
// before the missing session, so the user isn't told to connect when connecting is impossible.
std::expected<std::string, std::string> tamsel_token(tamsel::Service& service) {
  if (auto refusal = service.refusal(); !refusal.empty()) return std::unexpected(refusal);
  auto session = service.session();
  if (!session) return std::unexpected("Connect this computer to Tamsel first.");
  return session->token;
}

void add_tamsel_commands(sidecar::Module& module, const std::shared_ptr<tamsel::Service>& service) {
  // One Archive is shared by all the commands below. Starting, polling and cancelling must meet
  // the same stored pairing, so they can't each have their own.
  auto archive = std::make_shared<Archive>(service);
  auto& commands = module.commands;
  commands["tamsel_set_session"] = [archive](const Json& payload, CommandContext&) {
    return archive->set_session(payload);
  };
  commands["tamsel_get_account"] = [archive](const Json&, CommandContext&) { return archive->account(); };
  commands["tamsel_start_pairing"] = [archive](const Json& payload, CommandContext&) {
    return archive->start_pairing(payload);
  };
  commands["tamsel_poll_pairing"] = [archive](const Json&, CommandContext&) { return archive->poll_pairing(); };
  commands["tamsel_cancel_pairing"] = [archive](const Json&, CommandContext&) { return archive->cancel_pairing(); };
  commands["tamsel_disconnect"] = [archive](const Json&, CommandContext&) { return archive->disconnect(); };
  commands["tamsel_list_albums"] = [archive](const Json&, CommandContext&) { return archive->list_albums(); };
  commands["tamsel_create_album"] = [archive](const Json& payload, CommandContext&) {
    return archive->create_album(payload);
  };
  commands["tamsel_list_originals"] = [archive](const Json& payload, CommandContext&) {
    return archive->list_originals(payload);
  };
}

}  // namespace norvo::catalog_module
