// Save folders and plans: what a destination folder is, and the plan that
// says which inventoried files go where in it.
#include <algorithm>
#include <set>
#include <vector>

#include "save_files.hpp"
#include "save_inventory.hpp"
#include "save_work.hpp"
#include "tamsel_commands.hpp"

namespace norvo::catalog_module {

namespace {

using sidecar::Json;

// Counts folders only; an album destination comes on top of it. The refusal in prepare spells the
// number out in words, so the two must change together.
constexpr std::size_t kMostDestinations = 8;

// The same four words that save_kind_of_extension gives. prepare drops a requested category that
// is not in this set, without an error.
const std::set<std::string> kKinds = {"image", "video", "audio", "document"};

// The free space is left out when it is not known, so a missing availableBytes must not be read as
// zero.
Json inspection_json(const std::string& path, const FolderInspection& folder) {
  Json value{{"availability", folder.available ? "available" : "unavailable"},
             {"directoryIdentity", folder.directory_identity},
             {"path", path},
             {"resolvedPath", folder.resolved_path}};
  if (folder.available_bytes) value["availableBytes"] = *folder.available_bytes;
  return value;
}

// A rescue collection becomes one folder inside the destination, so its
// name must be one plain path segment.
bool is_plain_segment(const std::string& name) {
  // A slash would make nested folders, and a NUL would end the path early in system calls. A
  // leading dot is refused too, so ".photos" fails while "Trip 2024" passes.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos && name.front() != '.';
}

// One folder destination that passed its checks. With a collection name, root_path lies one level
// below identity_path, so identity describes identity_path and not root_path.
struct Target {
  std::string id;
  std::string root_path;      // where the copies go
  std::string identity_path;  // the folder the person chose
  std::string identity;
  std::string label;
};

// One file of the plan. Here target is a path relative to a destination's root, not a Target or
// its id; the plan keeps one item list for all its destinations. An empty sha means the inventory
// row has no hash.
struct Item {
  std::int64_t file_id;
  std::string relative_path;
  std::string target;
  std::int64_t size;
  std::string sha;
};

// For year-month, "trip/a.jpg" with month "2023-07" becomes "2023/2023-07/a.jpg", dropping the
// source folders. Without a seven-character month it becomes "Undated/trip/a.jpg". Other kinds
// keep their path under "Other/".
std::string target_of(const std::string& layout, const std::string& relative_path, const std::string& kind,
                      const std::string& month) {
  if (layout != "year-month") return relative_path;
  if (kind == "image" || kind == "video") {
    if (month.size() == 7) return month.substr(0, 4) + "/" + month + "/" + last_segment(relative_path);
    return "Undated/" + relative_path;
  }
  return "Other/" + relative_path;
}

// Checks the request, picks the files and stores the plan as the last step, so a refusal on the
// way leaves no row behind. No file is copied here. The returned JSON is also what the plan column
// holds; the folder identities and the item list go only into their own columns.
CommandResult prepare(SaveWork& work, const Json& payload) {
  auto library = work.library();
  if (!library) return std::unexpected(library.error());
  if (!payload.is_object()) return std::unexpected("Choose what to save first.");
  std::string inventory_id = text_field(payload, "inventoryId");
  Json inventory = inventory_json(**library, inventory_id);
  if (inventory.is_null()) return std::unexpected("This inventory is unavailable. Select the source and scan again.");
  if (inventory["status"] != "complete") return std::unexpected("Finish scanning before choosing a destination.");

  // Without a usable category this stays empty, no row passes the filter below, and the request
  // ends with "Choose at least one file to save."
  std::set<std::string> kinds;
  if (payload.contains("categories") && payload["categories"].is_array()) {
    for (const auto& kind : payload["categories"]) {
      if (kind.is_string() && kKinds.contains(kind.get<std::string>())) kinds.insert(kind.get<std::string>());
    }
  }
  std::set<std::string> excluded;
  if (payload.contains("excludeReviewReasons") && payload["excludeReviewReasons"].is_array()) {
    for (const auto& reason : payload["excludeReviewReasons"]) {
      if (reason.is_string()) excluded.insert(reason.get<std::string>());
    }
  }
  // An absent layout means mirror. One that is present but not text comes back empty from
  // text_field and is refused.
  std::string layout = payload.contains("layout") ? text_field(payload, "layout") : std::string("mirror");
  if (layout != "mirror" && layout != "year-month") return std::unexpected("Choose how saved files are arranged.");
  // The rescue sends no exact-copies choice; the screen's default is to
  // save one copy, so both roads prepare the same plan.
  bool skip_exact = flag_field(payload, "skipExactCopies", true);
  // Only recorded in the plan; a false value does not stop the plan from being made.
  bool acknowledged = flag_field(payload, "omissionsAcknowledged", false);
  std::string collection;
  if (payload.contains("collectionName") && payload["collectionName"].is_string()) {
    collection = payload["collectionName"].get<std::string>();
    if (!collection.empty() && !is_plain_segment(collection)) {
      return std::unexpected("The collection name cannot be used as a folder name.");
    }
  }
  // An album destination: the album must exist for this session.
  std::optional<tamsel::Album> album;
  // A request without this block never asks for a token, so a plan with folders alone needs no
  // album session.
  if (payload.contains("tamsel") && payload["tamsel"].is_object() && payload["tamsel"].contains("collectionId")) {
    auto token = tamsel_token(*work.archive);
    if (!token) return std::unexpected(token.error());
    std::string album_id = text_field(payload["tamsel"], "collectionId");
    auto albums = work.archive->albums(*token);
    if (!albums) return std::unexpected(albums.error().sentence);
    for (const auto& candidate : *albums) {
      if (candidate.id == album_id) album = candidate;
    }
    if (!album) return std::unexpected("That Tamsel album is no longer there. Choose the album again.");
  }
  // target_of puts media without a month under "Undated/", so a plan made while dates are pending
  // would fix files there too early.
  if (layout == "year-month" && inventory["enrichment"]["pending"].get<std::int64_t>() > 0) {
    return std::unexpected("Finish checking file dates before sorting by year and month.");
  }

  std::vector<Target> targets;
  if (payload.contains("destinations") && payload["destinations"].is_array()) {
    for (const auto& destination : payload["destinations"]) {
      if (!destination.is_object()) continue;
      std::string path = text_field(destination, "path");
      std::string identity = text_field(destination, "directoryIdentity");
      // Inspected again because the path may by now lead to another directory than the one chosen;
      // the identity sent with the request tells them apart.
      auto folder = inspect_folder(path);
      if (!folder.available) return std::unexpected("The destination is unavailable or cannot be identified.");
      if (folder.directory_identity != identity) {
        return std::unexpected("A destination folder changed since it was chosen. Choose it again.");
      }
      // Two paths can lead to one directory, which needs only one copy. This check comes before
      // the limit, so a repeat after eight folders is skipped and not refused.
      if (std::any_of(targets.begin(), targets.end(), [&](const Target& t) { return t.identity == identity; })) {
        continue;
      }
      if (targets.size() >= kMostDestinations) return std::unexpected("Choose at most eight destinations.");
      Target target;
      // Numbered by accepted folders, so skipped entries leave no gap: if the second of three
      // repeats the first, the ids are destination-1 and destination-2.
      target.id = "destination-" + std::to_string(targets.size() + 1);
      target.identity_path = folder.resolved_path;
      target.identity = identity;
      // The root folder is its own slash, so it counts as empty here: "/" with "Photos" gives
      // "/Photos", not "//Photos".
      target.root_path = collection.empty()
                             ? folder.resolved_path
                             : (folder.resolved_path == "/" ? "" : folder.resolved_path) + "/" + collection;
      target.label = last_segment(target.root_path);
      targets.push_back(std::move(target));
    }
  }
  if (targets.empty() && !album) return std::unexpected("Choose at least one destination.");

  std::vector<Item> items;
  std::int64_t skipped_count = 0;
  std::int64_t skipped_bytes = 0;
  (*library)->read([&](Connection& db) {
    auto query = db.prepare(
        "SELECT id, relative_path, size, kind, pile, sha256, month FROM save_inventory_files "
        "WHERE inventory_id = ?1 ORDER BY id");
    query.bind(1, inventory_id);
    // Maps a hash to the position of its kept file in items. A position stays valid when the
    // vector grows; a pointer might not.
    std::map<std::string, std::size_t> keeper_of;
    while (query.step()) {
      std::string kind = query.text(3);
      // Filtering comes before copies are compared, so a file left out by kind or review reason
      // cannot become the kept copy of one that was chosen.
      if (!kinds.contains(kind) || excluded.contains(query.text(4))) continue;
      Item item{query.int64(0), query.text(1), target_of(layout, query.text(1), kind, query.text(6)), query.int64(2),
                query.is_null(5) ? std::string() : query.text(5)};
      if (skip_exact && !item.sha.empty()) {
        // One copy per content within this source: the one with the
        // shortest path, so the plan does not depend on walk order.
        auto [it, fresh] = keeper_of.emplace(item.sha, items.size());
        // For a new hash, emplace has stored the position this file gets when pushed below. Take
        // b/x.jpg, a/x.jpg and x.jpg with one hash: the first is pushed, the second replaces it by
        // text order, the third by length. One item remains and two are counted as skipped.
        if (!fresh) {
          Item& kept = items[it->second];
          bool shorter =
              item.relative_path.size() < kept.relative_path.size() ||
              (item.relative_path.size() == kept.relative_path.size() && item.relative_path < kept.relative_path);
          skipped_count += 1;
          skipped_bytes += item.size;
          if (shorter) kept = item;
          continue;
        }
      }
      items.push_back(std::move(item));
    }
  });
  if (items.empty()) return std::unexpected("Choose at least one file to save.");

  // Each planned file counts once, however many destinations there are; skipped copies are not
  // included.
  std::int64_t selected_bytes = 0;
  for (const auto& item : items) selected_bytes += item.size;
  const Json& coverage = inventory["coverage"];
  Json destinations = Json::array();
  Json stored_targets = Json::array();
  for (const auto& target : targets) {
    destinations.push_back(
        {{"id", target.id}, {"kind", "folder"}, {"rootPath", target.root_path}, {"label", target.label}});
    stored_targets.push_back({{"id", target.id},
                              {"rootPath", target.root_path},
                              {"identityPath", target.identity_path},
                              {"directoryIdentity", target.identity},
                              {"label", target.label}});
  }
  if (album) {
    std::string title = album->title.empty() ? std::string("Tamsel") : album->title;
    destinations.push_back(
        {{"id", kAlbumDestination}, {"kind", "tamsel"}, {"rootPath", "tamsel://" + album->id}, {"label", title}});
    // Folder entries in stored_targets carry no kind, so kind and albumId mark this one as the
    // album.
    stored_targets.push_back({{"id", kAlbumDestination},
                              {"kind", "tamsel"},
                              {"rootPath", "tamsel://" + album->id},
                              {"albumId", album->id},
                              {"label", title}});
  }
  std::string plan_id = new_save_id("plan");
  Json plan{{"id", plan_id},
            {"inventoryId", inventory_id},
            {"sourceRoot", inventory["sourceRoot"]},
            {"selectedCount", static_cast<std::int64_t>(items.size())},
            {"selectedBytes", selected_bytes},
            {"destinations", destinations},
            {"coverage",
             {{"unreadableCount", coverage.value("unreadableCount", 0)},
              {"skippedDirectoryCount", coverage.value("skippedDirectoryCount", 0)},
              {"filteredFileCount", coverage.value("filteredFileCount", 0)}}},
            {"omissionsAcknowledged", acknowledged}};
  // Present even when both numbers are zero; a missing field means that copies were not looked
  // for.
  if (skip_exact) plan["skippedExactCopies"] = {{"count", skipped_count}, {"bytes", skipped_bytes}};
  Json stored_items = Json::array();
  for (const auto& item : items) {
    // Stored by position, not by name: file id, source path, target path, size, hash. Changing the
    // order changes the meaning of plans already stored.
    stored_items.push_back({item.file_id, item.relative_path, item.target, item.size, item.sha});
  }
  (*library)
      ->write([&](Connection& db) {
        // get() waits for the write, so the row exists before the caller learns the plan id.
        db.prepare(
              "INSERT INTO save_plans(id, inventory_id, plan, targets, items, created_at) VALUES(?1, ?2, ?3, ?4, ?5, "
              "?6)")
            .bind(1, plan_id)
            .bind(2, inventory_id)
            .bind(3, plan.dump())
            .bind(4, stored_targets.dump())
            .bind(5, stored_items.dump())
            .bind(6, now_ms())
            .run();
      })
      .get();
  return plan;
}

}  // namespace

// The prepare command holds its own shared_ptr, so the SaveWork lives at least as long as the
// registered command.
void add_save_transfer_commands(sidecar::Module& module, const std::shared_ptr<SaveWork>& work) {
  module.commands["catalog_inspect_save_folder"] = [](const Json& payload, CommandContext&) -> CommandResult {
    std::string path = text_field(payload, "path");
    if (path.empty()) return std::unexpected("Choose a destination folder.");
    // An unavailable folder is a normal answer here, told through the availability field; prepare
    // turns the same state into an error.
    return inspection_json(path, inspect_folder(path));
  };
  module.commands["catalog_prepare_save_transfer"] = [work](const Json& payload, CommandContext&) {
    return prepare(*work, payload);
  };
}

}  // namespace norvo::catalog_module
