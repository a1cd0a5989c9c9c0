// The "updater" plugin: checks the feed, downloads a newer release, verifies
// its signature and swaps it in for the installed bundle.
#include <map>
#include <mutex>

#include "bundle_install.hpp"
#include "https_get.hpp"
#include "minisign.hpp"
#include "norvo/common/json_reader.hpp"
#include "plugin_support.hpp"
#include "update_feed.hpp"
#include "webshell/context.hpp"
#include "webshell/log.hpp"
#include "webshell/plugins.hpp"

namespace webshell {

namespace {

using plugins::FeedRelease;

// `read_settings` fills only the endpoint and the key. The remaining fields come from the app
// context and the plugin options in `initialize`.
struct UpdaterConfig {
  std::string endpoint;
  plugins::MinisignKey key;
  std::string current_version;
  std::string main_binary;
  std::filesystem::path bundle_dir;
  std::filesystem::path ca_file;
  std::string target;
};

std::expected<UpdaterConfig, std::string> read_settings(const Json& settings) {
  if (!settings.is_object()) return std::unexpected(std::string("updates are not configured for this build"));
  // Only an explicit false turns updates off; a missing or non-boolean `active` counts as on.
  if (auto active = settings.find("active"); active != settings.end() && active->is_boolean() && !active->get<bool>()) {
    return std::unexpected(std::string("updates are turned off for this build"));
  }
  UpdaterConfig config;
  auto endpoints = settings.find("endpoints");
  // Just the first endpoint is used; later ones in the list are not tried as fallbacks.
  if (endpoints == settings.end() || !endpoints->is_array() || endpoints->empty() || !(*endpoints)[0].is_string()) {
    return std::unexpected(std::string("the update feed endpoint is not configured"));
  }
  config.endpoint = (*endpoints)[0].get<std::string>();
  if (!config.endpoint.starts_with("https://")) {
    return std::unexpected(std::string("the update feed endpoint must be an https address"));
  }
  auto pubkey = settings.find("pubkey");
  if (pubkey == settings.end() || !pubkey->is_string()) {
    return std::unexpected(std::string("the update public key is not configured"));
  }
  auto key = plugins::parse_minisign_key(pubkey->get<std::string>());
  if (!key) return std::unexpected(key.error());
  config.key = *key;
  return config;
}

// Updates found by `check`, by id, until installed.
struct Pending {
  // Fixed once the entry is made, so downloads read it without a lock. The archive below changes
  // later and is accessed under the state's `mutex`.
  FeedRelease release;
  std::optional<Bytes> verified_archive;
};

// Shared by the plugin and its blocking jobs, which hold their own reference instead of the
// plugin's `this`. `config` is written once, by `initialize`, and read without a lock afterwards,
// so `initialize` must finish before any command is handled. `mutex` guards `pending`, `next` and
// the stored archives. No path holds both mutexes at once.
struct UpdaterState {
  std::expected<UpdaterConfig, std::string> config = std::unexpected(std::string("the updater is not initialised"));
  std::mutex mutex;
  std::map<std::uint64_t, std::shared_ptr<Pending>> pending;
  // Starts at 1 because `check` uses 0 for "no kept entry found".
  std::uint64_t next = 1;
  std::mutex install_mutex;  // one install at a time
};

// Downloads and verifies; the archive is held in memory only, so nothing is
// written anywhere before its signature has been checked.
std::expected<Bytes, std::string> download_verified(const UpdaterConfig& config, const FeedRelease& release,
                                                    std::optional<Channel> channel) {
  plugins::HttpsGetOptions options;
  options.ca_file = config.ca_file;
  // 2 GiB. The 64-bit type matters: 2 << 30 is 2147483648, one more than a 32-bit int can hold.
  options.max_bytes = std::uint64_t{2} << 30;
  options.timeout_seconds = 3600;
  if (channel) {
    // The callbacks take their own copy of the channel. A length that is not known is sent as
    // null, so the page must cope without a total.
    options.on_start = [ch = *channel](std::optional<std::uint64_t> length) {
      ch.send({{"event", "Started"}, {"data", {{"contentLength", length ? Json(*length) : Json(nullptr)}}}});
    };
    options.on_chunk = [ch = *channel](std::size_t chunk) {
      ch.send({{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}});
    };
  }
  auto archive = plugins::https_get(release.url, options);
  if (!archive) return std::unexpected("cannot download the update: " + archive.error());
  // The signature covers the complete archive, so the check can only follow the download.
  // "Finished" is sent after it passes; a page that saw progress but then gets a rejection has no
  // usable update.
  auto verified = plugins::verify_minisign(config.key, release.signature, *archive);
  if (!verified) return std::unexpected(verified.error());
  if (channel) channel->send({{"event", "Finished"}});
  return archive;
}

class UpdaterPlugin final : public Plugin {
 public:
  explicit UpdaterPlugin(UpdaterOptions options) : options_(std::move(options)) {}

  std::string name() const override { return "updater"; }

  std::expected<void, std::string> initialize(AppHandle& app, const Json& settings) override {
    Json effective = settings;
    // The override replaces the whole list before validation, so it must be an https address too.
    // Settings that are not an object stay as they are and are reported as not configured.
    if (!options_.endpoint.empty() && effective.is_object()) effective["endpoints"] = Json::array({options_.endpoint});
    auto config = read_settings(effective);
    if (config) {
      const Context& context = app.context();
      config->current_version = context.version;
      config->main_binary = context.main_binary_name;
      config->bundle_dir = options_.bundle_dir.empty() ? app.paths().executable_dir : options_.bundle_dir;
      config->ca_file = options_.ca_file;
      config->target = options_.target.empty() ? plugins::current_target() : options_.target;
    } else {
      // A build without a usable feed still runs; every updater call then
      // reports why updates are unavailable.
      log::warn("updater", config.error());
    }
    // Stores the error as well as the value. Initialisation succeeds either way, and each command
    // tests `config` before it dereferences it.
    state_->config = std::move(config);
    return {};
  }

  bool handle(AppHandle& app, const std::string& command, CommandCall& call, const CommandScopes&) override {
    if (command == "check") {
      check(call);
    } else if (command == "download") {
      download(app, call, false);
    } else if (command == "download_and_install") {
      download(app, call, true);
    } else if (command == "install") {
      install(call);
    } else {
      return false;
    }
    return true;
  }

 private:
  void check(CommandCall& call) {
    if (!state_->config) return call.responder.reject(state_->config.error());
    // Runs in three stages: fetch the feed, pick a release, then register it under the lock. The
    // network work happens before `mutex` is taken, so a slow feed does not hold up other
    // commands. The page gets null when there is nothing newer, otherwise an id to pass to
    // `download` or `install`.
    plugins::answer_blocking(call, [state = state_]() -> CommandResult {
      const UpdaterConfig& config = *state->config;
      plugins::HttpsGetOptions options;
      options.ca_file = config.ca_file;
      // 1 MiB, ample for a JSON document, with a much shorter timeout than the archive's.
      options.max_bytes = 1 << 20;
      options.timeout_seconds = 30;
      auto body = plugins::https_get(config.endpoint, options);
      if (!body) return CommandError{"could not fetch the update feed: " + body.error()};
      auto feed = norvo::parse_json(std::string_view(reinterpret_cast<const char*>(body->data()), body->size()));
      if (!feed) return CommandError{"could not fetch a valid release JSON from the update feed"};
      auto release = plugins::pick_update(*feed, config.current_version, config.target);
      if (!release) return CommandError{release.error()};
      std::optional<plugins::FeedRelease> update = std::move(*release);
      if (!update) return Json(nullptr);
      std::lock_guard lock(state->mutex);
      // Checks that find the release already kept share its entry, so an
      // install started from an earlier, overlapping check (the quiet one at
      // start-up beside the person's own) still finds it. A different
      // release replaces what was kept, so repeated checks never pile up
      // downloaded archives in memory.
      std::uint64_t id = 0;
      for (const auto& [kept_id, kept] : state->pending) {
        const FeedRelease& r = kept->release;
        // Notes and date are left out of the match: if only those change, the id and any
        // downloaded archive survive, while the answer below carries the new texts.
        if (r.version == update->version && r.url == update->url && r.signature == update->signature) id = kept_id;
      }
      if (id == 0) {
        // The map therefore holds one entry at most. Ids are not reused: if release A had id 1 and
        // B replaces it as id 2, a call with id 1 is refused instead of installing B. A download
        // still running for A keeps its entry alive through its own pointer.
        state->pending.clear();
        id = state->next++;
        state->pending[id] = std::make_shared<Pending>(Pending{*update, std::nullopt});
      }
      return Json{{"rid", id},
                  {"currentVersion", config.current_version},
                  {"version", update->version},
                  {"date", update->pub_date.empty() ? Json(nullptr) : Json(update->pub_date)},
                  {"body", update->notes.empty() ? Json(nullptr) : Json(update->notes)},
                  {"rawJson", *feed}};
    });
  }

  // On failure this has already rejected the call, so callers must return on null without
  // answering again.
  std::shared_ptr<Pending> find(CommandCall& call) {
    // A malformed id is folded into a missing one, and both get the same message.
    auto rid = arg_optional_u64(call, "rid").value_or(std::nullopt);
    if (!rid) {
      call.responder.reject(argument_error(call, "rid", "expected the id of a checked update"));
      return nullptr;
    }
    std::lock_guard lock(state_->mutex);
    auto it = state_->pending.find(*rid);
    if (it == state_->pending.end()) {
      call.responder.reject("no update with that id; check for updates again");
      return nullptr;
    }
    return it->second;
  }

  // Arguments are checked before the blocking job starts, so a bad channel or unknown id is
  // answered without any network traffic. `onEvent` may be left out, and the download then reports
  // no progress.
  void download(AppHandle& app, CommandCall& call, bool then_install) {
    if (!state_->config) return call.responder.reject(state_->config.error());
    std::optional<Channel> channel;
    if (call.args.contains("onEvent")) {
      auto read = arg_channel(app, call, "onEvent");
      if (!read) return call.responder.reject(read.error());
      channel = std::move(*read);
    }
    auto pending = find(call);
    if (!pending) return;
    plugins::answer_blocking(call, [state = state_, pending, channel, then_install]() -> CommandResult {
      const UpdaterConfig& config = *state->config;
      auto archive = download_verified(config, pending->release, channel);
      if (!archive) return CommandError{archive.error()};
      if (then_install) {
        // Taken only after the download, so transfers may overlap while the bundle swaps run one
        // after another.
        std::lock_guard install(state->install_mutex);
        auto installed = plugins::install_bundle(*archive, config.bundle_dir, config.main_binary);
        if (!installed) return CommandError{installed.error()};
        // This path does not store the archive in the entry, so a later `install` with the same id
        // still needs a `download` first.
        return Json(nullptr);
      }
      std::lock_guard lock(state->mutex);
      // Makes the bytes available to `install`. Only an archive that passed verification gets
      // here, and a repeated download replaces the earlier one.
      pending->verified_archive = std::move(*archive);
      return Json(nullptr);
    });
  }

  void install(CommandCall& call) {
    if (!state_->config) return call.responder.reject(state_->config.error());
    auto pending = find(call);
    if (!pending) return;
    plugins::answer_blocking(call, [state = state_, pending]() -> CommandResult {
      std::optional<Bytes> archive;
      {
        std::lock_guard lock(state->mutex);
        // Copies the archive so that `mutex` can be released before the slow install. A check or
        // download running meanwhile can then neither wait on the install nor change the bytes it
        // is using.
        archive = pending->verified_archive;
      }
      // The id was valid when the call came in, but `download` has not stored anything for it yet.
      if (!archive) return CommandError{"the update has not been downloaded yet"};
      std::lock_guard install(state->install_mutex);
      auto installed = plugins::install_bundle(*archive, state->config->bundle_dir, state->config->main_binary);
      if (!installed) return CommandError{installed.error()};
      return Json(nullptr);
    });
  }

  UpdaterOptions options_;
  std::shared_ptr<UpdaterState> state_ = std::make_shared<UpdaterState>();
};

}  // namespace

std::unique_ptr<Plugin> updater_plugin(UpdaterOptions options) {
  return std::make_unique<UpdaterPlugin>(std::move(options));
}

}  // namespace webshell
