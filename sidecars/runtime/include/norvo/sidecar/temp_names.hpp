#pragma once
// Every temporary name a module process makes (an encoder's hidden output
// beside the final file, a state file's next version, a sample's folder) is
// written to a ledger in the module's state folder before the name is used,
// and struck off once the file is renamed into place or removed. A process
// that is killed leaves its entries behind, so the next process of the same
// module removes those files: only names this ledger recorded, only in the
// folders they were recorded for, and only once their process is gone.
#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace norvo::sidecar {

class TempNames {
 public:
  static TempNames& instance();

  // Where the ledger lives; until this is called names are still handed out
  // but not recorded (tests of pure logic, a missing data folder).
  void open(const std::filesystem::path& ledger_dir);

  // ".<name>.<12 hex digits><suffix>" beside `final_path`, recorded for
  // `owner` (a job id, or empty).
  std::filesystem::path beside(const std::filesystem::path& final_path, std::string_view suffix,
                               const std::string& owner = "");
  // Records a name made elsewhere (a folder from mkdtemp). `folder` says
  // whether it is removed as a whole tree.
  void record(const std::filesystem::path& name, bool folder, const std::string& owner = "");
  // Strikes a name off once its file is gone or renamed into place.
  void release(const std::filesystem::path& name);
  // Removes the file (or folder) and strikes its name off.
  void discard(const std::filesystem::path& name);

  // At start: removes what processes that no longer run left behind.
  std::size_t sweep_orphans();
  // On shutdown: removes what this process still holds.
  std::size_t remove_own();
  // Removes what an owner's earlier, ended runs left (a deleted or retried
  // job). Names held by a running process are kept.
  std::size_t remove_owned_by(const std::string& owner);

  // "<pid>-<start time>": tells this process apart from a later one that
  // happens to reuse its id.
  static std::string process_identity();
  static bool process_alive(std::string_view identity);

 private:
  std::size_t sweep(const std::string& owner, bool only_dead, bool only_own);

  std::mutex mutex_;
  std::filesystem::path dir_;
  // This process's live names and their ledger entries.
  std::map<std::string, std::filesystem::path> own_;
};

// A temporary name discarded when the guard goes out of scope, unless kept
// once its file was renamed into place. An empty name is left alone.
class TempGuard {
 public:
  explicit TempGuard(std::filesystem::path name) : name_(std::move(name)) {}
  TempGuard(const TempGuard&) = delete;
  TempGuard& operator=(const TempGuard&) = delete;
  ~TempGuard() {
    if (!keep_ && !name_.empty()) TempNames::instance().discard(name_);
  }
  const std::filesystem::path& path() const { return name_; }
  // The file was renamed into place: its name is struck off and the file left alone.
  void keep() {
    keep_ = true;
    TempNames::instance().release(name_);
  }

 private:
  std::filesystem::path name_;
  bool keep_ = false;
};

}  // namespace norvo::sidecar
