// The clean-up apply tools for duplicates and junk, and the undo of any
// apply journal. They act only on findings the module recorded, and only
// after a fresh look at each file: one that changed since the scan is left
// alone, and a permanent delete takes only an exact copy of the kept file.
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>

#include "catalog_state.hpp"
#include "content_hash.hpp"
#include "file_moves.hpp"
#include "finding_store.hpp"
#include "journal.hpp"
#include "rename_records.hpp"
#include "level_findings.hpp"
#include "metadata_fixes.hpp"
#include "review_store.hpp"
#include "trash.hpp"

namespace norvo::catalog_module {

namespace {

namespace fs = std::filesystem;
using sidecar::Json;

std::string text_of(const Json& object, const char* key) {
  if (!object.is_object() || !object.contains(key) || !object[key].is_string()) return {};
  return object[key].get<std::string>();
}

// The tally of one apply and its journal.
class Apply {
 public:
  Apply(FindingStore& store, const std::string& tool) : store_(store), journal_(tool) {}

  void skip(const std::string& sentence) {
    ++skipped_;
    sentences_.push_back(sentence);
  }
  void fail(const std::string& sentence) {
    ++failed_;
    sentences_.push_back(sentence);
  }

  // Removes one file the way `how` says ("delete", "recycle" or "move");
  // true when it is gone from its place.
  bool remove(const std::string& path, const std::string& how, const fs::path& holding, const std::string& sha256) {
    if (how == "delete") {
      if (::unlink(path.c_str()) != 0) {
        fail(path + " could not be deleted.");
        return false;
      }
      journal_.deleted(path, sha256);
      ++irreversible_;
    } else if (how == "recycle") {
      auto trashed = move_to_trash(path);
      if (!trashed) {
        fail(trashed.error());
        return false;
      }
      journal_.trashed(path, trashed->trashed, trashed->info);
    } else {
      std::expected<void, std::string> moved = std::unexpected("");
      fs::path target;
      // Another program may take the free name first; the move never
      // replaces it, and the next free name is tried.
      for (int attempt = 0; attempt < 5; ++attempt) {
        target = free_name(holding, fs::path(path).filename());
        moved = move_file(path, target);
        if (moved || fs::exists(path) == false) break;
      }
      if (!moved) {
        fail(moved.error());
        return false;
      }
      journal_.moved(path, target.string());
    }
    ++applied_;
    applied_paths_.push_back(path);
    return true;
  }

  CommandResult finish(const fs::path& journal_folder) {
    const Json journal_path = journal_.write_for_reply(store_, journal_folder, sentences_);
    return Json{{"applied", applied_},           {"failed", failed_},
                {"skipped", skipped_},           {"undoJournalPath", journal_path},
                {"recoveryErrors", sentences_},  {"irreversibleCount", irreversible_},
                {"appliedPaths", applied_paths_}};
  }

 private:
  FindingStore& store_;
  JournalWriter journal_;
  std::int64_t applied_ = 0;
  std::int64_t failed_ = 0;
  std::int64_t skipped_ = 0;
  std::int64_t irreversible_ = 0;
  std::vector<std::string> sentences_;
  std::vector<std::string> applied_paths_;
};

// The holding folder of a move, made when missing; nothing for a path that
// is not a full one or cannot be made.
std::optional<fs::path> holding_folder(const std::string& dest_dir) {
  if (dest_dir.empty() || dest_dir.front() != '/') return std::nullopt;
  std::error_code error;
  fs::create_directories(dest_dir, error);
  if (error || !fs::is_directory(dest_dir, error)) return std::nullopt;
  return fs::path(dest_dir);
}

const std::map<std::string, std::string> kDedupeHow = {
    {"delete-others", "delete"}, {"recycle-others", "recycle"}, {"move-others", "move"}};

void apply_cluster_action(Apply& apply, FindingStore& store, const Json& action, const Json& page_clusters) {
  const std::string type = text_of(action, "type");
  const std::string id = text_of(action, "clusterId");
  if (type == "skip") return;
  auto how = kDedupeHow.find(type);
  if (how == kDedupeHow.end()) {
    apply.fail("An unknown duplicate action was left out.");
    return;
  }
  auto cluster = id.empty() ? std::nullopt : store.find_cluster(id);
  if (!cluster) {
    apply.fail(
        "That duplicate group is not one Norvo Catalog found, so nothing in it was changed. Run Discover again.");
    return;
  }
  std::optional<fs::path> holding;
  if (how->second == "move") {
    holding = holding_folder(text_of(action, "destDir"));
    if (!holding) {
      apply.fail("The holding folder is not a full path that can be used, so nothing in that group was moved.");
      return;
    }
  }
  const std::string keep_path = text_of(action, "keepPath");
  const StoredMember* keep = nullptr;
  for (const auto& member : cluster->members) {
    if (member.path == keep_path) keep = &member;
  }
  if (!keep) {
    apply.fail((keep_path.empty() ? std::string("The file to keep") : keep_path) +
               " is not part of that duplicate group, so nothing in it was changed.");
    return;
  }
  auto keep_now = identity_now(keep->path);
  if (!keep_now) {
    apply.fail(keep->path + " no longer exists, so nothing in its group was removed.");
    return;
  }
  if (*keep_now != keep->identity) {
    apply.fail(keep->path + " changed since the scan, so nothing in its group was removed.");
    return;
  }
  // Paths the page sent that the group never held are not touched.
  std::set<std::string> recorded;
  for (const auto& member : cluster->members) recorded.insert(member.path);
  for (const auto& page : page_clusters) {
    if (text_of(page, "id") != id || !page.contains("memberPaths") || !page["memberPaths"].is_array()) continue;
    for (const auto& path : page["memberPaths"]) {
      if (path.is_string() && !recorded.contains(path.get<std::string>())) {
        apply.skip(path.get<std::string>() + " is not part of that duplicate group; it was left alone.");
      }
    }
  }
  std::optional<std::string> keep_sha;
  bool any = false;
  for (const auto& member : cluster->members) {
    if (&member == keep) continue;
    auto now = identity_now(member.path);
    if (!now) {
      apply.skip(member.path + " no longer exists.");
      continue;
    }
    if (*now != member.identity) {
      apply.skip(member.path + " changed since the scan; it was kept.");
      continue;
    }
    std::string sha;
    if (how->second == "delete") {
      // A permanent delete needs the kept file to hold the same content now,
      // whatever kind of group this is.
      if (!keep_sha) keep_sha = sha256_of_file(keep->path, keep->identity).value_or("");
      auto member_sha = sha256_of_file(member.path, member.identity);
      if (keep_sha->empty() || !member_sha || *member_sha != *keep_sha) {
        apply.skip(member.path + " is not an exact copy of the kept file; it was kept.");
        continue;
      }
      sha = *member_sha;
    }
    any = apply.remove(member.path, how->second, holding.value_or(fs::path()), sha) || any;
  }
  if (any) store.mark_cluster_applied(cluster->id);
}

void apply_junk_action(Apply& apply, FindingStore& store, const Json& action) {
  const std::string type = text_of(action, "type");
  const std::string path = text_of(action, "path");
  if (type == "skip") return;
  if (type != "delete" && type != "recycle" && type != "move") {
    apply.fail("An unknown junk action was left out.");
    return;
  }
  auto finding = path.empty() ? std::nullopt : store.open_junk(path);
  if (!finding) {
    apply.skip((path.empty() ? std::string("A file") : path) +
               " is not a junk finding Norvo Catalog holds; it was left alone.");
    return;
  }
  auto now = identity_now(path);
  if (!now) {
    apply.skip(path + " no longer exists.");
    return;
  }
  if (*now != finding->identity) {
    apply.skip(path + " changed since the scan; it was left alone.");
    return;
  }
  std::optional<fs::path> holding;
  if (type == "move") {
    holding = holding_folder(text_of(action, "destDir"));
    if (!holding) {
      apply.fail("The holding folder is not a full path that can be used, so " + path + " was not moved.");
      return;
    }
  }
  if (apply.remove(path, type, holding.value_or(fs::path()), "")) store.mark_junk_applied(path);
}

template <typename Act>
CommandResult run_apply(CatalogState& state, const Json& payload, const std::string& tool, const Act& act) {
  if (!payload.is_object() || !payload.contains("actions") || !payload["actions"].is_array()) {
    return std::unexpected("Choose what to do with the findings first.");
  }
  auto library = state.library();
  if (!library) return std::unexpected(library.error());
  // The journal's folder must be usable before anything is changed.
  auto folder = journal_folder(journal_base_of(payload));
  if (!folder) return std::unexpected(folder.error());
  FindingStore store(**library);
  Apply apply(store, tool);
  for (const auto& action : payload["actions"]) act(apply, store, action);
  return apply.finish(*folder);
}

// Where an undone step of a removal put the file back.
std::string restored_path(const Json& entry) {
  const std::string op = text_of(entry, "op");
  if (op == "trash") return text_of(entry, "path");
  if (op == "move") return text_of(entry, "from");
  return {};
}

// A removed file is back where it was: the finding the removal acted on is
// open again, for the file as it is now, and so are the file's inbox items
// closed since the removal (the review closes every item of a file it
// removed). Nothing reopens when a later scan has judged the file since.
void reopen_restored(Library& library, const std::string& tool, const std::string& path, std::int64_t removed_at) {
  ensure_review_tables(library);
  const auto now = identity_now(path);
  const bool junk = tool == "apply_junk";
  library
      .write([&](Connection& db) {
        if (junk) {
          auto newest =
              db.prepare("SELECT scan_id, status FROM junk_findings WHERE path = ?1 ORDER BY scan_id DESC LIMIT 1");
          newest.bind(1, path);
          if (!newest.step() || newest.text(1) != "applied") return;
          const std::int64_t scan_id = newest.int64(0);
          newest.reset();
          auto reopen = db.prepare("UPDATE junk_findings SET status = 'open' WHERE path = ?1 AND scan_id = ?2");
          reopen.bind(1, path).bind(2, scan_id).run();
          if (now) {
            auto follow = db.prepare(
                "UPDATE junk_findings SET size = ?1, mtime_ns = ?2, device = ?3, inode = ?4 WHERE path = ?5 AND "
                "scan_id = ?6");
            follow.bind(1, now->size).bind(2, now->mtime_ns).bind(3, now->device).bind(4, now->inode);
            follow.bind(5, path).bind(6, scan_id).run();
          }
        } else {
          // The newest group that held the file; a later scan's group of it
          // was never applied.
          auto groups = db.prepare(
              "SELECT id, status, members FROM duplicate_clusters WHERE members LIKE ?1 ESCAPE '\\' "
              "ORDER BY scan_id DESC");
          std::string pattern;
          for (char c : Json(path).dump()) {
            if (c == '%' || c == '_' || c == '\\') pattern += '\\';
            pattern += c;
          }
          groups.bind(1, "%" + pattern + "%");
          std::optional<std::pair<std::string, Json>> found;
          while (groups.step()) {
            Json members = Json::parse(groups.text(2), nullptr, false);
            if (!members.is_array()) continue;
            bool holds = false;
            for (auto& member : members) {
              if (!member.is_object() || member.value("path", "") != path) continue;
              holds = true;
              if (now) {
                member["size"] = now->size;
                member["mtimeNs"] = now->mtime_ns;
                member["device"] = now->device;
                member["inode"] = now->inode;
              }
            }
            if (!holds) continue;
            if (groups.text(1) == "applied") found.emplace(groups.text(0), std::move(members));
            break;
          }
          groups.reset();
          if (!found) return;
          auto reopen = db.prepare("UPDATE duplicate_clusters SET status = 'open', members = ?1 WHERE id = ?2");
          reopen.bind(1, found->second.dump()).bind(2, found->first).run();
        }
        auto recorded = db.prepare("SELECT 1 FROM review_findings WHERE category = ?1 AND path = ?2 LIMIT 1");
        recorded.bind(1, junk ? "junk" : "cluster").bind(2, path);
        if (!recorded.step()) return;
        recorded.reset();
        auto items = db.prepare(
            "UPDATE inbox_items SET status = 'open', updated_at = ?1 WHERE source_path = ?2 AND status = 'applied' "
            "AND updated_at >= ?3");
        items.bind(1, now_ms()).bind(2, path).bind(3, removed_at).run();
      })
      .get();
}

// An organise move undone: the library's row and the file's inbox items go
// back to the path the file has again.
void move_records_back(Library& library, const std::string& from, const std::string& to) {
  ensure_review_tables(library);
  auto row = library.read([&](Connection& db) -> std::optional<FileRow> {
    auto query = db.prepare("SELECT size, mtime_ns, device, inode, extension, kind FROM files WHERE path = ?1");
    query.bind(1, to);
    if (!query.step()) return std::nullopt;
    return FileRow{from, query.int64(0), query.int64(1), query.int64(2), query.int64(3), query.text(4), query.text(5)};
  });
  if (row) {
    if (auto now = identity_now(from)) {
      row->size = now->size;
      row->mtime_ns = now->mtime_ns;
      row->device = now->device;
      row->inode = now->inode;
    }
    library.forget_files({to}).get();
    library.write_files({*row}, now_ms()).get();
  }
  library
      .write([&](Connection& db) {
        auto follow = db.prepare(
            "UPDATE OR REPLACE inbox_items SET source_path = ?1, id = kind || ':' || ?1 WHERE source_path = ?2");
        follow.bind(1, from).bind(2, to).run();
      })
      .get();
}

// Brings the module's records in line with a step an undo reverted.
void follow_undone(Library& library, LevelFindings& levels, const Json& journal, const Json& entry) {
  const std::string tool = text_of(journal, "tool");
  if (tool == "apply_dedupe" || tool == "apply_junk") {
    const std::string path = restored_path(entry);
    const Json created = journal.value("createdAt", Json());
    if (!path.empty())
      reopen_restored(library, tool, path, created.is_number_integer() ? created.get<std::int64_t>() : 0);
  } else if (tool == "apply_rename") {
    if (text_of(entry, "op") == "move")
      follow_renamed_records(library, text_of(entry, "to"), text_of(entry, "from"), true);
  } else if (tool == "catalog_apply_plan") {
    if (text_of(entry, "op") == "move") move_records_back(library, text_of(entry, "from"), text_of(entry, "to"));
  } else if (tool == "apply_metadata_fixes") {
    reopen_undone_metadata(levels, entry);
  } else {
    // An undone match volume or trim puts its proposal back in the review.
    levels.reopen_undone(entry);
  }
}

CommandResult revert_command(CatalogState& state, const Json& payload, const std::optional<std::string>& only_tool) {
  std::string path = text_of(payload, "journalPath");
  if (path.empty()) return std::unexpected("Choose an undo journal first.");
  auto library = state.library();
  if (!library) return std::unexpected(library.error());
  FindingStore store(**library);
  LevelFindings levels(**library);
  return revert_journal(
      store, path, [&](const Json& journal, const Json& entry) { follow_undone(**library, levels, journal, entry); },
      only_tool);
}

}  // namespace

void add_apply_commands(sidecar::Module& module, const std::shared_ptr<CatalogState>& state) {
  auto& commands = module.commands;
  commands["apply_dedupe"] = [state](const Json& payload, CommandContext&) {
    const Json clusters = payload.is_object() && payload.contains("clusters") && payload["clusters"].is_array()
                              ? payload["clusters"]
                              : Json::array();
    return run_apply(*state, payload, "apply_dedupe", [&](Apply& apply, FindingStore& store, const Json& action) {
      apply_cluster_action(apply, store, action, clusters);
    });
  };
  commands["apply_junk"] = [state](const Json& payload, CommandContext&) {
    return run_apply(*state, payload, "apply_junk", [](Apply& apply, FindingStore& store, const Json& action) {
      apply_junk_action(apply, store, action);
    });
  };
  // Any journal the module wrote; the rename one only a rename's, so that
  // "Undo renames" can never reach another apply's steps.
  commands["revert_apply_journal"] = [state](const Json& payload, CommandContext&) {
    return revert_command(*state, payload, std::nullopt);
  };
  commands["revert_rename_journal"] = [state](const Json& payload, CommandContext&) {
    return revert_command(*state, payload, std::string("apply_rename"));
  };
}

}  // namespace norvo::catalog_module
