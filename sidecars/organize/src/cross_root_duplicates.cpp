// Byte-identical copies across the registered roots: every indexed file of
// a size found under two or more roots is screened by its head hash, then
// hashed whole (SHA-256, cached by file identity like the scan's duplicate
// finder). A group is listed when its copies lie under at least two roots;
// the person can set a group aside by its hash, and the ignore list lives in
// the library database with the groups of the last analysis.
#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

#include "catalog_state.hpp"
#include "content_hash.hpp"
#include "detectors.hpp"
#include "finding_store.hpp"
#include "norvo/sidecar/work_pool.hpp"

namespace norvo::catalog_module {

namespace {

// Run before each use of the tables, which IF NOT EXISTS makes harmless to repeat. The paths
// column holds a JSON array as text. Nothing ties the two tables together, so replacing the groups
// leaves the ignore list as it was, and an ignored hash stays hidden after later analyses.
const char* kCrossRootSchema = R"sql(
CREATE TABLE IF NOT EXISTS cross_root_groups(
  full_hash TEXT PRIMARY KEY,
  size INTEGER NOT NULL,
  paths TEXT NOT NULL,
  keep_path TEXT NOT NULL,
  analysed_at INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS ignored_duplicates(
  full_hash TEXT PRIMARY KEY,
  reason TEXT,
  ignored_at INTEGER NOT NULL
) WITHOUT ROWID;
)sql";

constexpr const char* kUnknownHash = "That is not the hash of a duplicate group.";

// Hashes are compared as text in the tables, so only one spelling is accepted: 64 lowercase hex
// digits.
bool is_sha256_hex(const std::string& text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<std::string> full_hash_of(const Json& payload) {
  if (!payload.is_object() || !payload.contains("fullHash") || !payload["fullHash"].is_string()) return std::nullopt;
  auto hash = payload["fullHash"].get<std::string>();
  if (!is_sha256_hex(hash)) return std::nullopt;
  return hash;
}

// The analysis the module ran last (or is running), for
// `catalog_get_analysis_job`, and the thread of one started in the
// background.
class AnalysisJobs {
 public:
  // Destroying a std::thread that is still joinable ends the process, so the destructor waits
  // first.
  ~AnalysisJobs() { join(); }
  // Replaces the whole record, so counts and an error left by the former analysis vanish. The
  // serial keeps ids distinct when two analyses start in the same millisecond. Callers claim the
  // run slot first, so the record of a running analysis is not overwritten.
  Json start() {
    std::lock_guard lock(mutex_);
    ++serial_;
    job_ = Json{{"id", "duplicate-analysis-" + std::to_string(now_ms()) + "-" + std::to_string(serial_)},
                {"status", "running"},
                {"filesToScreen", 0},
                {"filesPartiallyHashed", 0},
                {"filesFullyHashed", 0},
                {"duplicateGroups", 0},
                {"startedAt", now_ms()}};
    return job_;
  }
  // The change runs under the lock, so it must not call start, update or current itself: the mutex
  // is not recursive.
  void update(const std::function<void(Json&)>& change) {
    std::lock_guard lock(mutex_);
    change(job_);
  }
  Json current() {
    std::lock_guard lock(mutex_);
    return job_;
  }
  // Runs `work` on the background thread, after the one before has ended.
  void run_in_background(std::function<void()> work) {
    // Assigning to a joinable std::thread would end the process, so the earlier thread is joined
    // first. join takes the same mutex, hence the lock only after it. The run slot held by the
    // caller keeps another start from slipping in between.
    join();
    std::lock_guard lock(thread_mutex_);
    thread_ = std::thread(std::move(work));
  }
  // Waits for the background analysis (the run's cancel flag ends it
  // promptly).
  void join() {
    std::lock_guard lock(thread_mutex_);
    if (thread_.joinable()) thread_.join();
  }

 private:
  // Kept apart from mutex_ because join holds this one until the analysis ends, and the analysis
  // needs mutex_ to update its job. One mutex for both would deadlock.
  std::mutex thread_mutex_;
  std::thread thread_;
  std::mutex mutex_;
  std::int64_t serial_ = 0;
  Json job_;  // null before the first analysis
};

struct Candidate {
  FileRow file;
  std::size_t root = 0;  // index into the roots
};

// The registered root that holds `path`: the deepest one, so nested roots
// count as their own drive.
std::optional<std::size_t> root_of(const std::string& path, const std::vector<RootRecord>& roots) {
  // Each root covers a half-open range of path strings, low included and high not. With the roots
  // /m and /m/usb, a file below /m/usb lies in both ranges, and the longer root path wins. A path
  // under no root gives nothing.
  std::optional<std::size_t> best;
  for (std::size_t r = 0; r < roots.size(); ++r) {
    auto range = below(roots[r].root_path);
    if (path < range.low || path >= range.high) continue;
    if (!best || roots[r].root_path.size() > roots[*best].root_path.size()) best = r;
  }
  return best;
}

std::vector<Candidate> indexed_candidates(Library& library, const std::vector<RootRecord>& roots) {
  std::vector<Candidate> all;
  library.read([&](Connection& db) {
    // Empty files are left out: they are all alike and removing copies of them frees no space.
    auto query = db.prepare("SELECT path, size, mtime_ns, device, inode FROM files WHERE size > 0");
    while (query.step()) {
      FileRow file;
      file.path = query.text(0);
      file.size = query.int64(1);
      file.mtime_ns = query.int64(2);
      file.device = query.int64(3);
      file.inode = query.int64(4);
      if (auto root = root_of(file.path, roots)) all.push_back({std::move(file), *root});
    }
  });
  // One path per inode (hard links are one file), then only the sizes met
  // under two or more roots.
  std::sort(all.begin(), all.end(), [](const Candidate& a, const Candidate& b) {
    // Size comes first so that files of one size are adjacent. Device and inode follow, which puts
    // hard links side by side, and the path last makes the first path in order stand for its
    // inode.
    return std::tie(a.file.size, a.file.device, a.file.inode, a.file.path) <
           std::tie(b.file.size, b.file.device, b.file.inode, b.file.path);
  });
  std::vector<Candidate> kept;
  for (std::size_t k = 0; k < all.size();) {
    std::size_t j = k;
    std::vector<Candidate> group;
    std::set<std::size_t> group_roots;
    for (; j < all.size() && all[j].file.size == all[k].file.size; ++j) {
      // Comparing with the last kept entry is enough because the sort made hard links neighbours.
      // The root of a skipped link is not counted: one inode linked as /a/x and /b/x is kept as
      // /a/x alone, so by itself it spans one root and forms no group.
      if (!group.empty() && group.back().file.device == all[j].file.device &&
          group.back().file.inode == all[j].file.inode) {
        continue;
      }
      group_roots.insert(all[j].root);
      group.push_back(std::move(all[j]));
    }
    // A size met under a single root cannot give a cross-root group, so its files are dropped
    // before any of them is opened.
    if (group_roots.size() > 1) {
      for (auto& candidate : group) kept.push_back(std::move(candidate));
    }
    // The inner loop accepts at least entry k itself, so j is past k and stands on the first file
    // of the next size.
    k = j;
  }
  return kept;
}

// The identity comes from the index row. A cached hash is returned without opening the file;
// otherwise a file that has changed since it was indexed fails the identity check and gives
// nothing. Failures are not cached, so a later analysis tries again.
std::optional<std::string> cached_hash(FindingStore& store, const FileRow& file, const std::string& analysis) {
  FileIdentity identity = FileIdentity::of(file);
  if (auto known = store.cached(identity, analysis)) return known;
  auto hash = analysis == "sha256" ? sha256_of_file(file.path, identity) : head_hash(file.path, identity);
  if (hash) store.cache(identity, analysis, *hash);
  return hash;
}

// Indices of `candidates` (within `pool`) grouped by `key`, keeping the
// groups that span two or more roots.
std::vector<std::vector<std::size_t>> spanning_groups(const std::vector<Candidate>& candidates,
                                                      const std::vector<std::size_t>& pool,
                                                      const std::vector<std::optional<std::string>>& hashes) {
  // The size is part of the key because the head hash covers only the first 64 KiB: files of 100
  // KiB and 200 KiB with the same beginning share a head hash but must not be grouped. Files
  // without a hash are left out.
  std::map<std::pair<std::int64_t, std::string>, std::vector<std::size_t>> by_key;
  for (auto i : pool) {
    if (hashes[i]) by_key[{candidates[i].file.size, *hashes[i]}].push_back(i);
  }
  std::vector<std::vector<std::size_t>> out;
  for (auto& [_, members] : by_key) {
    std::set<std::size_t> roots;
    for (auto i : members) roots.insert(candidates[i].root);
    // Roots are counted again because hashing splits a size group. Two files under one root with
    // hash A and one under another root with hash B leave no group that spans both.
    if (roots.size() > 1) out.push_back(std::move(members));
  }
  return out;
}

using Emit = std::function<void(const std::string&, const Json&)>;

// At most ten "scan-progress" events a second.
class Progress {
 public:
  explicit Progress(Emit emit) : emit_(std::move(emit)) {}
  void report(double fraction, std::int64_t files, bool force = false) {
    auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    // A report inside the 100 ms window is dropped, not queued. Force lets the opening and closing
    // reports through whatever the timing.
    if (!force && sent_ && now - last_ < std::chrono::milliseconds(100)) return;
    sent_ = true;
    last_ = now;
    // The event is sent with the lock still held, so workers emit one at a time. The emitter must
    // not call report again.
    if (!emit_) return;
    emit_("scan-progress",
          Json{{"phase", "duplicate-analysis"}, {"progress", std::clamp(fraction, 0.0, 1.0)}, {"filesSeen", files}});
  }

 private:
  Emit emit_;
  std::mutex mutex_;
  bool sent_ = false;
  std::chrono::steady_clock::time_point last_{};
};

struct Group {
  std::string full_hash;
  std::int64_t size = 0;
  std::vector<std::string> paths;
  std::string keep_path;
};

// The copy to keep: the shortest path, then the first in order.
std::string recommended_keep(const std::vector<std::string>& paths) {
  // Needs at least one path, since the result is dereferenced; a spanning group has two or more.
  // /b/x.wav beats /a/old/x.wav by length, and between /a/x and /b/x the order decides for /a/x.
  return *std::min_element(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
    return std::make_pair(a.size(), a) < std::make_pair(b.size(), b);
  });
}

constexpr const char* kRunBusy = "A scan is already running. Wait for it to finish or cancel it.";

// The analysis itself, in a run the caller began (and that ends here) with
// its job started.
CommandResult run_analysis(CatalogState& state, Library* library_in, AnalysisJobs& jobs, const Emit& emit) {
  // Frees the run slot on every way out, cancellation and exceptions included. It is destroyed
  // after the job has received its final status, so the next run cannot begin while the old job
  // still reads "running".
  struct EndRun {
    CatalogState& state;
    ~EndRun() { state.end_run(); }
  } end_run{state};
  std::expected<Library*, std::string> library = library_in;
  // Closes the job with a final status and returns it. Cancellation passes an empty error and is
  // answered with the job as a normal result; only the exception path below turns into a command
  // error.
  auto fail = [&](const std::string& status, const std::string& error) -> Json {
    jobs.update([&](Json& job) {
      job["status"] = status;
      if (!error.empty()) job["error"] = error;
      job.erase("currentPath");
      job["finishedAt"] = now_ms();
    });
    return jobs.current();
  };
  try {
    FindingStore store(**library);
    (*library)->write([](Connection& db) { db.exec(kCrossRootSchema); }).get();
    auto roots = (*library)->list_roots();
    auto candidates = indexed_candidates(**library, roots);
    const auto& cancel = state.cancel_flag();
    const std::size_t threads = sidecar::heavy_work_slots();
    Progress progress(emit);
    jobs.update([&](Json& job) { job["filesToScreen"] = candidates.size(); });
    progress.report(0, 0, true);

    std::vector<std::size_t> everyone(candidates.size());
    // Both stages pass indices into the one candidates vector, so a hash, a file and its root are
    // found under the same number. The first stage's pool is simply all of them.
    for (std::size_t i = 0; i < everyone.size(); ++i) everyone[i] = i;
    std::vector<std::optional<std::string>> head(candidates.size());
    for_each_parallel(
        candidates.size(), threads, cancel,
        [&](std::size_t i) {
          // The vector has its full size before the workers start and each index has its own slot,
          // so the hash needs no lock. The job is shared and goes through update.
          head[i] = cached_hash(store, candidates[i].file, "head-xxh3");
          jobs.update([&](Json& job) { job["currentPath"] = candidates[i].file.path; });
        },
        [&](std::size_t done) {
          jobs.update([&](Json& job) { job["filesPartiallyHashed"] = done; });
          // Screening fills the first fifth of the bar: 50 of 100 candidates gives 0.1.
          progress.report(0.2 * static_cast<double>(done) / static_cast<double>(candidates.size()),
                          static_cast<std::int64_t>(done));
        });
    // A cancelled loop may leave hashes unset, which would look like unreadable files, so nothing
    // is grouped from it.
    if (cancel.load()) return fail("cancelled", "");

    std::vector<std::size_t> survivors;
    for (const auto& group : spanning_groups(candidates, everyone, head)) {
      survivors.insert(survivors.end(), group.begin(), group.end());
    }
    std::vector<std::optional<std::string>> full(candidates.size());
    for_each_parallel(
        survivors.size(), threads, cancel,
        [&](std::size_t k) {
          // The loop counts survivors, while the hash is stored under the candidate's own index.
          // Each candidate falls under one key in the screening, so no index occurs twice and no
          // two workers share a slot.
          full[survivors[k]] = cached_hash(store, candidates[survivors[k]].file, "sha256");
          jobs.update([&](Json& job) { job["currentPath"] = candidates[survivors[k]].file.path; });
        },
        [&](std::size_t done) {
          jobs.update([&](Json& job) { job["filesFullyHashed"] = done; });
          // Full hashing fills the remaining four fifths: 10 of 40 survivors gives 0.2 + 0.2 =
          // 0.4. The file count goes on from the number screened.
          progress.report(0.2 + 0.8 * static_cast<double>(done) / static_cast<double>(survivors.size()),
                          static_cast<std::int64_t>(candidates.size() + done));
        });
    // Leaving here keeps the groups of the previous analysis, since the table is replaced only
    // further down.
    if (cancel.load()) return fail("cancelled", "");

    std::vector<Group> groups;
    for (const auto& members : spanning_groups(candidates, survivors, full)) {
      Group group;
      // The value is there because spanning_groups passes over indices without a hash, and all
      // members share it.
      group.full_hash = *full[members.front()];
      group.size = candidates[members.front()].file.size;
      for (auto i : members) group.paths.push_back(candidates[i].file.path);
      std::sort(group.paths.begin(), group.paths.end());
      group.keep_path = recommended_keep(group.paths);
      groups.push_back(std::move(group));
    }
    const std::int64_t at = now_ms();
    (*library)
        ->write([&](Connection& db) {
          // The table holds one analysis only. Clearing it removes groups that no longer exist and
          // lets a hash found again be inserted, which the primary key would otherwise refuse.
          db.exec("DELETE FROM cross_root_groups");
          auto insert = db.prepare(
              "INSERT INTO cross_root_groups(full_hash, size, paths, keep_path, analysed_at) VALUES (?1, ?2, ?3, ?4, "
              "?5)");
          for (const auto& group : groups) {
            insert.bind(1, group.full_hash).bind(2, group.size).bind(3, Json(group.paths).dump());
            insert.bind(4, group.keep_path).bind(5, at);
            insert.run();
          }
        })
        .get();
    progress.report(1, static_cast<std::int64_t>(candidates.size() + survivors.size()), true);
    jobs.update([&](Json& job) {
      job["status"] = "completed";
      job["duplicateGroups"] = groups.size();
      job.erase("currentPath");
      job["finishedAt"] = now_ms();
    });
    return jobs.current();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "duplicate analysis: %s\n", error.what());
    const std::string sentence = "The duplicate analysis could not use the library database.";
    // The job is marked as well because a background run discards the return value, so its record
    // is what tells a caller about the failure. The exception's own text goes to stderr only.
    fail("failed", sentence);
    return std::unexpected(sentence);
  }
}

CommandResult analyze(CatalogState& state, AnalysisJobs& jobs, CommandContext& context) {
  // The library is opened before the slot is claimed, so a failure to open leaves nothing to
  // release. Once claimed, the slot is given back by run_analysis, which works on the calling
  // thread until it is done.
  auto library = state.library();
  if (!library) return std::unexpected(library.error());
  if (!state.begin_run()) return std::unexpected(kRunBusy);
  jobs.start();
  return run_analysis(state, *library, jobs,
                      [&context](const std::string& event, const Json& payload) { context.emit(event, payload); });
}

// Starts the analysis in the background and answers with its job at once;
// while one runs, that one is the answer.
CommandResult start_analysis(const std::shared_ptr<CatalogState>& state, const std::shared_ptr<AnalysisJobs>& jobs,
                             CommandContext& context) {
  auto library = state->library();
  if (!library) return std::unexpected(library.error());
  Json current = jobs->current();
  // Looked at before the slot is claimed, so a second start gets the running job instead of the
  // busy sentence, which remains for a slot held by other work. Before the first analysis the job
  // is null, hence the object test.
  if (current.is_object() && current.value("status", "") == "running") return Json{{"job", current}};
  if (!state->begin_run()) return std::unexpected(kRunBusy);
  // Copied before the thread starts, so the answer shows the job at its beginning however fast the
  // thread gets on.
  Json job = jobs->start();
  // The thread holds no share of `jobs`, whose end waits for it.
  jobs->run_in_background([state, raw_jobs = jobs.get(), library = *library, emit = context.lasting_emitter()] {
    (void)run_analysis(*state, library, *raw_jobs, emit);
  });
  return Json{{"job", job}};
}

Json list_groups(Connection& db) {
  Json groups = Json::array();
  std::int64_t reclaimable = 0;
  auto query = db.prepare(
      "SELECT full_hash, size, paths, keep_path FROM cross_root_groups WHERE full_hash NOT IN "
      "(SELECT full_hash FROM ignored_duplicates) ORDER BY size DESC, full_hash");
  while (query.step()) {
    // Parsing with exceptions off turns broken text into a value that is no array, so one bad row
    // is skipped and the rest are still listed.
    Json paths = Json::parse(query.text(2), nullptr, false);
    if (!paths.is_array()) continue;
    std::int64_t size = query.int64(1);
    auto count = static_cast<std::int64_t>(paths.size());
    // One copy stays, so three paths of 1,000 bytes each add 2,000.
    reclaimable += size * (count - 1);
    groups.push_back(Json{{"fullHash", query.text(0)},
                          {"recommendedKeepPath", query.text(3)},
                          {"fileCount", count},
                          {"sizeBytes", size},
                          {"paths", paths}});
  }
  // Groups that ask for more space first.
  std::stable_sort(groups.begin(), groups.end(), [](const Json& a, const Json& b) {
    // Three copies of 400 bytes free 800 and come before two copies of 600, which free 600. The
    // sort is stable, so ties keep the query's order: larger files first, then by hash.
    return a["sizeBytes"].get<std::int64_t>() * (a["fileCount"].get<std::int64_t>() - 1) >
           b["sizeBytes"].get<std::int64_t>() * (b["fileCount"].get<std::int64_t>() - 1);
  });
  return Json{{"groups", groups}, {"totalReclaimableBytes", reclaimable}};
}

// Runs `task` on the writer after making sure the tables exist.
template <typename Fn>
std::expected<Json, std::string> with_tables(CatalogState& state, Fn&& task) {
  auto library = state.library();
  if (!library) return std::unexpected(library.error());
  try {
    Json result;
    (*library)
        ->write([&](Connection& db) {
          // A library that was never analysed has no such tables yet. Creating them is a write,
          // which is why even the listing commands come through the writer.
          db.exec(kCrossRootSchema);
          // Both the task and the result are captured by reference, so the get() that follows must
          // finish before the result is read.
          result = task(db);
        })
        .get();
    return result;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "duplicate groups: %s\n", error.what());
    return std::unexpected("The catalog library could not be read. Check that the data folder is writable.");
  }
}

}  // namespace

std::function<void()> add_duplicate_group_commands(sidecar::Module& module,
                                                   const std::shared_ptr<CatalogState>& state) {
  // One record shared by the analysis commands and the returned function, so a job started by one
  // command is seen by the others.
  auto jobs = std::make_shared<AnalysisJobs>();
  auto& commands = module.commands;
  commands["catalog_analyze_duplicates"] = [state, jobs](const Json&, CommandContext& context) {
    return analyze(*state, *jobs, context);
  };
  commands["catalog_start_analyze_duplicates"] = [state, jobs](const Json&, CommandContext& context) {
    return start_analysis(state, jobs, context);
  };
  commands["catalog_get_analysis_job"] = [jobs](const Json&, CommandContext&) -> CommandResult {
    return Json{{"job", jobs->current()}};
  };
  commands["catalog_list_duplicate_groups"] = [state](const Json&, CommandContext&) {
    return with_tables(*state, [](Connection& db) { return list_groups(db); });
  };
  commands["catalog_ignore_duplicate"] = [state](const Json& payload, CommandContext&) -> CommandResult {
    auto hash = full_hash_of(payload);
    if (!hash) return std::unexpected(kUnknownHash);
    std::string reason;
    if (payload.contains("reason") && payload["reason"].is_string()) reason = payload["reason"].get<std::string>();
    if (reason.size() > 500) reason.resize(500);
    return with_tables(*state, [&](Connection& db) {
      // Ignoring a hash again replaces its reason, or clears it when none is given, but keeps the
      // first ignored_at, so the entry holds its place in the list.
      auto insert = db.prepare(
          "INSERT INTO ignored_duplicates(full_hash, reason, ignored_at) VALUES (?1, ?2, ?3) "
          "ON CONFLICT(full_hash) DO UPDATE SET reason = excluded.reason");
      insert.bind(1, *hash);
      if (reason.empty()) {
        insert.bind_null(2);
      } else {
        insert.bind(2, reason);
      }
      insert.bind(3, now_ms()).run();
      return Json{{"fullHash", *hash}, {"ignored", true}};
    });
  };
  commands["catalog_unignore_duplicate"] = [state](const Json& payload, CommandContext&) -> CommandResult {
    auto hash = full_hash_of(payload);
    if (!hash) return std::unexpected(kUnknownHash);
    return with_tables(*state, [&](Connection& db) {
      db.prepare("DELETE FROM ignored_duplicates WHERE full_hash = ?1").bind(1, *hash).run();
      // Tells whether the hash was on the ignore list. Restoring one that was not is answered with
      // false, not with an error.
      return Json{{"fullHash", *hash}, {"restored", db.changes() > 0}};
    });
  };
  commands["catalog_list_ignored_duplicates"] = [state](const Json&, CommandContext&) {
    return with_tables(*state, [](Connection& db) {
      Json groups = Json::array();
      auto query =
          db.prepare("SELECT full_hash, reason, ignored_at FROM ignored_duplicates ORDER BY ignored_at, full_hash");
      while (query.step()) {
        Json group{{"fullHash", query.text(0)}, {"ignoredAt", query.int64(2)}};
        if (!query.is_null(1)) group["reason"] = query.text(1);
        groups.push_back(std::move(group));
      }
      return Json{{"groups", groups}};
    });
  };
  // This only waits. It does not set the cancel flag, so without a cancel it lasts as long as the
  // analysis.
  return [jobs] { jobs->join(); };
}

}  // namespace norvo::catalog_module
