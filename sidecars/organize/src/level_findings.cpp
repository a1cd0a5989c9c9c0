/*
 * Keeps per-file findings in one SQLite table and moves rows between three states: open,
 * superseded and applied. A save closes the older open rows of the paths a scan covered and
 * inserts new ones; open() then hands back the newest row if it is still open, mark_applied()
 * closes it, and reopen() brings it back after an undo. Changes run as tasks on the library's
 * writer thread while the caller waits, so these methods must not be called from inside such a
 * task, which would wait for itself.
 */
#include "level_findings.hpp"

namespace norvo::catalog_module {

namespace {

// The key puts category and path before scan_id, so the newest row of a file is the last one under
// its prefix, and several scans can each keep a row for the same file.
const char* kLevelSchema = R"sql(
CREATE TABLE IF NOT EXISTS level_findings(
  scan_id INTEGER NOT NULL,
  category TEXT NOT NULL,
  path TEXT NOT NULL,
  size INTEGER NOT NULL,
  mtime_ns INTEGER NOT NULL,
  device INTEGER NOT NULL,
  inode INTEGER NOT NULL,
  finding TEXT NOT NULL,
  media TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'open',
  PRIMARY KEY(category, path, scan_id)
) WITHOUT ROWID;
)sql";

}  // namespace

LevelFindings::LevelFindings(Library& library) : library_(library) {
  library_.write([](Connection& db) { db.exec(kLevelSchema); }).get();
}

void LevelFindings::save(std::int64_t scan_id, const std::string& category, const std::vector<std::string>& looked_at,
                         const std::vector<StoredLevel>& findings) {
  library_
      .write([scan_id, category, looked_at, findings](Connection& db) {
        // A file this scan measured is judged by this scan alone.
        auto supersede = db.prepare(
            "UPDATE level_findings SET status = 'superseded' WHERE category = ?1 AND path = ?2 AND status = 'open'");
        // This runs before the inserts so that the new rows stay open. A path that was looked at
        // without yielding a finding still loses its earlier open row.
        for (const auto& path : looked_at) supersede.bind(1, category).bind(2, path).run();
        auto insert = db.prepare(
            "INSERT OR REPLACE INTO level_findings(scan_id, category, path, size, mtime_ns, device, inode, finding, "
            "media, status) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 'open')");
        for (const auto& level : findings) {
          insert.bind(1, scan_id).bind(2, category).bind(3, level.path).bind(4, level.identity.size);
          insert.bind(5, level.identity.mtime_ns).bind(6, level.identity.device).bind(7, level.identity.inode);
          insert.bind(8, level.finding.dump()).bind(9, level.media.dump());
          insert.run();
        }
      })
      .get();
}

std::optional<StoredLevel> LevelFindings::open(const std::string& category, const std::string& path) const {
  return library_.read([&](Connection& db) -> std::optional<StoredLevel> {
    auto query = db.prepare(
        "SELECT scan_id, size, mtime_ns, device, inode, finding, media, status FROM level_findings "
        "WHERE category = ?1 AND path = ?2 ORDER BY scan_id DESC LIMIT 1");
    query.bind(1, category).bind(2, path);
    // The newest row is picked first and its status tested afterwards. With the status in the
    // WHERE clause, an older open row could surface from behind a newer applied one.
    if (!query.step() || query.text(7) != "open") return std::nullopt;
    StoredLevel level;
    level.scan_id = query.int64(0);
    level.path = path;
    level.identity = {query.int64(1), query.int64(2), query.int64(3), query.int64(4)};
    level.finding = Json::parse(query.text(5), nullptr, false);
    level.media = Json::parse(query.text(6), nullptr, false);
    // Parsing does not throw; damaged text gives a discarded value. Without a readable finding
    // there is nothing to act on, while unreadable media merely becomes an empty object.
    if (!level.finding.is_object()) return std::nullopt;
    if (!level.media.is_object()) level.media = Json::object();
    return level;
  });
}

void LevelFindings::mark_applied(const std::string& category, const std::string& path) {
  library_
      .write([category, path](Connection& db) {
        db.prepare("UPDATE level_findings SET status = 'applied' WHERE category = ?1 AND path = ?2 AND status = 'open'")
            .bind(1, category)
            .bind(2, path)
            .run();
      })
      .get();
}

// No category is given, so findings of all categories for the path move together. All four parts
// of the old identity must match: a row measured at size 1000 stays as it is when `before` says
// 1040. Superseded rows are not touched.
void LevelFindings::follow(const std::string& path, const FileIdentity& before, const FileIdentity& after) {
  library_
      .write([path, before, after](Connection& db) {
        auto update = db.prepare(
            "UPDATE level_findings SET size = ?1, mtime_ns = ?2, device = ?3, inode = ?4 WHERE path = ?5 AND "
            "status IN ('open', 'applied') AND size = ?6 AND mtime_ns = ?7 AND device = ?8 AND inode = ?9");
        update.bind(1, after.size).bind(2, after.mtime_ns).bind(3, after.device).bind(4, after.inode).bind(5, path);
        update.bind(6, before.size).bind(7, before.mtime_ns).bind(8, before.device).bind(9, before.inode);
        update.run();
      })
      .get();
}

void LevelFindings::reopen(const std::string& category, const std::string& path,
                           const std::optional<FileIdentity>& now) {
  // The inbox id is a prefix plus the path, as in "loudness:/a.flac". The trim prefix is spelled
  // differently from its category, and any category other than loudness and metadata falls to it.
  const std::string item = (category == kLoudnessCategory   ? "loudness:"
                            : category == kMetadataCategory ? "metadata:"
                                                            : "trim_silence:") +
                           path;
  library_
      .write([category, path, now, item](Connection& db) {
        // Only the newest finding of the file comes back, and only when no
        // later scan has judged the file since.
        auto newest = db.prepare(
            "SELECT scan_id, status FROM level_findings WHERE category = ?1 AND path = ?2 ORDER BY scan_id DESC "
            "LIMIT 1");
        newest.bind(1, category).bind(2, path);
        // Leaving here ends the task without an error, and the inbox item stays as it is too.
        if (!newest.step() || newest.text(1) != "applied") return;
        const std::int64_t scan_id = newest.int64(0);
        newest.reset();
        auto reopen =
            db.prepare("UPDATE level_findings SET status = 'open' WHERE category = ?1 AND path = ?2 AND scan_id = ?3");
        reopen.bind(1, category).bind(2, path).bind(3, scan_id).run();
        if (now) {
          auto follow = db.prepare(
              "UPDATE level_findings SET size = ?1, mtime_ns = ?2, device = ?3, inode = ?4 WHERE category = ?5 AND "
              "path = ?6 AND scan_id = ?7");
          follow.bind(1, now->size).bind(2, now->mtime_ns).bind(3, now->device).bind(4, now->inode);
          follow.bind(5, category).bind(6, path).bind(7, scan_id).run();
        }
        // Preparing an update on a table that does not exist fails, and that error would undo the
        // reopening above with the rest of the task.
        auto exists = db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'inbox_items'");
        if (!exists.step()) return;
        exists.reset();
        db.prepare("UPDATE inbox_items SET status = 'open' WHERE id = ?1 AND status = 'applied'").bind(1, item).run();
      })
      .get();
}

void LevelFindings::reopen_undone(const Json& entry) {
  const std::string op = entry.value("op", "");
  const std::string path = entry.value("path", "");
  if (path.empty()) return;
  if (op == "tags" || op == "reencode") {
    // The file was rewritten back: its other open findings follow it, and
    // its loudness proposal is open again.
    auto now = identity_now(path);
    if (!now) return;
    auto written = entry.value("identity", Json());
    if (written.is_object()) {
      FileIdentity before{written.value("size", std::int64_t{0}), written.value("mtimeNs", std::int64_t{0}),
                          written.value("device", std::int64_t{0}), written.value("inode", std::int64_t{0})};
      follow(path, before, *now);
    }
    reopen(kLoudnessCategory, path, now);
  } else if (op == "sibling") {
    const std::string source = entry.value("source", "");
    // No new identity is passed, so the recorded one is kept; the row reopened is that of the
    // source, not of `path`.
    if (!source.empty()) reopen(kTrimSilenceCategory, source, std::nullopt);
  }
}

}  // namespace norvo::catalog_module
