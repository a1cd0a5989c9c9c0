/*
 * Keeps what the detectors and apply tools recorded in tables of the library database, and reads
 * it back by file identity, path or cluster id. Reads run through library_.read and hand their
 * result straight back. Writes are tasks given to library_.write: some wait for the task with get,
 * while the cache writes and the applied marks return without waiting and so carry copies of their
 * arguments. A file identity is size, modification time, device and inode together, so a changed
 * file no longer matches its older records.
 */
#include "finding_store.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace norvo::catalog_module {

namespace {

// The constructor runs this on every start. IF NOT EXISTS leaves a present table as it is, so a
// column added to this text does not reach a database that already has the table. tag_writes has
// no key on purpose of its shape: one path can hold many rows, one for each recorded rewrite,
// whereas apply_journals holds one row per path.
const char* kFindingSchema = R"sql(
CREATE TABLE IF NOT EXISTS file_analyses(
  device INTEGER NOT NULL,
  inode INTEGER NOT NULL,
  size INTEGER NOT NULL,
  mtime_ns INTEGER NOT NULL,
  analysis TEXT NOT NULL,
  result TEXT NOT NULL,
  PRIMARY KEY(device, inode, size, mtime_ns, analysis)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS duplicate_clusters(
  id TEXT PRIMARY KEY,
  scan_id INTEGER NOT NULL,
  strategy TEXT NOT NULL,
  members TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'open'
);
CREATE TABLE IF NOT EXISTS junk_findings(
  scan_id INTEGER NOT NULL,
  path TEXT NOT NULL,
  size INTEGER NOT NULL,
  mtime_ns INTEGER NOT NULL,
  device INTEGER NOT NULL,
  inode INTEGER NOT NULL,
  status TEXT NOT NULL DEFAULT 'open',
  PRIMARY KEY(scan_id, path)
);
CREATE INDEX IF NOT EXISTS junk_findings_by_path ON junk_findings(path, status);
CREATE TABLE IF NOT EXISTS apply_journals(
  path TEXT PRIMARY KEY,
  tool TEXT NOT NULL,
  sha256 TEXT NOT NULL,
  written_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS tag_writes(
  path TEXT NOT NULL,
  before_size INTEGER NOT NULL,
  before_mtime_ns INTEGER NOT NULL,
  before_device INTEGER NOT NULL,
  before_inode INTEGER NOT NULL,
  after_size INTEGER NOT NULL,
  after_mtime_ns INTEGER NOT NULL,
  after_device INTEGER NOT NULL,
  after_inode INTEGER NOT NULL,
  written_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS tag_writes_by_path ON tag_writes(path);
)sql";

// These key names are stored inside the members column and read back by identity_from, so the two
// functions must change together, and rows already stored keep the old names.
Json identity_json(const FileIdentity& identity) {
  return Json{
      {"size", identity.size}, {"mtimeNs", identity.mtime_ns}, {"device", identity.device}, {"inode", identity.inode}};
}

FileIdentity identity_from(const Json& value) {
  FileIdentity identity;
  // A missing field reads as -1. No regular file has that size, so a record without a size cannot
  // match a file on disk.
  identity.size = value.value("size", std::int64_t{-1});
  identity.mtime_ns = value.value("mtimeNs", std::int64_t{-1});
  identity.device = value.value("device", std::int64_t{-1});
  identity.inode = value.value("inode", std::int64_t{-1});
  return identity;
}

}  // namespace

std::optional<FileIdentity> identity_now(const std::string& path) {
  struct stat st {};
  // lstat looks at the link itself, so a symbolic link fails the S_ISREG test even when it points
  // to a regular file.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // The fields are filled by position: size, time, device, inode. The time joins both parts in
  // nanoseconds: 12 seconds and 5 nanoseconds become 12000000005.
  return FileIdentity{static_cast<std::int64_t>(st.st_size),
                      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                      static_cast<std::int64_t>(st.st_dev), static_cast<std::int64_t>(st.st_ino)};
}

FindingStore::FindingStore(Library& library) : library_(library) {
  // Waiting here means the tables exist before the constructor returns, so the first read cannot
  // arrive ahead of them.
  library_.write([](Connection& db) { db.exec(kFindingSchema); }).get();
}

std::optional<std::string> FindingStore::cached(const FileIdentity& identity, const std::string& analysis) const {
  return library_.read([&](Connection& db) -> std::optional<std::string> {
    auto query = db.prepare(
        "SELECT result FROM file_analyses WHERE device = ?1 AND inode = ?2 AND size = ?3 AND mtime_ns = ?4 AND "
        "analysis = ?5");
    // The bind order follows the table's key, device first, and not the field order of
    // FileIdentity, which starts with the size.
    query.bind(1, identity.device).bind(2, identity.inode).bind(3, identity.size).bind(4, identity.mtime_ns);
    query.bind(5, analysis);
    if (!query.step()) return std::nullopt;
    return query.text(0);
  });
}

void FindingStore::cache(const FileIdentity& identity, const std::string& analysis, const std::string& result) {
  // The task is not waited for, so it owns copies of its arguments. A cached call right afterwards
  // may still miss this result; a miss only means that the analysis is not there yet.
  library_.write([identity, analysis, result](Connection& db) {
    auto insert = db.prepare(
        "INSERT OR REPLACE INTO file_analyses(device, inode, size, mtime_ns, analysis, result) "
        "VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    insert.bind(1, identity.device).bind(2, identity.inode).bind(3, identity.size).bind(4, identity.mtime_ns);
    insert.bind(5, analysis).bind(6, result);
    insert.run();
  });
}

std::vector<std::optional<std::string>> FindingStore::cached_many(const std::vector<FileIdentity>& identities,
                                                                  const std::string& analysis) const {
  // One slot for each identity, in the same order. With three identities of which the second is
  // not cached, the result is text, nothing, text.
  std::vector<std::optional<std::string>> found(identities.size());
  if (identities.empty()) return found;
  library_.read([&](Connection& db) {
    // One read transaction for all of them, not one per look-up.
    db.exec("BEGIN");
    auto query = db.prepare(
        "SELECT result FROM file_analyses WHERE device = ?1 AND inode = ?2 AND size = ?3 AND mtime_ns = ?4 AND "
        "analysis = ?5");
    for (std::size_t i = 0; i < identities.size(); ++i) {
      const auto& identity = identities[i];
      query.bind(1, identity.device).bind(2, identity.inode).bind(3, identity.size).bind(4, identity.mtime_ns);
      query.bind(5, analysis);
      if (query.step()) found[i] = query.text(0);
      // The statement is used again for the next identity, so it must be reset before new values
      // are bound, whether or not a row was found.
      query.reset();
    }
    db.exec("COMMIT");
  });
  return found;
}

void FindingStore::cache_many(std::vector<std::pair<FileIdentity, std::string>> results, const std::string& analysis) {
  if (results.empty()) return;
  // The vector is taken by value and moved into the task, which avoids a second copy and leaves
  // the task independent of the caller. When an identity occurs twice, the later result replaces
  // the earlier one.
  library_.write([results = std::move(results), analysis](Connection& db) {
    auto insert = db.prepare(
        "INSERT OR REPLACE INTO file_analyses(device, inode, size, mtime_ns, analysis, result) "
        "VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    for (const auto& [identity, result] : results) {
      insert.bind(1, identity.device).bind(2, identity.inode).bind(3, identity.size).bind(4, identity.mtime_ns);
      insert.bind(5, analysis).bind(6, result);
      insert.run();
    }
  });
}

void FindingStore::save_clusters(std::int64_t scan_id, const std::vector<StoredCluster>& clusters) {
  library_
      .write([scan_id, clusters](Connection& db) {
        // A cluster saved again under the same id replaces its whole row, so it takes the new
        // scan's number and is open again even if it had been marked applied.
        auto insert = db.prepare(
            "INSERT OR REPLACE INTO duplicate_clusters(id, scan_id, strategy, members, status) "
            "VALUES(?1, ?2, ?3, ?4, 'open')");
        for (const auto& cluster : clusters) {
          Json members = Json::array();
          for (const auto& member : cluster.members) {
            Json entry = identity_json(member.identity);
            entry["path"] = member.path;
            entry["sha256"] = member.sha256;
            members.push_back(std::move(entry));
          }
          // The members go into one column as a JSON array. They are read and written together
          // with their cluster and cannot be queried one by one in SQL.
          insert.bind(1, cluster.id).bind(2, scan_id).bind(3, cluster.strategy).bind(4, members.dump());
          insert.run();
        }
      })
      .get();
}

std::optional<StoredCluster> FindingStore::find_cluster(const std::string& id) const {
  return library_.read([&](Connection& db) -> std::optional<StoredCluster> {
    auto query = db.prepare("SELECT scan_id, strategy, members FROM duplicate_clusters WHERE id = ?1");
    query.bind(1, id);
    if (!query.step()) return std::nullopt;
    StoredCluster cluster;
    cluster.id = id;
    cluster.scan_id = query.int64(0);
    cluster.strategy = query.text(1);
    // With exceptions turned off, text that does not parse yields a discarded value, which is not
    // an array. Such a cluster is reported as not found, and not as one without members.
    auto members = Json::parse(query.text(2), nullptr, false);
    if (!members.is_array()) return std::nullopt;
    for (const auto& entry : members) {
      // An entry without a usable path is skipped and the rest of the cluster is kept, so the
      // result can have fewer members than were saved.
      if (!entry.is_object() || !entry.contains("path") || !entry["path"].is_string()) continue;
      cluster.members.push_back({entry["path"], identity_from(entry), entry.value("sha256", "")});
    }
    return cluster;
  });
}

void FindingStore::mark_cluster_applied(const std::string& id) {
  library_.write([id](Connection& db) {
    db.prepare("UPDATE duplicate_clusters SET status = 'applied' WHERE id = ?1").bind(1, id).run();
  });
}

void FindingStore::save_junk(std::int64_t scan_id, const std::vector<std::string>& looked_at,
                             const std::vector<StoredJunk>& findings) {
  library_
      .write([scan_id, looked_at, findings](Connection& db) {
        // A file this scan looked at is judged by this scan alone.
        auto supersede =
            db.prepare("UPDATE junk_findings SET status = 'superseded' WHERE path = ?1 AND status = 'open'");
        // Must run before the inserts, or it would supersede the findings this scan is about to
        // store. If scan 7 flagged a file and scan 9 looked at it and found nothing, the row of
        // scan 7 becomes superseded and open_junk returns nothing.
        for (const auto& path : looked_at) supersede.bind(1, path).run();
        auto insert = db.prepare(
            "INSERT OR REPLACE INTO junk_findings(scan_id, path, size, mtime_ns, device, inode, status) "
            "VALUES(?1, ?2, ?3, ?4, ?5, ?6, 'open')");
        for (const auto& finding : findings) {
          insert.bind(1, scan_id).bind(2, finding.path).bind(3, finding.identity.size);
          insert.bind(4, finding.identity.mtime_ns).bind(5, finding.identity.device).bind(6, finding.identity.inode);
          insert.run();
        }
      })
      .get();
}

std::optional<StoredJunk> FindingStore::open_junk(const std::string& path) const {
  return library_.read([&](Connection& db) -> std::optional<StoredJunk> {
    // The newest row is taken whatever its status, and the status is tested afterwards. Filtering
    // on 'open' in the query could bring back an older finding behind a newer one that was
    // applied.
    auto query = db.prepare(
        "SELECT scan_id, size, mtime_ns, device, inode, status FROM junk_findings WHERE path = ?1 "
        "ORDER BY scan_id DESC LIMIT 1");
    query.bind(1, path);
    if (!query.step()) return std::nullopt;
    StoredJunk finding;
    finding.scan_id = query.int64(0);
    finding.path = path;
    // Filled by position, so the selected columns must stay in the order size, mtime_ns, device,
    // inode.
    finding.identity = {query.int64(1), query.int64(2), query.int64(3), query.int64(4)};
    finding.status = query.text(5);
    if (finding.status != "open") return std::nullopt;
    return finding;
  });
}

void FindingStore::mark_junk_applied(const std::string& path) {
  library_.write([path](Connection& db) {
    // Marks the rows of every scan for this path, not just the newest, so no earlier finding of
    // the file stays open.
    db.prepare("UPDATE junk_findings SET status = 'applied' WHERE path = ?1").bind(1, path).run();
  });
}

void FindingStore::record_journal(const std::string& path, const std::string& tool, const std::string& sha256) {
  library_
      .write([=](Connection& db) {
        // The path is the key, so a later journal written to the same path replaces the hash, the
        // tool and the time. The call waits for the write, so journal_sha256 can find the hash
        // once this returns.
        auto insert =
            db.prepare("INSERT OR REPLACE INTO apply_journals(path, tool, sha256, written_at) VALUES(?1, ?2, ?3, ?4)");
        insert.bind(1, path).bind(2, tool).bind(3, sha256).bind(4, now_ms());
        insert.run();
      })
      .get();
}

std::optional<std::string> FindingStore::journal_sha256(const std::string& path) const {
  return library_.read([&](Connection& db) -> std::optional<std::string> {
    auto query = db.prepare("SELECT sha256 FROM apply_journals WHERE path = ?1");
    query.bind(1, path);
    if (!query.step()) return std::nullopt;
    return query.text(0);
  });
}

void FindingStore::record_tag_write(const std::string& path, const FileIdentity& before, const FileIdentity& after) {
  // An edge from an identity to itself would lead nowhere, and tags_rewritten_since already
  // answers true for equal identities.
  if (before == after) return;
  library_
      .write([=](Connection& db) {
        auto insert = db.prepare(
            "INSERT INTO tag_writes(path, before_size, before_mtime_ns, before_device, before_inode, after_size, "
            "after_mtime_ns, after_device, after_inode, written_at) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
        insert.bind(1, path).bind(2, before.size).bind(3, before.mtime_ns).bind(4, before.device);
        insert.bind(5, before.inode).bind(6, after.size).bind(7, after.mtime_ns).bind(8, after.device);
        insert.bind(9, after.inode).bind(10, now_ms());
        insert.run();
      })
      .get();
}

bool FindingStore::tags_rewritten_since(const std::string& path, const FileIdentity& then,
                                        const FileIdentity& now) const {
  if (then == now) return true;
  using Edge = std::pair<FileIdentity, FileIdentity>;
  auto edges = library_.read([&](Connection& db) {
    std::vector<Edge> found;
    auto query = db.prepare(
        "SELECT before_size, before_mtime_ns, before_device, before_inode, after_size, after_mtime_ns, after_device, "
        "after_inode FROM tag_writes WHERE path = ?1");
    query.bind(1, path);
    while (query.step()) {
      found.push_back({FileIdentity{query.int64(0), query.int64(1), query.int64(2), query.int64(3)},
                       FileIdentity{query.int64(4), query.int64(5), query.int64(6), query.int64(7)}});
    }
    return found;
  });
  // Walks the module's own writes forward from `then`; each identity is
  // visited once, so a trail that loops back still ends.
  std::vector<FileIdentity> reached{then};
  // With writes A to B and B to C recorded, a walk from A reaches B and then finds C, so A to C is
  // true. If the file now has an identity D that no recorded write produced, the walk runs out and
  // the answer is false. The loop goes by index because reached grows while it is being walked.
  for (std::size_t next = 0; next < reached.size(); ++next) {
    for (const auto& [before, after] : edges) {
      if (!(before == reached[next])) continue;
      if (after == now) return true;
      if (std::find(reached.begin(), reached.end(), after) == reached.end()) reached.push_back(after);
    }
  }
  return false;
}

}  // namespace norvo::catalog_module
