// Renames from a token template: the preview reads each file's name, folder,
// date and tags and proposes a new name; the apply renames only what the
// module proposed, only while the file is the one previewed, never over
// another file, and journals every rename for the undo.
#include <sys/stat.h>
#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

#include <ctime>
#include <filesystem>
#include <mutex>
#include <unordered_map>

#include "catalog_state.hpp"
#include "file_moves.hpp"
#include "finding_store.hpp"
#include "journal.hpp"
#include "level_findings.hpp"
#include "rename_plan.hpp"
#include "rename_records.hpp"
#include "review_store.hpp"

namespace norvo::catalog_module {

namespace {

namespace fs = std::filesystem;

// More files than one preview should ever hold.
constexpr std::size_t kMaxFiles = 200000;

// Takes the number out of tag text such as "3/12": digits are collected until the first other
// character, giving "3". Text before the digits is skipped and leading zeros go, so "A07" gives
// "7", but a slash before any digit ends the search, so "/12" gives "" rather than the total. The
// result stays text, so a long run of digits cannot overflow.
std::string first_number(const std::string& text) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digits += c;
    } else if (!digits.empty() || c == '/') {
      break;
    }
  }
  while (digits.size() > 1 && digits.front() == '0') digits.erase(0, 1);
  return digits;
}

std::string property(const TagLib::PropertyMap& properties, const char* key) {
  auto found = properties.find(key);
  if (found == properties.end() || found->second.isEmpty()) return "";
  return found->second.front().to8Bit(true);
}

// The values of the template's tokens for the file at `path`.
RenameSource rename_source(const std::string& path) {
  RenameSource source{path, {}, true};
  struct stat st {};
  // lstat does not follow a symbolic link, so a link counts as not a regular file and, like a
  // missing path, gets no tokens and keeps its name.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    source.exists = false;
    return source;
  }
  const fs::path file(path);
  const std::string name = file.filename().string();
  const auto dot = name.rfind('.');
  // A dot in first place does not start an extension: ".profile" is all name, while "live.tar.gz"
  // splits into "live.tar" and "gz".
  const bool has_ext = dot != std::string::npos && dot > 0;
  source.tokens["originalName"] = has_ext ? name.substr(0, dot) : name;
  if (has_ext) source.tokens["ext"] = name.substr(dot + 1);
  source.tokens["parentDir"] = file.parent_path().filename().string();
  std::tm local{};
  char date[16] = "";
  if (::localtime_r(&st.st_mtim.tv_sec, &local) && std::strftime(date, sizeof date, "%Y-%m-%d", &local) > 0) {
    source.tokens["date"] = date;
  }
  TagLib::FileRef ref(path.c_str(), true, TagLib::AudioProperties::Fast);
  // A file TagLib cannot open keeps the tokens set so far, so a template of name, folder and date
  // still works for it. Returning here also keeps ref.file() from being used when it is null.
  if (ref.isNull()) return source;
  const TagLib::PropertyMap properties = ref.file()->properties();
  source.tokens["title"] = property(properties, "TITLE");
  source.tokens["artist"] = property(properties, "ARTIST");
  source.tokens["albumArtist"] = property(properties, "ALBUMARTIST");
  source.tokens["album"] = property(properties, "ALBUM");
  source.tokens["genre"] = property(properties, "GENRE");
  const std::string year = property(properties, "DATE");
  // Four leading digits are needed for a year: "1997-06" gives "1997", while "June 1997" leaves
  // the token absent. The size test comes first so that begin() + 4 stays inside the text.
  if (year.size() >= 4 && std::all_of(year.begin(), year.begin() + 4, [](char c) { return c >= '0' && c <= '9'; })) {
    source.tokens["year"] = year.substr(0, 4);
  }
  std::string track = first_number(property(properties, "TRACKNUMBER"));
  // Padding to two digits lets names sort by track: "3/12" becomes "03", and "112" stays. "0"
  // counts as no track.
  if (!track.empty() && track != "0") source.tokens["trackNumber"] = track.size() < 2 ? "0" + track : track;
  std::string disc = first_number(property(properties, "DISCNUMBER"));
  if (!disc.empty() && disc != "0") source.tokens["discNumber"] = disc;
  if (auto* audio = ref.audioProperties(); audio && audio->bitrate() > 0) {
    source.tokens["bitrate"] = std::to_string(audio->bitrate());
  }
  return source;
}

struct PlannedRename {
  std::string output_path;
  FileIdentity identity;
};

// The renames the module proposed, by the file's path, with the file's
// identity then; an apply acts only on these.
class RenameProposals {
 public:
  void remember(const RenamePlan& plan) {
    std::lock_guard lock(mutex_);
    // The size is tested before this plan's rows go in, so the map can pass kMaxFiles by up to one
    // plan. Clearing drops the proposals of earlier previews too; applying one of those is then
    // refused and needs a new preview.
    if (by_input_.size() > kMaxFiles) by_input_.clear();
    for (const auto& row : plan.rows) {
      // The newest preview of a file decides: an older proposal goes away even when this row is
      // unchanged or has a warning, so a name no longer shown cannot be applied.
      by_input_.erase(row.input_path);
      if (!row.changed || !row.warning.empty()) continue;
      // A file whose identity cannot be read gets no entry, and apply_rename will skip it.
      if (auto identity = identity_now(row.input_path)) by_input_[row.input_path] = {row.output_path, *identity};
    }
  }
  std::optional<PlannedRename> find(const std::string& input) const {
    std::lock_guard lock(mutex_);
    auto found = by_input_.find(input);
    if (found == by_input_.end()) return std::nullopt;
    return found->second;
  }
  void forget(const std::string& input) {
    std::lock_guard lock(mutex_);
    by_input_.erase(input);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, PlannedRename> by_input_;
};

CommandResult plan_rename(RenameProposals& proposals, const Json& payload) {
  if (!payload.is_object() || !payload.contains("files") || !payload["files"].is_array()) {
    return std::unexpected("Choose the files to rename first.");
  }
  if (payload["files"].size() > kMaxFiles) return std::unexpected("Preview at most 200,000 files at a time.");
  std::string error;
  auto plan_template = rename_template_of(payload.value("template", Json()), error);
  if (!plan_template) return std::unexpected(error);
  std::vector<RenameSource> sources;
  for (const auto& file : payload["files"]) {
    // Entries that are empty or not text are dropped without a row, so the reply can hold fewer
    // rows than the request had files.
    if (file.is_string() && !file.get<std::string>().empty()) sources.push_back(rename_source(file.get<std::string>()));
  }
  const bool auto_resolve = payload.value("autoResolveCollisions", false) == true;
  // lstat makes a symbolic link count as taken even when its target is gone; stat would report
  // that name as free.
  RenamePlan plan = plan_renames(*plan_template, sources, auto_resolve, [](const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
  });
  proposals.remember(plan);
  return rename_plan_json(plan);
}

// Handles the rows one at a time and goes on after a refused or failed one, so part of a request
// can succeed. The checks that refuse the whole request come before the first move.
CommandResult apply_rename(CatalogState& state, RenameProposals& proposals, const Json& payload) {
  if (!payload.is_object() || !payload.contains("rows") || !payload["rows"].is_array()) {
    return std::unexpected("Preview the renames first.");
  }
  auto library = state.library();
  if (!library) return std::unexpected(library.error());
  // The journal's folder must be usable before anything is renamed.
  auto folder = journal_folder(journal_base_of(payload));
  if (!folder) return std::unexpected(folder.error());
  FindingStore store(**library);
  JournalWriter journal("apply_rename");
  std::int64_t ok = 0, failed = 0, skipped = 0;
  std::vector<std::string> sentences;
  Json results = Json::array();
  auto outcome = [&](bool done, const std::string& input, const std::string& output, const std::string& sentence) {
    Json result{{"ok", done}, {"inputPath", input}, {"outputPath", output}};
    if (!sentence.empty()) {
      result["message"] = sentence;
      sentences.push_back(sentence);
    }
    results.push_back(std::move(result));
  };
  for (const auto& row : payload["rows"]) {
    const std::string input = row.is_object() ? row.value("inputPath", "") : "";
    const std::string output = row.is_object() ? row.value("outputPath", "") : "";
    if (input.empty() || output.empty()) continue;
    auto planned = proposals.find(input);
    // The output must match the remembered one exactly, so a caller cannot choose its own name for
    // a previewed file.
    if (!planned || planned->output_path != output) {
      ++skipped;
      outcome(false, input, output,
              input + " was not renamed: Norvo Catalog did not propose that name. Preview again.");
      continue;
    }
    auto now = identity_now(input);
    if (!now) {
      ++skipped;
      outcome(false, input, output, input + " is no longer there; it was not renamed.");
      continue;
    }
    // A file edited or replaced since the preview has another identity, and its proposed name may
    // rest on tags it no longer has.
    if (*now != planned->identity) {
      ++skipped;
      outcome(false, input, output, input + " changed since the rename was previewed; it was left alone.");
      continue;
    }
    std::vector<CreatedFolder> folders;
    auto moved = move_without_replacing(input, output, &folders);
    if (!moved) {
      ++failed;
      std::string sentence = moved.error().sentence;
      if (moved.error().kind == MoveFailure::kDestinationExists) {
        sentence = input;
        sentence += " was not renamed: ";
        sentence += output;
        sentence += " already exists.";
      }
      outcome(false, input, output, sentence);
      continue;
    }
    // Forgotten only after the move worked: a repeated row for the same file is then skipped as
    // not proposed, while a failed one can be tried again without a new preview.
    proposals.forget(input);
    journal.moved(input, output, folders);
    follow_renamed_records(**library, input, output, false);
    ++ok;
    outcome(true, input, output, "");
  }
  const Json journal_path = journal.write_for_reply(store, *folder, sentences);
  return Json{{"ok", ok},
              {"failed", failed},
              {"skipped", skipped},
              {"undoJournalPath", journal_path},
              {"recoveryErrors", sentences},
              {"results", results}};
}

}  // namespace

// Changes records, not the file, which must already be at `to` because its identity is read there.
void follow_renamed_records(Library& library, const std::string& from, const std::string& to, bool undo) {
  ensure_review_tables(library);
  FindingStore findings(library);
  LevelFindings levels(library);
  // Builds the new row from the old one, with `to` as its path. A file the library does not list
  // gives nothing, and the review and finding tables are still updated below.
  auto row = library.read([&](Connection& db) -> std::optional<FileRow> {
    auto query = db.prepare("SELECT size, mtime_ns, device, inode, extension, kind FROM files WHERE path = ?1");
    query.bind(1, from);
    if (!query.step()) return std::nullopt;
    return FileRow{to, query.int64(0), query.int64(1), query.int64(2), query.int64(3), query.text(4), query.text(5)};
  });
  if (row) {
    if (auto now = identity_now(to)) {
      row->size = now->size;
      row->mtime_ns = now->mtime_ns;
      row->device = now->device;
      row->inode = now->inode;
    }
    library.forget_files({from}).get();
    library.write_files({*row}, now_ms()).get();
  }
  library
      .write([&](Connection& db) {
        // A finding names its file inside too; a duplicate group's finding
        // names its members instead, and its apply checks each member.
        const std::string renamed_finding =
            "finding = CASE WHEN json_valid(finding) AND json_type(finding, '$.path') = 'text' "
            "THEN json_set(finding, '$.path', ?1) ELSE finding END";
        // The rename proposal is done once the file has its new name, and
        // proposed again when the undo gives it back its old one.
        const std::string rename_item = std::string("UPDATE inbox_items SET status = '") + (undo ? "open" : "applied") +
                                        "' WHERE kind = 'rename' AND source_path = ?2 AND ?1 IS NOT NULL";
        // The order matters: rename_item finds its rows by the old source_path, which the second
        // statement replaces. That one also rebuilds the id from kind and path, so
        // "rename:/m/a.mp3" becomes "rename:/m/b.mp3". OR REPLACE lets the moved record take over
        // a row already stored under the new path instead of failing on a unique key.
        const std::vector<std::string> statements = {
            rename_item,
            "UPDATE OR REPLACE inbox_items SET source_path = ?1, id = kind || ':' || ?1 WHERE source_path = ?2",
            "UPDATE OR REPLACE review_findings SET path = ?1, " + renamed_finding +
                " WHERE path = ?2 AND category <> 'cluster'",
            "UPDATE OR REPLACE level_findings SET path = ?1, " + renamed_finding + " WHERE path = ?2",
            "UPDATE OR REPLACE junk_findings SET path = ?1 WHERE path = ?2",
            "UPDATE OR REPLACE preserve_marks SET path = ?1 WHERE path = ?2"};
        for (const auto& statement : statements) {
          auto follow = db.prepare(statement);
          follow.bind(1, to).bind(2, from).run();
        }
      })
      .get();
}

// Both commands share one RenameProposals, kept alive by their captures; without that an apply
// would find nothing to match. It is held in memory, so proposals do not outlive the process.
void add_rename_commands(sidecar::Module& module, const std::shared_ptr<CatalogState>& state) {
  auto proposals = std::make_shared<RenameProposals>();
  module.commands["plan_rename"] = [proposals](const Json& payload, CommandContext&) {
    return plan_rename(*proposals, payload);
  };
  module.commands["apply_rename"] = [state, proposals](const Json& payload, CommandContext&) {
    return apply_rename(*state, *proposals, payload);
  };
}

}  // namespace norvo::catalog_module
