#pragma once
// What the detectors keep in the library database beside the files: content
// analyses cached by file identity, the duplicate groups and junk findings of
// each scan, and the undo journals the apply tools wrote. The apply tools
// read only these records, never the page's copy of a finding.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "norvo/catalog_module/library.hpp"

namespace norvo::catalog_module {

// The identity a file had when a detector looked at it; a file whose
// identity differs now has changed since.
struct FileIdentity {
  std::int64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t device = 0;
  std::int64_t inode = 0;

  bool operator==(const FileIdentity&) const = default;
  static FileIdentity of(const FileRow& file) { return {file.size, file.mtime_ns, file.device, file.inode}; }
};

// The identity of the file at `path` now, without following a symbolic
// link; nothing when it is missing or not a regular file.
std::optional<FileIdentity> identity_now(const std::string& path);

struct StoredMember {
  std::string path;
  FileIdentity identity;
  std::string sha256;  // empty for a near-duplicate member
};

struct StoredCluster {
  std::string id;
  std::int64_t scan_id = 0;
  std::string strategy;  // "exact" or a near-duplicate method
  std::vector<StoredMember> members;
};

struct StoredJunk {
  std::int64_t scan_id = 0;
  std::string path;
  FileIdentity identity;
  std::string status;  // "open" or "applied"
};

class FindingStore {
 public:
  // Creates the tables when missing.
  explicit FindingStore(Library& library);

  // A cached analysis ("head-xxh3", "sha256", "volumedetect", ...) of the
  // content with this identity.
  std::optional<std::string> cached(const FileIdentity& identity, const std::string& analysis) const;
  void cache(const FileIdentity& identity, const std::string& analysis, const std::string& result);
  // The same for many contents at once: read over one connection, written
  // in one task of the writer, so a scan of thousands of files pays for one
  // look-up each and no connection or transaction per file.
  std::vector<std::optional<std::string>> cached_many(const std::vector<FileIdentity>& identities,
                                                      const std::string& analysis) const;
  void cache_many(std::vector<std::pair<FileIdentity, std::string>> results, const std::string& analysis);

  void save_clusters(std::int64_t scan_id, const std::vector<StoredCluster>& clusters);
  std::optional<StoredCluster> find_cluster(const std::string& id) const;
  void mark_cluster_applied(const std::string& id);

  // Stores the scan's findings; earlier open findings of the files it
  // looked at are superseded.
  void save_junk(std::int64_t scan_id, const std::vector<std::string>& looked_at,
                 const std::vector<StoredJunk>& findings);
  // The newest open finding for the path.
  std::optional<StoredJunk> open_junk(const std::string& path) const;
  void mark_junk_applied(const std::string& path);

  // Journals: the content's SHA-256 as the module wrote it last.
  void record_journal(const std::string& path, const std::string& tool, const std::string& sha256);
  std::optional<std::string> journal_sha256(const std::string& path) const;

  // The module's own tag writes (an apply or an undo that rewrote a file's
  // tags and nothing else): the file's identity before and after.
  void record_tag_write(const std::string& path, const FileIdentity& before, const FileIdentity& after);
  // True when the file at `path` went from `then` to `now` through tag
  // writes the module made and recorded, or did not change at all; false
  // when anything else changed it.
  bool tags_rewritten_since(const std::string& path, const FileIdentity& then, const FileIdentity& now) const;

  Library& library() const { return library_; }

 private:
  Library& library_;
};

}  // namespace norvo::catalog_module
