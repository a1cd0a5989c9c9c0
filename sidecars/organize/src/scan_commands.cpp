// Discovery: the index walk, the detector scan (walk, then probes), their
// progress, cancellation and continuation.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "catalog_state.hpp"
#include "detectors.hpp"
#include "review_store.hpp"
#include "norvo/catalog_module/probe.hpp"
#include "norvo/catalog_module/walk.hpp"
#include "norvo/sidecar/work_pool.hpp"

namespace norvo::catalog_module {

namespace {

using sidecar::Json;
using Clock = std::chrono::steady_clock;

// Applies when a request sends a maxFiles that is below 1 or not finite. A request without the
// field keeps whatever WalkRequest starts with.
constexpr std::int64_t kDefaultMaxFiles = 100000;
constexpr std::int64_t kMaxFilesLimit = 5000000;

// Passes "scan-progress" on at most ten times a second; the first report of
// a phase always goes.
class ProgressEvents {
 public:
  explicit ProgressEvents(CommandContext& context) : context_(context) {}

  // The detector scan's probe workers call this at the same time, so the time and phase of the
  // last report are read and changed under one lock. The event also goes out under that lock,
  // which keeps two workers from sending together.
  void report(const std::string& phase, double progress, std::int64_t files_seen, const std::string& message) {
    auto now = Clock::now();
    std::lock_guard lock(mutex_);
    // A report that comes too early is dropped, not sent later. With reports of one phase at 0, 60
    // and 120 ms, the first and third go out. A change of phase skips the wait.
    if (phase == last_phase_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    last_phase_ = phase;
    Json payload{{"phase", phase}, {"progress", std::clamp(progress, 0.0, 1.0)}, {"filesSeen", files_seen}};
    if (!message.empty()) payload["message"] = message;
    context_.emit("scan-progress", payload);
  }

 private:
  CommandContext& context_;
  std::mutex mutex_;
  Clock::time_point last_{};
  std::string last_phase_;
};

// A checked request, ready to run. `continued` is set only when an earlier scan is being picked
// up, and `categories` stays an object even when the payload has none, so the lookups by key
// further on have something to look in.
struct RunRequest {
  WalkRequest walk;
  std::optional<ScanRecord> continued;
  Json categories = Json::object();
};

// Brings ".JPG", "JPG" and "jpg" to the same "jpg", so the set of extensions holds one entry for
// them. One leading dot is removed, not more. The unsigned char parameter matters because tolower
// is undefined for negative char values.
std::string normalized_extension(std::string text) {
  if (!text.empty() && text.front() == '.') text.erase(0, 1);
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The walk options as stored with a scan, so a continuation walks exactly
// as the first part did.
Json options_json(const WalkRequest& walk) {
  // These key names must stay the ones walk_from reads, because a continued scan feeds this object
  // back through it. The roots are not here: they are stored in the scan record's own root_paths.
  return Json{{"recursive", walk.recursive},
              {"maxFiles", walk.max_files},
              {"includeAllFiles", walk.include_all_files},
              {"extensions", walk.extensions},
              {"skipJunkDirectories", walk.skip_junk_directories}};
}

// Reads both a fresh payload and the options stored with a scan. A field that is missing or of the
// wrong type is passed over and leaves the WalkRequest default. No path here returns an error, and
// run_request_from relies on that when it dereferences the stored options unchecked.
std::expected<WalkRequest, std::string> walk_from(const Json& payload) {
  WalkRequest walk;
  if (payload.contains("paths") && payload["paths"].is_array()) {
    for (const auto& path : payload["paths"]) {
      if (path.is_string() && !path.get<std::string>().empty()) walk.paths.push_back(path);
    }
  }
  if (payload.contains("recursive") && payload["recursive"].is_boolean()) walk.recursive = payload["recursive"];
  if (payload.contains("maxFiles") && payload["maxFiles"].is_number()) {
    // Read as a double so that fractions and huge numbers are accepted: 2.7 becomes 2, 0 becomes
    // 100000 and 1e12 becomes 5000000. The limit is applied before the cast, since converting a
    // double outside the integer's range is undefined.
    double value = payload["maxFiles"].get<double>();
    walk.max_files = std::isfinite(value) && value >= 1
                         ? static_cast<std::int64_t>(std::min<double>(value, kMaxFilesLimit))
                         : kDefaultMaxFiles;
  }
  if (payload.contains("includeAllFiles") && payload["includeAllFiles"].is_boolean()) {
    walk.include_all_files = payload["includeAllFiles"];
  }
  if (payload.contains("extensions") && payload["extensions"].is_array()) {
    for (const auto& extension : payload["extensions"]) {
      if (!extension.is_string()) continue;
      auto value = normalized_extension(extension);
      // An entry of just "." is empty by now and is left out, so it can't count as a chosen
      // extension in the check run_request_from makes.
      if (!value.empty()) walk.extensions.insert(value);
    }
  }
  if (payload.contains("skipJunkDirectories") && payload["skipJunkDirectories"].is_boolean()) {
    walk.skip_junk_directories = payload["skipJunkDirectories"];
  }
  return walk;
}

// Turns a payload into a request, or into the sentence to show. For a continued scan only the
// categories come from the payload; roots and walk options come from the stored record, so other
// values sent along have no effect.
std::expected<RunRequest, std::string> run_request_from(Library& library, const Json& payload,
                                                        const std::string& mode) {
  if (!payload.is_object()) return std::unexpected("Choose at least one source to scan.");
  RunRequest request;
  if (payload.contains("categories") && payload["categories"].is_object()) request.categories = payload["categories"];
  if (payload.contains("continueScanId") && !payload["continueScanId"].is_null()) {
    if (!payload["continueScanId"].is_number_integer()) return std::unexpected("That interrupted scan is unknown.");
    auto scan = library.find_scan(payload["continueScanId"].get<std::int64_t>());
    // Only a scan of the same mode that was cancelled or interrupted qualifies. An index walk
    // therefore can't pick up a detector scan's record, nor the other way round.
    if (!scan || scan->mode != mode || (scan->status != "cancelled" && scan->status != "interrupted")) {
      return std::unexpected("That interrupted scan can no longer be continued. Start a new scan instead.");
    }
    auto stored = walk_from(scan->options.is_object() ? scan->options : Json::object());
    request.walk = *stored;
    request.walk.paths = scan->root_paths;
    request.continued = scan;
  } else {
    auto walk = walk_from(payload);
    if (!walk) return std::unexpected(walk.error());
    request.walk = *walk;
  }
  // These last checks cover continued scans too, whose stored roots or options may be empty.
  if (request.walk.paths.empty()) return std::unexpected("Choose at least one source to scan.");
  if (!request.walk.include_all_files && request.walk.extensions.empty()) {
    return std::unexpected("Select at least one extension, or turn on Include every file.");
  }
  return request;
}

// Opens the scan record, or reopens the interrupted one being continued.
std::int64_t open_scan(Library& library, RunRequest& request, const std::string& mode, const std::string& phase) {
  if (request.continued) {
    // The stored checkpoint is written back unchanged, so only the status and phase move. Waiting
    // on get() puts the "running" mark in place before the walk begins.
    library.save_checkpoint(request.continued->id, "running", phase, request.continued->checkpoint).get();
    return request.continued->id;
  }
  // The options are stored at the start, not at the end, so that a scan cut off at any point can
  // still be continued from its record.
  ScanRecord scan;
  scan.mode = mode;
  scan.phase = phase;
  scan.root_paths = request.walk.paths;
  scan.options = options_json(request.walk);
  scan.started_at = now_ms();
  return library.create_scan(scan);
}

Json scan_json(const ScanRecord& scan) {
  Json value{{"id", scan.id},
             {"phase", scan.phase},
             {"mode", scan.mode},
             {"status", scan.status},
             {"rootPaths", scan.root_paths},
             {"filesSeen", scan.files_seen},
             {"startedAt", scan.started_at}};
  // The key is left out, not sent as null, when the scan has no last folder.
  if (scan.last_dir) value["lastDir"] = *scan.last_dir;
  return value;
}

// The number is part of the result: 1 gives "1 folder", while 0 and 2 give "0 folders" and "2
// folders".
std::string plural(std::int64_t count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Counts only, never names: these lines are shown and stored as they are.
void add_walk_warnings(const WalkOutcome& outcome, std::vector<std::string>& warnings) {
  if (outcome.missing_roots > 0) {
    warnings.push_back(plural(outcome.missing_roots, "source was", "sources were") +
                       " not reachable as folders and were skipped.");
  }
  if (outcome.unreadable_folders > 0) {
    warnings.push_back(plural(outcome.unreadable_folders, "folder", "folders") + " could not be opened.");
  }
}

// Pairs each category key of the payload with the wording used when that category was asked for
// but gave no result. The detectors that really run are listed apart, in run_detectors.
const std::vector<std::pair<std::string, std::string>> kDetectors = {
    {"dedupe", "Find duplicates"},          {"junk", "Detect junk"},
    {"loudness", "Measure loudness"},       {"trimSilence", "Detect edge silence"},
    {"metadata", "Suggest metadata fixes"}, {"rename", "Plan renames"}};

// Probes the files that are media, N at a time. An unchanged file's
// details, or the verdict that it could not be read, come from the cache,
// all read in one pass.
std::int64_t probe_files(Library& library, std::vector<FileRow>& files, std::vector<Json>& details, CatalogState& state,
                         ProgressEvents& events) {
  // `details` runs parallel to `files`: details[i] belongs to files[i]. Files that aren't media,
  // and media that couldn't be read, keep a null entry. Sizing it before the threads start also
  // means no worker ever makes the vector move.
  details.assign(files.size(), Json());
  // Holds positions in `files`, not files. The cache answers in the same order, so cached[k]
  // speaks for files[media[k]].
  std::vector<std::size_t> media;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i].kind == "audio" || files[i].kind == "video" || files[i].kind == "image") media.push_back(i);
  }
  std::int64_t known_failed = 0;
  std::vector<std::size_t> unknown;
  auto cached = library.cached_probes(files, media);
  // The cache has three answers: no entry means the file must be probed, a null entry means it was
  // found unreadable before, and anything else is its details. Known failures still count towards
  // the warning though they aren't probed again.
  for (std::size_t k = 0; k < media.size(); ++k) {
    if (!cached[k]) {
      unknown.push_back(media[k]);
    } else if (cached[k]->is_null()) {
      ++known_failed;
    } else {
      details[media[k]] = std::move(*cached[k]);
    }
  }
  // Everything that needs no probe counts as finished at once. With 100 files, 60 of them media
  // and 45 of those answered by the cache, 15 are unknown, 85 are settled and the bar starts at
  // 0.85.
  const std::size_t settled = files.size() - unknown.size();
  events.report("probe", files.empty() ? 1.0 : static_cast<double>(settled) / static_cast<double>(files.size()),
                static_cast<std::int64_t>(settled), "");
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{settled};
  std::atomic<std::int64_t> failed{known_failed};
  // At most four threads, fewer when there are fewer heavy-work slots or fewer files to probe. Two
  // unknown files get at most two workers. When nothing is unknown the loop below starts none.
  std::size_t workers =
      std::min<std::size_t>({sidecar::heavy_work_slots(), 4, std::max<std::size_t>(1, unknown.size())});
  std::vector<std::thread> threads;
  for (std::size_t w = 0; w < workers && !unknown.empty(); ++w) {
    threads.emplace_back([&] {
      for (;;) {
        // The atomic counter hands each position to exactly one worker, so the workers write to
        // different elements of `details` and need no lock for it. The cancel flag is looked at
        // before each new file.
        std::size_t k = next++;
        if (k >= unknown.size() || state.cancel_flag().load()) return;
        const std::size_t i = unknown[k];
        const FileRow& file = files[i];
        auto probed = probe_media(file, state.probe_group());
        if (probed.info) {
          details[i] = *probed.info;
          library.cache_probe(file, *probed.info);
        } else if (!state.cancel_flag().load()) {
          // Counts failures of either sort, lasting or not. A probe that gives nothing after a
          // cancel is not counted, since stopping it may be the cause.
          ++failed;
          // Only a verdict is kept: a missing tool or a stopped probe says
          // nothing about the file.
          if (probed.unreadable) library.cache_probe_failure(file);
        }
        std::size_t finished = ++done;
        events.report("probe", static_cast<double>(finished) / static_cast<double>(files.size()),
                      static_cast<std::int64_t>(finished), "");
      }
    });
  }
  // The workers hold references to locals of this function, so it must not return before all have
  // ended. Joining also makes the failure count final.
  for (auto& thread : threads) thread.join();
  return failed.load();
}

// The detectors the categories switch on, each as its own progress phase;
// their findings keyed by category.
Json run_detectors(Library& library, std::int64_t scan_id, const Json& categories, const std::vector<FileRow>& files,
                   const std::vector<Json>& details, CatalogState& state, ProgressEvents& events,
                   std::vector<std::string>& warnings) {
  // A key is present only for a detector that was run, even if it found nothing. scan_folder uses
  // that difference to tell "found nothing" from "was not run".
  Json found = Json::object();
  struct Detector {
    const char* key;
    const char* phase;
    Json (*detect)(const DetectorRun&);
  };
  // The first text is the category key in the payload and in the result, the second the phase name
  // in progress events. They differ for trimSilence, which reports as trim_silence.
  const std::vector<Detector> detectors = {{"dedupe", "dedupe", find_duplicates},
                                           {"junk", "junk", find_junk},
                                           {"loudness", "loudness", find_loudness},
                                           {"trimSilence", "trim_silence", find_trim_silence},
                                           {"metadata", "metadata", find_metadata}};
  // Made when the first chosen detector is reached and then shared by the later ones. A scan with
  // no detector switched on never opens it.
  std::optional<FindingStore> store;
  for (const auto& [key, phase_name, detect] : detectors) {
    // A cancel between detectors skips all that remain. The caller must look at the flag
    // afterwards, because the returned object alone doesn't show that some are missing.
    if (categories.value(key, false) != true || state.cancel_flag().load()) continue;
    if (!store) store.emplace(library);
    const std::string phase = phase_name;
    DetectorRun run{*store,
                    scan_id,
                    files,
                    details,
                    state.cancel_flag(),
                    state.probe_group(),
                    [&](double progress, std::int64_t) {
                      events.report(phase, progress, static_cast<std::int64_t>(files.size()), "");
                    },
                    warnings};
    found[key] = detect(run);
  }
  return found;
}

// The duplicate finder looks at kinds only to choose what to probe and
// which near-duplicate method applies, all of it media; every other
// detector, and a scan that runs none, reports kinds as they are.
bool needs_media_kinds_only(const Json& categories) {
  // Dedupe alone gives true; dedupe with junk, or no category at all, gives false. Rename isn't
  // asked about, since no detector runs for it, so dedupe with rename still gives true.
  if (categories.value("dedupe", false) != true) return false;
  for (const char* other : {"junk", "loudness", "trimSilence", "metadata"}) {
    if (categories.value(other, false) == true) return false;
  }
  return true;
}

// Walks the roots into the library and replies with counts, without probing or detecting. Unlike
// scan_folder it hands the stored checkpoint to the walk, so a continued index picks up from
// there. A cancelled walk is a normal reply with "cancelled" set, not an error.
CommandResult index_walk(CatalogState& state, const Json& payload, CommandContext& context) {
  auto library = state.library();
  if (!library) return std::unexpected(library.error());
  auto request = run_request_from(**library, payload, "catalog-index");
  if (!request) return std::unexpected(request.error());
  // Taken only after the library and the request have passed, so a refused request never occupies
  // the single run.
  if (!state.begin_run()) return std::unexpected("A scan is already running. Wait for it to finish or cancel it.");
  // Frees the run on every way out, including an exception. It is created only after begin_run
  // succeeded; if it came earlier, a refused second scan would end the run of the first.
  struct Release {
    CatalogState& state;
    ~Release() { state.end_run(); }
  } release{state};
  ProgressEvents events(context);
  std::int64_t scan_id = open_scan(**library, *request, "catalog-index", "catalog-index");
  std::optional<WalkCheckpoint> resume;
  if (const auto& continued = request->continued) resume = WalkCheckpoint::from_json(continued->checkpoint);
  events.report("catalog-index", 0, resume ? resume->files_seen : 0, "");
  auto outcome = walk_into_library(**library, scan_id, request->walk, resume, state.cancel_flag(),
                                   [&](double progress, std::int64_t seen, const std::string& message) {
                                     events.report("catalog-index", progress, seen, message);
                                   });
  Json by_root = Json::object();
  for (const auto& [root, count] : outcome.by_root) by_root[root] = count;
  std::vector<std::string> warnings;
  add_walk_warnings(outcome, warnings);
  return Json{{"cancelled", outcome.cancelled},        {"scanId", scan_id},
              {"filesIndexed", outcome.files_indexed}, {"filesIndexedByRoot", by_root},
              {"truncated", outcome.truncated},        {"warnings", warnings}};
}

// Runs walk, probes and detectors in that order, each needing the full result of the one before,
// then builds the reply. A cancel in any phase skips the later ones and still gives a reply, with
// a warning at the top and no files.
CommandResult scan_folder(CatalogState& state, const Json& payload, CommandContext& context) {
  auto library = state.library();
  if (!library) return std::unexpected(library.error());
  auto request = run_request_from(**library, payload, "cleanup");
  if (!request) return std::unexpected(request.error());
  if (!state.begin_run()) return std::unexpected("A scan is already running. Wait for it to finish or cancel it.");
  struct Release {
    CatalogState& state;
    ~Release() { state.end_run(); }
  } release{state};
  ProgressEvents events(context);
  // Two clocks on purpose: the first gives the times shown for the scan, while the steady one
  // measures the duration and isn't disturbed when the system time is changed.
  const std::int64_t started_at = now_ms();
  const auto started = Clock::now();
  std::int64_t scan_id = open_scan(**library, *request, "cleanup", "search");
  // A continued scan walks again from the start: unchanged files cost one
  // stat and write nothing, and the probes come from the cache.
  request->walk.collect_files = true;
  request->walk.phase = "search";
  request->walk.quick_kinds = needs_media_kinds_only(request->categories);
  events.report("search", 0, 0, "");
  auto outcome = walk_into_library(**library, scan_id, request->walk, std::nullopt, state.cancel_flag(),
                                   [&](double progress, std::int64_t seen, const std::string& message) {
                                     events.report("search", progress, seen, message);
                                   });
  std::vector<std::string> warnings;
  std::vector<Json> details;
  if (!outcome.cancelled) {
    events.report("probe", 0, 0, "");
    std::int64_t failed = probe_files(**library, outcome.files, details, state, events);
    // probe_files returns early on a cancel without saying so, which leaves `details` with gaps.
    // The flag is therefore read here, before a detector could take those gaps for real results.
    if (state.cancel_flag().load()) {
      outcome.cancelled = true;
      WalkCheckpoint checkpoint;
      checkpoint.files_seen = outcome.files_indexed;
      // Waits until the cancelled status is stored, so the scan can be offered for continuation as
      // soon as the reply arrives.
      library.value()->save_checkpoint(scan_id, "cancelled", "probe", checkpoint.to_json()).get();
    } else if (failed > 0) {
      warnings.push_back(plural(failed, "file", "files") + " could not be read for media details.");
    }
  }
  Json found = Json::object();
  if (!outcome.cancelled) {
    found = run_detectors(**library, scan_id, request->categories, outcome.files, details, state, events, warnings);
    // Findings gathered before the cancel may cover only part of the files. Marking the outcome
    // cancelled here keeps them from being recorded below.
    if (state.cancel_flag().load()) {
      outcome.cancelled = true;
      WalkCheckpoint checkpoint;
      checkpoint.files_seen = outcome.files_indexed;
      library.value()->save_checkpoint(scan_id, "cancelled", "detectors", checkpoint.to_json()).get();
    }
  }
  add_walk_warnings(outcome, warnings);
  Json files = Json::array();
  if (outcome.cancelled) {
    // Put at the front so it is read before the walk and probe warnings already in the list.
    warnings.insert(warnings.begin(), "Scan cancelled before it finished.");
  } else {
    // The walk's list is not needed after this: its strings and details
    // move into the reply.
    auto& list = files.get_ref<Json::array_t&>();
    list.reserve(outcome.files.size());
    for (std::size_t i = 0; i < outcome.files.size(); ++i) {
      // Path, kind and extension are emptied by the moves below, so this loop has to come after
      // the detectors, which read them.
      auto& file = outcome.files[i];
      Json entry = Json::object();
      entry["path"] = std::move(file.path);
      entry["size"] = file.size;
      entry["kind"] = std::move(file.kind);
      entry["extension"] = std::move(file.extension);
      // Nanoseconds to whole milliseconds with the rest cut off: 1999999 becomes 1.
      entry["modifiedMs"] = file.mtime_ns / 1000000;
      if (i < details.size() && details[i].is_object()) entry["media"] = std::move(details[i]);
      list.push_back(std::move(entry));
    }
    for (const auto& [key, label] : kDetectors) {
      // Renames are planned in the review's Rename tab from its template;
      // the scan has nothing to run for them.
      if (key == "rename") continue;
      // Each key left in the list has an entry in run_detectors at present, so this speaks up when
      // a category is added to one list and not to the other.
      if (request->categories.value(key, false) == true && !found.contains(key)) {
        warnings.push_back(label + " was not run: this version of the catalog does not include that detector yet.");
      }
    }
  }
  std::int64_t finished_at = now_ms();
  // Members are moved in, never listed in an initializer, which would copy
  // every file of the scan once more.
  auto take = [&found](const char* key) {
    // A detector that didn't run gives an empty array, so the reply keeps its shape. The value is
    // moved out, so each key can be taken once.
    auto it = found.find(key);
    return it == found.end() ? Json::array() : std::move(*it);
  };
  Json result = Json::object();
  result["startedAt"] = started_at;
  result["finishedAt"] = finished_at;
  result["durationMs"] = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
  result["filesScanned"] = outcome.files_indexed;
  result["truncated"] = outcome.truncated;
  result["warnings"] = std::move(warnings);
  result["files"] = std::move(files);
  result["clusters"] = take("dedupe");
  result["junk"] = take("junk");
  result["loudness"] = take("loudness");
  result["metadataProposals"] = take("metadata");
  result["scanId"] = scan_id;
  // Unlike the lists above, this key is missing from the reply when its detector didn't run.
  if (found.contains("trimSilence")) result["trimSilence"] = take("trimSilence");
  // Comes last because it reads the finished result. A cancelled scan records no findings.
  if (!outcome.cancelled) record_scan_findings(**library, scan_id, request->walk.paths, request->categories, result);
  return result;
}

// Accepts a whole JSON number only: 12 passes, while 12.5 and "12" give nothing.
std::optional<std::int64_t> scan_id_of(const Json& payload) {
  if (!payload.is_object() || !payload.contains("scanId") || !payload["scanId"].is_number_integer()) {
    return std::nullopt;
  }
  return payload["scanId"].get<std::int64_t>();
}

}  // namespace

// Each command keeps its own shared pointer to the state, so all of them work on the same library,
// run and cancel flag for as long as the commands exist.
void add_scan_commands(sidecar::Module& module, const std::shared_ptr<CatalogState>& state) {
  auto& commands = module.commands;
  commands["catalog_index_walk"] = [state](const Json& payload, CommandContext& context) {
    return index_walk(*state, payload, context);
  };
  commands["scan_folder"] = [state](const Json& payload, CommandContext& context) {
    return scan_folder(*state, payload, context);
  };
  commands["cancel_scan"] = [state](const Json&, CommandContext&) -> CommandResult {
    return Json{{"cancelled", state->cancel_run()}};
  };
  commands["catalog_list_scans"] = [state](const Json& payload, CommandContext&) -> CommandResult {
    auto library = state->library();
    if (!library) return std::unexpected(library.error());
    // The object check comes first because value() throws on a payload that isn't an object; such
    // a payload lists all scans.
    bool resumable_only = payload.is_object() && payload.value("resumableOnly", false) == true;
    Json scans = Json::array();
    for (const auto& scan : (*library)->list_scans(resumable_only)) scans.push_back(scan_json(scan));
    return Json{{"scans", scans}};
  };
  commands["catalog_dismiss_scan"] = [state](const Json& payload, CommandContext&) -> CommandResult {
    auto library = state->library();
    if (!library) return std::unexpected(library.error());
    auto id = scan_id_of(payload);
    if (!id) return std::unexpected("That interrupted scan is unknown.");
    return Json{{"dismissed", (*library)->dismiss_scan(*id)}};
  };
}

}  // namespace norvo::catalog_module
