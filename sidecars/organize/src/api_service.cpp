// The catalog's automation service: the assistant reads the sources and
// runs, prepares an index of registered sources (which changes nothing),
// applies a prepared plan once within ten minutes, follows it and cancels it;
// renames and their undo are prepared and applied the same way.
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "catalog_state.hpp"
#include "norvo/catalog_module/paths.hpp"
#include "rename_service.hpp"

namespace norvo::catalog_module {

namespace {

using sidecar::ApiError;
using sidecar::Json;
using Clock = std::chrono::steady_clock;

// Measured on the steady clock, so changes to the system time neither extend nor shorten a plan's
// life.
constexpr auto kPlanLifetime = std::chrono::seconds(600);
// Counts plans still waiting; expired ones are dropped before the limit is tested.
constexpr std::size_t kMaxPlans = 32;
// Applies to the list as sent, before duplicates are removed. The error text in prepare repeats
// this number.
constexpr std::size_t kMaxPaths = 64;

ApiError invalid(const std::string& message) { return {400, "INVALID_REQUEST", message}; }

// Makes "scan-" followed by 24 hexadecimal digits. The generator is thread_local, so it needs no
// lock of its own.
std::string new_plan_id() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  static const char* digits = "0123456789abcdef";
  std::string id = "scan-";
  for (int i = 0; i < 24; ++i) id += digits[random() % 16];
  return id;
}

// Events of a run the assistant started: the last progress is kept for
// "scan-status", nothing is written anywhere.
class ServiceContext final : public CommandContext {
 public:
  explicit ServiceContext(std::function<void(const Json&)> on_progress) : on_progress_(std::move(on_progress)) {}
  void emit(const std::string& event, const Json& payload) override {
    // Other events are dropped, so a command may emit them freely without affecting the status.
    if (event == "scan-progress") on_progress_(payload);
  }
  const std::string& request_id() const override { return id_; }

 private:
  std::function<void(const Json&)> on_progress_;
  std::string id_ = "automation";
};

// A validated request waiting to be applied. The payload is rebuilt by prepare from checked
// fields, and apply takes nothing but the plan's id, so what runs is what was previewed.
struct Plan {
  std::string command;  // "catalog_index_walk" or "scan_folder"
  Json payload;
  Clock::time_point expires;
};

// Answers requests on the calling thread and runs one scan at a time on runner_. The mutex guards
// plans_, running_, status_ and the replacement of runner_. It isn't held while a command
// executes, so status requests are answered during a long scan.
class CatalogService {
 public:
  // Copies the module's commands, so they must be registered before this is built. The callback
  // for renames_ captures this and looks commands up when called.
  CatalogService(std::shared_ptr<CatalogState> state, const sidecar::Module& module)
      : state_(std::move(state)),
        commands_(module.commands),
        renames_(state_, [this](const std::string& name, const Json& payload) { return run_command(name, payload); }) {}

  // Asks the run to stop, then waits for it: the thread uses members of this object, and
  // destroying a joinable std::thread ends the process. The mutex isn't held here because run()
  // needs it to finish.
  ~CatalogService() {
    state_->cancel_run();
    if (runner_.joinable()) runner_.join();
  }
  CatalogService(const CatalogService&) = delete;
  CatalogService& operator=(const CatalogService&) = delete;

  // Dispatches by action name. Each known action checks the method before doing its work, and an
  // unknown one gives 404.
  std::expected<Json, ApiError> handle(const std::string& method, const std::string& action, const Json& body) {
    const bool get = method == "GET";
    auto needs = [&](bool want_get) -> std::optional<ApiError> {
      // Only GET is told apart, so any other method counts as POST.
      if (get == want_get) return std::nullopt;
      return ApiError{405, "METHOD_NOT_ALLOWED", "This action takes " + std::string(want_get ? "GET" : "POST") + "."};
    };
    if (action == "health") {
      if (auto refused = needs(true)) return std::unexpected(*refused);
      std::lock_guard lock(mutex_);
      return Json{{"status", "ok"}, {"module", "cleanup"}, {"running", running_}};
    }
    if (action == "list") {
      if (auto refused = needs(true)) return std::unexpected(*refused);
      return run_command("catalog_list_roots", Json::object());
    }
    if (action == "runs") {
      if (auto refused = needs(true)) return std::unexpected(*refused);
      return run_command("catalog_list_scans", Json::object());
    }
    if (action == "scan-status") {
      if (auto refused = needs(true)) return std::unexpected(*refused);
      std::lock_guard lock(mutex_);
      // Returns a copy made under the lock, so the caller never sees a status the runner is
      // halfway through changing.
      return status_;
    }
    if (action == "prepare-scan") {
      if (auto refused = needs(false)) return std::unexpected(*refused);
      return prepare(body);
    }
    if (action == "apply-scan") {
      if (auto refused = needs(false)) return std::unexpected(*refused);
      return apply(body);
    }
    if (action == "cancel-scan") {
      if (auto refused = needs(false)) return std::unexpected(*refused);
      // Reports what cancel_run returned and leaves status_ alone. The outcome appears later, when
      // the command returns and run() records it.
      return Json{{"cancelled", state_->cancel_run()}};
    }
    if (action == "prepare-rename" || action == "apply-rename" || action == "prepare-undo" || action == "apply-undo") {
      if (auto refused = needs(false)) return std::unexpected(*refused);
      return renames_.handle(action, body);
    }
    return std::unexpected(ApiError{404, "NOT_FOUND", "The catalog has no such action."});
  }

 private:
  // Runs a command on the calling thread and discards its progress. A command's error becomes a
  // 409 carrying its message; a name missing from commands_ makes at() throw.
  std::expected<Json, ApiError> run_command(const std::string& name, const Json& payload) {
    ServiceContext context([](const Json&) {});
    auto answer = commands_.at(name)(payload, context);
    if (!answer) return std::unexpected(ApiError{409, "CATALOG_UNAVAILABLE", answer.error()});
    return *answer;
  }

  // Only registered sources can be scanned, named by their registered path;
  // every other field is checked by type, and unknown ones are refused.
  std::expected<Json, ApiError> prepare(const Json& body) {
    if (!body.is_object()) return std::unexpected(invalid("The request must be a JSON object."));
    static const std::set<std::string> known = {"paths",           "recursive",  "maxFiles",
                                                "includeAllFiles", "extensions", "categories"};
    for (const auto& [key, _] : body.items()) {
      // At most 40 bytes of the unknown name are echoed, which bounds the size of the answer.
      if (!known.contains(key)) return std::unexpected(invalid("Unknown field \"" + key.substr(0, 40) + "\"."));
    }
    // A missing "paths" becomes null and fails the array test below, so it needs no separate
    // error.
    const Json paths = body.value("paths", Json());
    if (!paths.is_array() || paths.empty() || paths.size() > kMaxPaths) {
      return std::unexpected(invalid("\"paths\" must list 1 to 64 registered sources."));
    }
    auto library = state_->library();
    if (!library) return std::unexpected(ApiError{409, "CATALOG_UNAVAILABLE", library.error()});
    Json payload{{"paths", Json::array()}};
    Json candidates = Json::array();
    std::int64_t affected = 0;
    std::set<std::string> seen;
    for (const auto& path : paths) {
      if (!path.is_string()) return std::unexpected(invalid("Every path must be text."));
      // The lookup uses the normalised identity, so "/music/" finds a source registered as
      // "/music".
      auto root = (*library)->find_root(catalog_root_id(path.get<std::string>()));
      if (!root) {
        return std::unexpected(ApiError{400, "ROOT_NOT_REGISTERED",
                                        "Only registered sources can be scanned. Add the folder under Sources first."});
      }
      // Two spellings of one source share an id. With "/music" and "/music/" the second is
      // skipped, so its files aren't counted or listed twice.
      if (!seen.insert(root->id).second) continue;
      payload["paths"].push_back(root->root_path);
      // Taken from the library's records rather than the disk, so it describes what is already
      // indexed, not what the scan will find.
      std::int64_t count = (*library)->count_files_under(root->id);
      affected += count;
      candidates.push_back({{"path", root->root_path}, {"label", root->label}, {"fileCount", count}});
    }
    // Optional fields enter the payload only when sent, which leaves their defaults to the
    // command.
    if (body.contains("recursive")) {
      if (!body["recursive"].is_boolean()) return std::unexpected(invalid("\"recursive\" must be true or false."));
      payload["recursive"] = body["recursive"];
    }
    if (body.contains("maxFiles")) {
      if (!body["maxFiles"].is_number_integer() || body["maxFiles"].get<std::int64_t>() < 1) {
        return std::unexpected(invalid("\"maxFiles\" must be a whole number of 1 or more."));
      }
      payload["maxFiles"] = body["maxFiles"];
    }
    // Equal answers mean both or neither were sent, and both cases are refused: exactly one of the
    // two must be present.
    if (body.contains("includeAllFiles") == body.contains("extensions")) {
      return std::unexpected(invalid("Name either \"extensions\" or \"includeAllFiles\": true."));
    }
    if (body.contains("includeAllFiles")) {
      // A value of false passes the test above but would select no files, so it is refused here.
      if (body["includeAllFiles"] != Json(true))
        return std::unexpected(invalid("\"includeAllFiles\" can only be true."));
      payload["includeAllFiles"] = true;
    } else {
      const Json& extensions = body["extensions"];
      if (!extensions.is_array() || extensions.empty() || extensions.size() > 256) {
        return std::unexpected(invalid("\"extensions\" must list 1 to 256 extensions."));
      }
      for (const auto& extension : extensions) {
        if (!extension.is_string()) return std::unexpected(invalid("Every extension must be text."));
      }
      payload["extensions"] = extensions;
    }
    std::string command = "catalog_index_walk";
    // One switch set to true turns the plan into "scan_folder"; with all of them false it stays an
    // index walk. Names outside this list aren't copied into the payload.
    if (body.contains("categories")) {
      const Json& categories = body["categories"];
      if (!categories.is_object()) return std::unexpected(invalid("\"categories\" must be an object of switches."));
      Json switches = Json::object();
      for (const char* key : {"dedupe", "junk", "loudness", "trimSilence", "metadata", "rename"}) {
        if (!categories.contains(key)) continue;
        if (!categories[key].is_boolean()) return std::unexpected(invalid("Each detector switch is true or false."));
        switches[key] = categories[key];
        if (categories[key] == true) command = "scan_folder";
      }
      payload["categories"] = switches;
    }

    // Locked only now, so validation and library reads don't hold up status requests. Expired
    // plans go first, so they don't count towards the limit.
    std::lock_guard lock(mutex_);
    drop_expired();
    if (plans_.size() >= kMaxPlans) {
      return std::unexpected(
          ApiError{409, "TOO_MANY_PREVIEWS", "Too many prepared scans are waiting. Apply or let some expire first."});
    }
    std::string id = new_plan_id();
    plans_[id] = Plan{command, payload, Clock::now() + kPlanLifetime};
    return Json{{"planId", id},
                {"affectedCount", affected},
                {"candidates", candidates},
                {"operation", command == "scan_folder" ? "Scan the sources and run the chosen detectors"
                                                       : "Index the sources into the Catalog's library"},
                {"effects", "Reads the folders and records their files in the Catalog. No file on disk changes."}};
  }

  // Uses up a plan and starts its scan, returning at once; the result is read through
  // "scan-status".
  std::expected<Json, ApiError> apply(const Json& body) {
    if (!body.is_object() || !body.contains("planId") || !body["planId"].is_string()) {
      return std::unexpected(invalid("\"planId\" must name a prepared scan."));
    }
    std::lock_guard lock(mutex_);
    drop_expired();
    auto found = plans_.find(body["planId"].get<std::string>());
    if (found == plans_.end()) {
      return std::unexpected(
          ApiError{409, "PREVIEW_EXPIRED", "That prepared scan has expired or was used. Prepare it again."});
    }
    // Tested before the plan is erased, so a refused plan remains usable until it expires.
    if (running_) {
      return std::unexpected(ApiError{409, "SCAN_RUNNING", "A scan is already running. Wait for it or cancel it."});
    }
    Plan plan = std::move(found->second);
    // The id is copied before the erase, which destroys the key it comes from.
    std::string id = found->first;
    plans_.erase(found);
    // An earlier run's thread must be joined before runner_ is assigned again, or the process
    // would terminate. This can't deadlock although the mutex is held: running_ is false, so that
    // run has already finished its last locked section.
    if (runner_.joinable()) runner_.join();
    // Set before the thread starts and under the lock, so a second apply arriving now is refused.
    running_ = true;
    status_ = Json{{"running", true}, {"planId", id},       {"phase", "starting"}, {"progress", 0},
                   {"filesSeen", 0},  {"outcome", nullptr}, {"error", nullptr}};
    // The thread owns its copy of the plan, which therefore outlives this call.
    runner_ = std::thread([this, plan = std::move(plan)] { run(plan); });
    return Json{{"operationId", id}, {"status", "running"}};
  }

  // Body of the runner thread. The command executes without the lock, which is taken briefly for
  // progress reports and once more to record the end.
  void run(const Plan& plan) {
    ServiceContext context([this](const Json& progress) {
      std::lock_guard lock(mutex_);
      for (const char* key : {"phase", "progress", "filesSeen", "message"}) {
        // Keys absent from a report keep their last value; "message" doesn't appear in the status
        // until a report carries one.
        if (progress.contains(key)) status_[key] = progress[key];
      }
    });
    // This text remains as the error if the command throws; the exception's own message goes to
    // stderr.
    sidecar::CommandResult answer = std::unexpected(std::string("The scan could not start."));
    try {
      answer = commands_.at(plan.command)(plan.payload, context);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "automation scan: %s\n", error.what());
    }
    // Held to the end of the function, so running, error and outcome change together for a reader.
    std::lock_guard lock(mutex_);
    running_ = false;
    status_["running"] = false;
    if (!answer) {
      status_["error"] = answer.error();
      return;
    }
    Json outcome = Json::object();
    // Both commands are reported in one shape, so a caller of "scan-status" needn't know which
    // ran. The full scan's "filesScanned" is published as "filesIndexed".
    if (plan.command == "catalog_index_walk") {
      for (const char* key : {"cancelled", "scanId", "filesIndexed", "truncated", "warnings"}) {
        if (answer->contains(key)) outcome[key] = (*answer)[key];
      }
    } else {
      bool cancelled = false;
      for (const auto& warning : answer->value("warnings", Json::array())) {
        // This answer's cancelled flag is derived from its warnings: one containing "cancel" sets
        // it, so the flag depends on their wording.
        cancelled =
            cancelled || (warning.is_string() && warning.get<std::string>().find("cancel") != std::string::npos);
      }
      outcome = Json{{"cancelled", cancelled},
                     {"scanId", answer->value("scanId", Json(nullptr))},
                     {"filesIndexed", answer->value("filesScanned", Json(0))},
                     {"truncated", answer->value("truncated", Json(false))},
                     {"warnings", answer->value("warnings", Json::array())}};
    }
    status_["outcome"] = outcome;
  }

  // The caller must hold mutex_. A plan prepared at second 0 is gone from second 600 on, since
  // equality counts as expired.
  void drop_expired() {
    auto now = Clock::now();
    std::erase_if(plans_, [&](const auto& entry) { return entry.second.expires <= now; });
  }

  // Declared ahead of renames_, which is constructed from it; members are initialised in
  // declaration order.
  std::shared_ptr<CatalogState> state_;
  std::map<std::string, sidecar::CommandHandler> commands_;
  RenameService renames_;
  std::mutex mutex_;
  std::map<std::string, Plan> plans_;
  bool running_ = false;
  // What "scan-status" shows before the first run; apply replaces it with a fuller object that
  // includes the plan's id.
  Json status_ = Json{{"running", false}, {"outcome", nullptr}, {"error", nullptr}};
  std::thread runner_;
};

}  // namespace

// Call this after the module's commands are in place, because the service copies them. The handler
// shares ownership of the service, which lives until the last copy of that handler is gone.
void add_automation_service(sidecar::Module& module, const std::shared_ptr<CatalogState>& state) {
  auto service = std::make_shared<CatalogService>(state, module);
  module.service = [service](const std::string& method, const std::string& action, const Json& body) {
    return service->handle(method, action, body);
  };
}

}  // namespace norvo::catalog_module
