// Pulls: archived originals brought back into a local folder. Each file is
// downloaded to a hidden name, flushed, read back and compared with the
// SHA-256 the service recorded, and only then put in place under a name that
// never replaces an existing file. Files still in deep storage make the pull
// wait; it asks for them again by itself.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <thread>

#include "save_files.hpp"
#include "tamsel_commands.hpp"

namespace norvo::catalog_module {

namespace {

using sidecar::Json;

// Counted after repeated ids are removed.
constexpr std::size_t kMostOriginals = 10'000;
// Upper bound for the delay before a deep-storage file is asked for again, whatever longer time
// the service suggests.
constexpr std::int64_t kLongestWaitSeconds = std::int64_t{15} * 60;

// A pull and its items hold the full progress, so a pull can go on after a restart. A set
// temporary_path means that a hidden file may be on disk; resume uses it to clean up.
// next_check_at, in milliseconds, matters only for items with status 'waiting'. The key allows an
// original once per pull, so start removes duplicates first.
const char* kPullSchema = R"sql(
CREATE TABLE IF NOT EXISTS tamsel_pulls(
  id TEXT PRIMARY KEY,
  album_id TEXT NOT NULL,
  destination_root TEXT NOT NULL,
  identity TEXT NOT NULL,
  status TEXT NOT NULL,
  error TEXT,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS tamsel_pull_items(
  pull_id TEXT NOT NULL,
  original_id TEXT NOT NULL,
  position INTEGER NOT NULL,
  name TEXT NOT NULL,
  relative_path TEXT NOT NULL,
  size INTEGER NOT NULL,
  sha256 TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'pending',
  error TEXT,
  final_path TEXT,
  temporary_path TEXT,
  next_check_at INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(pull_id, original_id)
) WITHOUT ROWID;
)sql";

// The tables are created on first use, and get() waits until they exist before the library is
// handed out. If that write throws, call_once does not count it as done and the next call tries
// again.
std::expected<Library*, std::string> pull_library(SaveWork& work) {
  auto library = work.library();
  if (!library) return library;
  static std::once_flag once;
  std::call_once(once, [&] { (*library)->write([](Connection& db) { db.exec(kPullSchema); }).get(); });
  return library;
}

// One plain path segment: a name from the service never climbs out of the
// chosen folder or hides itself.
std::string plain_segment(const std::string& segment) {
  // An empty result tells the caller to leave the segment out.
  if (segment.empty() || segment == "." || segment == "..") return {};
  std::string out = segment;
  for (char& c : out) {
    if (c == '/' || c == '\0' || c == '\\') c = '_';
  }
  return out;
}

// Folder "Trips//../2024" with name "a/b.jpg" gives "Trips/2024/a_b.jpg": the empty and ".."
// segments are dropped, and the slash inside the name becomes an underscore instead of a new
// folder.
std::string relative_path_of(const tamsel::Original& original) {
  std::string path;
  std::size_t at = 0;
  // The loop also runs when `at` equals the size, which handles an empty path or a trailing slash
  // as one empty segment; the step past the end then stops it.
  while (at <= original.folder_path.size()) {
    std::size_t end = original.folder_path.find('/', at);
    if (end == std::string::npos) end = original.folder_path.size();
    std::string segment = plain_segment(original.folder_path.substr(at, end - at));
    if (!segment.empty()) path += segment + "/";
    at = end + 1;
  }
  std::string name = plain_segment(original.name);
  return path + (name.empty() ? original.id : name);
}

void set_status(Library& library, const std::string& id, const std::string& status, const std::string& error) {
  write_job_status(library, "tamsel_pulls", id, status, error);
}

// Also clears temporary_path, so call it only once the hidden file is gone or in place; clearing
// it earlier would make resume miss a leftover. Empty texts are stored as NULL, which keeps those
// fields out of the JSON answers.
void set_item(Library& library, const std::string& pull, const std::string& original, const std::string& status,
              const std::string& error, const std::string& final_path, std::int64_t next_check_at) {
  library
      .write([=](Connection& db) {
        auto update = db.prepare(
            "UPDATE tamsel_pull_items SET status = ?3, error = ?4, final_path = ?5, next_check_at = ?6, "
            "temporary_path = NULL WHERE pull_id = ?1 AND original_id = ?2");
        update.bind(1, pull).bind(2, original).bind(3, status);
        if (error.empty()) {
          update.bind_null(4);
        } else {
          update.bind(4, error);
        }
        if (final_path.empty()) {
          update.bind_null(5);
        } else {
          update.bind(5, final_path);
        }
        update.bind(6, next_check_at).run();
      })
      .get();
}

// `identity` is the directory identity seen at the start. The path alone is not enough, as another
// folder can later appear under the same path.
struct Record {
  std::string destination_root;
  std::string identity;
  std::string status;
};

std::optional<Record> record_of(Library& library, const std::string& id) {
  return library.read([&](Connection& db) -> std::optional<Record> {
    auto query = db.prepare("SELECT destination_root, identity, status FROM tamsel_pulls WHERE id = ?1");
    query.bind(1, id);
    if (!query.step()) return std::nullopt;
    return Record{query.text(0), query.text(1), query.text(2)};
  });
}

// Gives null for an unknown id. Pending files have no count of their own: 10 in total with 6
// verified, 1 waiting and 1 failed leaves 2 to do.
Json pull_json(Library& library, const std::string& id) {
  return library.read([&](Connection& db) -> Json {
    auto record = db.prepare("SELECT destination_root, status, error FROM tamsel_pulls WHERE id = ?1");
    record.bind(1, id);
    if (!record.step()) return nullptr;
    Json pull{{"id", id}, {"status", record.text(1)}, {"destinationRoot", record.text(0)}};
    if (!record.is_null(2)) pull["error"] = record.text(2);
    // Each comparison yields 0 or 1, so the sums count matching rows; coalesce turns the NULL that
    // sum gives for no rows into 0.
    auto counts = db.prepare(
        "SELECT count(*), coalesce(sum(status = 'verified'), 0), coalesce(sum(status = 'waiting'), 0), "
        "coalesce(sum(status = 'failed'), 0) FROM tamsel_pull_items WHERE pull_id = ?1");
    counts.bind(1, id);
    counts.step();
    pull["total"] = counts.int64(0);
    pull["verified"] = counts.int64(1);
    pull["waiting"] = counts.int64(2);
    pull["failed"] = counts.int64(3);
    return pull;
  });
}

struct Item {
  std::string original_id;
  std::string relative_path;
  std::int64_t size = 0;
  std::string sha256;
};

// Brings one original in; the item's new state is written before it returns.
// Returns a sentence that stops the whole pull, or empty.
std::string pull_one(Library& library, tamsel::Service& service, const std::string& pull, const Record& record,
                     const Item& item, const std::atomic<bool>& stop) {
  // Asked for again with each file, so a connection lost during a long pull is noticed before the
  // next download. The item keeps its state and is picked up on resume.
  auto token = tamsel_token(service);
  if (!token) return "Connect this computer to Tamsel again, then resume.";
  // A root of "/" becomes empty so that the joined path begins with one slash, not two.
  std::string target =
      (record.destination_root == "/" ? std::string() : record.destination_root) + "/" + item.relative_path;
  std::string folder = target.substr(0, target.find_last_of('/'));
  // Lack of space would meet the following files as well, so it stops the pull and leaves this
  // item to do. Other errors may concern only this path, so the item fails and the pull goes on.
  if (int error = make_folder_tree(folder); error != 0) {
    if (error == ENOSPC || error == EDQUOT)
      return "There is not enough space in the chosen folder. Free some space, then resume.";
    set_item(library, pull, item.original_id, "failed", "The folder for this file could not be created.", "", 0);
    return {};
  }
  // The hidden name is recorded before the file is created. If the process is killed in between or
  // during the download, resume still knows which file to remove.
  std::string temporary = hidden_name_for(target);
  library
      .write([&](Connection& db) {
        db.prepare("UPDATE tamsel_pull_items SET temporary_path = ?3 WHERE pull_id = ?1 AND original_id = ?2")
            .bind(1, pull)
            .bind(2, item.original_id)
            .bind(3, temporary)
            .run();
      })
      .get();
  // O_EXCL refuses a name that already exists and O_NOFOLLOW a symbolic link, so the bytes go only
  // into a file created here.
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    if (errno == ENOSPC || errno == EDQUOT)
      return "There is not enough space in the chosen folder. Free some space, then resume.";
    set_item(library, pull, item.original_id, "failed", "The file could not be created in the chosen folder.", "", 0);
    return {};
  }
  auto got = service.download(*token, item.original_id, fd, item.size, &stop);
  // fsync runs only after a complete download. Its errno is saved on the next line because close
  // and unlink may change it, and it is read only where the flush failed.
  bool flushed = got && !got->waiting && ::fsync(fd) == 0;
  int flush_error = errno;
  ::close(fd);
  if (!got || got->waiting || !flushed) ::unlink(temporary.c_str());
  if (!got) {
    // Tested before the error itself: a stopped transfer also comes back as a failure and would
    // otherwise end the pull with an error sentence. With the empty return, run_pull sees the flag
    // and writes "paused".
    if (stop.load()) {
      set_item(library, pull, item.original_id, "pending", "", "", 0);
      return {};
    }
    if (got.error().disk_full) return "There is not enough space in the chosen folder. Free some space, then resume.";
    // No answer or a rejected token says nothing about this file, so it goes back to pending and
    // the sentence stops the pull. Other refusals, handled below, fail this file alone.
    if (got.error().no_answer || got.error().status == 401) {
      set_item(library, pull, item.original_id, "pending", "", "", 0);
      return got.error().sentence;
    }
    set_item(library, pull, item.original_id, "failed", got.error().sentence, "", 0);
    return {};
  }
  if (got->waiting) {
    // A suggested 0 becomes 1 second, which avoids asking in a tight loop, and 3,600 becomes 900.
    std::int64_t wait = std::clamp<std::int64_t>(got->retry_after_seconds, 1, kLongestWaitSeconds);
    set_item(library, pull, item.original_id, "waiting", "", "", now_ms() + wait * 1000);
    return {};
  }
  if (!flushed) {
    if (flush_error == ENOSPC || flush_error == EDQUOT) {
      return "There is not enough space in the chosen folder. Free some space, then resume.";
    }
    set_item(library, pull, item.original_id, "failed", "The file could not be flushed to the chosen folder.", "", 0);
    return {};
  }
  // The check reads the bytes back from the folder, not from memory.
  auto read_back = sha256_of_file(temporary);
  // An unreadable file counts as a mismatch. It is removed before set_item clears the record of
  // its name.
  if (!read_back || *read_back != item.sha256) {
    ::unlink(temporary.c_str());
    set_item(library, pull, item.original_id, "failed",
             "The file from Tamsel did not match its recorded checksum, so it was not saved.", "", 0);
    return {};
  }
  // commit_checked takes the result of a finished check, so the hash just read back and the
  // recorded size are filled in here.
  CopyOutcome checked;
  checked.sha256 = *read_back;
  checked.bytes = item.size;
  auto outcome = commit_checked(temporary, target, checked);
  if (outcome.status == CopyStatus::kVerified) {
    // The path in use comes from the outcome, since it can differ from `target` when that name is
    // already taken.
    set_item(library, pull, item.original_id, "verified", "", outcome.final_path, 0);
  } else if (outcome.status == CopyStatus::kDiskFull) {
    set_item(library, pull, item.original_id, "pending", "", "", 0);
    return "There is not enough space in the chosen folder. Free some space, then resume.";
  } else {
    set_item(library, pull, item.original_id, "failed", outcome.error, "", 0);
  }
  return {};
}

// Works through one file at a time and asks the database for the next one on each round, so no
// list is held in memory. The loop moves on because pull_one either changes the item's state,
// returns a sentence that ends the pull, or has seen the stop flag.
void run_pull(Library& library, tamsel::Service& service, const std::string& id, const std::atomic<bool>& stop) {
  auto record = record_of(library, id);
  if (!record) return;
  for (;;) {
    if (stop.load()) {
      set_status(library, id, "paused", "");
      return;
    }
    // Checked before each file: when a disk is unplugged, its path may remain as an ordinary
    // folder, and files would then land in the wrong place.
    auto folder = inspect_folder(record->destination_root);
    if (!folder.available || folder.directory_identity != record->identity) {
      set_status(library, id, "attention",
                 "The chosen folder was disconnected or replaced by another folder. Reconnect it, then resume.");
      return;
    }
    std::int64_t now = now_ms();
    struct Next {
      std::optional<Item> item;
      std::optional<std::int64_t> earliest_wait;
    };
    // Takes the lowest position that is pending or whose wait is over, so a waiting file at
    // position 3 that is due goes before a pending one at 5. The earliest wait is read in the same
    // step and matters only when no such file is found.
    Next next = library.read([&](Connection& db) {
      Next found;
      auto query = db.prepare(
          "SELECT original_id, relative_path, size, sha256 FROM tamsel_pull_items WHERE pull_id = ?1 AND "
          "(status = 'pending' OR (status = 'waiting' AND next_check_at <= ?2)) ORDER BY position LIMIT 1");
      query.bind(1, id).bind(2, now);
      if (query.step()) found.item = Item{query.text(0), query.text(1), query.int64(2), query.text(3)};
      auto waiting =
          db.prepare("SELECT min(next_check_at) FROM tamsel_pull_items WHERE pull_id = ?1 AND status = 'waiting'");
      waiting.bind(1, id);
      if (waiting.step() && !waiting.is_null(0)) found.earliest_wait = waiting.int64(0);
      return found;
    });
    if (next.item) {
      if (auto problem = pull_one(library, service, id, *record, *next.item, stop); !problem.empty()) {
        set_status(library, id, "attention", problem);
        return;
      }
      continue;
    }
    if (next.earliest_wait) {
      // Only deep-storage files are left: wait for the earliest, a little at
      // a time so a pause is prompt.
      set_status(library, id, "waiting", "");
      // Both ways out lead back to the top of the loop, where a stop is handled and the folder is
      // checked again before the next download.
      while (!stop.load() && now_ms() < *next.earliest_wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
      continue;
    }
    break;
  }
  // Reached only when no item is pending or waiting, so what remains is verified or failed.
  Json pull = pull_json(library, id);
  std::int64_t failed = pull["failed"];
  if (failed == 0) {
    set_status(library, id, "completed", "");
  } else {
    std::string files = failed == 1 ? "One file was" : std::to_string(failed) + " files were";
    // With 2 verified and 1 failed the pull ends as "attention"; with none verified it ends as
    // "failed". Either can be resumed, which tries the failed files again.
    set_status(library, id, pull["verified"] == 0 ? "failed" : "attention",
               files + " not saved because it could not be brought back or did not match its checksum.");
  }
}

// Answers the pull commands. The database holds the state they report, and the work itself runs as
// a job named "pull:" plus the id, which is how resume and pause find it.
class Pulls {
 public:
  Pulls(std::shared_ptr<SaveWork> work, std::shared_ptr<tamsel::Service> service)
      : work_(std::move(work)), service_(std::move(service)) {}

  // Checks the request, the folder and the album before any row is written, so a refused start
  // leaves no pull behind.
  CommandResult start(const Json& payload) {
    auto token = tamsel_token(*service_);
    if (!token) return std::unexpected(token.error());
    auto library = pull_library(*work_);
    if (!library) return std::unexpected(library.error());
    std::string album = text_field(payload, "collectionId");
    if (album.empty()) return std::unexpected("Choose the album to bring files back from.");
    std::vector<std::string> ids;
    std::set<std::string> seen;
    if (payload.is_object() && payload.contains("originalIds") && payload["originalIds"].is_array()) {
      for (const auto& value : payload["originalIds"]) {
        // Keeps the first of repeated ids and their order: A, B, A becomes A, B. Values that are
        // not strings are skipped.
        if (value.is_string() && seen.insert(value.get<std::string>()).second) ids.push_back(value);
      }
    }
    if (ids.empty()) return std::unexpected("Choose at least one file to bring back.");
    if (ids.size() > kMostOriginals) return std::unexpected("Choose at most 10,000 files at a time.");
    auto folder = inspect_folder(text_field(payload, "destinationPath"));
    if (!folder.available || folder.directory_identity.empty()) {
      return std::unexpected("That folder is unavailable. Choose another one.");
    }
    // The caller sends the identity it saw when the folder was chosen, so a folder swapped under
    // the same path since then is refused.
    if (folder.directory_identity != text_field(payload, "directoryIdentity")) {
      return std::unexpected("The chosen folder changed since it was chosen. Choose it again.");
    }
    // Tries a real write now, so a folder that cannot be written to is reported before the album
    // is fetched.
    if (auto problem = write_check_file(folder.resolved_path); !problem.empty()) {
      return std::unexpected("Could not save to the chosen folder. " + problem);
    }
    auto originals = service_->originals(*token, album);
    if (!originals) return std::unexpected(originals.error().sentence);
    // The pointers refer into `originals`, which must stay unchanged until the rows are inserted
    // below.
    std::map<std::string, const tamsel::Original*> by_id;
    for (const auto& original : *originals) by_id[original.id] = &original;
    for (const auto& id : ids) {
      if (!by_id.contains(id)) {
        return std::unexpected("Some chosen files are no longer in this album. Refresh the list and choose again.");
      }
    }
    std::string id = new_save_id("pull");
    std::string root = folder.resolved_path;
    (*library)
        ->write([&](Connection& db) {
          db.prepare(
                "INSERT INTO tamsel_pulls(id, album_id, destination_root, identity, status, created_at, updated_at) "
                "VALUES(?1, ?2, ?3, ?4, 'running', ?5, ?5)")
              .bind(1, id)
              .bind(2, album)
              .bind(3, root)
              .bind(4, folder.directory_identity)
              .bind(5, now_ms())
              .run();
          // Size and checksum are stored from the list just fetched, and the finished files are
          // later compared with these values. The write's get() waits for this lambda, which is
          // why it may capture locals by reference.
          auto insert = db.prepare(
              "INSERT INTO tamsel_pull_items(pull_id, original_id, position, name, relative_path, size, sha256) "
              "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
          std::int64_t position = 0;
          for (const auto& original_id : ids) {
            const auto& original = *by_id[original_id];
            insert.bind(1, id).bind(2, original.id).bind(3, position++).bind(4, original.name);
            insert.bind(5, relative_path_of(original)).bind(6, original.size).bind(7, original.sha256).run();
          }
        })
        .get();
    // Started only after the rows exist, because run_pull returns at once when it finds no record.
    launch(**library, id);
    return pull_json(**library, id);
  }

  CommandResult resume(const Json& payload) {
    auto token = tamsel_token(*service_);
    if (!token) return std::unexpected(token.error());
    auto library = pull_library(*work_);
    if (!library) return std::unexpected(library.error());
    std::string id = text_field(payload, "id");
    auto record = record_of(**library, id);
    if (!record) return std::unexpected("This restore is unavailable.");
    // A repeated request just reports the current state. This must come before the cleanup below,
    // which would delete the hidden file of a running download.
    if (work_->running("pull:" + id) || record->status == "completed") return pull_json(**library, id);
    // Also comes before the cleanup, since the stored paths would otherwise point into whatever
    // folder now has that path.
    auto folder = inspect_folder(record->destination_root);
    if (!folder.available || folder.directory_identity != record->identity) {
      std::string problem =
          "The chosen folder was disconnected or replaced by another folder. Reconnect it, then resume.";
      set_status(**library, id, "attention", problem);
      return std::unexpected(problem);
    }
    // Hidden files an interrupted run left are removed; failed files and
    // those waiting in deep storage are asked for again now.
    std::vector<std::string> leftovers = (*library)->read([&](Connection& db) {
      auto query =
          db.prepare("SELECT temporary_path FROM tamsel_pull_items WHERE pull_id = ?1 AND temporary_path IS NOT NULL");
      query.bind(1, id);
      std::vector<std::string> paths;
      while (query.step()) paths.push_back(query.text(0));
      return paths;
    });
    // The result is ignored because the file may already be gone; some stops for lack of space
    // leave the name recorded after the file was removed.
    for (const auto& path : leftovers) ::unlink(path.c_str());
    (*library)
        ->write([&](Connection& db) {
          // Failed items become pending, while waiting ones keep their status and become due at
          // once through next_check_at = 0. Verified files are left alone and are not downloaded
          // again.
          db.prepare(
                "UPDATE tamsel_pull_items SET status = CASE status WHEN 'failed' THEN 'pending' ELSE status END, "
                "error = NULL, temporary_path = NULL, next_check_at = 0 WHERE pull_id = ?1 AND status != 'verified'")
              .bind(1, id)
              .run();
          db.prepare("UPDATE tamsel_pulls SET status = 'running', error = NULL, updated_at = ?2 WHERE id = ?1")
              .bind(1, id)
              .bind(2, now_ms())
              .run();
        })
        .get();
    launch(**library, id);
    return pull_json(**library, id);
  }

  // Asks only for the service's refusal, not for a token as start and resume do, since the
  // progress comes from the local database.
  CommandResult get(const Json& payload) {
    if (auto refusal = service_->refusal(); !refusal.empty()) return std::unexpected(refusal);
    auto library = pull_library(*work_);
    if (!library) return std::unexpected(library.error());
    Json pull = pull_json(**library, text_field(payload, "id"));
    if (pull.is_null()) return std::unexpected("This restore is unavailable.");
    return pull;
  }

  // Only asks the job to stop and returns without waiting. run_pull writes "paused" when it next
  // sees the flag, so the status can still read "running" for a moment.
  CommandResult pause(const Json& payload) {
    if (auto refusal = service_->refusal(); !refusal.empty()) return std::unexpected(refusal);
    auto library = pull_library(*work_);
    if (!library) return std::unexpected(library.error());
    std::string id = text_field(payload, "id");
    if (!record_of(**library, id)) return std::unexpected("This restore is unavailable.");
    return Json{{"pausing", work_->request_stop("pull:" + id)}};
  }

  CommandResult items(const Json& payload) {
    if (auto refusal = service_->refusal(); !refusal.empty()) return std::unexpected(refusal);
    auto library = pull_library(*work_);
    if (!library) return std::unexpected(library.error());
    std::string id = text_field(payload, "id");
    if (!record_of(**library, id)) return std::unexpected("This restore is unavailable.");
    std::int64_t offset = bounded(payload, "offset", 0, INT64_MAX);
    std::int64_t limit = bounded(payload, "limit", 50, 200);
    return (*library)->read([&](Connection& db) -> CommandResult {
      // position is set once at the start, so the pages keep their order while the items change
      // state.
      auto query = db.prepare(
          "SELECT original_id, name, relative_path, status, size, final_path, error FROM tamsel_pull_items "
          "WHERE pull_id = ?1 ORDER BY position LIMIT ?2 OFFSET ?3");
      query.bind(1, id).bind(2, limit).bind(3, offset);
      Json items = Json::array();
      while (query.step()) {
        Json row{{"originalId", query.text(0)},
                 {"name", query.text(1)},
                 {"relativePath", query.text(2)},
                 {"status", query.text(3)},
                 {"sizeBytes", query.int64(4)}};
        if (!query.is_null(5)) row["finalPath"] = query.text(5);
        if (!query.is_null(6)) row["error"] = query.text(6);
        items.push_back(std::move(row));
      }
      // Counts the items of the whole pull, not just this page, so the caller can tell how many
      // pages there are.
      auto count = db.prepare("SELECT count(*) FROM tamsel_pull_items WHERE pull_id = ?1");
      count.bind(1, id);
      count.step();
      return Json{{"items", items}, {"total", count.int64(0)}};
    });
  }

 private:
  // The job holds its own share of the service and a copy of the id, so these outlive the command.
  // The library is a plain pointer and must outlive the job.
  void launch(Library& library, const std::string& id) {
    Library* db = &library;
    auto service = service_;
    work_->start("pull:" + id, [db, service, id](const std::atomic<bool>& stop) { run_pull(*db, *service, id, stop); });
  }

  std::shared_ptr<SaveWork> work_;
  std::shared_ptr<tamsel::Service> service_;
};

}  // namespace

// No job from the earlier process survives, so these rows would otherwise look active for good.
// Call it before a pull is started in this process, or a live one would be marked as paused. The
// items keep their temporary paths for resume to clean up. If the library cannot be opened,
// nothing is changed.
void settle_interrupted_pulls(SaveWork& work) {
  auto library = pull_library(work);
  if (!library) return;
  (*library)
      ->write([](Connection& db) {
        db.exec("UPDATE tamsel_pulls SET status = 'paused', error = NULL WHERE status IN ('running', 'waiting')");
      })
      .get();
}

void add_tamsel_pull_commands(sidecar::Module& module, const std::shared_ptr<SaveWork>& work,
                              const std::shared_ptr<tamsel::Service>& service) {
  // The handlers share this one object, and their copies of the pointer keep it alive as long as
  // the module holds the commands.
  auto pulls = std::make_shared<Pulls>(work, service);
  auto& commands = module.commands;
  commands["tamsel_start_pull"] = [pulls](const Json& payload, CommandContext&) { return pulls->start(payload); };
  commands["tamsel_resume_pull"] = [pulls](const Json& payload, CommandContext&) { return pulls->resume(payload); };
  commands["tamsel_get_pull"] = [pulls](const Json& payload, CommandContext&) { return pulls->get(payload); };
  commands["tamsel_pause_pull"] = [pulls](const Json& payload, CommandContext&) { return pulls->pause(payload); };
  commands["tamsel_list_pull_items"] = [pulls](const Json& payload, CommandContext&) { return pulls->items(payload); };
}

}  // namespace norvo::catalog_module
