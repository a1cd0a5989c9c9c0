#include "finding_store.hpp"

#include <sys/stat.h>

namespace norvo::catalog_module {

namespace {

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
)sql";

Json identity_json(const FileIdentity& identity) {
  return Json{
      {"size", identity.size}, {"mtimeNs", identity.mtime_ns}, {"device", identity.device}, {"inode", identity.inode}};
}

FileIdentity identity_from(const Json& value) {
  FileIdentity identity;
  identity.size = value.value("size", std::int64_t{-1});
  identity.mtime_ns = value.value("mtimeNs", std::int64_t{-1});
  identity.device = value.value("device", std::int64_t{-1});
  identity.inode = value.value("inode", std::int64_t{-1});
  return identity;
}

}  // namespace

std::optional<FileIdentity> identity_now(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileIdentity{static_cast<std::int64_t>(st.st_size),
                      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                      static_cast<std::int64_t>(st.st_dev), static_cast<std::int64_t>(st.st_ino)};
}

FindingStore::FindingStore(Library& library) : library_(library) {
  library_.write([](Connection& db) { db.exec(kFindingSchema); }).get();
}

std::optional<std::string> FindingStore::cached(const FileIdentity& identity, const std::string& analysis) const {
  return library_.read([&](Connection& db) -> std::optional<std::string> {
    auto query = db.prepare(
        "SELECT result FROM file_analyses WHERE device = ?1 AND inode = ?2 AND size = ?3 AND mtime_ns = ?4 AND "
        "analysis = ?5");
    query.bind(1, identity.device).bind(2, identity.inode).bind(3, identity.size).bind(4, identity.mtime_ns);
    query.bind(5, analysis);
    if (!query.step()) return std::nullopt;
    return query.text(0);
  });
}

void FindingStore::cache(const FileIdentity& identity, const std::string& analysis, const std::string& result) {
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
  std::vector<std::optional<std::string>> found(identities.size());
  if (identities.empty()) return found;
  library_.read([&](Connection& db) {
    auto query = db.prepare(
        "SELECT result FROM file_analyses WHERE device = ?1 AND inode = ?2 AND size = ?3 AND mtime_ns = ?4 AND "
        "analysis = ?5");
    for (std::size_t i = 0; i < identities.size(); ++i) {
      const auto& identity = identities[i];
      query.bind(1, identity.device).bind(2, identity.inode).bind(3, identity.size).bind(4, identity.mtime_ns);
      query.bind(5, analysis);
      if (query.step()) found[i] = query.text(0);
      query.reset();
    }
  });
  return found;
}

void FindingStore::cache_many(std::vector<std::pair<FileIdentity, std::string>> results, const std::string& analysis) {
  if (results.empty()) return;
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
    auto members = Json::parse(query.text(2), nullptr, false);
    if (!members.is_array()) return std::nullopt;
    for (const auto& entry : members) {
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
    auto query = db.prepare(
        "SELECT scan_id, size, mtime_ns, device, inode, status FROM junk_findings WHERE path = ?1 "
        "ORDER BY scan_id DESC LIMIT 1");
    query.bind(1, path);
    if (!query.step()) return std::nullopt;
    StoredJunk finding;
    finding.scan_id = query.int64(0);
    finding.path = path;
    finding.identity = {query.int64(1), query.int64(2), query.int64(3), query.int64(4)};
    finding.status = query.text(5);
    if (finding.status != "open") return std::nullopt;
    return finding;
  });
}

void FindingStore::mark_junk_applied(const std::string& path) {
  library_.write([path](Connection& db) {
    db.prepare("UPDATE junk_findings SET status = 'applied' WHERE path = ?1").bind(1, path).run();
  });
}

void FindingStore::record_journal(const std::string& path, const std::string& tool, const std::string& sha256) {
  library_
      .write([=](Connection& db) {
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

}  // namespace norvo::catalog_module
