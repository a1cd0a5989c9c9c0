// Save jobs: a prepared plan copied file by file to every destination
// folder, each copy read back and compared before it counts, and uploaded
// to an archive album that must confirm each file; paused after the current
// file, resumed (also after a crash), and listed.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "save_files.hpp"
#include "save_inventory.hpp"
#include "save_work.hpp"
#include "tamsel_commands.hpp"

namespace norvo::catalog_module {

namespace {

using sidecar::Json;

// `id` is what the attempts store as destination_id. `identity` is compared with what
// inspect_folder reports for `identity_path`, while files go below `root_path`. For an album,
// `root_path` only serves as the prefix that upload_album_copies strips from the target path.
struct Target {
  std::string id;
  std::string root_path;
  std::string identity_path;
  std::string identity;
  std::string label;
  std::string album_id;  // set for an archive album
};

// Text that isn't a JSON array gives no targets, and a missing key becomes an empty string. An
// empty `albumId` is what makes a target a folder.
std::vector<Target> targets_from(const std::string& text) {
  std::vector<Target> targets;
  Json stored = Json::parse(text, nullptr, false);
  if (!stored.is_array()) return targets;
  for (const auto& t : stored) {
    targets.push_back({t.value("id", ""), t.value("rootPath", ""), t.value("identityPath", ""),
                       t.value("directoryIdentity", ""), t.value("label", ""), t.value("albumId", "")});
  }
  return targets;
}

void write_job(Library& library, const std::string& id, const std::string& status, const std::string& error) {
  write_job_status(library, "save_jobs", id, status, error);
}

// Puts the number in front: "1 copy", "3 copies".
std::string plural(std::int64_t count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// One file going to one destination. A file saved to two folders has two of these with the same
// `file_id`, and next_batch returns them next to each other.
struct Attempt {
  std::int64_t file_id;
  std::string destination_id;
  std::string source_path;
  std::string target_path;
  std::string expected_sha;
};

// Copies are written a batch at a time and then flushed, read back and
// committed together: one flush carries the file system's records of the
// whole batch, the read-backs run on several cores, and the batch's outcomes
// reach the database in one transaction. Each copy is still flushed, read back and its
// folder synced before it is counted.
constexpr std::int64_t kBatchFiles = 48;
// 192 MiB, counted once per file and not once per copy, so a batch for two folders can write about
// twice that.
constexpr std::int64_t kBatchBytes = std::int64_t{192} << 20;
// 4 MiB for each reader, so at most 16 MiB with four readers.
constexpr std::size_t kBufferBytes = std::size_t{4} << 20;
constexpr unsigned kMostReaders = 4;

// The pending copies of the next few files after `after` (whole files, all
// their destinations), in file order.
std::vector<Attempt> next_batch(Library& library, const std::string& id, std::int64_t after) {
  return library.read([&](Connection& db) {
    // The rows of one file share its size, so min(size) takes it once however many destinations
    // there are.
    auto files = db.prepare(
        "SELECT file_id, min(size) FROM save_attempts WHERE job_id = ?1 AND status = 'pending' AND file_id > ?2 "
        "GROUP BY file_id ORDER BY file_id LIMIT ?3");
    files.bind(1, id).bind(2, after).bind(3, kBatchFiles);
    // Still equal to `after` when no file was found; the empty result is what ends the loop in
    // run_job.
    std::int64_t last = after;
    std::int64_t bytes = 0;
    while (files.step()) {
      last = files.int64(0);
      bytes += files.int64(1);
      // Tested after adding, so the file that crosses the limit is still included: of files of
      // 100, 100 and 5 MiB the first two make a batch. A single file above the limit gets a batch
      // of its own and isn't passed over.
      if (bytes >= kBatchBytes) break;
    }
    std::vector<Attempt> rows;
    if (last == after) return rows;
    // The order keeps the copies of one file together; run_job finds where a file begins by
    // comparing neighbouring file ids.
    auto query = db.prepare(
        "SELECT file_id, destination_id, source_path, target_path, expected_sha FROM save_attempts "
        "WHERE job_id = ?1 AND status = 'pending' AND file_id > ?2 AND file_id <= ?3 ORDER BY file_id, "
        "destination_id");
    query.bind(1, id).bind(2, after).bind(3, last);
    while (query.step()) rows.push_back({query.int64(0), query.text(1), query.text(2), query.text(3), query.text(4)});
    return rows;
  });
}

std::string replaced_sentence(const Target& target) {
  return "The save folder " + target.label +
         " was disconnected or replaced by another folder. Reconnect it, then continue saving.";
}

// An available folder isn't enough, since another disk can be mounted at the same path. The
// identity has to match the one stored with the job.
bool still_there(const Target& target) {
  auto folder = inspect_folder(target.identity_path);
  return folder.available && folder.directory_identity == target.identity;
}

// Sets a copy's row from its outcome: verified, failed, or pending again
// when its destination was full. `update` is the statement below.
constexpr const char* kRecordOutcome =
    "UPDATE save_attempts SET status = ?4, error = ?5, final_path = ?6, created = ?7, sha256 = ?8, "
    "verified_at = ?9, temporary_path = NULL WHERE job_id = ?1 AND file_id = ?2 AND destination_id = ?3";

// Expects a statement prepared from kRecordOutcome. Both branches bind parameters 4 to 9, because
// one statement is reused for a whole batch and a value left from the row before would end up in
// this one.
void record_outcome(Statement& update, const std::string& id, const Attempt& attempt, const CopyOutcome& outcome,
                    std::int64_t now) {
  update.bind(1, id).bind(2, attempt.file_id).bind(3, attempt.destination_id);
  if (outcome.status == CopyStatus::kVerified) {
    update.bind(4, "verified").bind_null(5).bind(6, outcome.final_path).bind(7, std::int64_t{outcome.created ? 1 : 0});
    update.bind(8, outcome.sha256).bind(9, now);
  } else {
    // A full disk isn't the file's fault, so its copy stays 'pending' for the next run, while
    // 'failed' is counted at the end of run_job and reported.
    update.bind(4, outcome.status == CopyStatus::kDiskFull ? "pending" : "failed");
    if (outcome.error.empty()) {
      update.bind_null(5);
    } else {
      update.bind(5, outcome.error);
    }
    update.bind_null(6).bind(7, std::int64_t{0}).bind_null(8).bind_null(9);
  }
  update.run();
}

// Sends the batch's album copies, one file at a time. True when each one
// was verified or failed; false when the job is to pause here, with the
// archive's sentence in `pause_sentence` (none when the job was asked to
// pause). Copies not sent stay to do.
bool upload_album_copies(Library& library, tamsel::Service& archive, const std::string& id,
                         const std::vector<Attempt>& attempts, const std::vector<const Target*>& albums,
                         const std::atomic<bool>& stop, std::string& pause_sentence) {
  // `albums` runs parallel to `attempts`; a null entry is a folder copy, which run_job has dealt
  // with before calling this.
  for (std::size_t i = 0; i < attempts.size(); ++i) {
    const Target* album = albums[i];
    if (!album) continue;
    if (stop.load()) return false;
    const Attempt& attempt = attempts[i];
    // Strips the root and its slash: with the root "Trips", "Trips/2024/a.jpg" becomes
    // "2024/a.jpg". The min keeps substr from throwing when the target path is shorter than that;
    // the result is then empty.
    std::string relative =
        attempt.target_path.substr(std::min(attempt.target_path.size(), album->root_path.size() + 1));
    auto sent = upload_verified(archive, album->album_id, attempt.source_path, relative, attempt.expected_sha, stop);
    // Tested before the outcome is looked at, so nothing is recorded and the copy is sent again
    // when the job continues.
    if (!sent.pause_sentence.empty()) {
      pause_sentence = sent.pause_sentence;
      return false;
    }
    if (!sent.verified && sent.error.empty()) return false;  // stopped mid-upload: the copy stays to do
    // Brings the upload into the form record_outcome takes. For a failed upload the path and hash
    // set here aren't stored, as that branch binds NULL for both.
    CopyOutcome uploaded;
    uploaded.status = sent.verified ? CopyStatus::kVerified : CopyStatus::kFailed;
    uploaded.error = sent.error;
    uploaded.final_path = attempt.target_path;
    uploaded.created = sent.verified;
    uploaded.sha256 = attempt.expected_sha;
    // Recorded after each upload, not per batch, so a pause or a crash later on doesn't send
    // confirmed files again.
    library
        .write([&](Connection& db) {
          auto update = db.prepare(kRecordOutcome);
          record_outcome(update, id, attempt, uploaded, now_ms());
        })
        .get();
  }
  return true;
}

// Runs on the job's own thread, one batch per round: write the folder copies, look at the folders
// again, read back, commit, record, then upload the album copies. The order matters, since a row
// may say 'verified' only after its copy was compared and its folder synced. Each return leaves
// the job 'paused', 'attention' or 'completed', and start relies on that to tell a thread that is
// ending from one still at work.
void run_job(Library& library, tamsel::Service& archive, const std::string& id, const std::atomic<bool>& stop) {
  std::vector<Target> targets = library.read([&](Connection& db) {
    auto query = db.prepare("SELECT targets FROM save_jobs WHERE id = ?1");
    query.bind(1, id);
    return query.step() ? targets_from(query.text(0)) : std::vector<Target>{};
  });
  // Returns a pointer into `targets`, which stays valid because that vector isn't changed after
  // this.
  auto target_of = [&](const std::string& destination_id) -> const Target* {
    auto found = std::find_if(targets.begin(), targets.end(), [&](const Target& t) { return t.id == destination_id; });
    return found == targets.end() ? nullptr : &*found;
  };
  // hardware_concurrency may return 0 when the number is unknown; the clamp turns that into one
  // reader.
  unsigned readers = std::clamp(std::thread::hardware_concurrency(), 1u, kMostReaders);
  // Each reader needs a buffer of its own. The first one serves the write stage and afterwards
  // this thread's share of the reading, never both at once.
  std::vector<std::vector<char>> buffers(readers, std::vector<char>(kBufferBytes));
  // Below any file id from 0 up. It moves past each batch, so a copy that stays pending isn't
  // tried again in this run; the next run starts from -1 and finds it.
  std::int64_t after = -1;
  for (;;) {
    if (stop.load()) {
      write_job(library, id, "paused", "");
      return;
    }
    std::vector<Attempt> attempts = next_batch(library, id, after);
    if (attempts.empty()) break;
    after = attempts.back().file_id;
    std::vector<StagedCopy> copies;
    copies.reserve(attempts.size());
    for (const auto& attempt : attempts) {
      copies.emplace_back(CopyRequest{attempt.source_path, attempt.target_path, attempt.expected_sha});
    }
    // Album copies have no file here: they are uploaded once the batch's
    // local copies are recorded.
    std::vector<const Target*> albums(attempts.size(), nullptr);
    for (std::size_t i = 0; i < attempts.size(); ++i) {
      const Target* target = target_of(attempts[i].destination_id);
      if (target && !target->album_id.empty()) albums[i] = target;
    }
    // Write stage: one file after another, all its destinations; a pause
    // takes effect between files.
    std::string stop_error;
    // When several things end a batch, a full destination is reported first, then a swapped
    // folder, then a pause.
    const Target* full = nullptr;
    bool paused = false;
    // True means that the copy has an outcome to record. A false entry leaves its row 'pending'.
    std::vector<bool> attempted(attempts.size(), false);
    for (std::size_t i = 0; i < attempts.size(); ++i) {
      // Looks only where the file id changes, so a file already begun reaches all its folders
      // before the pause. The first file isn't held back here because the stop was tested at the
      // top of the round.
      if (i > 0 && attempts[i].file_id != attempts[i - 1].file_id && stop.load()) {
        paused = true;
        break;
      }
      if (i == 0 || attempts[i].file_id != attempts[i - 1].file_id) {
        // The file's hidden names are on record before any of them exists,
        // so a process killed mid-copy leaves them listed for the next run.
        library
            .write([&](Connection& db) {
              auto artifact =
                  db.prepare("INSERT OR IGNORE INTO save_artifacts(job_id, path, recorded_at) VALUES(?1, ?2, ?3)");
              auto named = db.prepare(
                  "UPDATE save_attempts SET temporary_path = ?4 WHERE job_id = ?1 AND file_id = ?2 AND "
                  "destination_id = ?3");
              std::int64_t now = now_ms();
              // Covers the copies of this one file: they start at `i` and go on while the file id
              // stays the same.
              for (std::size_t j = i; j < attempts.size() && attempts[j].file_id == attempts[i].file_id; ++j) {
                if (albums[j]) continue;
                artifact.bind(1, id).bind(2, copies[j].temporary()).bind(3, now).run();
                named.bind(1, id).bind(2, attempts[j].file_id).bind(3, attempts[j].destination_id);
                named.bind(4, copies[j].temporary()).run();
              }
            })
            .get();
      }
      const Target* target = target_of(attempts[i].destination_id);
      if (!target || albums[i]) continue;
      // Asked again before each copy, since a disk can be unplugged or swapped in the middle of a
      // batch. Copies written before the break still go through the check and commit below.
      if (!still_there(*target)) {
        stop_error = replaced_sentence(*target);
        break;
      }
      attempted[i] = true;
      copies[i].write(buffers[0]);
      // Ends only the write stage. The copies before this one are still checked, committed and
      // recorded before the job goes to 'attention'.
      if (copies[i].outcome().status == CopyStatus::kDiskFull) {
        full = target;
        break;
      }
    }
    // A folder swapped since its copies were written: they are not read
    // back from the folder now standing there. They stay on record, so
    // continuing with the right folder back in place removes them.
    std::vector<bool> left_behind(attempts.size(), false);
    // Only folders that received something in this batch are looked at again; an unused one that
    // is gone gets noticed when its turn to be written comes.
    for (const auto& target : targets) {
      bool used = false;
      for (std::size_t i = 0; i < attempts.size(); ++i)
        used = used || (copies[i].written() && attempts[i].destination_id == target.id);
      if (!used || still_there(target)) continue;
      if (stop_error.empty()) stop_error = replaced_sentence(target);
      for (std::size_t i = 0; i < attempts.size(); ++i) {
        // Clearing `attempted` leaves the row 'pending', and `left_behind` makes the recording
        // step keep both the artifact row and the temporary path, which prepare_resume needs to
        // find the hidden file.
        if (copies[i].written() && attempts[i].destination_id == target.id) {
          copies[i].forget();
          attempted[i] = false;
          left_behind[i] = true;
        }
      }
    }

    // Flush and read back on several cores.
    std::atomic<std::size_t> next{0};
    // Not a vector<bool>, which packs several flags into one byte: readers setting neighbouring
    // flags would then overwrite each other's.
    std::vector<char> checked(attempts.size(), 0);  // written by the readers, one element each
    auto reader = [&](std::vector<char>& buffer) {
      // fetch_add hands each index to exactly one reader, so no copy is read twice and a reader
      // busy with a large file doesn't hold up the others.
      for (std::size_t i = next.fetch_add(1); i < copies.size(); i = next.fetch_add(1)) {
        if (copies[i].written()) checked[i] = copies[i].flush_and_check(buffer) ? 1 : 0;
      }
    };
    {
      std::vector<std::thread> threads;
      // Starts at 1 because this thread is a reader too; with a single reader no extra thread is
      // made. The joins must come before `checked` is used below.
      for (unsigned r = 1; r < readers; ++r) threads.emplace_back(reader, std::ref(buffers[r]));
      reader(buffers[0]);
      for (auto& thread : threads) thread.join();
    }

    // Commit in file order, so names that collide are numbered the same way
    // every time, then make the new names durable.
    std::vector<CopyOutcome> outcomes(attempts.size());
    std::vector<std::string> folders;
    for (std::size_t i = 0; i < attempts.size(); ++i) {
      if (!attempted[i]) continue;
      // Only a copy that passed its read-back is committed. The others keep the outcome that
      // writing or checking gave them, such as a full disk.
      outcomes[i] = checked[i] ? copies[i].commit(folders) : copies[i].outcome();
      // A commit can run out of space too. The first full destination found is the one the message
      // names.
      if (outcomes[i].status == CopyStatus::kDiskFull && !full) full = target_of(attempts[i].destination_id);
    }
    // Comes before the database write: after a power cut a row must not say 'verified' for a name
    // the disk never stored.
    sync_folders(folders);

    std::int64_t now = now_ms();
    library
        .write([&](Connection& db) {
          auto update = db.prepare(kRecordOutcome);
          auto untouched = db.prepare(
              "UPDATE save_attempts SET temporary_path = NULL WHERE job_id = ?1 AND file_id = ?2 AND "
              "destination_id = ?3");
          auto gone = db.prepare("DELETE FROM save_artifacts WHERE job_id = ?1 AND path = ?2");
          for (std::size_t i = 0; i < attempts.size(); ++i) {
            const Attempt& attempt = attempts[i];
            // A hidden name left in a swapped folder stays on record; every
            // other one is gone (committed or removed) or was never made.
            if (left_behind[i] || albums[i]) continue;
            gone.bind(1, id).bind(2, copies[i].temporary()).run();
            // Not begun, because of a pause, a full disk or a swapped folder. Only the hidden name
            // announced earlier is cleared, and the status stays 'pending'.
            if (!attempted[i]) {
              untouched.bind(1, id).bind(2, attempt.file_id).bind(3, attempt.destination_id).run();
              continue;
            }
            record_outcome(update, id, attempt, outcomes[i], now);
          }
        })
        .get();
    // Tested only after the batch is recorded, so finished copies count even when the job stops
    // here. These three returns also come before the uploads, whose copies stay 'pending' for the
    // next run.
    if (full) {
      write_job(library, id, "attention",
                "There is not enough space on " + full->label +
                    ". The unfinished copy was removed and checked copies are kept. Free some space or choose "
                    "another folder, then continue saving.");
      return;
    }
    if (!stop_error.empty()) {
      write_job(library, id, "attention", stop_error);
      return;
    }
    if (paused) {
      write_job(library, id, "paused", "");
      return;
    }
    std::string pause_sentence;
    if (!upload_album_copies(library, archive, id, attempts, albums, stop, pause_sentence)) {
      write_job(library, id, "paused", pause_sentence);
      return;
    }
  }
  // One failed copy doesn't stop the job; failures are added up here once everything else has been
  // tried. Those of earlier runs aren't among them unless they failed again, since prepare_resume
  // set them back to 'pending'.
  std::int64_t failed = library.read([&](Connection& db) {
    auto query = db.prepare("SELECT count(*) FROM save_attempts WHERE job_id = ?1 AND status = 'failed'");
    query.bind(1, id);
    query.step();
    return query.int64(0);
  });
  if (failed > 0) {
    write_job(library, id, "attention",
              plural(failed, "copy", "copies") + " could not be saved and checked. Review them, then continue saving.");
  } else {
    write_job(library, id, "completed", "");
  }
}

// Null when there is no such job. The counts are taken from the attempt rows on each call, so they
// follow a running job batch by batch.
Json job_json(Library& library, const std::string& id) {
  return library.read([&](Connection& db) -> Json {
    auto record = db.prepare("SELECT plan, status, error FROM save_jobs WHERE id = ?1");
    record.bind(1, id);
    if (!record.step()) return nullptr;
    Json plan = Json::parse(record.text(0), nullptr, false);
    // The plan carries an id of its own; the answer gives the job's id instead.
    plan.erase("id");
    Json job{{"id", id}, {"status", record.text(1)}, {"plan", plan}};
    if (!record.is_null(2)) job["error"] = record.text(2);
    // Each comparison yields 1 or 0, so its sum is a count. Without rows sum gives NULL, which
    // coalesce turns into 0.
    auto copies = db.prepare(
        "SELECT count(*), coalesce(sum(status = 'verified'), 0), coalesce(sum(status = 'failed'), 0) "
        "FROM save_attempts WHERE job_id = ?1");
    copies.bind(1, id);
    copies.step();
    job["totalCopies"] = copies.int64(0);
    job["verifiedCopies"] = copies.int64(1);
    job["failedCopies"] = copies.int64(2);
    // A file counts only when all its copies are verified, and its bytes count once. With two
    // folders, a 10 MB file verified in one adds nothing yet; verified in both it adds 1 file and
    // 10 MB, not 20.
    auto files = db.prepare(
        "SELECT count(*), coalesce(sum(size), 0) FROM (SELECT file_id, min(size) AS size FROM save_attempts "
        "WHERE job_id = ?1 GROUP BY file_id HAVING sum(status != 'verified') = 0)");
    files.bind(1, id);
    files.step();
    job["verifiedFiles"] = files.int64(0);
    job["verifiedBytes"] = files.int64(1);
    return job;
  });
}

// Empty when the job doesn't exist, which the commands below use to turn an unknown id away.
std::string job_status(Library& library, const std::string& id) {
  return library.read([&](Connection& db) {
    auto query = db.prepare("SELECT status FROM save_jobs WHERE id = ?1");
    query.bind(1, id);
    return query.step() ? query.text(0) : std::string();
  });
}

// Before a job runs again: the hidden files its earlier runs left are
// removed (they stay listed as artifacts), copies that failed are tried
// again, and a verified copy that is gone or changed size is made again.
void prepare_resume(Library& library, const std::string& id) {
  struct Verified {
    std::int64_t file_id;
    std::string destination_id;
    std::string final_path;
    std::int64_t size;
  };
  std::vector<std::string> leftovers;
  std::vector<Verified> verified;
  // Only collects paths and rows; the files themselves are touched after the read is over.
  library.read([&](Connection& db) {
    auto query = db.prepare("SELECT path FROM save_artifacts WHERE job_id = ?1");
    query.bind(1, id);
    while (query.step()) leftovers.push_back(query.text(0));
    auto copies = db.prepare(
        "SELECT file_id, destination_id, final_path, size FROM save_attempts WHERE job_id = ?1 AND status = "
        "'verified'");
    copies.bind(1, id);
    while (copies.step()) verified.push_back({copies.int64(0), copies.text(1), copies.text(2), copies.int64(3)});
  });
  // A path that no longer exists just makes unlink fail, which is fine here. start calls
  // check_destinations first, so the job's folders have been recognised before anything is deleted
  // in them.
  for (const auto& path : leftovers) ::unlink(path.c_str());
  std::vector<Verified> lost;
  for (const auto& copy : verified) {
    // What the archive confirmed is not on this machine to look at.
    if (copy.destination_id == kAlbumDestination) continue;
    struct stat st {};
    // Compares type and size only and doesn't hash again, so a changed copy of the same length
    // isn't noticed. A symbolic link in its place counts as lost, as lstat doesn't follow it.
    if (::lstat(copy.final_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != copy.size) {
      lost.push_back(copy);
    }
  }
  library
      .write([&](Connection& db) {
        // Everything not verified starts over, failed copies included, with the old error and
        // hidden name cleared.
        db.prepare(
              "UPDATE save_attempts SET status = 'pending', error = NULL, temporary_path = NULL WHERE job_id = ?1 "
              "AND status != 'verified'")
            .bind(1, id)
            .run();
        // The update above skips verified rows, so lost copies have to be reset one by one.
        auto reset = db.prepare(
            "UPDATE save_attempts SET status = 'pending', final_path = NULL, verified_at = NULL WHERE job_id = ?1 "
            "AND file_id = ?2 AND destination_id = ?3");
        for (const auto& copy : lost) reset.bind(1, id).bind(2, copy.file_id).bind(3, copy.destination_id).run();
        // Set before the thread is started, so the answer start gives already shows the job as
        // running.
        db.prepare("UPDATE save_jobs SET status = 'running', error = NULL, updated_at = ?2 WHERE id = ?1")
            .bind(1, id)
            .bind(2, now_ms())
            .run();
      })
      .get();
}

// Writes, reads back and removes a check file in every destination.
std::string check_destinations(const std::vector<Target>& targets, tamsel::Service& archive) {
  // Stops at the first problem and returns its sentence; an empty string means that every
  // destination passed.
  for (const auto& target : targets) {
    // There is no folder to try for an album; being able to get a token is what is asked of the
    // archive.
    if (!target.album_id.empty()) {
      if (auto token = tamsel_token(archive); !token) return token.error();
      continue;
    }
    // The identity comes first, so that no check file is written into a folder that merely stands
    // at the same path.
    auto folder = inspect_folder(target.identity_path);
    if (!folder.available || folder.directory_identity != target.identity) {
      return "The save folder " + target.label + " was disconnected or replaced by another folder. Choose it again.";
    }
    if (auto problem = write_check_file(target.root_path); !problem.empty()) {
      return "Could not save to " + target.label + ". " + problem;
    }
  }
  return {};
}

// Whatever can refuse the save (plan, inventory, destinations) is asked before the first insert,
// so a refused start leaves no job behind. The targets are copied from the plan into the job, and
// later runs read them from there.
std::expected<std::string, std::string> create_job(Library& library, tamsel::Service& archive,
                                                   const std::string& plan_id) {
  struct Stored {
    std::string inventory_id, plan, targets, items;
  };
  auto stored = library.read([&](Connection& db) -> std::optional<Stored> {
    auto query = db.prepare("SELECT inventory_id, plan, targets, items FROM save_plans WHERE id = ?1");
    query.bind(1, plan_id);
    if (!query.step()) return std::nullopt;
    return Stored{query.text(0), query.text(1), query.text(2), query.text(3)};
  });
  if (!stored) return std::unexpected("This save plan is unavailable. Choose the destination again.");
  auto root = inventory_root(library, stored->inventory_id);
  if (!root) return std::unexpected("This inventory is unavailable. Select the source and scan again.");
  auto targets = targets_from(stored->targets);
  if (auto problem = check_destinations(targets, archive); !problem.empty()) return std::unexpected(problem);
  Json items = Json::parse(stored->items, nullptr, false);
  std::string id = new_save_id("save");
  library
      .write([&](Connection& db) {
        std::int64_t now = now_ms();
        // The job row and its attempts are inserted in the same write, with the status already
        // 'running' before the thread exists.
        db.prepare(
              "INSERT INTO save_jobs(id, plan_id, plan, targets, status, created_at, updated_at) "
              "VALUES(?1, ?2, ?3, ?4, 'running', ?5, ?5)")
            .bind(1, id)
            .bind(2, plan_id)
            .bind(3, stored->plan)
            .bind(4, stored->targets)
            .bind(5, now)
            .run();
        auto insert = db.prepare(
            "INSERT INTO save_attempts(job_id, file_id, destination_id, relative_path, source_path, target_path, "
            "size, expected_sha) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        // Each item is an array: file id, source path below the inventory root, target path below
        // the destination root, size, and SHA-256.
        for (const auto& item : items) {
          std::string relative = item[1];
          // One row per file and destination: 3 files and 2 folders give 6 attempts.
          for (const auto& target : targets) {
            insert.bind(1, id).bind(2, item[0].get<std::int64_t>()).bind(3, target.id).bind(4, relative);
            // A root of "/" is dropped to avoid a double slash: "/" and "photos/a.jpg" give
            // "/photos/a.jpg", while "/card" gives "/card/photos/a.jpg".
            insert.bind(5, (*root == "/" ? "" : *root) + "/" + relative);
            insert.bind(6, target.root_path + "/" + item[2].get<std::string>());
            insert.bind(7, item[3].get<std::int64_t>()).bind(8, item[4].get<std::string>()).run();
          }
        }
      })
      .get();
  return id;
}

// Finds or creates the job, makes sure that no other one is running, tries the destinations, then
// starts the thread. Calling it again for a running job only returns its present state.
CommandResult start(SaveWork& work, const Json& payload) {
  auto library = work.library();
  if (!library) return std::unexpected(library.error());
  std::string plan_id = payload.is_object() && payload.contains("planId") && payload["planId"].is_string()
                            ? payload["planId"].get<std::string>()
                            : std::string();
  if (plan_id.empty()) return std::unexpected("Choose a destination and wait for the reviewed plan.");
  // Only the JSON value true passes; the text "true" or the number 1 doesn't. A payload that isn't
  // an object has been refused above, for want of a plan id.
  if (!payload.contains("confirmed") || payload["confirmed"] != true) {
    return std::unexpected("Confirm the save before it starts.");
  }
  // A job id continues (or rechecks) that job; a plan already started is
  // its job too, so a repeated start copies nothing twice.
  std::string job_id = job_status(**library, plan_id).empty() ? std::string() : plan_id;
  if (job_id.empty()) {
    job_id = (*library)->read([&](Connection& db) {
      auto query = db.prepare("SELECT id FROM save_jobs WHERE plan_id = ?1");
      query.bind(1, plan_id);
      return query.step() ? query.text(0) : std::string();
    });
  }
  // The thread and the stored status are asked separately because run_job writes its last status
  // shortly before its thread ends.
  if (!job_id.empty() && work.running("job:" + job_id)) {
    if (job_status(**library, job_id) == "running") return job_json(**library, job_id);
    // The job has recorded how it ended and its thread is on its way out:
    // wait for it, then continue the job, rather than answer with a job
    // that will not run.
    work.finish("job:" + job_id);
  }
  // One save at a time, whichever job it belongs to. It comes after the wait above, so this job's
  // own ending thread isn't mistaken for another save.
  if (work.running_with_prefix("job:") > 0) {
    return std::unexpected("Another save is running. Pause it or wait for it to finish first.");
  }
  if (job_id.empty()) {
    auto created = create_job(**library, *work.archive, plan_id);
    if (!created) return std::unexpected(created.error());
    job_id = *created;
  } else {
    std::vector<Target> targets = (*library)->read([&](Connection& db) {
      auto query = db.prepare("SELECT targets FROM save_jobs WHERE id = ?1");
      query.bind(1, job_id);
      return query.step() ? targets_from(query.text(0)) : std::vector<Target>{};
    });
    // An existing job keeps the problem as its error and shows 'attention'. It isn't run, and
    // prepare_resume hasn't deleted or reset anything yet.
    if (auto problem = check_destinations(targets, *work.archive); !problem.empty()) {
      write_job(**library, job_id, "attention", problem);
      return std::unexpected(problem);
    }
    prepare_resume(**library, job_id);
  }
  // The thread goes on after this function returns, so it captures copies and no references to
  // locals. The Library behind `db` must outlive the job.
  Library* db = *library;
  auto archive = work.archive;
  work.start("job:" + job_id,
             [db, archive, job_id](const std::atomic<bool>& stop) { run_job(*db, *archive, job_id, stop); });
  return job_json(**library, job_id);
}

// A missing or non-text id becomes an empty string, which the callers then treat like any id
// without a job.
std::string id_field(const Json& payload) {
  return payload.is_object() && payload.contains("id") && payload["id"].is_string() ? payload["id"].get<std::string>()
                                                                                    : std::string();
}

CommandResult list_jobs(SaveWork& work, const Json& payload) {
  auto library = work.library();
  if (!library) return std::unexpected(library.error());
  std::int64_t offset = bounded(payload, "offset", 0, INT64_MAX);
  std::int64_t limit = bounded(payload, "limit", 50, 200);
  std::string query_text = payload.is_object() && payload.contains("query") && payload["query"].is_string()
                               ? payload["query"].get<std::string>()
                               : std::string();
  // The search text is matched literally: its wildcard characters are
  // escaped, and it reaches the query only as a bound value.
  std::string pattern = "%";
  // With the search text "50%_a" the pattern becomes "%50\%\_a%". The backslash is escaped as well
  // because it is the ESCAPE character of the query.
  for (char c : query_text) {
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c;
  }
  pattern += "%";
  std::vector<std::string> ids;
  std::int64_t total = 0;
  (*library)->read([&](Connection& db) {
    // Shared by both queries, so the total counts the rows being paged through. The search runs
    // over the plan's stored JSON text, keys included.
    const char* where = " FROM save_jobs WHERE plan LIKE ?1 ESCAPE '\\'";
    // The id settles ties between equal times; without it a job could show up on two pages or on
    // none.
    auto query = db.prepare(std::string("SELECT id") + where + " ORDER BY updated_at DESC, id LIMIT ?2 OFFSET ?3");
    query.bind(1, pattern).bind(2, limit).bind(3, offset);
    while (query.step()) ids.push_back(query.text(0));
    auto count = db.prepare(std::string("SELECT count(*)") + where);
    count.bind(1, pattern);
    count.step();
    total = count.int64(0);
  });
  Json jobs = Json::array();
  // Each job is read on its own after the ids, so a running job's numbers may be newer than the
  // order it is listed in.
  for (const auto& id : ids) jobs.push_back(job_json(**library, id));
  return Json{{"jobs", jobs}, {"total", total}};
}

CommandResult list_attempts(SaveWork& work, const Json& payload) {
  auto library = work.library();
  if (!library) return std::unexpected(library.error());
  std::string id = id_field(payload);
  if (job_status(**library, id).empty()) return std::unexpected("This save job is unavailable.");
  std::int64_t offset = bounded(payload, "offset", 0, INT64_MAX);
  std::int64_t limit = bounded(payload, "limit", 50, 200);
  // The page and the total come from the same read, so they describe the same moment.
  return (*library)->read([&](Connection& db) -> CommandResult {
    auto query = db.prepare(
        "SELECT file_id, destination_id, relative_path, status, verified_at, error, temporary_path, final_path "
        "FROM save_attempts WHERE job_id = ?1 ORDER BY file_id, destination_id LIMIT ?2 OFFSET ?3");
    query.bind(1, id).bind(2, limit).bind(3, offset);
    Json attempts = Json::array();
    while (query.step()) {
      Json row{{"fileId", query.int64(0)},
               {"destinationId", query.text(1)},
               {"relativePath", query.text(2)},
               {"status", query.text(3)}};
      // The optional keys are left out when NULL: a pending copy has no `verifiedAt`, and a
      // verified one has no `error`.
      if (!query.is_null(4)) row["verifiedAt"] = query.int64(4);
      if (!query.is_null(5)) row["error"] = query.text(5);
      if (!query.is_null(6)) row["temporaryPath"] = query.text(6);
      if (!query.is_null(7)) row["savedPath"] = query.text(7);
      attempts.push_back(std::move(row));
    }
    auto count = db.prepare("SELECT count(*) FROM save_attempts WHERE job_id = ?1");
    count.bind(1, id);
    count.step();
    return Json{{"attempts", attempts}, {"total", count.int64(0)}};
  });
}

CommandResult list_artifacts(SaveWork& work, const Json& payload) {
  auto library = work.library();
  if (!library) return std::unexpected(library.error());
  std::string id = id_field(payload);
  if (job_status(**library, id).empty()) return std::unexpected("This save job is unavailable.");
  std::int64_t offset = bounded(payload, "offset", 0, INT64_MAX);
  std::int64_t limit = bounded(payload, "limit", 50, 200);
  return (*library)->read([&](Connection& db) -> CommandResult {
    // Hidden names of one file are recorded with the same time, so the path is needed to keep
    // their order fixed between pages.
    auto query =
        db.prepare("SELECT path FROM save_artifacts WHERE job_id = ?1 ORDER BY recorded_at, path LIMIT ?2 OFFSET ?3");
    query.bind(1, id).bind(2, limit).bind(3, offset);
    Json artifacts = Json::array();
    while (query.step()) artifacts.push_back({{"path", query.text(0)}});
    auto count = db.prepare("SELECT count(*) FROM save_artifacts WHERE job_id = ?1");
    count.bind(1, id);
    count.step();
    return Json{{"artifacts", artifacts}, {"total", count.int64(0)}};
  });
}

}  // namespace

// Takes each 'running' row as left behind by a process that ended, so it must run before this
// process starts a job or scan of its own; a live one would be marked as stopped.
void settle_interrupted_saves(SaveWork& work) {
  auto library = work.library();
  if (!library) return;
  (*library)
      ->write([](Connection& db) {
        // A job can go on from its attempt rows and becomes 'paused'. A scan can't be continued
        // and becomes 'partial', with a sentence asking for a new one. Files an ended check didn't
        // reach stay 'pending'.
        db.exec(
            "UPDATE save_jobs SET status = 'paused', error = NULL WHERE status = 'running';"
            "UPDATE save_inventories SET status = 'partial', error = 'The scan was interrupted before it finished. "
            "Scan the source again.' WHERE status = 'running';"
            "UPDATE save_inventories SET check_status = 'done' WHERE check_status = 'running';");
      })
      .get();
}

// Each handler holds its own shared pointer to `work`, which keeps it alive for as long as the
// commands are registered.
void add_save_job_commands(sidecar::Module& module, const std::shared_ptr<SaveWork>& work) {
  auto& commands = module.commands;
  commands["catalog_start_save_transfer"] = [work](const Json& payload, CommandContext&) {
    return start(*work, payload);
  };
  commands["catalog_get_save_transfer"] = [work](const Json& payload, CommandContext&) -> CommandResult {
    auto library = work->library();
    if (!library) return std::unexpected(library.error());
    // An unknown id is answered with null here, not with an error as in the pause and list
    // commands.
    return job_json(**library, id_field(payload));
  };
  commands["catalog_list_save_transfers"] = [work](const Json& payload, CommandContext&) {
    return list_jobs(*work, payload);
  };
  commands["catalog_pause_save_transfer"] = [work](const Json& payload, CommandContext&) -> CommandResult {
    auto library = work->library();
    if (!library) return std::unexpected(library.error());
    std::string id = id_field(payload);
    if (job_status(**library, id).empty()) return std::unexpected("This save job is unavailable.");
    // Only asks for the pause and returns at once. The status turns to 'paused' when run_job next
    // looks at the flag, so the caller has to read the job again to see it.
    return Json{{"pausing", work->request_stop("job:" + id)}};
  };
  commands["catalog_list_save_attempts"] = [work](const Json& payload, CommandContext&) {
    return list_attempts(*work, payload);
  };
  commands["catalog_list_save_artifacts"] = [work](const Json& payload, CommandContext&) {
    return list_artifacts(*work, payload);
  };
}

}  // namespace norvo::catalog_module
