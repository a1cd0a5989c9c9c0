#pragma once
// The catalog's library database: one SQLite file in the module's state
// folder, in WAL mode. One writer thread owns the only write connection and
// commits queued work in batched transactions; every read opens its own
// connection, so lists answer while a long walk is writing.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "norvo/catalog_module/sqlite.hpp"

namespace norvo::catalog_module {

using Json = nlohmann::json;

inline constexpr int kSchemaVersion = 2;

struct RootRecord {
  std::string id;
  std::string label;
  std::string root_path;
  std::int64_t registered_at = 0;
  std::int64_t last_seen_at = 0;
  std::optional<std::int64_t> last_scan_at;
};

// One indexed file as the walk sees it.
struct FileRow {
  std::string path;
  std::int64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t device = 0;
  std::int64_t inode = 0;
  std::string extension;
  std::string kind;
  // The kind was guessed from signatures and framing alone (a scan that
  // needed no more); a scan that needs every kind reads the file again.
  bool kind_quick = false;
};

// What a rescan compares to decide a file is unchanged.
struct KnownFile {
  std::int64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t inode = 0;
  std::string kind;
  bool kind_quick = false;
};

struct ScanRecord {
  std::int64_t id = 0;
  std::string mode;    // "catalog-index" or "cleanup"
  std::string phase;   // the phase it was in last
  std::string status;  // "running", "cancelled", "interrupted", "finished", "dismissed"
  std::vector<std::string> root_paths;
  Json options;
  Json checkpoint;  // {rootIndex, lastDir, filesSeen, byRoot}
  std::int64_t files_seen = 0;
  std::optional<std::string> last_dir;
  std::int64_t started_at = 0;
};

class Library {
 public:
  // Opens (creating when missing) and migrates the database.
  explicit Library(std::filesystem::path file);
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  const std::filesystem::path& file() const { return file_; }

  // Queues work for the writer thread; it runs inside a batched transaction
  // (its own savepoint, so a failing task leaves the others committed).
  std::future<void> write(std::function<void(Connection&)> task);
  // Runs `task` on a fresh read-only connection of the calling thread.
  template <typename Fn>
  auto read(Fn&& task) const {
    Connection connection(file_, Connection::Mode::kReadOnly);
    return task(connection);
  }

  // Roots.
  std::vector<RootRecord> list_roots() const;
  std::optional<RootRecord> find_root(const std::string& id) const;
  void upsert_root(const RootRecord& root);
  // Forgets the rows under the root that no other root holds; files on disk
  // are never touched.
  bool remove_root(const std::string& id);
  std::int64_t count_files_under(const std::string& root_path) const;

  // Files.
  std::unordered_map<std::string, KnownFile> known_files_under(const std::string& root_path) const;
  std::future<void> write_files(std::vector<FileRow> rows, std::int64_t now_ms);
  std::future<void> forget_files(std::vector<std::string> paths);

  // Scans.
  std::int64_t create_scan(const ScanRecord& scan);
  std::future<void> save_checkpoint(std::int64_t scan_id, const std::string& status, const std::string& phase,
                                    const Json& checkpoint);
  std::optional<ScanRecord> find_scan(std::int64_t id) const;
  std::vector<ScanRecord> list_scans(bool resumable_only) const;
  bool dismiss_scan(std::int64_t id);
  // Scans still marked running belong to a process that died: they become
  // interrupted, and so resumable.
  void settle_interrupted_scans();

  // Probe results, keyed by what identifies unchanged content.
  std::optional<Json> cached_probe(const FileRow& file) const;
  std::future<void> cache_probe(const FileRow& file, const Json& info);
  // For each of `which` (indices into `files`), read over one connection:
  // the cached details, a null when an earlier probe found the unchanged
  // file unreadable, or nothing when it was never probed.
  std::vector<std::optional<Json>> cached_probes(const std::vector<FileRow>& files,
                                                 const std::vector<std::size_t>& which) const;
  std::future<void> cache_probe_failure(const FileRow& file);

 private:
  void migrate();
  void writer_loop();

  std::filesystem::path file_;
  std::unique_ptr<Connection> writer_;
  std::mutex mutex_;
  std::condition_variable wake_;
  struct Task {
    std::function<void(Connection&)> work;
    std::promise<void> done;
  };
  std::deque<Task> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

// The range of stored paths that lie below a root: [low, high).
struct PathRange {
  std::string low;
  std::string high;
};
PathRange below(const std::string& root_path);

std::int64_t now_ms();

}  // namespace norvo::catalog_module
