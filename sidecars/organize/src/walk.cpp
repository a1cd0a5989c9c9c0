/*
 * Walks the requested root folders depth-first in a fixed name order, brings the library's file
 * rows up to date, and can stop and later go on from a checkpoint. For each root, the rows the
 * library already holds are loaded; folders then come off a stack, their files are handled first,
 * and their subfolders are pushed. Unchanged files cost only a stat, while new or changed ones
 * gather in a batch whose content is read on several threads just before it is written. Resuming
 * works only because folders are visited in the very order that compare_walk_order defines.
 */
#include "norvo/catalog_module/walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <thread>

#include "norvo/catalog_module/content_kind.hpp"
#include "norvo/catalog_module/paths.hpp"

namespace norvo::catalog_module {

namespace {

constexpr std::size_t kRowsPerBatch = 500;
// A run that ends abruptly repeats only the folders finished since the last save, so this weighs
// repeated work against the number of saves.
constexpr std::int64_t kDirectoriesPerCheckpoint = 200;

// One stat per entry, taken while the folder is listed, serves both the choice between file and
// folder and the row's size, time and inode.
struct Entry {
  std::string name;
  struct stat st;
};

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

std::string join(const std::string& dir, const std::string& name) { return dir == "/" ? "/" + name : dir + "/" + name; }

std::string read_head(const std::string& path) {
  // The entry may have changed since it was listed: O_NOFOLLOW refuses a link now in its place,
  // and O_NONBLOCK keeps the open from hanging on a named pipe. A failed open gives an empty head.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return {};
  std::string head(kSniffBytes, '\0');
  std::size_t filled = 0;
  // A read may return fewer bytes than asked, so it repeats until the buffer is full or the file
  // ends; an error keeps what was read so far.
  while (filled < head.size()) {
    ssize_t got = ::read(fd, head.data() + filled, head.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  ::close(fd);
  head.resize(filled);
  return head;
}

// Whether `prefix` names `path` itself or one of its parent folders.
bool is_ancestor_or_self(const std::string& prefix, const std::string& path) {
  if (prefix == path) return true;
  // The slash keeps "/a/b" from passing as a parent of "/a/bc".
  std::string with_slash = prefix == "/" ? prefix : prefix + "/";
  return path.starts_with(with_slash);
}

// Holds the state of a single walk. The request, cancel flag and progress callback are kept as
// references, so they must outlive it.
class Walker {
 public:
  Walker(Library& library, std::int64_t scan_id, const WalkRequest& request, const std::atomic<bool>& cancel,
         const WalkProgress& progress)
      : library_(library), scan_id_(scan_id), request_(request), cancel_(cancel), progress_(progress) {}

  WalkOutcome run(const std::optional<WalkCheckpoint>& resume) {
    std::size_t first_root = 0;
    if (resume) {
      first_root = resume->root_index;
      files_seen_ = resume->files_seen;
      checkpoint_ = *resume;
      for (const auto& [root, count] : resume->by_root) outcome_.by_root[root] = count;
    }
    // emplace leaves counts restored from the checkpoint alone and gives the other roots a zero,
    // so each requested path has an entry even when its root is missing.
    for (const auto& path : request_.paths) outcome_.by_root.emplace(path, 0);
    for (std::size_t i = first_root; i < request_.paths.size() && !stopped(); ++i) {
      root_index_ = i;
      std::optional<std::string> resume_after;
      if (resume && i == resume->root_index) resume_after = resume->last_dir;
      walk_root(request_.paths[i], resume_after);
    }
    // Needed after a cancel too: the rows still pending were already counted, and the collected
    // files get their kinds only here.
    flush();
    outcome_.files_indexed = files_seen_;
    outcome_.cancelled = cancel_.load() && !outcome_.truncated;
    // A cancelled walk keeps the checkpoint of its last finished folder, so a half-handled folder
    // is done again without counting its files twice. Otherwise, a walk cut off by max_files
    // included, the index moves past the last root and a resume would walk nothing.
    if (!outcome_.cancelled) {
      checkpoint_.root_index = request_.paths.size();
      checkpoint_.files_seen = files_seen_;
      checkpoint_.by_root = outcome_.by_root;
    }
    library_
        .save_checkpoint(scan_id_, outcome_.cancelled ? "cancelled" : "finished", request_.phase, checkpoint_.to_json())
        .get();
    return outcome_;
  }

 private:
  bool stopped() const { return outcome_.truncated || cancel_.load(); }

  void walk_root(const std::string& sent, const std::optional<std::string>& resume_after) {
    std::string root = catalog_root_id(sent);
    struct stat st {};
    // The root itself is checked with stat, so it may be a link to a folder; links met below it
    // are not followed.
    if (root.empty() || root.front() != '/' || is_system_tree(root) || ::stat(root.c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode)) {
      ++outcome_.missing_roots;
      return;
    }
    known_ = library_.known_files_under(root);
    root_count_ = outcome_.by_root[sent];
    current_root_ = sent;
    std::vector<std::string> stack{root};
    std::size_t top_level = 0;
    std::size_t top_done = 0;
    bool first = true;
    while (!stack.empty() && !stopped()) {
      std::string dir = std::move(stack.back());
      stack.pop_back();
      // A folder directly below the root has no further slash: with root "/a", the search starts
      // at index 3, finds none in "/a/b" and one in "/a/b/c". It counts when taken off the stack,
      // before its own subtree is walked.
      if (!first && top_level > 0 && dir.find('/', root.size() + 1) == std::string::npos) ++top_done;
      bool process_files = true;
      // With a checkpoint at "/r/b", "/r" and "/r/b" are only listed for their subfolders, as
      // their files are done; "/r/a" is dropped with its whole subtree; "/r/b/x" and "/r/c" are
      // walked in full. The checkpoint folder need not exist any more, since only names are
      // compared.
      if (resume_after) {
        if (is_ancestor_or_self(dir, *resume_after)) {
          process_files = false;
        } else if (compare_walk_order(dir, *resume_after) < 0) {
          continue;
        }
      }
      auto children = read_directory(dir, process_files);
      if (first) top_level = children.size();
      first = false;
      // Pushed in reverse so that the first name comes off the stack first.
      for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(std::move(*it));
      // Leaves before finish_directory, so a folder whose files were only partly handled never
      // becomes the checkpoint.
      if (stopped()) break;
      // Folders passed over on the way back to a checkpoint are not finished
      // by this run, so they never move the checkpoint back.
      if (process_files) finish_directory(dir);
      report(top_level == 0 ? 1.0 : static_cast<double>(top_done) / static_cast<double>(top_level), dir);
    }
    outcome_.by_root[sent] = root_count_;
    // After an early stop, known_ still holds files that were simply not reached, so the check
    // waits for a root walked to its end.
    if (!stopped()) forget_vanished();
    known_.clear();
  }

  // Handles the files of one folder and gives its subfolders, sorted.
  std::vector<std::string> read_directory(const std::string& dir, bool process_files) {
    std::unique_ptr<DIR, DirCloser> handle(opendir(dir.c_str()));
    if (!handle) {
      ++outcome_.unreadable_folders;
      return {};
    }
    const int fd = dirfd(handle.get());
    std::vector<Entry> entries;
    while (dirent* entry = readdir(handle.get())) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      Entry item{std::move(name), {}};
      // Links are seen as links, neither folder nor regular file, so they are passed over and
      // cannot lead the walk in a circle.
      if (fstatat(fd, item.name.c_str(), &item.st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      entries.push_back(std::move(item));
    }
    // readdir gives no set order; sorting by name is what makes the walk repeatable and lets a
    // checkpoint say what is already done.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    std::vector<std::string> subfolders;
    for (const auto& entry : entries) {
      if (S_ISDIR(entry.st.st_mode)) {
        if (!request_.recursive) continue;
        if (request_.skip_junk_directories && is_junk_directory(entry.name)) continue;
        std::string path = join(dir, entry.name);
        if (is_system_tree(path)) continue;
        subfolders.push_back(std::move(path));
        continue;
      }
      if (!process_files || !S_ISREG(entry.st.st_mode)) continue;
      if (stopped()) break;
      handle_file(dir, entry);
    }
    return subfolders;
  }

  void handle_file(const std::string& dir, const Entry& entry) {
    std::string extension = extension_of(entry.name);
    if (!request_.include_all_files && !request_.extensions.contains(extension)) return;
    // Checked after the extension filter, so exactly max_files matching files is not a truncation;
    // one more is. Files counted before a resume are included.
    if (files_seen_ >= request_.max_files) {
      outcome_.truncated = true;
      return;
    }
    FileRow row;
    row.path = join(dir, entry.name);
    row.size = entry.st.st_size;
    row.mtime_ns = static_cast<std::int64_t>(entry.st.st_mtim.tv_sec) * 1000000000 + entry.st.st_mtim.tv_nsec;
    row.device = static_cast<std::int64_t>(entry.st.st_dev);
    row.inode = static_cast<std::int64_t>(entry.st.st_ino);
    row.extension = extension;
    // A quick walk accepts any stored kind, while a full walk reads again those marked kind_quick.
    // Either way the met file leaves known_, so what remains at the end was not met.
    auto known = known_.find(row.path);
    if (known != known_.end() && known->second.size == row.size && known->second.mtime_ns == row.mtime_ns &&
        known->second.inode == row.inode && (request_.quick_kinds || !known->second.kind_quick)) {
      // Unchanged since the last walk, its kind known well enough for this
      // one: nothing is read and nothing written.
      row.kind = known->second.kind;
      row.kind_quick = known->second.kind_quick;
      known_.erase(known);
    } else {
      // New or changed: its kind is read from its content when the batch
      // is written, on all processors at once.
      if (known != known_.end()) known_.erase(known);
      pending_.push_back(row);
      // The index this row is about to take in outcome_.files, noted before the push_back below,
      // so that its kind can be filled in later.
      pending_slots_.push_back(request_.collect_files ? outcome_.files.size() : kNoSlot);
    }
    ++files_seen_;
    ++root_count_;
    if (request_.collect_files) outcome_.files.push_back(std::move(row));
    if (pending_.size() >= kRowsPerBatch) flush();
  }

  // The kinds of the pending rows, each thread with its own libmagic cookie
  // (they are not safe to share), kept for the rest of the walk. A quick
  // walk opens no cookie: a kind its signatures and framing know is the one
  // libmagic would never be asked about, so only "other" stays a guess.
  void sniff_pending() {
    const std::size_t count = pending_.size();
    // One thread for every 16 rows begun, up to one per sniffer: 20 rows ask for 2 threads, 500
    // rows for 32. The calling thread is slot 0, so the pool starts at 1.
    const std::size_t threads = std::min<std::size_t>(sniffers_.size(), (count + 15) / 16);
    std::atomic<std::size_t> next{0};
    auto work = [&](std::size_t slot) {
      if (!request_.quick_kinds && !sniffers_[slot]) sniffers_[slot] = std::make_unique<ContentSniffer>();
      // The shared counter hands each row to one thread, so rows need no lock and a slow file does
      // not hold up the others.
      for (std::size_t i = next++; i < count; i = next++) {
        FileRow& row = pending_[i];
        const std::string head = read_head(row.path);
        if (request_.quick_kinds) {
          row.kind = quick_kind_of(head, row.extension);
          // An "other" from an empty head is not marked as a guess, so a later full walk does not
          // read the unchanged file again for its kind.
          row.kind_quick = row.kind == "other" && !head.empty();
        } else {
          row.kind = sniffers_[slot]->kind_of(head, row.extension);
          row.kind_quick = false;
        }
      }
    };
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work, t);
    work(0);
    for (auto& thread : pool) thread.join();
    for (std::size_t i = 0; i < count; ++i) {
      if (pending_slots_[i] == kNoSlot) continue;
      outcome_.files[pending_slots_[i]].kind = pending_[i].kind;
      outcome_.files[pending_slots_[i]].kind_quick = pending_[i].kind_quick;
    }
  }

  void finish_directory(const std::string& dir) {
    checkpoint_.root_index = root_index_;
    checkpoint_.last_dir = dir;
    checkpoint_.files_seen = files_seen_;
    checkpoint_.by_root = outcome_.by_root;
    // outcome_.by_root gets the current root's count only when walk_root ends, so the running
    // count is put in here.
    checkpoint_.by_root[current_root_] = root_count_;
    if (++directories_done_ % kDirectoriesPerCheckpoint == 0) {
      // Rows go to the library before the checkpoint that counts them; the other way round, a
      // resume could skip folders whose rows were never handed over.
      flush();
      library_.save_checkpoint(scan_id_, "running", request_.phase, checkpoint_.to_json());
    }
  }

  void flush() {
    if (pending_.empty()) return;
    sniff_pending();
    library_.write_files(std::move(pending_), now_ms());
    // A moved-from vector has no promised content, so it is cleared before reuse, together with
    // the slots that run parallel to it.
    pending_.clear();
    pending_slots_.clear();
  }

  // Rows of this root that the walk did not meet and whose file is gone.
  void forget_vanished() {
    std::vector<std::string> gone;
    // A file can be unmet and still exist, for example under another extension filter or in a
    // folder passed over on resume, so only a path that lstat reports as missing is forgotten;
    // other errors keep the row.
    for (const auto& [path, _] : known_) {
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) gone.push_back(path);
    }
    if (!gone.empty()) library_.forget_files(std::move(gone));
  }

  void report(double fraction, const std::string& dir) {
    // Each root has an equal share: halfway through the second of two roots gives (1 + 0.5) / 2 =
    // 0.75.
    double overall = (static_cast<double>(root_index_) + std::clamp(fraction, 0.0, 1.0)) /
                     static_cast<double>(std::max<std::size_t>(1, request_.paths.size()));
    progress_(std::clamp(overall, 0.0, 1.0), files_seen_, dir);
  }

  Library& library_;
  std::int64_t scan_id_;
  const WalkRequest& request_;
  const std::atomic<bool>& cancel_;
  const WalkProgress& progress_;
  static constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);
  std::vector<std::unique_ptr<ContentSniffer>> sniffers_ =
      std::vector<std::unique_ptr<ContentSniffer>>(std::max(1u, std::thread::hardware_concurrency()));
  WalkOutcome outcome_;
  WalkCheckpoint checkpoint_;
  std::unordered_map<std::string, KnownFile> known_;
  std::vector<FileRow> pending_;
  // Where each pending row sits in the collected files, or kNoSlot.
  std::vector<std::size_t> pending_slots_;
  std::int64_t files_seen_ = 0;
  std::int64_t root_count_ = 0;
  std::int64_t directories_done_ = 0;
  std::size_t root_index_ = 0;
  std::string current_root_;
};

}  // namespace

Json WalkCheckpoint::to_json() const {
  Json value{{"rootIndex", root_index}, {"filesSeen", files_seen}, {"byRoot", by_root}};
  if (last_dir) value["lastDir"] = *last_dir;
  return value;
}

// Fields that are missing or of the wrong type keep their defaults, so a damaged checkpoint
// repeats work instead of failing; a negative rootIndex is ignored as well.
WalkCheckpoint WalkCheckpoint::from_json(const Json& value) {
  WalkCheckpoint checkpoint;
  if (!value.is_object()) return checkpoint;
  if (value.contains("rootIndex") && value["rootIndex"].is_number_unsigned()) {
    checkpoint.root_index = value["rootIndex"].get<std::size_t>();
  }
  if (value.contains("lastDir") && value["lastDir"].is_string()) checkpoint.last_dir = value["lastDir"];
  if (value.contains("filesSeen") && value["filesSeen"].is_number_integer()) checkpoint.files_seen = value["filesSeen"];
  if (value.contains("byRoot") && value["byRoot"].is_object()) {
    for (const auto& [root, count] : value["byRoot"].items()) {
      if (count.is_number_integer()) checkpoint.by_root[root] = count.get<std::int64_t>();
    }
  }
  return checkpoint;
}

// Compares folder by folder, not as plain text: "-" sorts before "/", so plain text would put
// "/a-b" ahead of "/a/c", while the walk finishes everything below "/a" first. When one path runs
// out, it is the parent and comes first: "/a" against "/a/c" gives -1.
int compare_walk_order(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    std::size_t a_end = a.find('/', i);
    std::size_t b_end = b.find('/', j);
    if (a_end == std::string::npos) a_end = a.size();
    if (b_end == std::string::npos) b_end = b.size();
    int order = a.compare(i, a_end - i, b, j, b_end - j);
    if (order != 0) return order < 0 ? -1 : 1;
    i = a_end + 1;
    j = b_end + 1;
  }
  bool a_done = i >= a.size();
  bool b_done = j >= b.size();
  if (a_done && b_done) return 0;
  return a_done ? -1 : 1;
}

WalkOutcome walk_into_library(Library& library, std::int64_t scan_id, const WalkRequest& request,
                              const std::optional<WalkCheckpoint>& resume, const std::atomic<bool>& cancel,
                              const WalkProgress& progress) {
  Walker walker(library, scan_id, request, cancel, progress);
  return walker.run(resume);
}

}  // namespace norvo::catalog_module
