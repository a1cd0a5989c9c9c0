// The picture organiser's analysis, smart collections, gallery pages,
// labels and file-name search.
#include "picture_work.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <unordered_map>

#include "norvo/sidecar/output_files.hpp"
#include "picture_rules.hpp"
#include "save_work.hpp"

namespace norvo::catalog_module {

namespace {

using sidecar::Json;

// A picture's path is its identity: it keys picture_items and is what picture_labels stores as
// file_id. No foreign key ties the tables, so code that removes items must remove their labels
// itself. Width and height may be NULL, for pictures whose header gave no size. IF NOT EXISTS lets
// PictureWork::library() run this against a library that already has the tables.
const char* kPictureSchema = R"sql(
CREATE TABLE IF NOT EXISTS picture_items(
  path TEXT PRIMARY KEY,
  root TEXT NOT NULL,
  name TEXT NOT NULL,
  ext TEXT NOT NULL,
  size INTEGER NOT NULL,
  mtime_ns INTEGER NOT NULL,
  width INTEGER,
  height INTEGER,
  category TEXT NOT NULL,
  signals TEXT NOT NULL,
  date_iso TEXT NOT NULL,
  year_month TEXT NOT NULL,
  date_source TEXT NOT NULL,
  date_confidence TEXT NOT NULL,
  analyzed_at INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS picture_collections(
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  created_at INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS picture_labels(
  file_id TEXT NOT NULL,
  collection_id TEXT NOT NULL,
  label TEXT NOT NULL,
  PRIMARY KEY(file_id, collection_id)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS picture_copy_jobs(
  id TEXT PRIMARY KEY,
  record TEXT NOT NULL,
  created_dirs TEXT NOT NULL DEFAULT '[]',
  created_at INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS picture_copy_items(
  job_id TEXT NOT NULL,
  item_no INTEGER NOT NULL,
  source_path TEXT NOT NULL,
  destination_path TEXT NOT NULL,
  collision TEXT NOT NULL,
  reason TEXT NOT NULL,
  size INTEGER NOT NULL,
  status TEXT NOT NULL DEFAULT 'planned',
  final_path TEXT,
  created INTEGER NOT NULL DEFAULT 0,
  sha256 TEXT,
  final_size INTEGER,
  final_mtime_ns INTEGER,
  final_device INTEGER,
  final_inode INTEGER,
  error TEXT,
  PRIMARY KEY(job_id, item_no)
) WITHOUT ROWID;
)sql";

// Shortest gap between two unforced progress events. With the last event sent at 1000 ms, a call
// at 1060 sends nothing and one at 1100 goes out.
constexpr std::int64_t kEventGapMs = 100;
// Rewritten and merely touched rows count together towards this batch size, so 150 new pictures
// and 50 unchanged ones fill one write.
constexpr std::size_t kRowsPerWrite = 200;

// item_json reads these columns by position, from 0 for the path to 11 for the date confidence. A
// column added or moved here must be matched there. The "i." prefix relies on the query naming
// picture_items as i.
const std::string kItemColumns =
    "i.path, i.name, i.ext, i.size, i.width, i.height, i.category, i.signals, i.date_iso, i.year_month, "
    "i.date_source, i.date_confidence";

// Turns the current row of a kItemColumns query into the object the gallery receives. The path
// serves as both fileId and path, which is why labels sent back with a fileId match the table.
Json item_json(Statement& row) {
  // Parsing with exceptions turned off gives a discarded value for malformed text. That is not an
  // array, so the picture is still listed, with no signals.
  Json signals = Json::parse(row.text(7), nullptr, false);
  if (!signals.is_array()) signals = Json::array();
  Json item{
      {"fileId", row.text(0)},
      {"name", row.text(1)},
      {"path", row.text(0)},
      {"ext", row.text(2)},
      {"sizeBytes", row.int64(3)},
      {"primaryCategory", row.text(6)},
      {"effectiveDate",
       {{"iso", row.text(8)}, {"yearMonth", row.text(9)}, {"source", row.text(10)}, {"confidence", row.text(11)}}},
      {"scores", Json::array({{{"category", row.text(6)}, {"signals", signals}}})}};
  // NULL sizes leave the keys out altogether, so a reader must test for width and height rather
  // than expect zero.
  if (!row.is_null(4)) item["width"] = row.int64(4);
  if (!row.is_null(5)) item["height"] = row.int64(5);
  return item;
}

// The WHERE clause that picks a collection's pictures; parameter ?1 is the
// collection id and ?2 the value its rule compares.
struct Membership {
  // Names ?1 and ?2 in every form, so callers can bind both without knowing the kind of
  // collection. Further parameters start at ?3.
  std::string where;
  std::string value;
};

// Maps a collection id to its condition by the id's prefix. Category and taught ids are checked
// for existence, while a year is taken as given and simply matches nothing when no picture has it.
// An id of another form gets the same error as a vanished collection.
std::expected<Membership, std::string> membership_of(Connection& db, const std::string& id) {
  // Closes a bracket that the caller's text opens, giving "((rule) OR positive label) AND NOT
  // negative label". In "category:screenshot", a scan labelled positive is therefore included, and
  // a screenshot labelled negative is left out.
  const std::string labelled =
      " OR EXISTS(SELECT 1 FROM picture_labels l WHERE l.file_id = i.path AND l.collection_id = ?1 AND l.label = "
      "'positive')) AND NOT EXISTS(SELECT 1 FROM picture_labels l WHERE l.file_id = i.path AND l.collection_id = ?1 "
      "AND l.label = 'negative')";
  // The condition is true for every row and exists to mention both parameters, so the shared
  // binding code works here too. Labels play no part in this collection.
  if (id == "all") return Membership{"(?1 = ?1 AND ?2 = ?2)", ""};
  if (id.starts_with("category:")) {
    std::string category = id.substr(9);
    if (std::find(picture_categories().begin(), picture_categories().end(), category) == picture_categories().end()) {
      return std::unexpected("That collection no longer exists.");
    }
    return Membership{"((i.category = ?2)" + labelled, category};
  }
  // A stored month of "2019-07" is cut to "2019" and compared with the text after "year:".
  if (id.starts_with("year:")) return Membership{"((substr(i.year_month, 1, 4) = ?2)" + labelled, id.substr(5)};
  if (id.starts_with("taught:")) {
    auto known = db.prepare("SELECT 1 FROM picture_collections WHERE id = ?1");
    known.bind(1, id);
    if (!known.step()) return std::unexpected("That collection no longer exists.");
    // A taught collection has no rule of its own: the first condition never holds, so only a
    // positive label brings a picture in.
    return Membership{"((?2 = 'never')" + labelled, ""};
  }
  return std::unexpected("That collection no longer exists.");
}

// Builds one condition per term, all of which must hold. Two terms from parameter 3 give tests on
// ?3 and ?4, and no terms give an empty clause that leaves the collection unfiltered. The terms
// are bound, never pasted into the SQL, and must already be lower case because the name is lowered
// before the comparison.
std::string search_clause(std::size_t terms, int first_parameter) {
  std::string clause;
  for (std::size_t n = 0; n < terms; ++n) {
    clause += " AND instr(lower(i.name), ?" + std::to_string(first_parameter + static_cast<int>(n)) + ") > 0";
  }
  return clause;
}

std::string extension_of(const std::string& name) {
  auto dot = name.find_last_of('.');
  // A leading dot marks a hidden name rather than an extension, so ".jpg" yields nothing while
  // "IMG_1.JPG" yields "jpg".
  if (dot == std::string::npos || dot == 0) return {};
  std::string ext = name.substr(dot + 1);
  // Taking unsigned char matters: tolower is undefined for the negative values a plain char can
  // hold in non-ASCII names.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

}  // namespace

// Every command reaches the catalog through here, so the picture tables exist before any query
// runs. The lock is held while the schema is written, which keeps two first callers from both
// creating it. It takes mutex_ itself, so it must not be called with that mutex held.
std::expected<Library*, std::string> PictureWork::library() {
  auto library = state_->library();
  if (!library) return library;
  std::lock_guard lock(mutex_);
  if (!schema_ready_) {
    try {
      (*library)->write([](Connection& db) { db.exec(kPictureSchema); }).get();
    } catch (const std::exception&) {
      return std::unexpected("The catalog library could not be opened. Check that the data folder is writable.");
    }
    // Set only after the write has succeeded, so a failed attempt is tried again on the next call.
    schema_ready_ = true;
  }
  return library;
}

Json PictureWork::job() {
  std::lock_guard lock(mutex_);
  // Hands out a copy made under the lock, so the caller can read it while the worker goes on
  // changing job_.
  return job_;
}

// Starts the one worker thread and returns the job as it stood at the start. The worker's first
// step needs mutex_, so it cannot alter job_ before that copy is made. The library is opened first
// because library() takes the same mutex.
std::expected<Json, std::string> PictureWork::start(const std::vector<std::string>& roots,
                                                    std::function<void(const std::string&, const Json&)> emit) {
  if (roots.empty()) return std::unexpected("Choose at least one library root to analyse.");
  auto library = this->library();
  if (!library) return std::unexpected(library.error());
  std::lock_guard lock(mutex_);
  if (running_.load()) return std::unexpected("A picture analysis is already running.");
  // A finished thread stays joinable until it is joined, and assigning over a joinable std::thread
  // ends the process. Joining under the lock cannot deadlock here, since the worker clears
  // running_ only after its last use of mutex_.
  if (thread_.joinable()) thread_.join();
  std::int64_t now = now_ms();
  job_ = Json{{"id", new_save_id("picture-analysis")},
              {"status", "running"},
              {"phase", "discover"},
              {"rootPaths", roots},
              {"discovered", 0},
              {"eligible", 0},
              {"analyzed", 0},
              {"skipped", 0},
              {"failed", 0},
              {"reused", 0},
              {"remaining", 0},
              {"currentRoot", nullptr},
              {"message", "Looking for pictures."},
              {"startedAt", now},
              {"updatedAt", now},
              {"finishedAt", nullptr},
              {"error", nullptr}};
  // Both flags are set before the thread exists. Set afterwards, they could undo a cancel or
  // overwrite the false that a very short run leaves in running_, and no further analysis could
  // then start.
  cancel_ = false;
  running_ = true;
  // Roots and emitter are captured by value because the worker outlives this call and its
  // arguments.
  thread_ = std::thread([this, roots, emit = std::move(emit)] { analyse(roots, emit); });
  return job_;
}

// Only asks the worker to stop, so the returned job may still say "running"; the "cancelled"
// status follows when the worker notices the flag. Cancelling a job that has already ended changes
// nothing and returns its final state.
std::expected<Json, std::string> PictureWork::cancel(const std::string& id) {
  std::lock_guard lock(mutex_);
  if (job_.is_null() || job_["id"] != id) return std::unexpected("That analysis job is not known.");
  if (running_.load()) cancel_ = true;
  return job_;
}

// Joins without holding mutex_, because the worker needs that mutex to record its last status and
// would otherwise never finish.
void PictureWork::stop() {
  cancel_ = true;
  if (thread_.joinable()) thread_.join();
}

// Sends a snapshot of the job's progress. An unforced call inside the gap is dropped without loss:
// the counts stay in job_ and go out with a later event. Phase changes and the final status are
// forced so that they are always sent.
void PictureWork::publish(const std::function<void(const std::string&, const Json&)>& emit, bool force) {
  Json event;
  {
    // The lock covers only the copying of fields. The event is emitted after it is released, so a
    // slow receiver does not block job() or cancel(), and one that calls them does not deadlock.
    std::lock_guard lock(mutex_);
    std::int64_t now = now_ms();
    if (!force && now - last_event_ms_ < kEventGapMs) return;
    last_event_ms_ = now;
    job_["updatedAt"] = now;
    event = Json{{"jobId", job_["id"]}};
    for (const char* key : {"status", "phase", "discovered", "eligible", "analyzed", "skipped", "failed", "reused",
                            "remaining", "currentRoot", "message"}) {
      event[key] = job_[key];
    }
  }
  if (emit) emit("picture-analysis-progress", event);
}

// Runs on the worker thread in three stages: walk all the roots, read new or changed pictures in
// batches, then drop the rows each root no longer accounts for. The counters are local and copied
// into job_ through update, so other threads see them only under the lock. Every way out goes
// through finish.
void PictureWork::analyse(const std::vector<std::string>& roots,
                          const std::function<void(const std::string&, const Json&)>& emit) {
  auto update = [&](const std::function<void(Json&)>& change) {
    std::lock_guard lock(mutex_);
    change(job_);
  };
  auto finish = [&](const std::string& status, const std::string& message, const Json& error) {
    update([&](Json& job) {
      job["status"] = status;
      job["phase"] = "done";
      job["currentRoot"] = nullptr;
      job["message"] = message;
      job["error"] = error;
      job["finishedAt"] = now_ms();
    });
    // The final event is sent before running_ is cleared, so a new start() cannot replace job_
    // while this run's outcome is still being published.
    publish(emit, true);
    running_ = false;
  };
  auto library = this->library();
  if (!library) {
    finish("failed", library.error(), library.error());
    return;
  }
  try {
    // Serves as this run's stamp in analyzed_at. Rows written or touched now carry exactly this
    // value, and an older value means this run did not confirm the row.
    std::int64_t started = now_ms();
    // Discovery first, so the counts and the percent mean something from the
    // first picture on.
    std::vector<std::pair<std::string, std::vector<std::string>>> found;
    std::int64_t discovered = 0;
    std::int64_t eligible = 0;
    std::vector<std::string> offline;
    for (const auto& root : roots) {
      if (cancel_) break;
      struct stat st {};
      // An unreachable root is left out of found, not treated as empty. The stale clean-up then
      // never runs for it, and an unplugged drive keeps its rows and labels.
      if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        offline.push_back(root);
        continue;
      }
      update([&](Json& job) { job["currentRoot"] = root; });
      auto pictures = sidecar::walk_folder(
          root,
          [&](const std::filesystem::path& path) {
            // The filter also does the counting: discovered rises for each path offered, eligible
            // only for picture extensions. Both run on across roots, so the totals cover the whole
            // job.
            ++discovered;
            if (!is_picture_extension(extension_of(path.filename().string()))) return false;
            ++eligible;
            return true;
          },
          true,
          [&](std::size_t) {
            update([&](Json& job) {
              job["discovered"] = discovered;
              job["eligible"] = eligible;
              job["remaining"] = eligible;
            });
            publish(emit, false);
          },
          // A cancelled walk descends no further.
          [&](const std::filesystem::path&) { return cancel_.load(); });
      found.emplace_back(root, std::move(pictures));
    }
    update([&](Json& job) {
      job["discovered"] = discovered;
      job["eligible"] = eligible;
      job["remaining"] = eligible;
      job["phase"] = "analyze";
      job["message"] = "Reading dates, sizes and camera details.";
    });
    publish(emit, true);

    // What earlier analyses stored, by path: size and modification time.
    auto known = (*library)->read([](Connection& db) {
      // Read once, before this run writes anything, so the comparison below is with earlier runs
      // only.
      std::unordered_map<std::string, std::pair<std::int64_t, std::int64_t>> rows;
      auto query = db.prepare("SELECT path, size, mtime_ns FROM picture_items");
      while (query.step()) rows[query.text(0)] = {query.int64(1), query.int64(2)};
      return rows;
    });
    std::int64_t analyzed = 0, reused = 0, skipped = 0, failed = 0;
    for (const auto& [root, pictures] : found) {
      if (cancel_) break;
      update([&](Json& job) { job["currentRoot"] = root; });
      // Owns all its text, because a batch is moved into the write and must not refer back to the
      // loop's variables.
      struct Row {
        std::string path, name, ext, category, signals, iso, year_month, source, confidence;
        std::int64_t size, mtime_ns;
        std::optional<int> width, height;
      };
      std::vector<Row> rows;
      std::vector<std::string> touched;
      // Writes the pending batch and waits for it, so a failed write reaches the catch below
      // instead of being lost. An empty batch costs no write.
      auto flush = [&] {
        if (rows.empty() && touched.empty()) return;
        (*library)
            ->write([rows = std::move(rows), touched = std::move(touched), root, started](Connection& db) {
              // Replacing by path overwrites the whole row of a changed picture. Its labels sit in
              // their own table and survive.
              auto upsert = db.prepare(
                  "INSERT OR REPLACE INTO picture_items(path, root, name, ext, size, mtime_ns, width, height, "
                  "category, signals, date_iso, year_month, date_source, date_confidence, analyzed_at) "
                  "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)");
              for (const auto& row : rows) {
                upsert.bind(1, row.path).bind(2, root).bind(3, row.name).bind(4, row.ext).bind(5, row.size);
                upsert.bind(6, row.mtime_ns);
                if (row.width)
                  upsert.bind(7, std::int64_t{*row.width});
                else
                  upsert.bind_null(7);
                if (row.height)
                  upsert.bind(8, std::int64_t{*row.height});
                else
                  upsert.bind_null(8);
                upsert.bind(9, row.category).bind(10, row.signals).bind(11, row.iso).bind(12, row.year_month);
                upsert.bind(13, row.source).bind(14, row.confidence).bind(15, started);
                upsert.run();
              }
              // Unchanged pictures need only the new stamp, which saves them from the clean-up.
              // The root is rewritten too, so a row first stored under another root now belongs to
              // this one.
              auto touch = db.prepare("UPDATE picture_items SET analyzed_at = ?2, root = ?3 WHERE path = ?1");
              for (const auto& path : touched) {
                touch.bind(1, path).bind(2, started).bind(3, root);
                touch.run();
              }
            })
            .get();
        // A moved-from vector has no guaranteed contents, so both are reset before the next batch
        // is collected.
        rows = {};
        touched = {};
      };
      for (const auto& path : pictures) {
        if (cancel_) break;
        struct stat st {};
        // lstat does not follow links, so a symbolic link counts as failed here, as does a file
        // that vanished after the walk.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
          ++failed;
        } else {
          // Seconds and nanoseconds become one integer: 1562245500 s and 250000000 ns give
          // 1562245500250000000. The multiplication is done in 64 bits, where such values fit.
          std::int64_t mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
          auto seen = known.find(path);
          // Size and modification time must both match for the stored row to be reused without
          // opening the file.
          bool unchanged = seen != known.end() && seen->second.first == static_cast<std::int64_t>(st.st_size) &&
                           seen->second.second == mtime_ns;
          if (unchanged) {
            ++reused;
            touched.push_back(path);
          } else {
            std::string name = std::filesystem::path(path).filename().string();
            PictureFacts facts = read_picture_facts(path);
            // A file whose header cannot be read gets no row, whatever its extension says.
            if (!facts.decodable) {
              ++skipped;
            } else {
              PictureDate date = best_picture_date(facts, name, mtime_ns);
              PictureCategory category = categorise_picture(name, extension_of(name), facts);
              Json signals = Json::array();
              for (const auto& signal : category.signals) signals.push_back({{"label", signal.label}});
              rows.push_back({path, name, extension_of(name), category.category, signals.dump(), date.iso,
                              date.year_month, date.source, date.confidence, static_cast<std::int64_t>(st.st_size),
                              mtime_ns, facts.width, facts.height});
              ++analyzed;
            }
          }
        }
        if (rows.size() + touched.size() >= kRowsPerWrite) flush();
        update([&](Json& job) {
          job["analyzed"] = analyzed;
          job["reused"] = reused;
          job["skipped"] = skipped;
          job["failed"] = failed;
          // Each picture raises exactly one of the four counters. With 10 eligible, 4 analysed, 3
          // reused, 1 skipped and 1 failed, 1 remains.
          job["remaining"] = eligible - analyzed - reused - skipped - failed;
        });
        publish(emit, false);
      }
      // Runs after a cancel as well, which is how the pictures read so far are kept.
      flush();
      // Must not run after a cancel: pictures not yet reached still carry an older stamp and would
      // be deleted along with their labels.
      if (!cancel_) {
        // Pictures of this root that the walk no longer found are gone from
        // disk (or now hidden): their rows and labels go too.
        (*library)
            ->write([root, started](Connection& db) {
              // Labels go first, because their subquery finds them through the item rows that the
              // next statement deletes.
              auto stale = db.prepare(
                  "DELETE FROM picture_labels WHERE file_id IN (SELECT path FROM picture_items WHERE root = ?1 AND "
                  "analyzed_at < ?2)");
              stale.bind(1, root).bind(2, started);
              stale.run();
              auto gone = db.prepare("DELETE FROM picture_items WHERE root = ?1 AND analyzed_at < ?2");
              gone.bind(1, root).bind(2, started);
              gone.run();
            })
            .get();
      }
    }
    if (cancel_) {
      finish("cancelled", "Analysis cancelled. Pictures analysed so far are kept.", nullptr);
      return;
    }
    std::string message = "Analysed " + std::to_string(analyzed) + " picture(s), reused " + std::to_string(reused) +
                          ", skipped " + std::to_string(skipped) + ".";
    if (!offline.empty()) message += " " + std::to_string(offline.size()) + " root(s) were offline and left out.";
    finish("complete", message, nullptr);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "picture analysis: %s\n", error.what());
    finish("failed", "The picture analysis stopped: the catalog library could not be written.",
           "The catalog library could not be written.");
  }
}

// Returns one page of a collection and the total number of matches. Both queries share one
// condition and one set of bindings, so the total always describes the list being paged.
std::expected<Json, std::string> list_pictures(Library& library, const PictureQuery& query) {
  return library.read([&](Connection& db) -> std::expected<Json, std::string> {
    auto membership = membership_of(db, query.collection_id);
    if (!membership) return std::unexpected(membership.error());
    std::string where = membership->where + search_clause(query.terms.size(), 3);
    auto bind_common = [&](Statement& statement) {
      statement.bind(1, query.collection_id).bind(2, membership->value);
      for (std::size_t n = 0; n < query.terms.size(); ++n) statement.bind(3 + static_cast<int>(n), query.terms[n]);
    };
    auto count = db.prepare("SELECT count(*) FROM picture_items i WHERE " + where);
    bind_common(count);
    count.step();
    std::int64_t total = count.int64(0);
    // Limit and offset follow the search terms: two terms occupy ?3 and ?4, which puts the limit
    // at ?5 and the offset at ?6.
    int limit_at = 3 + static_cast<int>(query.terms.size());
    // ISO dates sort as text in time order, newest first here. The path settles ties, so pictures
    // with the same date keep their places from page to page.
    auto page = db.prepare("SELECT " + kItemColumns + " FROM picture_items i WHERE " + where +
                           " ORDER BY i.date_iso DESC, i.path LIMIT ?" + std::to_string(limit_at) + " OFFSET ?" +
                           std::to_string(limit_at + 1));
    bind_common(page);
    page.bind(limit_at, query.limit).bind(limit_at + 1, query.offset);
    Json items = Json::array();
    while (page.step()) items.push_back(item_json(page));
    return Json{{"items", items}, {"total", total}};
  });
}

// Gathers the pictures of several collections for copying. One unknown collection fails the whole
// request instead of giving a partial list.
std::expected<std::vector<PlannedPicture>, std::string> pictures_in(Library& library,
                                                                    const std::vector<std::string>& collection_ids) {
  return library.read([&](Connection& db) -> std::expected<std::vector<PlannedPicture>, std::string> {
    std::vector<PlannedPicture> pictures;
    std::set<std::string> seen;
    for (const auto& id : collection_ids) {
      auto membership = membership_of(db, id);
      if (!membership) return std::unexpected(membership.error());
      std::string collection_name;
      if (id.starts_with("year:")) collection_name = id.substr(5);
      if (id.starts_with("taught:")) {
        auto named = db.prepare("SELECT name FROM picture_collections WHERE id = ?1");
        named.bind(1, id);
        if (named.step()) collection_name = named.text(0);
      }
      if (id.starts_with("category:")) collection_name = category_collection_name(id.substr(9));
      auto rows = db.prepare("SELECT i.path, i.name, i.size, i.year_month, i.category FROM picture_items i WHERE " +
                             membership->where + " ORDER BY i.date_iso DESC, i.path");
      rows.bind(1, id).bind(2, membership->value);
      while (rows.step()) {
        std::string path = rows.text(0);
        // A picture found in several collections is taken once, under the first one listed. With
        // "year:2019" before "category:screenshot", a screenshot from 2019 goes to the collection
        // named "2019".
        if (!seen.insert(path).second) continue;
        std::string category = rows.text(4);
        // "All pictures" has no folder of its own: each picture goes to its
        // category's collection.
        pictures.push_back({path, rows.text(1), rows.int64(2), rows.text(3), category,
                            collection_name.empty() ? category_collection_name(category) : collection_name});
      }
    }
    return pictures;
  });
}

void add_picture_commands(sidecar::Module& module, const std::shared_ptr<PictureWork>& work) {
  auto& commands = module.commands;

  commands["picture_model_status"] = [](const Json&, CommandContext&) -> CommandResult {
    return Json{{"status",
                 {{"state", "not installed"},
                  {"message",
                   "Searching by description needs a local model, which this build does not include. File-name "
                   "search, dates and smart collections work without one."}}}};
  };

  commands["picture_install_model"] = [](const Json&, CommandContext&) -> CommandResult {
    return std::unexpected("Local model packs are not supported in this build.");
  };

  commands["picture_get_analysis_job"] = [work](const Json&, CommandContext&) -> CommandResult {
    return Json{{"job", work->job()}};
  };

  commands["picture_start_analysis"] = [work](const Json& payload, CommandContext& context) -> CommandResult {
    std::vector<std::string> roots;
    if (payload.is_object() && payload.contains("rootPaths") && payload["rootPaths"].is_array()) {
      // Entries that are not text or not absolute paths are passed over. Trailing slashes are
      // trimmed before the duplicate check, so "/photos/" and "/photos" are one root, while "/"
      // itself stays. If nothing is left, start() reports the error.
      for (const auto& root : payload["rootPaths"]) {
        if (!root.is_string()) continue;
        std::string path = root.get<std::string>();
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        if (!path.empty() && path.front() == '/' && std::find(roots.begin(), roots.end(), path) == roots.end()) {
          roots.push_back(path);
        }
      }
    }
    auto job = work->start(roots, context.lasting_emitter());
    if (!job) return std::unexpected(job.error());
    return Json{{"job", *job}};
  };

  commands["picture_cancel_analysis"] = [work](const Json& payload, CommandContext&) -> CommandResult {
    auto job = work->cancel(text_field(payload, "jobId"));
    if (!job) return std::unexpected(job.error());
    return Json{{"job", *job}};
  };

  commands["picture_list_collections"] = [work](const Json&, CommandContext&) -> CommandResult {
    auto library = work->library();
    if (!library) return std::unexpected(library.error());
    return (*library)->read([](Connection& db) {
      Json collections = Json::array();
      auto all = db.prepare("SELECT count(*) FROM picture_items");
      all.step();
      collections.push_back({{"id", "all"}, {"name", "All pictures"}, {"kind", "all"}, {"count", all.int64(0)}});
      auto categories = db.prepare("SELECT category, count(*) FROM picture_items GROUP BY category");
      std::map<std::string, std::int64_t> by_category;
      while (categories.step()) by_category[categories.text(0)] = categories.int64(1);
      // Goes through the fixed category list rather than the query's rows, so the order is that of
      // picture_categories() and categories without pictures are left out.
      for (const auto& category : picture_categories()) {
        auto found = by_category.find(category);
        if (found == by_category.end()) continue;
        collections.push_back({{"id", "category:" + category},
                               {"name", category_collection_name(category)},
                               {"kind", "category"},
                               {"count", found->second}});
      }
      auto years = db.prepare(
          "SELECT substr(year_month, 1, 4) AS year, count(*) FROM picture_items WHERE year_month <> '' GROUP BY "
          "year ORDER BY year DESC");
      while (years.step()) {
        collections.push_back(
            {{"id", "year:" + years.text(0)}, {"name", years.text(0)}, {"kind", "year"}, {"count", years.int64(1)}});
      }
      // The join counts only labels whose picture is still stored. Counting in a subquery keeps a
      // collection without labels in the list, with a count of 0.
      auto taught = db.prepare(
          "SELECT c.id, c.name, (SELECT count(*) FROM picture_labels l JOIN picture_items i ON i.path = l.file_id "
          "WHERE l.collection_id = c.id AND l.label = 'positive') FROM picture_collections c ORDER BY c.created_at, "
          "c.id");
      while (taught.step()) {
        collections.push_back(
            {{"id", taught.text(0)}, {"name", taught.text(1)}, {"kind", "taught"}, {"count", taught.int64(2)}});
      }
      return Json{{"collections", collections}};
    });
  };

  commands["picture_save_collection"] = [work](const Json& payload, CommandContext&) -> CommandResult {
    auto library = work->library();
    if (!library) return std::unexpected(library.error());
    std::string name = text_field(payload, "name");
    // For a name of nothing but white space, the search returns npos and this erases everything.
    // The next line then adds 1 to npos, which wraps to 0, and harmlessly erases from the start of
    // an empty string.
    name.erase(0, name.find_first_not_of(" \t\r\n"));
    name.erase(name.find_last_not_of(" \t\r\n") + 1);
    if (name.empty()) return std::unexpected("A collection needs a name.");
    if (name.size() > 120) return std::unexpected("A collection name can be at most 120 characters long.");
    // The "taught:" prefix is what membership_of and pictures_in recognise, so it has to be part
    // of the stored id.
    std::string id = "taught:" + new_save_id("collection");
    std::int64_t now = now_ms();
    (*library)
        ->write([&](Connection& db) {
          auto insert = db.prepare("INSERT INTO picture_collections(id, name, created_at) VALUES(?1, ?2, ?3)");
          insert.bind(1, id).bind(2, name).bind(3, now);
          insert.run();
        })
        .get();
    return Json{{"collection", {{"id", id}, {"name", name}, {"kind", "taught"}, {"count", 0}}}};
  };

  commands["picture_list_items"] = [work](const Json& payload, CommandContext&) -> CommandResult {
    auto library = work->library();
    if (!library) return std::unexpected(library.error());
    PictureQuery query;
    if (auto id = text_field(payload, "collectionId"); !id.empty()) query.collection_id = id;
    query.offset = std::max<std::int64_t>(0, payload.value("offset", std::int64_t{0}));
    // A missing limit means 48, and others are pulled into range: 0 becomes 1 and 1000 becomes
    // 500. A negative offset becomes 0.
    query.limit = std::clamp<std::int64_t>(payload.value("limit", std::int64_t{48}), 1, 500);
    return list_pictures(**library, query);
  };

  commands["picture_semantic_search"] = [work](const Json& payload, CommandContext&) -> CommandResult {
    auto library = work->library();
    if (!library) return std::unexpected(library.error());
    PictureQuery query;
    if (auto id = text_field(payload, "collectionId"); !id.empty()) query.collection_id = id;
    // The only difference from the plain listing is these terms, which match file names. The reply
    // carries a mode and a message saying so.
    query.terms = search_terms(text_field(payload, "query"));
    query.offset = std::max<std::int64_t>(0, payload.value("offset", std::int64_t{0}));
    query.limit = std::clamp<std::int64_t>(payload.value("limit", std::int64_t{48}), 1, 500);
    auto page = list_pictures(**library, query);
    if (!page) return page;
    (*page)["mode"] = "filename";
    (*page)["message"] = "Searching by description needs a local model; these results match file names only.";
    return page;
  };

  commands["picture_set_labels"] = [work](const Json& payload, CommandContext&) -> CommandResult {
    auto library = work->library();
    if (!library) return std::unexpected(library.error());
    if (!payload.is_object() || !payload.contains("labels") || !payload["labels"].is_array()) {
      return std::unexpected("Choose the pictures to label.");
    }
    struct Label {
      std::string file_id, collection_id, label;
    };
    std::vector<Label> labels;
    // All entries are checked, and their collections looked up, before anything is written, so one
    // bad entry rejects the whole batch.
    for (const auto& entry : payload["labels"]) {
      Label label{text_field(entry, "fileId"), text_field(entry, "collectionId"), text_field(entry, "label")};
      if (label.file_id.empty() || label.collection_id.empty()) return std::unexpected("Choose the pictures to label.");
      if (label.collection_id == "all") return std::unexpected("Choose a collection to teach before labelling.");
      if (label.label != "positive" && label.label != "negative") {
        return std::unexpected("A label is either \"positive\" or \"negative\".");
      }
      labels.push_back(std::move(label));
    }
    std::string problem;
    (*library)->read([&](Connection& db) {
      for (const auto& label : labels) {
        if (auto membership = membership_of(db, label.collection_id); !membership) {
          problem = membership.error();
          return;
        }
      }
    });
    if (!problem.empty()) return std::unexpected(problem);
    (*library)
        ->write([&](Connection& db) {
          // The key is picture plus collection, so a new label replaces the earlier one. A picture
          // marked positive and later negative ends up with the negative label alone.
          auto upsert =
              db.prepare("INSERT OR REPLACE INTO picture_labels(file_id, collection_id, label) VALUES(?1, ?2, ?3)");
          for (const auto& label : labels) {
            upsert.bind(1, label.file_id).bind(2, label.collection_id).bind(3, label.label);
            upsert.run();
          }
        })
        .get();
    return Json{{"labelled", labels.size()}};
  };

  commands["picture_reset_personalization"] = [work](const Json&, CommandContext&) -> CommandResult {
    auto library = work->library();
    if (!library) return std::unexpected(library.error());
    std::int64_t removed = 0;
    (*library)
        ->write([&](Connection& db) {
          db.exec("DELETE FROM picture_labels");
          // SQLite's change count covers only the latest statement, so it is read after each
          // delete and summed. Three labels and two collections give 5. The analysed pictures
          // themselves stay.
          removed += db.changes();
          db.exec("DELETE FROM picture_collections");
          removed += db.changes();
        })
        .get();
    return Json{{"removed", removed}};
  };
}

}  // namespace norvo::catalog_module
