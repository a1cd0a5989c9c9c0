/*
 * Runs the background work of saving, creates the tables it is recorded in, and offers stateless
 * helpers for payload fields, ids and file names. Workers sit in one map by key, guarded by
 * mutex_, each with a thread, a stop flag and a done flag. A thread sets done as its last act, and
 * a later start or running call joins it and drops the entry. Stopping is cooperative: the flag is
 * only raised, and the work itself has to look at it.
 */
#include "save_work.hpp"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <regex>
#include <vector>

namespace norvo::catalog_module {

namespace {

// IF NOT EXISTS makes this harmless to run again, but it also means that a column changed here
// does not reach a table that already exists. The UNIQUE plan_id allows one job per plan, and
// save_attempts holds one row per job, file and destination.
const char* kSaveSchema = R"sql(
CREATE TABLE IF NOT EXISTS save_inventories(
  id TEXT PRIMARY KEY,
  source_root TEXT NOT NULL,
  resolved_root TEXT NOT NULL,
  label TEXT,
  status TEXT NOT NULL,
  error TEXT,
  files_seen INTEGER NOT NULL DEFAULT 0,
  coverage TEXT NOT NULL DEFAULT '{}',
  check_status TEXT NOT NULL DEFAULT 'pending',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS save_inventory_files(
  inventory_id TEXT NOT NULL,
  id INTEGER NOT NULL,
  relative_path TEXT NOT NULL,
  size INTEGER NOT NULL,
  mtime_ns INTEGER NOT NULL,
  kind TEXT NOT NULL,
  pile TEXT NOT NULL DEFAULT '',
  check_state TEXT NOT NULL DEFAULT 'pending',
  sha256 TEXT,
  month TEXT NOT NULL DEFAULT '',
  camera_make TEXT NOT NULL DEFAULT '',
  camera_model TEXT NOT NULL DEFAULT '',
  PRIMARY KEY(inventory_id, id)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS save_inventory_files_by_sha ON save_inventory_files(sha256);
CREATE TABLE IF NOT EXISTS save_plans(
  id TEXT PRIMARY KEY,
  inventory_id TEXT NOT NULL,
  plan TEXT NOT NULL,
  targets TEXT NOT NULL,
  items TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS save_jobs(
  id TEXT PRIMARY KEY,
  plan_id TEXT NOT NULL UNIQUE,
  plan TEXT NOT NULL,
  targets TEXT NOT NULL,
  status TEXT NOT NULL,
  error TEXT,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS save_attempts(
  job_id TEXT NOT NULL,
  file_id INTEGER NOT NULL,
  destination_id TEXT NOT NULL,
  relative_path TEXT NOT NULL,
  source_path TEXT NOT NULL,
  target_path TEXT NOT NULL,
  size INTEGER NOT NULL,
  expected_sha TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'pending',
  verified_at INTEGER,
  error TEXT,
  temporary_path TEXT,
  final_path TEXT,
  created INTEGER NOT NULL DEFAULT 0,
  sha256 TEXT,
  PRIMARY KEY(job_id, file_id, destination_id)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS save_artifacts(
  job_id TEXT NOT NULL,
  path TEXT NOT NULL,
  recorded_at INTEGER NOT NULL,
  PRIMARY KEY(job_id, path)
) WITHOUT ROWID;
)sql";

// The unsigned char parameter matters: tolower is undefined for the negative values that a plain
// char can hold.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

// Creates the tables on the first successful call. The mutex stays held through the write, so a
// second caller cannot get the library before its tables exist.
std::expected<Library*, std::string> SaveWork::library() {
  auto library = state_->library();
  if (!library) return library;
  std::lock_guard lock(mutex_);
  if (!schema_ready_) {
    try {
      (*library)->write([](Connection& db) { db.exec(kSaveSchema); }).get();
    } catch (const std::exception&) {
      return std::unexpected("The catalog library could not be opened. Check that the data folder is writable.");
    }
    // Set only after the write succeeded, so a failed attempt is tried again on the next call.
    schema_ready_ = true;
  }
  return library;
}

// The caller must hold mutex_. Joining under the lock is short, because done is set when the work
// has already returned.
void SaveWork::reap_locked() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (it->second.done->load()) {
      it->second.thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

// Returns false if the key still has a running worker. Finished workers are reaped first, so a key
// can be used again once its work has ended.
bool SaveWork::start(const std::string& key, std::function<void(const std::atomic<bool>&)> work) {
  std::lock_guard lock(mutex_);
  reap_locked();
  if (workers_.contains(key)) return false;
  Worker worker;
  worker.stop = std::make_shared<std::atomic<bool>>(false);
  worker.done = std::make_shared<std::atomic<bool>>(false);
  // The thread shares ownership of both flags, since finish and stop_all can take its entry out of
  // the map while it still runs.
  worker.thread = std::thread([work = std::move(work), stop = worker.stop, done = worker.done] {
    try {
      work(*stop);
    } catch (const std::exception& error) {
      // An exception that leaves a thread function ends the process, so it is logged here. done is
      // still set afterwards, and the caller of start is not told.
      std::fprintf(stderr, "save work: %s\n", error.what());
    }
    done->store(true);
  });
  workers_.emplace(key, std::move(worker));
  return true;
}

bool SaveWork::running(const std::string& key) {
  std::lock_guard lock(mutex_);
  reap_locked();
  return workers_.contains(key);
}

// Waits for the work to end without asking it to stop; an unknown key returns at once. The join
// happens after the lock is released, because work that calls back into this class would otherwise
// block on mutex_ forever. A worker must not call this for its own key, as a thread cannot join
// itself.
void SaveWork::finish(const std::string& key) {
  std::thread ending;
  {
    std::lock_guard lock(mutex_);
    auto it = workers_.find(key);
    if (it == workers_.end()) return;
    ending = std::move(it->second.thread);
    workers_.erase(it);
  }
  if (ending.joinable()) ending.join();
}

// Returns as soon as the flag is raised, not when the work has ended. False means there was
// nothing left to stop.
bool SaveWork::request_stop(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = workers_.find(key);
  if (it == workers_.end() || it->second.done->load()) return false;
  it->second.stop->store(true);
  return true;
}

int SaveWork::running_with_prefix(const std::string& prefix) {
  std::lock_guard lock(mutex_);
  reap_locked();
  return static_cast<int>(std::count_if(workers_.begin(), workers_.end(),
                                        [&](const auto& entry) { return entry.first.starts_with(prefix); }));
}

// Raises all flags before the first join, so the workers wind down side by side. The map is
// swapped out so that the joins run without the lock.
void SaveWork::stop_all() {
  std::map<std::string, Worker> workers;
  {
    std::lock_guard lock(mutex_);
    for (auto& [_, worker] : workers_) worker.stop->store(true);
    workers.swap(workers_);
  }
  for (auto& [_, worker] : workers) {
    if (worker.thread.joinable()) worker.thread.join();
  }
}

// A table name cannot be bound as a parameter, so table goes straight into the SQL and must be a
// fixed name from the code, with id, status, error and updated_at columns. An empty error is
// stored as NULL, which clears an earlier one.
void write_job_status(Library& library, const char* table, const std::string& id, const std::string& status,
                      const std::string& error) {
  std::string sql = std::string("UPDATE ") + table + " SET status = ?2, error = ?3, updated_at = ?4 WHERE id = ?1";
  library
      .write([=](Connection& db) {
        auto update = db.prepare(sql);
        update.bind(1, id).bind(2, status);
        if (error.empty()) {
          update.bind_null(3);
        } else {
          update.bind(3, error);
        }
        update.bind(4, now_ms()).run();
      })
      .get();
}

// Eight random bytes become sixteen hex digits after the prefix; a byte of 0xa3 adds "a3".
std::string new_save_id(const std::string& prefix) {
  std::array<unsigned char, 8> raw{};
  std::size_t filled = 0;
  while (filled < raw.size()) {
    // getrandom may be interrupted or give fewer bytes than asked, so the loop goes on until the
    // array is full.
    ssize_t got = ::getrandom(raw.data() + filled, raw.size() - filled, 0);
    if (got <= 0) continue;
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string id = prefix + "-";
  for (unsigned char byte : raw) {
    id += kDigits[byte >> 4];
    id += kDigits[byte & 15];
  }
  return id;
}

// "/a/b/" gives "b". For "/" the part after the slash is empty, so the slash itself is returned
// and a root folder still has a label.
std::string last_segment(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  auto slash = trimmed.find_last_of('/');
  std::string tail = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
  return tail.empty() ? trimmed : tail;
}

// A missing field, a wrong type and an empty string all give "", so callers cannot tell them
// apart.
std::string text_field(const Json& payload, const char* key) {
  if (!payload.is_object() || !payload.contains(key) || !payload[key].is_string()) return {};
  return payload[key].get<std::string>();
}

bool flag_field(const Json& payload, const char* key, bool fallback) {
  if (!payload.is_object() || !payload.contains(key) || !payload[key].is_boolean()) return fallback;
  return payload[key].get<bool>();
}

// With most at 200, 500 gives 200 and 7.9 gives 7. A negative number gives the fallback, not zero,
// and the fallback itself is not capped.
std::int64_t bounded(const Json& payload, const char* key, std::int64_t fallback, std::int64_t most) {
  if (!payload.is_object() || !payload.contains(key) || !payload[key].is_number()) return fallback;
  double value = payload[key].get<double>();
  if (!std::isfinite(value) || value < 0) return fallback;
  return std::min<std::int64_t>(static_cast<std::int64_t>(value), most);
}

// Expects the extension without its dot, in any case: "JPG" gives "image", while ".jpg" and
// unknown ones give an empty string.
std::string save_kind_of_extension(const std::string& extension) {
  static const std::map<std::string, std::string> kKinds = [] {
    std::map<std::string, std::string> kinds;
    for (const char* e : {"jpg", "jpeg", "jpe", "png", "gif", "heic", "heif", "avif", "webp", "tif", "tiff",
                          "bmp", "dng",  "cr2", "cr3", "nef", "arw",  "orf",  "rw2",  "raf",  "srw", "pef"}) {
      kinds[e] = "image";
    }
    for (const char* e :
         {"mp4", "mov", "m4v", "avi", "mkv", "3gp", "3g2", "mts", "m2ts", "wmv", "webm", "mpg", "mpeg", "vob", "flv"}) {
      kinds[e] = "video";
    }
    for (const char* e :
         {"mp3", "m4a", "aac", "wav", "flac", "ogg", "oga", "opus", "wma", "aif", "aiff", "amr", "mid", "midi"}) {
      kinds[e] = "audio";
    }
    for (const char* e : {"pdf", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "odt", "ods", "odp", "txt", "rtf", "md",
                          "csv", "pages", "numbers", "key", "epub"}) {
      kinds[e] = "document";
    }
    return kinds;
  }();
  auto found = kKinds.find(lower(extension));
  return found == kKinds.end() ? std::string() : found->second;
}

// The first match wins, so a 10 KB screenshot is "screenshot" and not "tiny-image". An empty
// result means no pile, which is what audio and documents get.
std::string review_pile_of(const std::string& name, const std::string& kind, std::int64_t size) {
  std::string folded = lower(name);
  if ((kind == "image" || kind == "video") &&
      (folded.starts_with("screenshot") || folded.starts_with("screen shot") || folded.starts_with("screen_shot") ||
       folded.starts_with("bildschirmfoto") || folded.starts_with("capture d"))) {
    return "screenshot";
  }
  // Matched against the lowercased name and tied only to its start, so "IMG-20230714-WA0012
  // (1).jpg" still counts.
  static const std::regex kChatName(R"(^(img|vid|aud|ptt|stk)-\d{8}-wa\d{4})");
  if ((kind == "image" || kind == "video") && std::regex_search(folded, kChatName)) return "whatsapp";
  if (kind == "image" && size < std::int64_t{20} * 1024) return "tiny-image";
  return {};
}

// "IMG_20230714_1201.jpg" gives "2023-07", the seven characters target_of expects. The date must
// not touch other digits, so a longer number is not taken for one. The day is checked only for 01
// to 31, whatever the month.
std::string month_from_file_name(const std::string& name) {
  static const std::regex kDate(
      R"((?:^|[^0-9])((?:19|20)\d{2})[-_.]?(0[1-9]|1[0-2])[-_.]?(0[1-9]|[12]\d|3[01])(?:[^0-9]|$))");
  std::smatch match;
  if (!std::regex_search(name, match, kDate)) return {};
  return match[1].str() + "-" + match[2].str();
}

}  // namespace norvo::catalog_module
