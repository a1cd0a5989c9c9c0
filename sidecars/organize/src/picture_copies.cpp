// The organiser's copy plan: where each chosen picture goes in a new layout
// (checked against the free space first), the apply that writes checked
// copies without ever replacing a file, and the undo that removes only the
// copies the apply made and nobody changed since.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

#include "norvo/sidecar/output_files.hpp"
#include "norvo/sidecar/storage.hpp"
#include "picture_rules.hpp"
#include "picture_work.hpp"
#include "save_files.hpp"
#include "save_work.hpp"

namespace norvo::catalog_module {

namespace {

namespace fs = std::filesystem;
using sidecar::Json;

// One picture's place in the plan. build_plan fills it, load_items reads it back by position, so
// the field order here must match the column order of that SELECT. Within a job the number starts
// at 1 and identifies the item's row.
struct PlanItem {
  std::int64_t number = 0;
  std::string source;
  std::string destination;
  // Either "none" (the wanted name is free), "renamed" (it is taken, so another name is planned)
  // or "identical" (the same bytes already sit there).
  std::string collision;
  std::string reason;
  std::int64_t size = 0;
};

// What became of one planned item. apply_plan builds it by position, so a field added in the
// middle shifts the values there. The size, time, device and inode are the fingerprint that
// undo_copy later compares with the file on disk.
struct CopiedItem {
  PlanItem plan;
  std::string status;
  std::string final_path;
  // True only when the apply wrote the file itself. An identical file found in place stays false,
  // which keeps undo_copy from ever selecting it.
  bool created = false;
  std::string sha256;
  std::int64_t final_size = 0;
  std::int64_t final_mtime_ns = 0;
  std::int64_t final_device = 0;
  std::int64_t final_inode = 0;
  std::string error;
};

// Text of nothing but blanks gives an empty string. Otherwise the length is last minus first plus
// one: in "  /a " the first kept index is 2 and the last is 3, so two characters remain.
std::string trimmed(const std::string& text) {
  auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

// The destination often does not exist yet, so the volume is asked through its nearest existing
// folder. f_bavail counts the blocks an ordinary user may still take, in units of f_frsize: 1000
// blocks of 4096 bytes give 4096000. An empty result means unknown, which both callers treat as a
// refusal and not as zero bytes.
std::optional<std::int64_t> free_bytes_at(const std::string& folder) {
  struct statvfs volume {};
  if (::statvfs(sidecar::nearest_existing(folder).c_str(), &volume) != 0) return std::nullopt;
  return static_cast<std::int64_t>(volume.f_bavail) * static_cast<std::int64_t>(volume.f_frsize);
}

std::string space_sentence(std::int64_t required, std::int64_t free) {
  return "Not enough free space at the destination: the copies need " + std::to_string(required) + " B and " +
         std::to_string(free) + " B are free.";
}

// The words matched here are the source names that the date rules write. The remaining one,
// "file_time", takes the last line, as does any unknown text.
std::string date_reason(const std::string& source) {
  if (source == "exif") return "Dated by the camera's EXIF record";
  if (source == "filename") return "Dated by the date in its file name";
  return "Dated by the file's modification time";
}

Json item_json(const PlanItem& item) {
  return Json{{"id", "copy-" + std::to_string(item.number)},
              {"sourcePath", item.source},
              {"destinationPath", item.destination},
              {"collision", item.collision},
              {"reason", item.reason}};
}

// An unknown id and a record that no longer parses both come back empty. With exceptions turned
// off, parse returns a discarded value, which is not an object and so fails the check below.
std::optional<Json> load_job(Library& library, const std::string& id) {
  return library.read([&](Connection& db) -> std::optional<Json> {
    auto query = db.prepare("SELECT record FROM picture_copy_jobs WHERE id = ?1");
    query.bind(1, id);
    if (!query.step()) return std::nullopt;
    Json record = Json::parse(query.text(0), nullptr, false);
    if (!record.is_object()) return std::nullopt;
    return record;
  });
}

// Replaces the whole stored record, so callers load it, change it and hand it back complete.
// Without created_dirs the folder list in the table stays as it is; an empty list is different and
// is written as "[]". The final get() matters because the callback holds references to the
// caller's values.
void save_job(Library& library, const Json& job, const std::optional<std::vector<std::string>>& created_dirs = {}) {
  library
      .write([&](Connection& db) {
        auto update = db.prepare("UPDATE picture_copy_jobs SET record = ?2 WHERE id = ?1");
        update.bind(1, job["id"].get<std::string>()).bind(2, job.dump());
        update.run();
        if (created_dirs) {
          auto dirs = db.prepare("UPDATE picture_copy_jobs SET created_dirs = ?2 WHERE id = ?1");
          dirs.bind(1, job["id"].get<std::string>()).bind(2, Json(*created_dirs).dump());
          dirs.run();
        }
      })
      .get();
}

// The items come back in plan order, so copies and log lines follow the numbering the user was
// shown.
std::vector<PlanItem> load_items(Library& library, const std::string& job_id) {
  return library.read([&](Connection& db) {
    auto query = db.prepare(
        "SELECT item_no, source_path, destination_path, collision, reason, size FROM picture_copy_items WHERE "
        "job_id = ?1 ORDER BY item_no");
    query.bind(1, job_id);
    std::vector<PlanItem> items;
    while (query.step()) {
      items.push_back({query.int64(0), query.text(1), query.text(2), query.text(3), query.text(4), query.int64(5)});
    }
    return items;
  });
}

// The folders above `file` that do not exist yet, the deepest last, so an
// undo can remove exactly the folders the apply made.
std::vector<std::string> missing_folders(const fs::path& file, const fs::path& stop_at) {
  // Walks upwards from the file's parent and stops at the first folder that exists. With only /d
  // present, /d/2023/2023-05/camera/a.jpg collects camera, 2023-05 and 2023, and the reverse at
  // the end puts 2023 first.
  std::vector<std::string> missing;
  for (fs::path folder = file.parent_path(); !folder.empty() && folder != folder.root_path();
       folder = folder.parent_path()) {
    struct stat st {};
    // lstat does not follow links, so even a link that points nowhere counts as existing and is
    // not claimed as a new folder.
    if (::lstat(folder.c_str(), &st) == 0) break;
    missing.push_back(folder.string());
    // The destination root is the highest folder that can be listed; missing folders above it are
    // left out, so an undo does not touch them.
    if (folder == stop_at) break;
  }
  std::reverse(missing.begin(), missing.end());
  return missing;
}

// A file that cannot be hashed counts as different. The plan then picks another name instead of
// assuming the copy is already there.
bool same_bytes(const std::string& a, const std::string& b) {
  auto first = sha256_of_file(a);
  auto second = sha256_of_file(b);
  return first && second && *first == *second;
}

// Tabs and line breaks are legal in file names but would split a row of the results log, so each
// becomes a space. Only the log text changes, not the path in use.
std::string tab_free(std::string text) {
  std::replace_if(
      text.begin(), text.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
  return text;
}

// Checks the request, gives each selected picture a target of its own and stores the job with its
// items; no picture is copied here. A plan that fails the space check is stored too, with a status
// that apply_plan refuses, so the user can still see what was planned.
CommandResult build_plan(PictureWork& work, const Json& payload) {
  auto library = work.library();
  if (!library) return std::unexpected(library.error());
  std::string destination = trimmed(text_field(payload, "destinationRoot"));
  if (destination.empty()) return std::unexpected("Choose a destination folder");
  if (destination.front() != '/') return std::unexpected("Choose the destination folder by its full path.");
  // "/photos/../new/" becomes "/new/" here and "/new" after the loop. missing_folders compares
  // folders with this root, so a trailing slash would keep them from being equal.
  destination = fs::path(destination).lexically_normal().string();
  while (destination.size() > 1 && destination.back() == '/') destination.pop_back();
  std::string layout = text_field(payload, "layout");
  if (layout.empty()) layout = "primary_category";
  if (layout != "primary_category" && layout != "collection_folders") {
    return std::unexpected("Choose the layout \"primary_category\" or \"collection_folders\".");
  }
  std::string policy = text_field(payload, "collisionPolicy");
  // An empty policy means "rename". Any other word is refused openly, so a caller asking for an
  // overwrite does not believe it was granted.
  if (!policy.empty() && policy != "rename") {
    return std::unexpected("Copies never replace a file: the only collision policy is \"rename\".");
  }
  std::vector<std::string> collection_ids;
  if (payload.contains("collectionIds") && payload["collectionIds"].is_array()) {
    for (const auto& id : payload["collectionIds"]) {
      if (id.is_string()) collection_ids.push_back(id.get<std::string>());
    }
  }
  if (collection_ids.empty()) collection_ids.push_back("all");
  // No set at all means every picture in the collections. A set that exists but is empty, as when
  // the given ids hold no strings, selects nothing and ends in the error about no analysed
  // pictures.
  std::optional<std::set<std::string>> chosen;
  if (payload.contains("fileIds") && payload["fileIds"].is_array() && !payload["fileIds"].empty()) {
    chosen.emplace();
    for (const auto& id : payload["fileIds"]) {
      if (id.is_string()) chosen->insert(id.get<std::string>());
    }
  }
  auto pictures = pictures_in(**library, collection_ids);
  if (!pictures) return std::unexpected(pictures.error());
  std::vector<PlanItem> items;
  std::set<std::string> planned;
  std::int64_t required = 0;
  for (const auto& picture : *pictures) {
    // The file ids are compared with the picture's path, so the caller has to send the paths as
    // the library stores them.
    if (chosen && !chosen->contains(picture.path)) continue;
    std::string target =
        destination + "/" +
        picture_copy_relative_path(layout, picture.year_month, picture.category, picture.collection_name, picture.name);
    PlanItem item;
    // Numbered after the filter above, so skipped pictures leave no gaps and the numbers run 1, 2,
    // 3.
    item.number = static_cast<std::int64_t>(items.size()) + 1;
    item.source = picture.path;
    item.size = picture.size;
    // The callback reports names promised to earlier items. Those files are not on disk yet, so a
    // look at the folder alone could give two pictures of the same name one target.
    std::string free = sidecar::next_free_copy_path(target, sidecar::CopyNumbering{" (", ")", 2},
                                                    [&](const std::string& name) { return planned.contains(name); });
    struct stat st {};
    bool exists = ::lstat(target.c_str(), &st) == 0;
    // The cheap tests come first, so both files are hashed only when a regular file of equal size
    // is there. A target already planned for an earlier picture is not reused even for equal
    // bytes; this picture then gets a name of its own.
    if (!planned.contains(target) && exists && S_ISREG(st.st_mode) && st.st_size == picture.size &&
        same_bytes(target, picture.path)) {
      // Already there: the apply finds it, counts it as checked and
      // writes nothing.
      item.destination = target;
      item.collision = "identical";
    } else {
      bool taken = planned.contains(target) || exists;
      item.destination = taken ? free : target;
      item.collision = taken ? "renamed" : "none";
    }
    planned.insert(item.destination);
    // Pictures marked identical are counted too although they write nothing, so the required space
    // is an upper figure for the plan.
    required += picture.size;
    items.push_back(std::move(item));
  }
  if (items.empty()) {
    return std::unexpected("There are no analysed pictures in this selection. Run the analysis first.");
  }
  // The reason names what the placement rests on: the date's source.
  (*library)->read([&](Connection& db) {
    auto query = db.prepare("SELECT date_source, date_confidence, category FROM picture_items WHERE path = ?1");
    for (auto& item : items) {
      // The prepared query serves all items; it has to be reset before the next path can be bound.
      query.reset();
      query.bind(1, item.source);
      if (query.step()) {
        item.reason = date_reason(query.text(0)) + " (" + query.text(1) + " confidence); category " + query.text(2);
      }
      if (item.collision == "renamed") item.reason += "; the name is taken, so the copy takes the next free name";
      if (item.collision == "identical") item.reason += "; the same bytes are already there";
    }
  });
  auto free = free_bytes_at(destination);
  std::int64_t now = now_ms();
  Json job{{"id", new_save_id("picture-copy")},
           {"status", "planned"},
           {"planned", items.size()},
           {"destinationRoot", destination},
           {"layout", layout},
           {"requiredBytes", required},
           {"copied", 0},
           {"skipped", 0},
           {"failed", 0},
           {"createdAt", now},
           {"updatedAt", now}};
  // The field is left out when the space is unknown, so a reader cannot mistake that for a full
  // disk.
  if (free) job["freeBytes"] = *free;
  Json reply = Json::object();
  if (!free) {
    job["status"] = "preflight_failed";
    job["message"] = "The destination's free space could not be read, so nothing will be copied there.";
    reply["blockedReason"] = job["message"];
  } else if (*free < required) {
    job["status"] = "preflight_failed";
    job["message"] = space_sentence(required, *free);
    reply["blockedReason"] = job["message"];
  } else {
    job["message"] = std::to_string(items.size()) + " picture(s) planned. Nothing is written until you apply the plan.";
  }
  (*library)
      ->write([&](Connection& db) {
        // The job and its items go through one write call, and get() is reached before the reply
        // is built. The callback uses job, items and now by reference, so it must be finished
        // before this function returns.
        auto insert = db.prepare("INSERT INTO picture_copy_jobs(id, record, created_at) VALUES(?1, ?2, ?3)");
        insert.bind(1, job["id"].get<std::string>()).bind(2, job.dump()).bind(3, now);
        insert.run();
        auto add = db.prepare(
            "INSERT INTO picture_copy_items(job_id, item_no, source_path, destination_path, collision, reason, size) "
            "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        for (const auto& item : items) {
          add.bind(1, job["id"].get<std::string>()).bind(2, item.number).bind(3, item.source);
          add.bind(4, item.destination).bind(5, item.collision).bind(6, item.reason).bind(7, item.size);
          add.run();
        }
      })
      .get();
  Json listed = Json::array();
  for (const auto& item : items) listed.push_back(item_json(item));
  reply["job"] = job;
  reply["items"] = listed;
  return reply;
}

// Runs a stored plan once. It claims the job, measures the space again, copies item by item, then
// saves the results and marks the job completed. A failed item does not end the run; it is
// counted, logged and shown in the message.
CommandResult apply_plan(PictureWork& work, const Json& payload) {
  auto library = work.library();
  if (!library) return std::unexpected(library.error());
  std::string id = text_field(payload, "jobId");
  // One apply per job: the claim and the status change are one step.
  static std::mutex claims_mutex;
  // Static, so calls on different threads of this process share it. Both uses hold claims_mutex.
  static std::set<std::string> claimed;
  {
    std::lock_guard lock(claims_mutex);
    // insert reports false in its second value when the id is already present, so testing and
    // claiming need no separate lookup.
    if (!claimed.insert(id).second) return std::unexpected("This copy plan is already being applied.");
  }
  // Gives the claim back on every way out, including an exception. It must be built only after the
  // insert succeeded; otherwise a refused second call would erase the claim of the apply that is
  // still running.
  struct Release {
    std::string id;
    ~Release() {
      std::lock_guard lock(claims_mutex);
      claimed.erase(id);
    }
  } release{id};

  // Loaded after the claim is taken. A call that arrives just after another apply has ended
  // therefore reads the status that apply saved, not an old "planned".
  auto job = load_job(**library, id);
  if (!job) return std::unexpected("That copy plan is not known. Build the plan again.");
  std::string status = job->value("status", "");
  if (status == "preflight_failed") {
    return std::unexpected(
        "This plan failed its free-space check. Make room or choose another destination, then "
        "build the plan again.");
  }
  // Covers "running", "completed" and "undone" alike: a plan leaves "planned" once, and copying
  // again takes a new plan.
  if (status != "planned") return std::unexpected("This copy plan has already been applied.");
  auto items = load_items(**library, id);
  std::string destination = (*job)["destinationRoot"].get<std::string>();
  std::int64_t required = job->value("requiredBytes", std::int64_t{0});
  // Measured afresh, because any amount of time may have passed since the plan was built and its
  // figure may be stale.
  auto free = free_bytes_at(destination);
  if (free) (*job)["freeBytes"] = *free;
  if (!free || *free < required) {
    (*job)["status"] = "preflight_failed";
    (*job)["message"] = free ? space_sentence(required, *free)
                             : "The destination's free space could not be read, so nothing was copied there.";
    (*job)["updatedAt"] = now_ms();
    save_job(**library, *job);
    return Json{{"job", *job}};
  }
  (*job)["status"] = "running";
  // Saved before the first copy, so the stored job no longer reads "planned" once files may have
  // been written.
  save_job(**library, *job);

  std::vector<CopiedItem> results;
  std::vector<std::string> created_dirs;
  // Once set, the remaining items are not tried but still get a result each, so the counts add up
  // to the number planned.
  bool disk_full = false;
  for (const auto& item : items) {
    // Starts as "failed", so only a verified outcome below can turn the item into "copied" or
    // "skipped".
    CopiedItem result{item, "failed", {}, false, {}, 0, 0, 0, 0, {}};
    if (disk_full) {
      result.error = "Not copied: the destination is full.";
      results.push_back(std::move(result));
      continue;
    }
    // Must run before the copy. Afterwards the new folders exist and could not be told from those
    // the user already had.
    auto missing = missing_folders(item.destination, destination);
    CopyOutcome outcome = copy_verified({item.source, item.destination, ""}, [](const std::string&) {});
    // Runs whatever the outcome, since a copy that failed may still have left new folders behind.
    // Only folders that exist now are recorded, and each one once, though many pictures share a
    // folder.
    for (const auto& folder : missing) {
      struct stat st {};
      if (::lstat(folder.c_str(), &st) == 0 &&
          std::find(created_dirs.begin(), created_dirs.end(), folder) == created_dirs.end()) {
        created_dirs.push_back(folder);
      }
    }
    if (outcome.status == CopyStatus::kVerified) {
      // A verified outcome with nothing created means the same bytes were found in place. It is
      // reported as skipped and an undo leaves it alone.
      result.status = outcome.created ? "copied" : "skipped";
      result.final_path = outcome.final_path;
      result.created = outcome.created;
      result.sha256 = outcome.sha256;
      struct stat st {};
      // Takes the fingerprint for undo_copy from the finished file. Seconds and nanoseconds are
      // joined into one number: 5 s and 20 ns become 5000000020. undo_copy uses the same formula,
      // and the two must stay equal.
      if (::lstat(outcome.final_path.c_str(), &st) == 0) {
        result.final_size = st.st_size;
        result.final_mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        result.final_device = static_cast<std::int64_t>(st.st_dev);
        result.final_inode = static_cast<std::int64_t>(st.st_ino);
      }
      if (!outcome.created) result.error = "An identical file is already there.";
    } else if (outcome.status == CopyStatus::kDiskFull) {
      disk_full = true;
      result.error = "The destination is full; the partial copy was removed.";
    } else {
      result.error = outcome.error;
    }
    results.push_back(std::move(result));
  }

  std::int64_t copied = 0, skipped = 0, failed = 0;
  std::string log = "status\tsource\tdestination\tsha256\tnote\n";
  for (const auto& result : results) {
    if (result.status == "copied") ++copied;
    if (result.status == "skipped") ++skipped;
    if (result.status == "failed") ++failed;
    // A failed item has no final path, so its row shows where the copy was meant to go.
    log += result.status + "\t" + tab_free(result.plan.source) + "\t" +
           tab_free(result.final_path.empty() ? result.plan.destination : result.final_path) + "\t" + result.sha256 +
           "\t" + tab_free(result.error) + "\n";
  }
  (*job)["copied"] = copied;
  (*job)["skipped"] = skipped;
  (*job)["failed"] = failed;
  (*job)["status"] = "completed";
  (*job)["updatedAt"] = now_ms();
  std::string message = "Copied " + std::to_string(copied) + ", skipped " + std::to_string(skipped) +
                        " already there with the same bytes, failed " + std::to_string(failed) + ".";
  if (disk_full) message += " The destination filled up; nothing already copied was lost.";
  (*job)["message"] = message;
  // The log is an extra: if its folder or file cannot be made, the apply still completes and the
  // job simply carries no log path.
  if (auto dir = sidecar::module_state_dir("cleanup")) {
    fs::path log_path = *dir / "picture-copies" / (id + ".tsv");
    std::error_code ignored;
    fs::create_directories(log_path.parent_path(), ignored);
    if (sidecar::write_file_atomically(log_path, log)) (*job)["resultsLogPath"] = log_path.string();
  }
  (*library)
      ->write([&](Connection& db) {
        // Written before the job is marked completed below. undo_copy accepts only completed jobs,
        // so it cannot meet one whose item rows still lack their fingerprints.
        auto update = db.prepare(
            "UPDATE picture_copy_items SET status = ?3, final_path = ?4, created = ?5, sha256 = ?6, final_size = ?7, "
            "final_mtime_ns = ?8, error = ?9, final_device = ?10, final_inode = ?11 WHERE job_id = ?1 AND item_no = "
            "?2");
        for (const auto& result : results) {
          update.bind(1, id).bind(2, result.plan.number).bind(3, result.status).bind(4, result.final_path);
          update.bind(5, std::int64_t{result.created ? 1 : 0}).bind(6, result.sha256).bind(7, result.final_size);
          update.bind(8, result.final_mtime_ns).bind(9, result.error);
          update.bind(10, result.final_device).bind(11, result.final_inode);
          update.run();
        }
      })
      .get();
  // The status and the list of created folders are stored in the same write, so a job that reads
  // "completed" has its folder list as well.
  save_job(**library, *job, created_dirs);
  return Json{{"job", *job}};
}

// Takes back a completed apply: files first, then the folders left empty, then the records. A file
// that no longer matches its recorded fingerprint stays and is counted as kept, which does not
// make the undo fail.
CommandResult undo_copy(PictureWork& work, const Json& payload) {
  auto library = work.library();
  if (!library) return std::unexpected(library.error());
  std::string id = text_field(payload, "jobId");
  auto job = load_job(**library, id);
  if (!job) return std::unexpected("That copy job is not known.");
  if (job->value("status", "") != "completed") return std::unexpected("Only a completed copy can be undone.");
  // The recorded identity of one copy, filled by position from the query below; the order of
  // fields and columns must agree.
  struct Made {
    std::int64_t number;
    std::string path, sha256;
    std::int64_t size, mtime_ns, device, inode;
  };
  auto [made, created_dirs] = (*library)->read([&](Connection& db) {
    // Both conditions hold back files that were skipped or failed, so a picture that was there
    // before the apply does not even become a candidate.
    auto query = db.prepare(
        "SELECT item_no, final_path, sha256, final_size, final_mtime_ns, final_device, final_inode FROM "
        "picture_copy_items WHERE job_id = ?1 AND status = 'copied' AND created = 1 ORDER BY item_no");
    query.bind(1, id);
    std::vector<Made> rows;
    while (query.step()) {
      rows.push_back({query.int64(0), query.text(1), query.text(2), query.int64(3), query.int64(4), query.int64(5),
                      query.int64(6)});
    }
    auto dirs = db.prepare("SELECT created_dirs FROM picture_copy_jobs WHERE id = ?1");
    dirs.bind(1, id);
    // A list that cannot be parsed is treated as empty: the copies are still removed and the
    // folders stay.
    Json folders = dirs.step() ? Json::parse(dirs.text(0), nullptr, false) : Json::array();
    return std::pair{rows, folders.is_array() ? folders : Json::array()};
  });
  std::int64_t removed = 0, kept = 0, missing = 0;
  std::vector<std::pair<std::int64_t, std::string>> outcomes;
  for (const auto& file : made) {
    struct stat st {};
    if (::lstat(file.path.c_str(), &st) != 0) {
      ++missing;
      outcomes.emplace_back(file.number, "gone");
      continue;
    }
    // Only the very file the apply made, with the bytes it wrote, is
    // removed; anything replaced or edited since is kept.
    std::int64_t mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // Size, time, device and inode are compared before hashing, which spares reading files that
    // plainly changed. An edited file differs in size or time, one replaced under the same name
    // usually in its inode.
    bool same_file = S_ISREG(st.st_mode) && st.st_size == file.size && mtime_ns == file.mtime_ns &&
                     static_cast<std::int64_t>(st.st_dev) == file.device &&
                     static_cast<std::int64_t>(st.st_ino) == file.inode;
    if (same_file) {
      // The hash catches a change of content that kept the size and had its time set back. A file
      // that cannot be read is not the same file for this purpose and is kept.
      auto sha = sha256_of_file(file.path);
      same_file = sha && *sha == file.sha256;
    }
    // If unlink fails, for example in a folder without write permission, the file is still there
    // and is counted as kept.
    if (same_file && ::unlink(file.path.c_str()) == 0) {
      ++removed;
      outcomes.emplace_back(file.number, "undone");
    } else {
      ++kept;
      outcomes.emplace_back(file.number, "kept");
    }
  }
  // Folders the apply made go when they are empty again; rmdir leaves any
  // folder that holds something.
  std::vector<std::string> folders;
  for (const auto& folder : created_dirs) {
    if (folder.is_string()) folders.push_back(folder.get<std::string>());
  }
  // A folder's path is longer than its parent's, so sorting by length empties the tree from the
  // inside: /d/2023/2023-05 with 15 characters goes before /d/2023 with 7.
  std::sort(folders.begin(), folders.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  // The result is ignored on purpose: failing on a folder that holds something is the expected way
  // to keep it.
  for (const auto& folder : folders) ::rmdir(folder.c_str());
  (*library)
      ->write([&](Connection& db) {
        // Replaces "copied" by "undone", "kept" or "gone" in the rows that were looked at; skipped
        // and failed items keep their status.
        auto update = db.prepare("UPDATE picture_copy_items SET status = ?3 WHERE job_id = ?1 AND item_no = ?2");
        for (const auto& [number, status] : outcomes) {
          update.bind(1, id).bind(2, number).bind(3, status);
          update.run();
        }
      })
      .get();
  (*job)["status"] = "undone";
  (*job)["removed"] = removed;
  (*job)["kept"] = kept;
  (*job)["updatedAt"] = now_ms();
  std::string message = "Removed " + std::to_string(removed) + " verified copies.";
  if (kept > 0) message += " Kept " + std::to_string(kept) + " that changed since they were copied.";
  if (missing > 0) message += " " + std::to_string(missing) + " were already gone.";
  (*job)["message"] = message;
  // Saved last. With the status now "undone", a later undo of this job is refused by the check at
  // the top.
  save_job(**library, *job);
  return Json{{"job", *job}};
}

}  // namespace

// Registers the four commands. Each handler holds its own shared pointer, so the work object lives
// as long as the commands do. Errors travel back as the unexpected side of CommandResult.
void add_picture_copy_commands(sidecar::Module& module, const std::shared_ptr<PictureWork>& work) {
  auto& commands = module.commands;
  commands["picture_build_copy_plan"] = [work](const Json& payload, CommandContext&) -> CommandResult {
    return build_plan(*work, payload);
  };
  commands["picture_apply_copy_plan"] = [work](const Json& payload, CommandContext&) -> CommandResult {
    return apply_plan(*work, payload);
  };
  commands["picture_undo_copy"] = [work](const Json& payload, CommandContext&) -> CommandResult {
    return undo_copy(*work, payload);
  };
  // Only reads the stored record, so a client can ask for it while an apply is running and see the
  // status saved last.
  commands["picture_get_copy_job"] = [work](const Json& payload, CommandContext&) -> CommandResult {
    auto library = work->library();
    if (!library) return std::unexpected(library.error());
    auto job = load_job(**library, text_field(payload, "jobId"));
    if (!job) return std::unexpected("That copy job is not known.");
    return Json{{"job", *job}};
  };
}

}  // namespace norvo::catalog_module
