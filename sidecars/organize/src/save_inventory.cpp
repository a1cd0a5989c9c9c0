// Save inventories: the background walk of a source for photos, videos,
// music and documents, what it could not read or left out, and the listing
// and labelling of what it found.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <vector>

#include "norvo/catalog_module/paths.hpp"
#include "save_files.hpp"
#include "save_inventory.hpp"
#include "save_work.hpp"

namespace norvo::catalog_module {

namespace {

using sidecar::Json;

// Limits each list of sample paths separately; the counters beside them go on past it.
constexpr std::size_t kSampleLimit = 100;
// Rows held in memory before they are saved. A smaller value refreshes the visible counts more
// often, at the price of more writes.
constexpr std::size_t kRowsPerBatch = 500;

// Folders of installed software and development trees, by name: they hold
// no personal media, so the walk leaves them out and says so.
bool is_app_folder(const std::string& name) {
  // Entries must be lower case, because the name is folded before the comparison: "Program Files"
  // matches "program files". The whole name has to match, so "build" is left out but "build
  // photos" is walked.
  static const std::vector<std::string> kNames = {"windows",
                                                  "program files",
                                                  "program files (x86)",
                                                  "programdata",
                                                  "appdata",
                                                  "$recycle.bin",
                                                  "system volume information",
                                                  "node_modules",
                                                  "site-packages",
                                                  "__pycache__",
                                                  "venv",
                                                  "vendor",
                                                  "library",
                                                  "applications",
                                                  "bin",
                                                  "sbin",
                                                  "lib",
                                                  "lib64",
                                                  "usr",
                                                  "etc",
                                                  "var",
                                                  "snap",
                                                  "flatpak",
                                                  "steamapps",
                                                  "target",
                                                  "build",
                                                  "dist",
                                                  "obj"};
  // Hidden folders are left out whatever they are called, before the list is consulted.
  if (!name.empty() && name.front() == '.') return true;
  std::string folded = name;
  // The unsigned char parameter matters: tolower() is undefined for the negative values that bytes
  // above 127 can have as plain char.
  std::transform(folded.begin(), folded.end(), folded.begin(), [](unsigned char c) { return std::tolower(c); });
  return std::find(kNames.begin(), kNames.end(), folded) != kNames.end() || is_junk_directory(name);
}

// Tallies what the inventory does not contain, so that a scan can show its gaps. The counts are
// exact, while the sample lists stop at kSampleLimit: with 130 unreadable paths, `unreadable` is
// 130, the list holds 100 and `truncated` is true. That one flag serves both lists.
struct Coverage {
  std::int64_t unreadable = 0;
  std::int64_t skipped = 0;
  std::int64_t filtered = 0;
  Json unreadable_samples = Json::array();
  Json skipped_samples = Json::array();
  bool truncated = false;

  void unreadable_path(const std::string& path, const std::string& code) {
    ++unreadable;
    if (unreadable_samples.size() < kSampleLimit) {
      unreadable_samples.push_back({{"path", path}, {"code", code}});
    } else {
      truncated = true;
    }
  }
  void skipped_folder(const std::string& path) {
    ++skipped;
    if (skipped_samples.size() < kSampleLimit) {
      skipped_samples.push_back(path);
    } else {
      truncated = true;
    }
  }
  // These keys are both stored in the database and handed to callers. inventory_json tests for
  // "unreadableCount" to recognise a stored value, so renaming that key would make it report zeros
  // for scans already saved.
  Json to_json() const {
    return {{"unreadableCount", unreadable},
            {"skippedDirectoryCount", skipped},
            {"filteredFileCount", filtered},
            {"unreadableSamples", unreadable_samples},
            {"skippedDirectorySamples", skipped_samples},
            {"samplesTruncated", truncated}};
  }
};

// One row waiting to be saved. `id` counts from 1 within its inventory, so it identifies a file
// only together with the inventory id.
struct FoundFile {
  std::int64_t id;
  std::string relative_path;
  std::int64_t size;
  std::int64_t mtime_ns;
  std::string kind;
  std::string pile;
};

// Walks one source on the job's thread, collecting rows and coverage in memory and saving both
// through flush(). The library and the stop flag are held by reference and must outlive the walk.
// The id and row counters are never reset, so an object serves for a single run().
class InventoryWalk {
 public:
  InventoryWalk(Library& library, std::string id, std::string root, const std::atomic<bool>& stop)
      : library_(library), id_(std::move(id)), root_(std::move(root)), stop_(stop) {}

  // Goes depth first with its own stack instead of recursion, so deep trees cannot exhaust the
  // call stack. The empty string stands for the root itself. Returns false when a stop was
  // requested, and the caller then marks the inventory as partial.
  bool run() {
    std::vector<std::string> stack{""};
    // The flag is looked at between folders only, so a folder already being read is finished
    // first.
    while (!stack.empty() && !stop_.load()) {
      std::string relative = std::move(stack.back());
      stack.pop_back();
      auto children = read_folder(relative);
      // Pushed in reverse so that the first name is popped first. For folders a and b, b goes in
      // before a; a and everything below it is then walked before b.
      for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(std::move(*it));
    }
    // Runs after a stop too, so the rows found so far and the final coverage are kept.
    flush(true);
    return !stop_.load();
  }

  const Coverage& coverage() const { return coverage_; }

 private:
  std::string absolute(const std::string& relative) const {
    // The root "/" is handled apart so that its children become "/home" and not "//home".
    return relative.empty() ? root_ : (root_ == "/" ? "/" + relative : root_ + "/" + relative);
  }

  // Lists one folder, queues its files through add_file() and returns the subfolders still to
  // walk, as paths relative to the root. A folder that cannot be opened is recorded in the
  // coverage and gives an empty list, so the walk goes on with the rest.
  std::vector<std::string> read_folder(const std::string& relative) {
    std::string path = absolute(relative);
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      coverage_.unreadable_path(path, errno == ELOOP ? "SYMLINK_NOT_FOLLOWED" : errno_code(errno));
      return {};
    }
    // Taken before the listing starts, to be compared with the state after it.
    struct stat before {};
    ::fstat(fd, &before);
    // On success the stream takes over the descriptor, and closedir() closes both. That is why the
    // second fstat has to come before closedir().
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      ::close(fd);
      coverage_.unreadable_path(path, errno_code(errno));
      return {};
    }
    std::vector<std::pair<std::string, struct stat>> entries;
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      struct stat st {};
      // Looking the name up relative to the open folder keeps the result tied to that folder, even
      // if its path is renamed during the listing. Links are described themselves and not what
      // they point to. An entry that fails here is recorded and the listing continues.
      if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        std::string unreadable = path;
        unreadable += '/';
        unreadable += name;
        coverage_.unreadable_path(unreadable, errno_code(errno));
        continue;
      }
      entries.emplace_back(std::move(name), st);
    }
    struct stat after {};
    // Adding, removing or renaming an entry updates the folder's modification time, so a
    // difference means the listing may be incomplete. The entries that were read are still used;
    // the folder is just noted in the coverage as well.
    bool changed = ::fstat(fd, &after) == 0 &&
                   (after.st_mtim.tv_sec != before.st_mtim.tv_sec || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec);
    ::closedir(dir);
    if (changed) coverage_.unreadable_path(path, "DIRECTORY_CHANGED");
    // readdir() gives no useful order. Sorting by name makes the walk, and with it the numbering
    // of the files, repeatable for an unchanged source.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> folders;
    for (const auto& [name, st] : entries) {
      // In folder "2023" the name "a.jpg" becomes "2023/a.jpg"; directly under the root it stays
      // "a.jpg", without a leading slash.
      std::string child = relative;
      if (!child.empty()) child += '/';
      child += name;
      // Links are never followed, which keeps the walk inside the source and free of loops. They
      // are counted with the unreadable paths under a code of their own.
      if (S_ISLNK(st.st_mode)) {
        coverage_.unreadable_path(absolute(child), "SYMLINK_NOT_FOLLOWED");
      } else if (S_ISDIR(st.st_mode)) {
        // The first test looks at the bare name, the second at the full path. A folder left out
        // here is not opened at all, so nothing below it appears in any count.
        if (is_app_folder(name) || is_system_tree(absolute(child))) {
          coverage_.skipped_folder(absolute(child));
        } else {
          folders.push_back(std::move(child));
        }
      } else if (S_ISREG(st.st_mode)) {
        add_file(child, name, st);
      }
    }
    return folders;
  }

  // Decides by name alone whether a file belongs in the inventory; its content is not opened.
  // Hidden files get an empty kind and so are filtered like files with an unknown extension,
  // adding to a count but leaving no path.
  void add_file(const std::string& relative, const std::string& name, const struct stat& st) {
    std::string kind = name.front() == '.' ? std::string() : save_kind_of_extension(extension_of(name));
    if (kind.empty()) {
      ++coverage_.filtered;
      return;
    }
    // An id is used up only by files that are kept, so the numbers have no gaps. The modification
    // time is joined into one nanosecond value: 5 seconds and 20 nanoseconds give 5000000020.
    pending_.push_back({next_id_++, relative, static_cast<std::int64_t>(st.st_size),
                        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, kind,
                        review_pile_of(name, kind, st.st_size)});
    if (pending_.size() >= kRowsPerBatch) flush(false);
  }

  // Saves a batch of rows with the running count, so polls see the counts
  // grow while the walk goes on.
  void flush(bool last) {
    // The last call goes through even without rows. Otherwise coverage gathered since the previous
    // batch, or the whole coverage of a source without media, would not be saved.
    if (pending_.empty() && !last) return;
    auto rows = std::move(pending_);
    // A moved-from vector has no specified content, so it is cleared before it is filled again.
    pending_.clear();
    // A running total and not the size of this batch: after batches of 500 and 120 the stored
    // count is set to 620.
    seen_ += static_cast<std::int64_t>(rows.size());
    library_
        .write([rows = std::move(rows), id = id_, seen = seen_, coverage = coverage_.to_json().dump()](Connection& db) {
          auto insert = db.prepare(
              "INSERT INTO save_inventory_files(inventory_id, id, relative_path, size, mtime_ns, kind, pile) "
              "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
          for (const auto& row : rows) {
            insert.bind(1, id).bind(2, row.id).bind(3, row.relative_path).bind(4, row.size).bind(5, row.mtime_ns);
            insert.bind(6, row.kind).bind(7, row.pile).run();
          }
          db.prepare("UPDATE save_inventories SET files_seen = ?2, coverage = ?3, updated_at = ?4 WHERE id = ?1")
              .bind(1, id)
              .bind(2, seen)
              .bind(3, coverage)
              .bind(4, now_ms())
              .run();
        })
        .get();
  }

  Library& library_;
  std::string id_;
  std::string root_;
  const std::atomic<bool>& stop_;
  Coverage coverage_;
  std::vector<FoundFile> pending_;
  std::int64_t next_id_ = 1;
  std::int64_t seen_ = 0;
};

// Replaces the scan status, the error and the check status together, so each caller must pass the
// right value for all three. An empty error is stored as NULL, which clears an earlier one and
// makes inventory_json leave the field out.
void set_inventory(Library& library, const std::string& id, const std::string& status, const std::string& error,
                   const std::string& check_status) {
  library
      .write([=](Connection& db) {
        auto update = db.prepare(
            "UPDATE save_inventories SET status = ?2, error = ?3, check_status = ?4, updated_at = ?5 WHERE id = ?1");
        update.bind(1, id).bind(2, status);
        if (error.empty()) {
          update.bind_null(3);
        } else {
          update.bind(3, error);
        }
        update.bind(4, check_status).bind(5, now_ms()).run();
      })
      .get();
}

// Gives nothing when the payload is no object or the id is missing or not a string, so callers can
// answer with a message and need not catch a JSON exception.
std::optional<std::string> inventory_id_of(const Json& payload) {
  if (!payload.is_object() || !payload.contains("inventoryId") || !payload["inventoryId"].is_string()) {
    return std::nullopt;
  }
  return payload["inventoryId"].get<std::string>();
}

// Creates the inventory row and starts a background job that scans and then checks the files. The
// answer comes back without waiting for the job, so it normally shows a scan still under way.
CommandResult start_inventory(SaveWork& work, const Json& payload) {
  auto library = work.library();
  if (!library) return std::unexpected(library.error());
  std::string root = text_field(payload, "rootPath");
  if (root.empty()) return std::unexpected("Choose a source folder to continue.");
  auto folder = inspect_folder(root);
  if (!folder.available)
    return std::unexpected("This source folder could not be opened. Reconnect it or choose another.");
  // Checks run under the same prefix as scans, so a running check also blocks a new scan.
  if (work.running_with_prefix("inventory:") > 0) {
    return std::unexpected("A scan is already running. Return to your files to view or cancel it.");
  }
  std::string id = new_save_id("inventory");
  std::int64_t now = now_ms();
  (*library)
      ->write([&](Connection& db) {
        // The row must exist before the job starts, since the job only updates it and the answer
        // below reads it. The path as chosen is kept for display, the resolved one for the file
        // work.
        db.prepare(
              "INSERT INTO save_inventories(id, source_root, resolved_root, status, created_at, updated_at) "
              "VALUES(?1, ?2, ?3, 'running', ?4, ?4)")
            .bind(1, id)
            .bind(2, root)
            .bind(3, folder.resolved_path)
            .bind(4, now)
            .run();
      })
      .get();
  Library* db = *library;
  SaveWork* owner = &work;
  // The job name built here is the key by which check_files() finds the job and the cancel command
  // stops it. The callback holds plain pointers, so the library and the SaveWork must outlive the
  // job.
  work.start("inventory:" + id, [db, owner, id, resolved = folder.resolved_path](const std::atomic<bool>& stop) {
    InventoryWalk walk(*db, id, resolved, stop);
    bool finished = walk.run();
    if (!finished) {
      // A partial inventory keeps its rows, but check_files() refuses it because its status is not
      // "complete".
      set_inventory(*db, id, "partial", "The scan was stopped before it finished.", "pending");
      return;
    }
    // "complete" refers to the walk alone. The check status is set to "running" first, so a poll
    // between the two phases does not take the files for finished.
    set_inventory(*db, id, "complete", "", "running");
    check_inventory_files(*owner, *db, id, stop);
  });
  return Json{{"inventory", inventory_json(**library, id)}};
}

// Starts the file check again for a finished scan. A missing id takes the same path as an unknown
// one and gets the same message.
CommandResult check_files(SaveWork& work, const Json& payload) {
  auto library = work.library();
  if (!library) return std::unexpected(library.error());
  std::string id = inventory_id_of(payload).value_or("");
  Json inventory = inventory_json(**library, id);
  if (inventory.is_null()) return std::unexpected("This inventory is unavailable. Select the source and scan again.");
  if (inventory["status"] != "complete") return std::unexpected("Finish scanning before checking files.");
  // If a job for this inventory is still active, no second one is started and the current state is
  // returned, so repeating the command does no harm.
  if (!work.running("inventory:" + id)) {
    set_inventory(**library, id, "complete", "", "running");
    Library* db = *library;
    SaveWork* owner = &work;
    work.start("inventory:" + id,
               [db, owner, id](const std::atomic<bool>& stop) { check_inventory_files(*owner, *db, id, stop); });
  }
  return Json{{"inventory", inventory_json(**library, id)}};
}

CommandResult list_files(SaveWork& work, const Json& payload) {
  auto library = work.library();
  if (!library) return std::unexpected(library.error());
  auto id = inventory_id_of(payload);
  if (!id) return std::unexpected("This inventory is unavailable. Select the source and scan again.");
  std::int64_t offset = bounded(payload, "offset", 0, INT64_MAX);
  std::int64_t limit = bounded(payload, "limit", 50, 500);
  // Ids follow the order of the walk, so paging by them is stable. The total covers the whole
  // inventory and not the page: an offset past the end gives an empty list with the full total.
  return (*library)->read([&](Connection& db) -> CommandResult {
    auto query = db.prepare(
        "SELECT id, relative_path, size FROM save_inventory_files WHERE inventory_id = ?1 ORDER BY id "
        "LIMIT ?2 OFFSET ?3");
    query.bind(1, *id).bind(2, limit).bind(3, offset);
    Json files = Json::array();
    while (query.step()) {
      files.push_back({{"id", query.int64(0)}, {"relativePath", query.text(1)}, {"sizeBytes", query.int64(2)}});
    }
    auto count = db.prepare("SELECT count(*) FROM save_inventory_files WHERE inventory_id = ?1");
    count.bind(1, *id);
    count.step();
    return Json{{"files", files}, {"total", count.int64(0)}};
  });
}

CommandResult set_label(SaveWork& work, const Json& payload) {
  auto library = work.library();
  if (!library) return std::unexpected(library.error());
  auto id = inventory_id_of(payload);
  if (!id || inventory_json(**library, *id).is_null()) {
    return std::unexpected("This inventory is unavailable. Select the source and scan again.");
  }
  std::string label = text_field(payload, "label");
  auto first = label.find_first_not_of(" \t\r\n");
  auto last = label.find_last_not_of(" \t\r\n");
  // Trims both ends: in "  Trip " the first kept index is 2 and the last 5, so 4 characters
  // remain. A label of white space alone becomes empty.
  label = first == std::string::npos ? std::string() : label.substr(first, last - first + 1);
  if (label.size() > 240) return std::unexpected("Use a name of at most 80 characters.");
  (*library)
      ->write([&](Connection& db) {
        auto update = db.prepare("UPDATE save_inventories SET label = ?2 WHERE id = ?1");
        update.bind(1, *id);
        // An empty label is stored as NULL, which removes the name; inventory_json then omits the
        // field.
        if (label.empty()) {
          update.bind_null(2);
        } else {
          update.bind(2, label);
        }
        update.run();
      })
      .get();
  return Json{{"inventory", inventory_json(**library, *id)}};
}

CommandResult list_inventories(SaveWork& work, const Json& payload) {
  auto library = work.library();
  if (!library) return std::unexpected(library.error());
  std::int64_t offset = bounded(payload, "offset", 0, INT64_MAX);
  std::int64_t limit = bounded(payload, "limit", 20, 200);
  // The ids are collected first and the inventories built after this read has ended, because
  // inventory_json starts a read of its own for each.
  std::vector<std::string> ids;
  std::int64_t total = 0;
  (*library)->read([&](Connection& db) {
    // Newest first. The id settles ties between equal creation times, so that pages neither repeat
    // nor skip an entry.
    auto query = db.prepare("SELECT id FROM save_inventories ORDER BY created_at DESC, id LIMIT ?1 OFFSET ?2");
    query.bind(1, limit).bind(2, offset);
    while (query.step()) ids.push_back(query.text(0));
    auto count = db.prepare("SELECT count(*) FROM save_inventories");
    count.step();
    total = count.int64(0);
  });
  Json inventories = Json::array();
  for (const auto& id : ids) inventories.push_back(inventory_json(**library, id));
  return Json{{"inventories", inventories}, {"total", total}};
}

}  // namespace

// Builds the full picture of one inventory from its row and from totals computed over its files at
// each call, so polls during a scan see current numbers. Gives a JSON null for an unknown id,
// which callers use as the test for existence.
Json inventory_json(Library& library, const std::string& id) {
  return library.read([&](Connection& db) -> Json {
    auto record = db.prepare(
        "SELECT source_root, label, status, error, files_seen, coverage, check_status FROM save_inventories "
        "WHERE id = ?1");
    record.bind(1, id);
    if (!record.step()) return nullptr;
    Json inventory{
        {"id", id}, {"status", record.text(2)}, {"sourceRoot", record.text(0)}, {"filesSeen", record.int64(4)}};
    if (!record.is_null(1)) inventory["label"] = record.text(1);
    if (!record.is_null(3)) inventory["error"] = record.text(3);
    // Parsing without exceptions turns bad text into a value that is no object. The line below
    // then puts in zero counts, so callers find the same fields whatever was stored.
    Json coverage = Json::parse(record.text(5), nullptr, false);
    inventory["coverage"] =
        coverage.is_object() && coverage.contains("unreadableCount") ? coverage : Coverage().to_json();
    std::string check_status = record.text(6);

    Json categories = Json::array();
    auto kinds = db.prepare(
        "SELECT kind, count(*), coalesce(sum(size), 0) FROM save_inventory_files WHERE inventory_id = ?1 "
        "GROUP BY kind ORDER BY kind");
    kinds.bind(1, id);
    while (kinds.step())
      categories.push_back({{"category", kinds.text(0)}, {"count", kinds.int64(1)}, {"bytes", kinds.int64(2)}});
    inventory["categories"] = categories;

    Json piles = Json::array();
    // Files with an empty pile belong to none and are left out. The others are also part of the
    // categories above, so the two lists must not be added together.
    auto pile = db.prepare(
        "SELECT pile, kind, count(*), coalesce(sum(size), 0) FROM save_inventory_files WHERE inventory_id = ?1 "
        "AND pile != '' GROUP BY pile, kind ORDER BY pile, kind");
    pile.bind(1, id);
    while (pile.step()) {
      piles.push_back(
          {{"reason", pile.text(0)}, {"category", pile.text(1)}, {"count", pile.int64(2)}, {"bytes", pile.int64(3)}});
    }
    inventory["reviewPile"] = piles;

    // Reading a state that has no rows yields 0, since operator[] on a map creates the missing
    // entry.
    std::map<std::string, std::int64_t> states;
    auto check = db.prepare(
        "SELECT check_state, count(*) FROM save_inventory_files WHERE inventory_id = ?1 GROUP BY check_state");
    check.bind(1, id);
    while (check.step()) states[check.text(0)] = check.int64(1);
    std::int64_t pending = states["pending"];
    std::string enrichment_status = check_status;
    // While a check runs its status is passed on; otherwise it is worked out from the rows. 8
    // hashed and 2 pending give "pending", 9 hashed and 1 changed give "attention", and 10 hashed
    // give "complete". Pending wins over attention, and an inventory without files is "complete".
    if (check_status != "running") {
      if (pending > 0) {
        enrichment_status = "pending";
      } else {
        enrichment_status = states["changed"] + states["unreadable"] > 0 ? "attention" : "complete";
      }
    }
    inventory["enrichment"] = {{"status", enrichment_status},
                               {"hashed", states["hashed"]},
                               {"changed", states["changed"]},
                               {"unreadable", states["unreadable"]},
                               {"pending", pending}};

    Json hints = Json::array();
    // The three cameras with the most files. A NULL model fails the comparison just as an empty
    // one does, so files without camera data do not count.
    auto cameras = db.prepare(
        "SELECT camera_make, camera_model FROM save_inventory_files WHERE inventory_id = ?1 AND camera_model != '' "
        "GROUP BY camera_make, camera_model ORDER BY count(*) DESC, camera_model LIMIT 3");
    cameras.bind(1, id);
    while (cameras.step()) hints.push_back({{"make", cameras.text(0)}, {"model", cameras.text(1)}});
    inventory["cameraHints"] = hints;
    return inventory;
  });
}

// Returns the path resolved when the scan started, the one the stored relative paths belong to,
// and not the path as it was chosen.
std::optional<std::string> inventory_root(Library& library, const std::string& id) {
  return library.read([&](Connection& db) -> std::optional<std::string> {
    auto query = db.prepare("SELECT resolved_root FROM save_inventories WHERE id = ?1");
    query.bind(1, id);
    if (!query.step()) return std::nullopt;
    return query.text(0);
  });
}

// Each handler holds its own shared pointer, which keeps the SaveWork alive as long as the
// commands are registered.
void add_save_inventory_commands(sidecar::Module& module, const std::shared_ptr<SaveWork>& work) {
  auto& commands = module.commands;
  commands["catalog_start_save_inventory"] = [work](const Json& payload, CommandContext&) {
    return start_inventory(*work, payload);
  };
  commands["catalog_get_save_inventory"] = [work](const Json& payload, CommandContext&) -> CommandResult {
    auto library = work->library();
    if (!library) return std::unexpected(library.error());
    auto id = inventory_id_of(payload);
    // A missing or unknown id is answered with a null inventory and not with an error, unlike in
    // the other commands that take an id here.
    return Json{{"inventory", id ? inventory_json(**library, *id) : Json(nullptr)}};
  };
  commands["catalog_cancel_save_inventory"] = [work](const Json& payload, CommandContext&) -> CommandResult {
    auto id = inventory_id_of(payload);
    if (!id) return std::unexpected("This inventory is unavailable. Select the source and scan again.");
    // Only asks the job to stop; the walk notices before its next folder. Since the scan and the
    // check share one job name, this reaches whichever of them is running.
    return Json{{"cancelled", work->request_stop("inventory:" + *id)}};
  };
  commands["catalog_check_save_inventory_files"] = [work](const Json& payload, CommandContext&) {
    return check_files(*work, payload);
  };
  commands["catalog_list_save_inventory_files"] = [work](const Json& payload, CommandContext&) {
    return list_files(*work, payload);
  };
  commands["catalog_set_save_inventory_label"] = [work](const Json& payload, CommandContext&) {
    return set_label(*work, payload);
  };
  commands["catalog_list_save_inventories"] = [work](const Json& payload, CommandContext&) {
    return list_inventories(*work, payload);
  };
  commands["catalog_find_save_duplicates"] = [work](const Json& payload, CommandContext&) {
    return find_save_duplicates(*work, payload);
  };
}

}  // namespace norvo::catalog_module
