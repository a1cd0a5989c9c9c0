#pragma once
// The walk of library roots into the database: sorted, depth first, never
// through a symbolic link, never into the kernel's virtual trees, and
// resumable after its last finished folder.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "norvo/catalog_module/library.hpp"

namespace norvo::catalog_module {

struct WalkRequest {
  std::vector<std::string> paths;  // the roots, as the caller sent them
  bool recursive = true;
  std::int64_t max_files = 100000;
  bool include_all_files = false;
  std::set<std::string> extensions;
  bool skip_junk_directories = true;
  std::string phase = "catalog-index";
  // Keep every matching file (with its kind) for the caller, as the scan
  // needs them for its probes.
  bool collect_files = false;
  // Kinds from signatures and framing alone, for a scan that only needs to
  // know media (see quick_kind_of); a walk without it reads again every
  // file whose stored kind is such a guess.
  bool quick_kinds = false;
};

// Where an interrupted walk stopped: the root it was in, the last folder it
// finished there, and what it had counted up to that folder.
struct WalkCheckpoint {
  std::size_t root_index = 0;
  std::optional<std::string> last_dir;
  std::int64_t files_seen = 0;
  std::map<std::string, std::int64_t> by_root;

  Json to_json() const;
  static WalkCheckpoint from_json(const Json& value);
};

struct WalkOutcome {
  bool cancelled = false;
  bool truncated = false;
  std::int64_t files_indexed = 0;
  std::map<std::string, std::int64_t> by_root;  // keyed by the paths as sent
  std::vector<FileRow> files;                   // only with collect_files
  std::int64_t unreadable_folders = 0;
  std::int64_t missing_roots = 0;
};

// A progress report: fraction 0 to 1, files seen, a short message. The walk
// calls it often; the sink decides how often to pass it on.
using WalkProgress = std::function<void(double progress, std::int64_t files_seen, const std::string& message)>;

// Indexes the roots into `library` under scan `scan_id`, writing a
// checkpoint every few hundred folders, and the final state (finished or
// cancelled) at the end.
WalkOutcome walk_into_library(Library& library, std::int64_t scan_id, const WalkRequest& request,
                              const std::optional<WalkCheckpoint>& resume, const std::atomic<bool>& cancel,
                              const WalkProgress& progress);

// Pre-order comparison of two absolute folder paths, component by
// component: negative when `a` comes first in the walk.
int compare_walk_order(const std::string& a, const std::string& b);

}  // namespace norvo::catalog_module
