// Save jobs: a prepared plan copied file by file to every destination
// folder, each copy read back and compared before it counts; paused after
// the current file, resumed (also after a crash), and listed.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <vector>

#include "save_files.hpp"
#include "save_inventory.hpp"
#include "save_work.hpp"
#include "tamsel_commands.hpp"

namespace norvo::catalog_module {

namespace {

using sidecar::Json;

struct Target {
  std::string id;
  std::string root_path;
  std::string identity_path;
  std::string identity;
  std::string label;
  std::string album_id;  // set for an archive album
};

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
  library
      .write([=](Connection& db) {
        auto update = db.prepare("UPDATE save_jobs SET status = ?2, error = ?3, updated_at = ?4 WHERE id = ?1");
        update.bind(1, id).bind(2, status);
        if (error.empty()) {
          update.bind_null(3);
        } else {
          update.bind(3, error);
        }
        update.bind(4, now_ms()).run();
      })
      .get();
}

std::string plural(std::int64_t count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

struct Attempt {
  std::int64_t file_id;
  std::string destination_id;
  std::string source_path;
  std::string target_path;
  std::string expected_sha;
};

// Records what became of one copy.
void record_attempt(Library& library, const std::string& id, std::int64_t file_id, const std::string& destination,
                    const CopyOutcome& outcome, const std::string& temporary_used) {
  library
      .write([&](Connection& db) {
        auto update = db.prepare(
            "UPDATE save_attempts SET status = ?4, error = ?5, final_path = ?6, created = ?7, sha256 = ?8, "
            "verified_at = ?9, temporary_path = NULL WHERE job_id = ?1 AND file_id = ?2 AND destination_id = ?3");
        update.bind(1, id).bind(2, file_id).bind(3, destination);
        if (outcome.status == CopyStatus::kVerified) {
          update.bind(4, "verified")
              .bind_null(5)
              .bind(6, outcome.final_path)
              .bind(7, std::int64_t{outcome.created ? 1 : 0});
          update.bind(8, outcome.sha256).bind(9, now_ms());
        } else {
          update.bind(4, outcome.status == CopyStatus::kDiskFull ? "pending" : "failed");
          if (outcome.error.empty()) {
            update.bind_null(5);
          } else {
            update.bind(5, outcome.error);
          }
          update.bind_null(6).bind(7, std::int64_t{0}).bind_null(8).bind_null(9);
        }
        update.run();
        // The hidden name is gone (committed or removed): it is no
        // longer something a crash left behind.
        db.prepare("DELETE FROM save_artifacts WHERE job_id = ?1 AND path = ?2")
            .bind(1, id)
            .bind(2, temporary_used)
            .run();
      })
      .get();
}

void run_job(Library& library, tamsel::Service& archive, const std::string& id, const std::atomic<bool>& stop) {
  std::vector<Target> targets = library.read([&](Connection& db) {
    auto query = db.prepare("SELECT targets FROM save_jobs WHERE id = ?1");
    query.bind(1, id);
    return query.step() ? targets_from(query.text(0)) : std::vector<Target>{};
  });
  for (;;) {
    if (stop.load()) {
      write_job(library, id, "paused", "");
      return;
    }
    // The pending copies of the next file, one per destination.
    std::vector<Attempt> attempts = library.read([&](Connection& db) {
      auto query = db.prepare(
          "SELECT file_id, destination_id, source_path, target_path, expected_sha FROM save_attempts "
          "WHERE job_id = ?1 AND status = 'pending' AND file_id = (SELECT min(file_id) FROM save_attempts "
          "WHERE job_id = ?1 AND status = 'pending') ORDER BY destination_id");
      query.bind(1, id);
      std::vector<Attempt> rows;
      while (query.step()) rows.push_back({query.int64(0), query.text(1), query.text(2), query.text(3), query.text(4)});
      return rows;
    });
    if (attempts.empty()) break;
    for (const auto& attempt : attempts) {
      auto target =
          std::find_if(targets.begin(), targets.end(), [&](const Target& t) { return t.id == attempt.destination_id; });
      if (target == targets.end()) continue;
      if (!target->album_id.empty()) {
        std::string relative =
            attempt.target_path.substr(std::min(attempt.target_path.size(), target->root_path.size() + 1));
        auto sent =
            upload_verified(archive, target->album_id, attempt.source_path, relative, attempt.expected_sha, stop);
        if (!sent.pause_sentence.empty()) {
          write_job(library, id, "paused", sent.pause_sentence);
          return;
        }
        if (!sent.verified && sent.error.empty()) continue;  // stopped mid-upload: the copy stays to do
        CopyOutcome uploaded;
        uploaded.status = sent.verified ? CopyStatus::kVerified : CopyStatus::kFailed;
        uploaded.error = sent.error;
        uploaded.final_path = attempt.target_path;
        uploaded.created = sent.verified;
        uploaded.sha256 = attempt.expected_sha;
        record_attempt(library, id, attempt.file_id, attempt.destination_id, uploaded, "");
        continue;
      }
      auto folder = inspect_folder(target->identity_path);
      if (!folder.available || folder.directory_identity != target->identity) {
        write_job(library, id, "attention",
                  "The save folder " + target->label +
                      " was disconnected or replaced by another folder. Reconnect it, then continue saving.");
        return;
      }
      std::string temporary_used;
      auto outcome = copy_verified(
          {attempt.source_path, attempt.target_path, attempt.expected_sha}, [&](const std::string& temporary) {
            temporary_used = temporary;
            library
                .write([&](Connection& db) {
                  db.prepare("INSERT OR IGNORE INTO save_artifacts(job_id, path, recorded_at) VALUES(?1, ?2, ?3)")
                      .bind(1, id)
                      .bind(2, temporary)
                      .bind(3, now_ms())
                      .run();
                  db.prepare(
                        "UPDATE save_attempts SET temporary_path = ?4 WHERE job_id = ?1 AND file_id = ?2 AND "
                        "destination_id = ?3")
                      .bind(1, id)
                      .bind(2, attempt.file_id)
                      .bind(3, attempt.destination_id)
                      .bind(4, temporary)
                      .run();
                })
                .get();
          });
      record_attempt(library, id, attempt.file_id, attempt.destination_id, outcome, temporary_used);
      if (outcome.status == CopyStatus::kDiskFull) {
        write_job(library, id, "attention",
                  "There is not enough space on " + target->label +
                      ". The unfinished copy was removed and checked copies are kept. Free some space or choose "
                      "another folder, then continue saving.");
        return;
      }
    }
  }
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

Json job_json(Library& library, const std::string& id) {
  return library.read([&](Connection& db) -> Json {
    auto record = db.prepare("SELECT plan, status, error FROM save_jobs WHERE id = ?1");
    record.bind(1, id);
    if (!record.step()) return nullptr;
    Json plan = Json::parse(record.text(0), nullptr, false);
    plan.erase("id");
    Json job{{"id", id}, {"status", record.text(1)}, {"plan", plan}};
    if (!record.is_null(2)) job["error"] = record.text(2);
    auto copies = db.prepare(
        "SELECT count(*), coalesce(sum(status = 'verified'), 0), coalesce(sum(status = 'failed'), 0) "
        "FROM save_attempts WHERE job_id = ?1");
    copies.bind(1, id);
    copies.step();
    job["totalCopies"] = copies.int64(0);
    job["verifiedCopies"] = copies.int64(1);
    job["failedCopies"] = copies.int64(2);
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
  for (const auto& path : leftovers) ::unlink(path.c_str());
  std::vector<Verified> lost;
  for (const auto& copy : verified) {
    // What the archive confirmed is not on this machine to look at.
    if (copy.destination_id == kAlbumDestination) continue;
    struct stat st {};
    if (::lstat(copy.final_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != copy.size) {
      lost.push_back(copy);
    }
  }
  library
      .write([&](Connection& db) {
        db.prepare(
              "UPDATE save_attempts SET status = 'pending', error = NULL, temporary_path = NULL WHERE job_id = ?1 "
              "AND status != 'verified'")
            .bind(1, id)
            .run();
        auto reset = db.prepare(
            "UPDATE save_attempts SET status = 'pending', final_path = NULL, verified_at = NULL WHERE job_id = ?1 "
            "AND file_id = ?2 AND destination_id = ?3");
        for (const auto& copy : lost) reset.bind(1, id).bind(2, copy.file_id).bind(3, copy.destination_id).run();
        db.prepare("UPDATE save_jobs SET status = 'running', error = NULL, updated_at = ?2 WHERE id = ?1")
            .bind(1, id)
            .bind(2, now_ms())
            .run();
      })
      .get();
}

// Writes, reads back and removes a check file in every destination.
std::string check_destinations(const std::vector<Target>& targets, tamsel::Service& archive) {
  for (const auto& target : targets) {
    if (!target.album_id.empty()) {
      if (auto token = tamsel_token(archive); !token) return token.error();
      continue;
    }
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
        for (const auto& item : items) {
          std::string relative = item[1];
          for (const auto& target : targets) {
            insert.bind(1, id).bind(2, item[0].get<std::int64_t>()).bind(3, target.id).bind(4, relative);
            insert.bind(5, (*root == "/" ? "" : *root) + "/" + relative);
            insert.bind(6, target.root_path + "/" + item[2].get<std::string>());
            insert.bind(7, item[3].get<std::int64_t>()).bind(8, item[4].get<std::string>()).run();
          }
        }
      })
      .get();
  return id;
}

CommandResult start(SaveWork& work, const Json& payload) {
  auto library = work.library();
  if (!library) return std::unexpected(library.error());
  std::string plan_id = payload.is_object() && payload.contains("planId") && payload["planId"].is_string()
                            ? payload["planId"].get<std::string>()
                            : std::string();
  if (plan_id.empty()) return std::unexpected("Choose a destination and wait for the reviewed plan.");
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
  if (!job_id.empty() && work.running("job:" + job_id)) return job_json(**library, job_id);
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
    if (auto problem = check_destinations(targets, *work.archive); !problem.empty()) {
      write_job(**library, job_id, "attention", problem);
      return std::unexpected(problem);
    }
    prepare_resume(**library, job_id);
  }
  Library* db = *library;
  auto archive = work.archive;
  work.start("job:" + job_id,
             [db, archive, job_id](const std::atomic<bool>& stop) { run_job(*db, *archive, job_id, stop); });
  return job_json(**library, job_id);
}

std::string id_field(const Json& payload) {
  return payload.is_object() && payload.contains("id") && payload["id"].is_string() ? payload["id"].get<std::string>()
                                                                                    : std::string();
}

std::int64_t bounded(const Json& payload, const char* key, std::int64_t fallback, std::int64_t most) {
  if (!payload.is_object() || !payload.contains(key) || !payload[key].is_number()) return fallback;
  double value = payload[key].get<double>();
  if (!std::isfinite(value) || value < 0) return fallback;
  return std::min<std::int64_t>(static_cast<std::int64_t>(value), most);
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
  for (char c : query_text) {
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c;
  }
  pattern += "%";
  std::vector<std::string> ids;
  std::int64_t total = 0;
  (*library)->read([&](Connection& db) {
    const char* where = " FROM save_jobs WHERE plan LIKE ?1 ESCAPE '\\'";
    auto query = db.prepare(std::string("SELECT id") + where + " ORDER BY updated_at DESC, id LIMIT ?2 OFFSET ?3");
    query.bind(1, pattern).bind(2, limit).bind(3, offset);
    while (query.step()) ids.push_back(query.text(0));
    auto count = db.prepare(std::string("SELECT count(*)") + where);
    count.bind(1, pattern);
    count.step();
    total = count.int64(0);
  });
  Json jobs = Json::array();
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

void settle_interrupted_saves(SaveWork& work) {
  auto library = work.library();
  if (!library) return;
  (*library)
      ->write([](Connection& db) {
        db.exec(
            "UPDATE save_jobs SET status = 'paused', error = NULL WHERE status = 'running';"
            "UPDATE save_inventories SET status = 'partial', error = 'The scan was interrupted before it finished. "
            "Scan the source again.' WHERE status = 'running';"
            "UPDATE save_inventories SET check_status = 'done' WHERE check_status = 'running';");
      })
      .get();
}

void add_save_job_commands(sidecar::Module& module, const std::shared_ptr<SaveWork>& work) {
  auto& commands = module.commands;
  commands["catalog_start_save_transfer"] = [work](const Json& payload, CommandContext&) {
    return start(*work, payload);
  };
  commands["catalog_get_save_transfer"] = [work](const Json& payload, CommandContext&) -> CommandResult {
    auto library = work->library();
    if (!library) return std::unexpected(library.error());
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
