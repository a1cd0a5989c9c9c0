// The dry-run plan of the review (the open inbox items of a stage, and the
// organise moves of kept files) and the apply of its moves.
#include <sys/stat.h>

#include <ctime>
#include <exiv2/exiv2.hpp>
#include <filesystem>
#include <map>
#include <set>

#include "catalog_state.hpp"
#include "file_moves.hpp"
#include "journal.hpp"
#include "norvo/sidecar/storage.hpp"
#include "organize_plan.hpp"
#include "review_store.hpp"

namespace norvo::catalog_module {

namespace {

using sidecar::Json;
namespace fs = std::filesystem;

// The moves the last plan proposed, source to destination: an apply moves
// only these, so a page cannot move a file the catalog never planned.
struct PlannedMoves {
  // Guards moves, which the plan command replaces and the apply command copies; each holds it just
  // for that step, not while files are read or moved.
  std::mutex mutex;
  std::map<std::string, std::string> moves;
};

// Gives an empty string for a missing key, a value that is not a string or a payload that is not
// an object, so callers test for empty and need no type checks.
std::string text_field(const Json& value, const char* key) {
  return value.is_object() && value.contains(key) && value[key].is_string() ? value[key].get<std::string>() : "";
}

// Text of blanks alone gives an empty string. Once a first kept character is found a last one
// exists too, so the length cannot underflow: " /a \n" has begin 1 and last 2, which gives "/a".
std::string trimmed(const std::string& text) {
  auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

// The size test keeps the root folder "/" from becoming empty; "/srv/a//" becomes "/srv/a". Later
// code joins with its own slash.
std::string without_trailing_slash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Returns nothing only when the payload has no organize object. An object with blank or relative
// folders still gives settings, with those roots empty, and build_plan reads an empty root as that
// folder being switched off.
std::optional<OrganizeSettings> organize_from(const Json& payload) {
  if (!payload.is_object() || !payload.contains("organize") || !payload["organize"].is_object()) return std::nullopt;
  const Json& organize = payload["organize"];
  OrganizeSettings settings;
  settings.archive_root = without_trailing_slash(trimmed(text_field(organize, "archiveRoot")));
  settings.outlier_root = without_trailing_slash(trimmed(text_field(organize, "outlierRoot")));
  // A blank template leaves the default that OrganizeSettings carries.
  auto pattern = trimmed(text_field(organize, "archiveTemplate"));
  if (!pattern.empty()) settings.archive_template = pattern;
  if (organize.contains("personMap") && organize["personMap"].is_object()) {
    for (const auto& [root, label] : organize["personMap"].items()) {
      if (label.is_string() && !trimmed(root).empty())
        settings.person_map[trimmed(root)] = trimmed(label.get<std::string>());
    }
  }
  // Only absolute folders: a relative one would land wherever the module
  // happens to run.
  if (!settings.archive_root.empty() && settings.archive_root.front() != '/') settings.archive_root.clear();
  if (!settings.outlier_root.empty() && settings.outlier_root.front() != '/') settings.outlier_root.clear();
  return settings;
}

// The year a picture was taken (its EXIF date), else the year of the
// file's modification time.
std::string year_of(const std::string& path, const std::string& kind, std::int64_t mtime_ns) {
  if (kind == "image") {
    try {
      auto image = Exiv2::ImageFactory::open(path);
      if (image.get() != nullptr) {
        image->readMetadata();
        auto& exif = image->exifData();
        // The order matters: the first tag with a usable year wins, and the second is tried when
        // the first is absent or malformed.
        for (const char* key : {"Exif.Photo.DateTimeOriginal", "Exif.Image.DateTime"}) {
          auto found = exif.findKey(Exiv2::ExifKey(key));
          if (found != exif.end()) {
            std::string value = found->toString();
            // Some cameras write zeros for an unset clock, so "0000:00:00 00:00:00" is passed
            // over, while "2021:07:14 10:00:00" gives "2021". The size test comes first because
            // the digit check reads four characters.
            if (value.size() >= 4 && value.substr(0, 4) != "0000" &&
                std::all_of(value.begin(), value.begin() + 4, [](unsigned char c) { return std::isdigit(c); })) {
              return value.substr(0, 4);
            }
          }
        }
      }
    } catch (const std::exception&) {
      // An unreadable header leaves the file time.
    }
  }
  // Nanoseconds become whole seconds: 1700000000000000000 gives 1700000000, which is in 2023. The
  // year is taken in local time, so a file from around New Year can fall in either year depending
  // on the machine's time zone.
  std::time_t seconds = static_cast<std::time_t>(mtime_ns / 1000000000);
  std::tm local{};
  localtime_r(&seconds, &local);
  return std::to_string(local.tm_year + 1900);
}

// Two kinds have a fixed action whatever their row proposes; the others pass on the stored
// proposal.
std::string action_of(const std::string& kind, const std::string& proposed) {
  if (kind == "loudness") return "normalize";
  if (kind == "trim_silence") return "trim_silence";
  return proposed;
}

// Filled by position from the files query in build_plan, so the order of the members must match
// the order of its columns.
struct IndexedFile {
  std::string path;
  std::string kind;
  std::string extension;
  std::int64_t mtime_ns = 0;
};

// Builds rows from two sources: open inbox items of the asked kinds, then, if wanted, the indexed
// media files that no item sets aside. Nothing on disk changes here. The moves found for kept
// files replace the stored ones, and apply_plan accepts no others.
CommandResult build_plan(CatalogState& state, PlannedMoves& planned, const Json& payload) {
  auto library = state.library();
  if (!library) return std::unexpected(library.error());
  ensure_review_tables(**library);
  // Without includeKinds this stays empty and no inbox item becomes a row.
  std::set<std::string> kinds;
  if (payload.is_object() && payload.contains("includeKinds") && payload["includeKinds"].is_array()) {
    for (const auto& kind : payload["includeKinds"]) {
      if (kind.is_string()) kinds.insert(kind.get<std::string>());
    }
  }
  auto organize = organize_from(payload);
  // Kept files are planned only with an archive root; an outlier root alone is not enough.
  bool keepers = payload.value("includeOrganizeKeepers", false) == true && organize && !organize->archive_root.empty();
  Json rows = Json::array();
  std::set<std::string> set_aside;  // duplicate losers and junk: never kept
  std::vector<IndexedFile> files;
  (*library)->read([&](Connection& db) {
    auto items = db.prepare(
        "SELECT id, kind, source_path, destination_path, proposed_action, risk_level, reason FROM inbox_items "
        "WHERE status = 'open' ORDER BY source_path, kind");
    // Set-aside paths are gathered before the kind filter, so a duplicate or junk file is kept out
    // of the archive moves even when its kind was not asked for.
    while (items.step()) {
      std::string kind = items.text(1);
      if (kind == "exact_duplicate" || kind == "perceptual_duplicate" || kind == "junk") {
        set_aside.insert(items.text(2));
      }
      if (!kinds.contains(kind)) continue;
      std::string action = action_of(kind, items.text(4));
      Json row{{"id", items.text(0)},         {"action", action},           {"kind", kind},
               {"sourcePath", items.text(2)}, {"riskLevel", items.text(5)}, {"undoAvailable", true},
               {"reason", items.text(6)}};
      // A proposal without a destination leaves the field out instead of sending null.
      if (!items.is_null(3)) row["destinationPath"] = items.text(3);
      rows.push_back(std::move(row));
    }
    if (!keepers) return;
    // The rows are copied out so that the slower EXIF reads and name checks below run after the
    // database read has ended.
    auto indexed = db.prepare(
        "SELECT path, kind, extension, mtime_ns FROM files WHERE kind IN ('audio', 'image', 'video') ORDER BY path");
    while (indexed.step()) files.push_back({indexed.text(0), indexed.text(1), indexed.text(2), indexed.int64(3)});
  });
  std::map<std::string, std::string> moves;
  if (keepers) {
    std::set<std::string> destinations;
    // No file has moved yet, so the disk alone cannot show a clash between two rows of this plan;
    // destinations holds the names already given out. If two files both map to /arc/a.jpg, the
    // second finds it taken. lstat also counts a dangling link as taken.
    auto taken = [&](const std::string& candidate) {
      struct stat st {};
      return destinations.contains(candidate) || ::lstat(candidate.c_str(), &st) == 0;
    };
    std::vector<std::string> organised = {organize->archive_root};
    if (!organize->outlier_root.empty()) organised.push_back(organize->outlier_root);
    for (const auto& file : files) {
      // Files already inside the archive or the outlier folder stay put.
      if (set_aside.contains(file.path) || lies_under_any(file.path, organised)) continue;
      fs::path path(file.path);
      std::string name = path.filename().string();
      // With no indexed extension the whole name is the stem, so "notes.v2" does not lose its
      // ".v2"; with one, "a.jpg" gives "a".
      std::string stem = file.extension.empty() ? name : path.stem().string();
      Json row{{"id", "keeper:" + file.path}, {"kind", "keeper"}, {"sourcePath", file.path}, {"riskLevel", "low"}};
      // Three outcomes follow: a person's file goes to the archive, a file of no person goes to
      // the outlier folder if there is one, and otherwise it is kept where it is.
      if (auto person = person_for(file.path, *organize)) {
        OrganizeTokens tokens{*person, file.kind, year_of(file.path, file.kind, file.mtime_ns), stem, file.extension};
        auto relative = expand_archive_template(organize->archive_template, tokens);
        if (!relative) {
          row.update({{"action", "keep"},
                      {"undoAvailable", false},
                      {"reason", "The archive template gives no usable path for this file."}});
        } else {
          auto destination = free_name(organize->archive_root + "/" + *relative, taken);
          destinations.insert(destination);
          row.update({{"action", "move"},
                      {"destinationPath", destination},
                      {"undoAvailable", true},
                      {"reason", "Kept file of " + *person + ", to the archive."}});
        }
      } else if (!organize->outlier_root.empty()) {
        // The outlier folder is flat, with just the file name under it, so files of the same name
        // from different folders meet here and rely on free_name to part them.
        auto destination = free_name(organize->outlier_root + "/" + name, taken);
        destinations.insert(destination);
        row.update({{"action", "review"},
                    {"destinationPath", destination},
                    {"undoAvailable", true},
                    {"reason", "No person root holds this file; it goes to the outlier folder for a decision."}});
      } else {
        row.update({{"action", "keep"}, {"undoAvailable", false}, {"reason", "No person root holds this file."}});
      }
      // Rows to keep have no destination and so cannot be applied. Inbox rows never reach this
      // map, even those with a destination.
      if (row.contains("destinationPath")) moves[file.path] = row["destinationPath"];
      rows.push_back(std::move(row));
    }
  }
  {
    // The whole map is replaced, also by an empty one when no kept files were planned, so moves
    // from an earlier plan are refused from here on.
    std::lock_guard lock(planned.mutex);
    planned.moves = std::move(moves);
  }
  Json by_action = Json::object();
  for (const auto& row : rows) {
    std::string action = row["action"];
    // Counts from zero for an action not yet seen: two moves and one keep give move 2 and keep 1,
    // with a total of 3.
    by_action[action] = by_action.value(action, 0) + 1;
  }
  return Json{{"rows", rows}, {"summary", {{"total", rows.size()}, {"byAction", by_action}}}};
}

std::optional<FileRow> indexed_row(Library& library, const std::string& path) {
  return library.read([&](Connection& db) -> std::optional<FileRow> {
    auto query = db.prepare("SELECT size, mtime_ns, device, inode, extension, kind FROM files WHERE path = ?");
    query.bind(1, path);
    if (!query.step()) return std::nullopt;
    return FileRow{path, query.int64(0), query.int64(1), query.int64(2), query.int64(3), query.text(4), query.text(5)};
  });
}

// Each move is checked against the plan and the index and then carried out, and a refusal or
// failure skips just that move. The library, the inbox and the undo journal are brought up to date
// afterwards, from the moves that succeeded.
CommandResult apply_plan(CatalogState& state, PlannedMoves& planned, const Json& payload) {
  auto library = state.library();
  if (!library) return std::unexpected(library.error());
  if (!payload.is_object() || !payload.contains("moves") || !payload["moves"].is_array()) {
    return std::unexpected("The plan to apply has no moves.");
  }
  std::optional<std::string> chosen_folder;
  if (std::string chosen = trimmed(text_field(payload, "journalBaseDir")); !chosen.empty()) chosen_folder = chosen;
  // Settled before the first move, so a journal folder that cannot be used ends the command while
  // all files are still in place.
  auto folder = journal_folder(chosen_folder);
  if (!folder) return std::unexpected(folder.error());
  std::map<std::string, std::string> allowed;
  {
    std::lock_guard lock(planned.mutex);
    // Working on a copy frees the lock before the slow moves; a plan built meanwhile does not
    // change this run.
    allowed = planned.moves;
  }
  std::int64_t applied = 0;
  std::int64_t failed = 0;
  std::int64_t skipped = 0;
  Json errors = Json::array();
  Json entries = Json::array();
  std::vector<std::string> forgotten;
  // The folders each move made, by its entry.
  std::vector<std::vector<CreatedFolder>> made_folders;
  std::vector<FileRow> moved_rows;
  for (const auto& move : payload["moves"]) {
    std::string source = text_field(move, "sourcePath");
    std::string destination = text_field(move, "destinationPath");
    auto plannedMove = allowed.find(source);
    // Source and destination must both match the plan. A known source with another destination is
    // refused like an unknown one.
    if (source.empty() || plannedMove == allowed.end() || plannedMove->second != destination) {
      ++skipped;
      errors.push_back(fs::path(source).filename().string() +
                       " is not a move of the current plan; it was left where it is. Refresh the plan and try again.");
      continue;
    }
    auto row = indexed_row(**library, source);
    struct stat st {};
    // Size and time must both equal the index: 1700000000 seconds and 5 nanoseconds compare as
    // 1700000000000000005. If lstat fails there is nothing to compare, and the move below reports
    // its own error.
    if (row && ::lstat(source.c_str(), &st) == 0 &&
        (st.st_size != row->size || st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec != row->mtime_ns)) {
      ++skipped;
      errors.push_back(fs::path(source).filename().string() +
                       " changed since it was indexed; it was left where it is.");
      continue;
    }
    std::vector<CreatedFolder> folders;
    // An occupied destination counts as skipped, other errors as failed; the sentence reaches the
    // caller either way.
    auto outcome = move_without_replacing(source, destination, &folders);
    if (!outcome) {
      (outcome.error().kind == MoveFailure::kDestinationExists ? skipped : failed) += 1;
      errors.push_back(outcome.error().sentence);
      continue;
    }
    ++applied;
    Json entry{{"type", "move"}, {"from", source}, {"to", destination}};
    if (move.contains("itemId") && move["itemId"].is_string()) entry["itemId"] = move["itemId"];
    // entries and made_folders grow together, once for each successful move, because the journal
    // loop pairs them by index.
    entries.push_back(std::move(entry));
    made_folders.push_back(std::move(folders));
    forgotten.push_back(source);
    // The new row keeps the size, extension and kind of the old one but takes device, inode and
    // time from the destination, since a move to another drive gives the file a new identity.
    if (row && ::lstat(destination.c_str(), &st) == 0) {
      FileRow now = *row;
      now.path = destination;
      now.device = static_cast<std::int64_t>(st.st_dev);
      now.inode = static_cast<std::int64_t>(st.st_ino);
      now.mtime_ns = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
      moved_rows.push_back(std::move(now));
    }
  }
  // The library follows the files to where they are now.
  if (!forgotten.empty()) (*library)->forget_files(forgotten).get();
  if (!moved_rows.empty()) (*library)->write_files(moved_rows, now_ms()).get();
  // Open inbox items follow their files too, so no proposal names a path
  // that is gone.
  if (!entries.empty()) {
    ensure_review_tables(**library);
    (*library)
        ->write([&](Connection& db) {
          // The id is built from kind and path, so it changes with the path: a junk item moved to
          // /arc/a.jpg becomes "junk:/arc/a.jpg". OR REPLACE lets it displace a row that already
          // holds that id instead of failing. Rows match by path alone, whatever their status.
          auto follow = db.prepare(
              "UPDATE OR REPLACE inbox_items SET source_path = ?, id = kind || ':' || ? WHERE source_path = ?");
          for (const auto& entry : entries) {
            std::string to = entry["to"];
            follow.bind(1, to).bind(2, to).bind(3, entry["from"].get<std::string>()).run();
          }
        })
        .get();
  }
  // The undo journal is the one every apply writes, so "Undo changes"
  // reverts a plan's moves as it does a clean-up's.
  Json journal_path = nullptr;
  // With no successful move no journal is written and its path stays null.
  if (!entries.empty()) {
    JournalWriter journal("catalog_apply_plan");
    for (std::size_t i = 0; i < entries.size(); ++i) {
      journal.moved(entries[i]["from"].get<std::string>(), entries[i]["to"].get<std::string>(), made_folders[i]);
    }
    FindingStore store(**library);
    // The files have already moved, so a failed write is added to the errors and the counts of
    // applied moves stand.
    if (auto written = journal.write(store, *folder); !written) {
      errors.push_back("The undo journal could not be written: " + written.error());
    } else {
      journal_path = *written;
    }
  }
  return Json{{"applied", applied},
              {"failed", failed},
              {"skipped", skipped},
              {"undoJournalPath", journal_path},
              {"errors", errors}};
}

}  // namespace

void add_plan_commands(sidecar::Module& module, const std::shared_ptr<CatalogState>& state) {
  // Both commands share this one object, which is how an apply knows the last plan. It lives in
  // memory only, so after a restart a plan must be built before any move is accepted.
  auto planned = std::make_shared<PlannedMoves>();
  module.commands["catalog_build_plan"] = [state, planned](const Json& payload, CommandContext&) {
    return build_plan(*state, *planned, payload);
  };
  module.commands["catalog_apply_plan"] = [state, planned](const Json& payload, CommandContext&) {
    return apply_plan(*state, *planned, payload);
  };
}

}  // namespace norvo::catalog_module
