/*
 * Stores roots, indexed files, scans and probe results in one SQLite database. Changes are queued
 * by write() and run by a single thread that owns the writing connection, many tasks to a
 * transaction; queries go through read(). The future from write() is settled after the transaction
 * ends and carries the task's error if it failed, so waiting on one inside a task would block the
 * writer thread for good. Construction brings the schema up to date before that thread starts, and
 * destruction lets it finish the queue.
 */
#include "norvo/catalog_module/library.hpp"

#include <chrono>

namespace norvo::catalog_module {

namespace {

constexpr std::size_t kMaxTasksPerTransaction = 256;

// Step 1 of migrate() runs this on a new library, and step 2 then adds files.kind_quick. A column
// added here would not reach existing libraries, and putting kind_quick here would make step 2
// fail on a duplicate. Probes are keyed by device, inode, size and mtime instead of path, so a
// file renamed in place keeps its entry.
const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS roots(
  id TEXT PRIMARY KEY,
  root_path TEXT NOT NULL,
  label TEXT NOT NULL,
  registered_at INTEGER NOT NULL,
  last_seen_at INTEGER NOT NULL,
  last_scan_at INTEGER
);
CREATE TABLE IF NOT EXISTS files(
  path TEXT PRIMARY KEY,
  size INTEGER NOT NULL,
  mtime_ns INTEGER NOT NULL,
  device INTEGER NOT NULL,
  inode INTEGER NOT NULL,
  extension TEXT NOT NULL,
  kind TEXT NOT NULL,
  indexed_at INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS scans(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  mode TEXT NOT NULL,
  phase TEXT NOT NULL,
  status TEXT NOT NULL,
  root_paths TEXT NOT NULL,
  options TEXT NOT NULL,
  checkpoint TEXT NOT NULL DEFAULT '{}',
  files_seen INTEGER NOT NULL DEFAULT 0,
  last_dir TEXT,
  started_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS probes(
  device INTEGER NOT NULL,
  inode INTEGER NOT NULL,
  size INTEGER NOT NULL,
  mtime_ns INTEGER NOT NULL,
  info TEXT NOT NULL,
  PRIMARY KEY(device, inode, size, mtime_ns)
) WITHOUT ROWID;
)sql";

// Added after the first schema: created on any library that lacks it.
const char* kLaterTables = R"sql(
CREATE TABLE IF NOT EXISTS probe_failures(
  device INTEGER NOT NULL,
  inode INTEGER NOT NULL,
  size INTEGER NOT NULL,
  mtime_ns INTEGER NOT NULL,
  PRIMARY KEY(device, inode, size, mtime_ns)
) WITHOUT ROWID;
)sql";

// Reads columns by position, so the SELECT lists in list_roots() and find_root() must keep this
// order. A null last_scan_at leaves the field unset.
RootRecord root_from(const Statement& row) {
  RootRecord root;
  root.id = row.text(0);
  root.root_path = row.text(1);
  root.label = row.text(2);
  root.registered_at = row.int64(3);
  root.last_seen_at = row.int64(4);
  if (!row.is_null(5)) root.last_scan_at = row.int64(5);
  return root;
}

// The order matches the indexes in scan_from(), and the trailing space lets a WHERE or ORDER BY
// clause be appended directly.
constexpr const char* kScanColumns =
    "SELECT id, mode, phase, status, root_paths, options, checkpoint, files_seen, last_dir, started_at FROM scans ";

ScanRecord scan_from(const Statement& row) {
  ScanRecord scan;
  scan.id = row.int64(0);
  scan.mode = row.text(1);
  scan.phase = row.text(2);
  scan.status = row.text(3);
  scan.root_paths = Json::parse(row.text(4), nullptr, false).is_array()
                        ? Json::parse(row.text(4)).get<std::vector<std::string>>()
                        : std::vector<std::string>{};
  scan.options = Json::parse(row.text(5), nullptr, false);
  scan.checkpoint = Json::parse(row.text(6), nullptr, false);
  if (!scan.checkpoint.is_object()) scan.checkpoint = Json::object();
  scan.files_seen = row.int64(7);
  if (!row.is_null(8)) scan.last_dir = row.text(8);
  scan.started_at = row.int64(9);
  return scan;
}

}  // namespace

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Gives the half-open range of paths beneath a folder, for plain byte-wise comparison. The
// character after '/' is '0', so "/music" becomes "/music/" up to but excluding "/music0":
// "/music/a.flac" falls inside, while "/music-old/a.flac", "/music2/a.flac" and "/music" itself
// fall outside.
PathRange below(const std::string& root_path) {
  std::string low = root_path;
  if (low.empty() || low.back() != '/') low += '/';
  std::string high = low;
  high.back() = static_cast<char>('/' + 1);
  return {low, high};
}

Library::Library(std::filesystem::path file) : file_(std::move(file)) {
  writer_ = std::make_unique<Connection>(file_, Connection::Mode::kReadWrite);
  writer_->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
  migrate();
  writer_->exec(kLaterTables);
  // Started last: up to here the constructor uses writer_ directly, and from here on the
  // connection belongs to the writer thread.
  thread_ = std::thread([this] { writer_loop(); });
}

Library::~Library() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock so the writer cannot miss it between testing its condition and going to
    // sleep. Tasks already queued still run before the join returns.
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// Steps run in order, so a new database at version 0 passes through both and one at version 1
// takes just the second. kSchemaVersion must not be lower than the highest version a step writes,
// or the next open is refused.
void Library::migrate() {
  Statement version(writer_->handle(), "PRAGMA user_version");
  int current = version.step() ? static_cast<int>(version.int64(0)) : 0;
  if (current > kSchemaVersion) {
    throw SqliteError("the library database was written by a newer version of the suite");
  }
  if (current < 1) {
    writer_->exec("BEGIN");
    writer_->exec(kSchema);
    writer_->exec("PRAGMA user_version = 1");
    writer_->exec("COMMIT");
  }
  if (current < 2) {
    // Every kind stored before this column existed was read in full.
    writer_->exec("BEGIN");
    writer_->exec("ALTER TABLE files ADD COLUMN kind_quick INTEGER NOT NULL DEFAULT 0");
    // The version is stored in the same transaction as the change it stands for. If the two could
    // part, this step might run again and fail on the column it had already added.
    writer_->exec("PRAGMA user_version = 2");
    writer_->exec("COMMIT");
  }
}

// The task runs later on the writer thread, so it must own what it captures unless the caller
// waits. It must not begin or commit a transaction, as it already runs inside one. Dropping the
// future does not block, but the task's error then goes unseen.
std::future<void> Library::write(std::function<void(Connection&)> task) {
  Task queued{std::move(task), {}};
  auto future = queued.done.get_future();
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(queued));
  }
  wake_.notify_one();
  return future;
}

void Library::writer_loop() {
  for (;;) {
    std::vector<Task> batch;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // An empty queue after waking means the library is stopping; remaining tasks are worked off
      // first.
      if (queue_.empty()) return;
      while (!queue_.empty() && batch.size() < kMaxTasksPerTransaction) {
        batch.push_back(std::move(queue_.front()));
        queue_.pop_front();
      }
    }
    std::vector<std::exception_ptr> failures(batch.size());
    try {
      writer_->exec("BEGIN IMMEDIATE");
      for (std::size_t i = 0; i < batch.size(); ++i) {
        // Each task gets its own savepoint, so a failing one is undone alone: if the second of
        // three throws, the first and third can still be committed.
        writer_->exec("SAVEPOINT task");
        try {
          batch[i].work(*writer_);
          writer_->exec("RELEASE task");
        } catch (...) {
          failures[i] = std::current_exception();
          // ROLLBACK TO undoes the work but leaves the savepoint on the stack; the release removes
          // it.
          writer_->exec("ROLLBACK TO task");
          writer_->exec("RELEASE task");
        }
      }
      writer_->exec("COMMIT");
    } catch (...) {
      auto failure = std::current_exception();
      try {
        writer_->exec("ROLLBACK");
      } catch (...) {
      }
      // The batch as a whole failed, so tasks that had succeeded on their own report the error as
      // well.
      for (auto& slot : failures) slot = failure;
    }
    // Settled after the commit, so a caller is not told of success while its data could still be
    // rolled back.
    for (std::size_t i = 0; i < batch.size(); ++i) {
      if (failures[i]) {
        batch[i].done.set_exception(failures[i]);
      } else {
        batch[i].done.set_value();
      }
    }
  }
}

std::vector<RootRecord> Library::list_roots() const {
  return read([](Connection& db) {
    std::vector<RootRecord> roots;
    auto query = db.prepare(
        "SELECT id, root_path, label, registered_at, last_seen_at, last_scan_at FROM roots "
        "ORDER BY last_seen_at DESC, id");
    while (query.step()) roots.push_back(root_from(query));
    return roots;
  });
}

std::optional<RootRecord> Library::find_root(const std::string& id) const {
  return read([&](Connection& db) -> std::optional<RootRecord> {
    auto query =
        db.prepare("SELECT id, root_path, label, registered_at, last_seen_at, last_scan_at FROM roots WHERE id = ?1");
    query.bind(1, id);
    if (!query.step()) return std::nullopt;
    return root_from(query);
  });
}

void Library::upsert_root(const RootRecord& root) {
  write([root](Connection& db) {
    // registered_at is missing from the update, so it keeps its first value. last_scan_at is
    // overwritten even by null, so a caller that wants to keep it must pass it in.
    auto query = db.prepare(
        "INSERT INTO roots(id, root_path, label, registered_at, last_seen_at, last_scan_at) "
        "VALUES(?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(id) DO UPDATE SET root_path = excluded.root_path, "
        "label = excluded.label, last_seen_at = excluded.last_seen_at, last_scan_at = excluded.last_scan_at");
    query.bind(1, root.id).bind(2, root.root_path).bind(3, root.label).bind(4, root.registered_at);
    query.bind(5, root.last_seen_at);
    if (root.last_scan_at) {
      query.bind(6, *root.last_scan_at);
    } else {
      query.bind_null(6);
    }
    query.run();
  }).get();
}

// Drops a root and the file rows that no other root covers. Removing "/music" while "/music/live"
// is registered deletes "/music/a.flac" and keeps "/music/live/b.flac". An unknown id returns
// false and changes nothing.
bool Library::remove_root(const std::string& id) {
  auto existing = find_root(id);
  if (!existing) return false;
  auto others = list_roots();
  write([existing, others](Connection& db) {
    auto range = below(existing->root_path);
    // Rows that another registered root still covers stay: all of them when
    // an outer root holds this one, else those below nested roots.
    std::vector<PathRange> nested;
    for (const auto& other : others) {
      if (other.id == existing->id) continue;
      auto inner = below(other.root_path);
      // The other root contains this one or has the same path, so one range spanning the whole
      // root replaces what was collected and the search ends. All files stay, though the root's
      // own row still goes.
      if (range.low.starts_with(inner.low)) nested.assign(1, PathRange{range.low, range.high});
      if (nested.size() == 1 && nested[0].low == range.low) break;
      if (inner.low.starts_with(range.low)) nested.push_back(inner);
    }
    // Paths are gathered first, because deleting rows from a table while a query walks it leaves
    // open which rows the query still returns.
    std::vector<std::string> forget;
    auto query = db.prepare("SELECT path FROM files WHERE path >= ?1 AND path < ?2");
    query.bind(1, range.low).bind(2, range.high);
    while (query.step()) {
      std::string path = query.text(0);
      bool kept = false;
      for (const auto& inner : nested) kept = kept || (path >= inner.low && path < inner.high);
      if (!kept) forget.push_back(std::move(path));
    }
    auto remove = db.prepare("DELETE FROM files WHERE path = ?1");
    for (const auto& path : forget) remove.bind(1, path).run();
    auto drop = db.prepare("DELETE FROM roots WHERE id = ?1");
    drop.bind(1, existing->id).run();
  }).get();
  return true;
}

std::int64_t Library::count_files_under(const std::string& root_path) const {
  return read([&](Connection& db) {
    auto range = below(root_path);
    auto query = db.prepare("SELECT count(*) FROM files WHERE path >= ?1 AND path < ?2");
    query.bind(1, range.low).bind(2, range.high);
    return query.step() ? query.int64(0) : std::int64_t{0};
  });
}

std::unordered_map<std::string, KnownFile> Library::known_files_under(const std::string& root_path) const {
  return read([&](Connection& db) {
    std::unordered_map<std::string, KnownFile> known;
    auto range = below(root_path);
    auto query =
        db.prepare("SELECT path, size, mtime_ns, inode, kind, kind_quick FROM files WHERE path >= ?1 AND path < ?2");
    query.bind(1, range.low).bind(2, range.high);
    while (query.step()) {
      known.emplace(query.text(0),
                    KnownFile{query.int64(1), query.int64(2), query.int64(3), query.text(4), query.int64(5) != 0});
    }
    return known;
  });
}

// Returns without waiting, so the rows are moved into the task. An existing path has all its other
// columns overwritten, and the whole batch shares one indexed_at.
std::future<void> Library::write_files(std::vector<FileRow> rows, std::int64_t now) {
  return write([rows = std::move(rows), now](Connection& db) {
    auto upsert = db.prepare(
        "INSERT INTO files(path, size, mtime_ns, device, inode, extension, kind, indexed_at, kind_quick) "
        "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) ON CONFLICT(path) DO UPDATE SET size = excluded.size, "
        "mtime_ns = excluded.mtime_ns, device = excluded.device, inode = excluded.inode, "
        "extension = excluded.extension, kind = excluded.kind, indexed_at = excluded.indexed_at, "
        "kind_quick = excluded.kind_quick");
    for (const auto& row : rows) {
      upsert.bind(1, row.path).bind(2, row.size).bind(3, row.mtime_ns).bind(4, row.device).bind(5, row.inode);
      upsert.bind(6, row.extension).bind(7, row.kind).bind(8, now).bind(9, std::int64_t{row.kind_quick ? 1 : 0});
      upsert.run();
    }
  });
}

// Probe entries stay, as they are keyed by identity and not by path; paths without a row are
// ignored.
std::future<void> Library::forget_files(std::vector<std::string> paths) {
  return write([paths = std::move(paths)](Connection& db) {
    auto forget = db.prepare("DELETE FROM files WHERE path = ?1");
    for (const auto& path : paths) forget.bind(1, path).run();
  });
}

// A new row starts as running with an empty checkpoint and no files seen, whatever `scan` says
// about these. The id is read inside the task, before another insert on the connection can replace
// it, and the wait makes the shared slot safe to read here.
std::int64_t Library::create_scan(const ScanRecord& scan) {
  auto id = std::make_shared<std::int64_t>(0);
  write([scan, id](Connection& db) {
    auto insert = db.prepare(
        "INSERT INTO scans(mode, phase, status, root_paths, options, checkpoint, files_seen, started_at, updated_at) "
        "VALUES(?1, ?2, 'running', ?3, ?4, '{}', 0, ?5, ?5)");
    insert.bind(1, scan.mode).bind(2, scan.phase).bind(3, Json(scan.root_paths).dump());
    insert.bind(4, scan.options.dump()).bind(5, scan.started_at);
    insert.run();
    *id = db.last_insert_rowid();
  }).get();
  return *id;
}

std::future<void> Library::save_checkpoint(std::int64_t scan_id, const std::string& status, const std::string& phase,
                                           const Json& checkpoint) {
  // Captures copies, since the caller's arguments may be gone when the task runs.
  return write([=](Connection& db) {
    auto update = db.prepare(
        "UPDATE scans SET status = ?2, phase = ?3, checkpoint = ?4, files_seen = ?5, last_dir = ?6, "
        "updated_at = ?7 WHERE id = ?1");
    update.bind(1, scan_id).bind(2, status).bind(3, phase).bind(4, checkpoint.dump());
    // filesSeen and lastDir are also copied into columns of their own; without them the columns
    // become 0 and null.
    update.bind(5, checkpoint.value("filesSeen", std::int64_t{0}));
    if (checkpoint.contains("lastDir") && checkpoint["lastDir"].is_string()) {
      update.bind(6, checkpoint["lastDir"].get<std::string>());
    } else {
      update.bind_null(6);
    }
    update.bind(7, now_ms());
    update.run();
  });
}

std::optional<ScanRecord> Library::find_scan(std::int64_t id) const {
  return read([&](Connection& db) -> std::optional<ScanRecord> {
    auto query = db.prepare(std::string(kScanColumns) + "WHERE id = ?1");
    query.bind(1, id);
    if (!query.step()) return std::nullopt;
    return scan_from(query);
  });
}

std::vector<ScanRecord> Library::list_scans(bool resumable_only) const {
  return read([&](Connection& db) {
    std::vector<ScanRecord> scans;
    auto query =
        db.prepare(std::string(kScanColumns) + (resumable_only ? "WHERE status IN ('cancelled', 'interrupted') " : "") +
                   "ORDER BY updated_at DESC, id DESC LIMIT 200");
    while (query.step()) scans.push_back(scan_from(query));
    return scans;
  });
}

// The status test keeps a running scan from being dismissed, so false means an unknown id or
// another status.
bool Library::dismiss_scan(std::int64_t id) {
  auto changed = std::make_shared<int>(0);
  write([id, changed](Connection& db) {
    auto update = db.prepare(
        "UPDATE scans SET status = 'dismissed', updated_at = ?2 WHERE id = ?1 AND status IN ('cancelled', "
        "'interrupted')");
    update.bind(1, id).bind(2, now_ms()).run();
    *changed = db.changes();
  }).get();
  return *changed > 0;
}

// Marks all running scans, so it has to come before this process starts one of its own.
void Library::settle_interrupted_scans() {
  write([](Connection& db) { db.exec("UPDATE scans SET status = 'interrupted' WHERE status = 'running'"); }).get();
}

std::optional<Json> Library::cached_probe(const FileRow& file) const {
  return read([&](Connection& db) -> std::optional<Json> {
    auto query = db.prepare("SELECT info FROM probes WHERE device = ?1 AND inode = ?2 AND size = ?3 AND mtime_ns = ?4");
    query.bind(1, file.device).bind(2, file.inode).bind(3, file.size).bind(4, file.mtime_ns);
    if (!query.step()) return std::nullopt;
    auto parsed = Json::parse(query.text(0), nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
  });
}

std::future<void> Library::cache_probe(const FileRow& file, const Json& info) {
  return write([file, info](Connection& db) {
    auto insert =
        db.prepare("INSERT OR REPLACE INTO probes(device, inode, size, mtime_ns, info) VALUES(?1, ?2, ?3, ?4, ?5)");
    insert.bind(1, file.device).bind(2, file.inode).bind(3, file.size).bind(4, file.mtime_ns).bind(5, info.dump());
    insert.run();
  });
}

// Answers in the order of `which`, whose entries are indexes into `files` and must be in range:
// for {4, 7}, found[0] belongs to files[4]. An unset entry means no usable record, a JSON null can
// stand for a recorded probe failure, and other values are the stored details.
std::vector<std::optional<Json>> Library::cached_probes(const std::vector<FileRow>& files,
                                                        const std::vector<std::size_t>& which) const {
  std::vector<std::optional<Json>> found(which.size());
  if (which.empty()) return found;
  read([&](Connection& db) {
    // One read transaction for all of them, not one per look-up.
    db.exec("BEGIN");
    auto info = db.prepare("SELECT info FROM probes WHERE device = ?1 AND inode = ?2 AND size = ?3 AND mtime_ns = ?4");
    auto failure =
        db.prepare("SELECT 1 FROM probe_failures WHERE device = ?1 AND inode = ?2 AND size = ?3 AND mtime_ns = ?4");
    for (std::size_t k = 0; k < which.size(); ++k) {
      const FileRow& file = files[which[k]];
      info.bind(1, file.device).bind(2, file.inode).bind(3, file.size).bind(4, file.mtime_ns);
      if (info.step()) {
        auto parsed = Json::parse(info.text(0), nullptr, false);
        if (!parsed.is_discarded()) found[k] = std::move(parsed);
      }
      info.reset();
      // Stored details win over a recorded failure for the same identity.
      if (found[k]) continue;
      failure.bind(1, file.device).bind(2, file.inode).bind(3, file.size).bind(4, file.mtime_ns);
      if (failure.step()) found[k] = Json();
      failure.reset();
    }
    db.exec("COMMIT");
  });
  return found;
}

// Size and mtime are part of the key, so once either changes the file no longer matches its
// failure and counts as unknown again.
std::future<void> Library::cache_probe_failure(const FileRow& file) {
  return write([file](Connection& db) {
    auto insert =
        db.prepare("INSERT OR IGNORE INTO probe_failures(device, inode, size, mtime_ns) VALUES(?1, ?2, ?3, ?4)");
    insert.bind(1, file.device).bind(2, file.inode).bind(3, file.size).bind(4, file.mtime_ns);
    insert.run();
  });
}

}  // namespace norvo::catalog_module
