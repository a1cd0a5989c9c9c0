// The review's inbox: built from the findings the module recorded (never
// from a copy the page sends), listed in pages, and marked once applied.
#include <algorithm>
#include <set>

#include "catalog_state.hpp"
#include "review_store.hpp"

namespace norvo::catalog_module {

namespace {

using sidecar::Json;

// The largest page list_inbox returns, whatever limit the payload asks for.
constexpr std::int64_t kMaxPage = 5000;

// Reads a list of strings leniently: a missing key or a value that is not an array gives an empty
// list, and unusable entries are dropped, so ["a", "", 3, "b"] yields a and b. The key is tested
// before payload[key], because that operator must not be used on a constant object for an absent
// key.
std::vector<std::string> strings_of(const Json& payload, const char* key) {
  std::vector<std::string> values;
  if (!payload.is_object() || !payload.contains(key) || !payload[key].is_array()) return values;
  for (const auto& value : payload[key]) {
    if (value.is_string() && !value.get<std::string>().empty()) values.push_back(value);
  }
  return values;
}

// "?, ?, ?" for a list bound value by value.
std::string placeholders(std::size_t count) {
  // A count of 3 gives "?, ?, ?" and 0 gives an empty text; list_inbox leaves the whole IN clause
  // out when a list is empty.
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += i == 0 ? "?" : ", ?";
  return text;
}

// Collects the indexed files that are a root themselves or fall in the range below gives for it,
// low end included and high end excluded. The set keeps a path once even when the roots overlap,
// as /m and /m/a do.
std::set<std::string> indexed_paths_under(Library& library, const std::vector<std::string>& roots) {
  std::set<std::string> paths;
  library.read([&](Connection& db) {
    auto query = db.prepare("SELECT path FROM files WHERE path = ? OR (path >= ? AND path < ?)");
    for (const auto& root : roots) {
      auto range = below(root);
      query.bind(1, root).bind(2, range.low).bind(3, range.high);
      while (query.step()) paths.insert(query.text(0));
      query.reset();
    }
  });
  return paths;
}

// Rebuilds the inbox for the chosen roots in two stages: it reads the index and the latest
// findings and turns them into items, then writes those items in one task. The findings come from
// the database; the payload only chooses roots and options.
CommandResult index_scan(CatalogState& state, const Json& payload) {
  auto library = state.library();
  if (!library) return std::unexpected(library.error());
  auto roots = strings_of(payload, "paths");
  if (roots.empty()) return std::unexpected("Choose at least one source to bring into the catalog inbox.");
  // A payload that is not an object has already returned above, since strings_of gives it no
  // paths, so value is called on an object here.
  bool merge = payload.value("merge", false) == true;
  bool include_rename = payload.value("includeRename", false) == true;
  ensure_review_tables(**library);
  // Findings of files that are no longer indexed (removed or moved since)
  // propose nothing.
  auto indexed = indexed_paths_under(**library, roots);
  auto findings = latest_findings_under(**library, roots);
  std::vector<std::string> rename_paths;
  // Rename items need no finding: when asked for, every indexed file under the roots is offered.
  if (include_rename) rename_paths.assign(indexed.begin(), indexed.end());
  auto items = inbox_items_from(findings, rename_paths);
  std::erase_if(items, [&](const InboxItem& item) { return !indexed.contains(item.source_path); });
  // Read once, so that the items of one indexing share the same updated_at.
  std::int64_t now = now_ms();
  (*library)
      ->write([&](Connection& db) {
        // The task uses local variables by reference, which holds only because the call waits for
        // it with get. Without merge, open items under the roots are cleared first, so proposals
        // that no longer arise disappear; applied items are not deleted.
        if (!merge) {
          auto clear = db.prepare(
              "DELETE FROM inbox_items WHERE status = 'open' AND (source_path = ? OR "
              "(source_path >= ? AND source_path < ?))");
          for (const auto& root : roots) {
            auto range = below(root);
            clear.bind(1, root).bind(2, range.low).bind(3, range.high).run();
          }
        }
        // An item whose id is already stored is updated in place and set to open again, even if it
        // had been applied. Its kind and source_path are not touched by the update.
        auto upsert = db.prepare(
            "INSERT INTO inbox_items(id, kind, source_path, destination_path, proposed_action, risk_level, "
            "keep_score, reason, status, updated_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?, 'open', ?) "
            "ON CONFLICT(id) DO UPDATE SET destination_path = excluded.destination_path, "
            "proposed_action = excluded.proposed_action, risk_level = excluded.risk_level, "
            "keep_score = excluded.keep_score, reason = excluded.reason, status = 'open', "
            "updated_at = excluded.updated_at");
        for (const auto& item : items) {
          upsert.bind(1, item.id).bind(2, item.kind).bind(3, item.source_path);
          if (item.destination_path) {
            upsert.bind(4, *item.destination_path);
          } else {
            // Bound explicitly, because the statement is reused: an item without a destination
            // must not inherit the one bound for the item before it.
            upsert.bind_null(4);
          }
          upsert.bind(5, item.proposed_action).bind(6, item.risk_level);
          if (item.keep_score) {
            // The score is stored as JSON text, 0.5 as "0.5", and item_from parses it back.
            upsert.bind(7, Json(*item.keep_score).dump());
          } else {
            upsert.bind_null(7);
          }
          upsert.bind(8, item.reason).bind(9, now).run();
        }
      })
      .get();
  // Counts the items kept after the filter above, both new ones and those that updated a stored
  // row.
  return Json{{"indexed", items.size()}};
}

// Reads columns by position, so it depends on the column order of the page query in list_inbox. A
// score that does not parse as a number is left unset, and the item is still listed.
InboxItem item_from(const Statement& row) {
  InboxItem item;
  item.id = row.text(0);
  item.kind = row.text(1);
  item.source_path = row.text(2);
  if (!row.is_null(3)) item.destination_path = row.text(3);
  item.proposed_action = row.text(4);
  item.risk_level = row.text(5);
  if (!row.is_null(6)) {
    Json score = Json::parse(row.text(6), nullptr, false);
    if (score.is_number()) item.keep_score = score.get<double>();
  }
  item.reason = row.text(7);
  return item;
}

CommandResult list_inbox(CatalogState& state, const Json& payload) {
  auto library = state.library();
  if (!library) return std::unexpected(library.error());
  ensure_review_tables(**library);
  std::string status = payload.is_object() && payload.contains("status") && payload["status"].is_string()
                           ? payload["status"].get<std::string>()
                           : "open";
  auto kinds = strings_of(payload, "kinds");
  auto actions = strings_of(payload, "proposedActions");
  std::string root = payload.is_object() && payload.contains("rootFilter") && payload["rootFilter"].is_string()
                         ? payload["rootFilter"].get<std::string>()
                         : "";
  // A limit of 9000 becomes 5000 and a limit of 0 becomes 1; a negative offset becomes 0.
  std::int64_t limit = std::clamp<std::int64_t>(payload.value("limit", 500), 1, kMaxPage);
  std::int64_t offset = std::max<std::int64_t>(payload.value("offset", 0), 0);
  // Only placeholders are spliced; every value is bound.
  std::string where = " WHERE status = ?";
  if (!kinds.empty()) where += " AND kind IN (" + placeholders(kinds.size()) + ")";
  if (!actions.empty()) where += " AND proposed_action IN (" + placeholders(actions.size()) + ")";
  if (!root.empty()) where += " AND (source_path = ? OR (source_path >= ? AND source_path < ?))";
  // Binds in the order in which the clauses were appended to where, and returns the next free
  // index. With a status, two kinds and a root, the status takes 1, the kinds 2 and 3, the root 4
  // to 6, and the result is 7. A new filter must be added in the same place in both.
  auto bind_filters = [&](Statement& statement) {
    int index = 1;
    statement.bind(index++, status);
    for (const auto& kind : kinds) statement.bind(index++, kind);
    for (const auto& action : actions) statement.bind(index++, action);
    if (!root.empty()) {
      auto range = below(root);
      statement.bind(index, root).bind(index + 1, range.low).bind(index + 2, range.high);
      index += 3;
    }
    return index;
  };
  Json items = Json::array();
  std::int64_t total = 0;
  (*library)->read([&](Connection& db) {
    // Uses the same filter without LIMIT, so total counts all matching items and not just those on
    // the page.
    auto count = db.prepare("SELECT count(*) FROM inbox_items" + where);
    bind_filters(count);
    if (count.step()) total = count.int64(0);
    auto page = db.prepare(
        "SELECT id, kind, source_path, destination_path, proposed_action, risk_level, keep_score, reason "
        "FROM inbox_items" +
        where + " ORDER BY source_path, kind LIMIT ? OFFSET ?");
    // The limit and offset follow the filters, at 7 and 8 in the example above.
    int next = bind_filters(page);
    page.bind(next, limit).bind(next + 1, offset);
    while (page.step()) items.push_back(inbox_item_json(item_from(page)));
  });
  return Json{{"items", items}, {"total", total}};
}

// Marks open items as applied, either by id or by source path; a path marks its open items of
// every kind. Both updates ask for status 'open', so an item named by its id and again by its path
// is counted once: the first update changes one row and the second none.
CommandResult mark_applied(CatalogState& state, const Json& payload) {
  auto library = state.library();
  if (!library) return std::unexpected(library.error());
  ensure_review_tables(**library);
  auto ids = strings_of(payload, "itemIds");
  auto paths = strings_of(payload, "appliedPaths");
  std::int64_t marked = 0;
  (*library)
      ->write([&](Connection& db) {
        auto by_id =
            db.prepare("UPDATE inbox_items SET status = 'applied', updated_at = ? WHERE id = ? AND status = 'open'");
        for (const auto& id : ids) {
          by_id.bind(1, now_ms()).bind(2, id).run();
          marked += db.changes();
        }
        auto by_path = db.prepare(
            "UPDATE inbox_items SET status = 'applied', updated_at = ? WHERE source_path = ? AND status = 'open'");
        for (const auto& path : paths) {
          by_path.bind(1, now_ms()).bind(2, path).run();
          marked += db.changes();
        }
      })
      .get();
  return Json{{"marked", marked}};
}

// The newest recorded finding of a category for one path.
std::optional<Json> finding_for(Statement& query, const std::string& category, const std::string& path,
                                std::int64_t* scan_id = nullptr) {
  // The query in hydrate_review uses max without GROUP BY, so it gives one row even when nothing
  // matches, with nulls in it. The null test, not step, is what tells a missing finding. SQLite
  // takes the plain finding column from the row that holds the maximum scan_id.
  query.bind(1, category).bind(2, path);
  std::optional<Json> found;
  if (query.step() && !query.is_null(0)) {
    Json value = Json::parse(query.text(0), nullptr, false);
    if (!value.is_discarded()) found = std::move(value);
    if (scan_id) *scan_id = query.int64(1);
  }
  // Reached with or without a match, so the shared statement is ready for the next path.
  query.reset();
  return found;
}

// Rebuilds the review from stored data: each open item is looked up by kind and its newest finding
// goes into the matching list. An item whose finding is missing or unreadable adds nothing to its
// list but still counts as open.
CommandResult hydrate_review(CatalogState& state, const Json&) {
  auto library = state.library();
  if (!library) return std::unexpected(library.error());
  ensure_review_tables(**library);
  // Every list is present from the start, so an empty review has the same shape as a full one.
  Json review{{"fromCatalog", false},         {"clusters", Json::array()},    {"junk", Json::array()},
              {"loudness", Json::array()},    {"trimSilence", Json::array()}, {"metadataProposals", Json::array()},
              {"indexedFiles", Json::array()}};
  std::int64_t open = 0;
  (*library)->read([&](Connection& db) {
    auto any = db.prepare("SELECT count(*) FROM inbox_items");
    // Looks at items of any status, so the review still counts as coming from the catalog once
    // everything has been applied.
    review["fromCatalog"] = any.step() && any.int64(0) > 0;
    auto finding = db.prepare("SELECT finding, max(scan_id) FROM review_findings WHERE category = ? AND path = ?");
    auto items = db.prepare("SELECT kind, source_path FROM inbox_items WHERE status = 'open' ORDER BY source_path");
    std::set<std::string> clusters_seen;
    std::set<std::string> junk_seen;
    while (items.step()) {
      ++open;
      std::string kind = items.text(0);
      std::string path = items.text(1);
      if (kind == "exact_duplicate" || kind == "perceptual_duplicate") {
        std::int64_t scan = 0;
        if (auto cluster = finding_for(finding, "cluster", path, &scan)) {
          // Several files of one group can each have an item and lead to the same cluster. The key
          // joins scan and cluster id, such as "12:c3", so the cluster is added once, while equal
          // ids from different scans stay apart.
          if (clusters_seen.insert(std::to_string(scan) + ":" + cluster->value("id", "")).second) {
            review["clusters"].push_back(std::move(*cluster));
          }
        }
      } else if (kind == "junk") {
        if (auto value = finding_for(finding, "junk", path)) review["junk"].push_back(std::move(*value));
      } else if (kind == "loudness") {
        if (auto value = finding_for(finding, "loudness", path)) review["loudness"].push_back(std::move(*value));
      } else if (kind == "trim_silence") {
        if (auto value = finding_for(finding, "trimSilence", path)) {
          review["trimSilence"].push_back(std::move(*value));
        }
      } else if (kind == "metadata") {
        if (auto value = finding_for(finding, "metadata", path)) {
          review["metadataProposals"].push_back(std::move(*value));
        }
      } else if (kind == "rename") {
        // A rename item has no stored finding to look up, so its path is all that is passed on.
        review["indexedFiles"].push_back(Json{{"path", path}});
      }
    }
    // A file that could not be measured proposes nothing to level, so it has
    // no inbox item; its note (FFmpeg missing, say) is still what the person
    // needs to see, for every file the library still holds.
    std::set<std::string> listed;
    // Collected before the second query, so that a file already listed through its open item is
    // not added again.
    for (const auto& measured : review["loudness"]) listed.insert(measured.value("path", ""));
    auto unmeasured = db.prepare(
        "SELECT path, finding, max(scan_id) FROM review_findings WHERE category = 'loudness' "
        "AND path IN (SELECT path FROM files) GROUP BY path ORDER BY path");
    while (unmeasured.step()) {
      if (listed.contains(unmeasured.text(0))) continue;
      Json value = Json::parse(unmeasured.text(1), nullptr, false);
      // A finding with a numeric integratedLufs was measured; having no open item, it has nothing
      // to show here. Only findings without that number are added.
      if (!value.is_object() || (value.contains("integratedLufs") && value["integratedLufs"].is_number())) continue;
      review["loudness"].push_back(std::move(value));
    }
  });
  // Taken after the lists are complete, so loudness includes the unmeasured files and can be
  // larger than the number of open loudness items.
  review["counts"] = Json{{"inbox", open},
                          {"dedupe", review["clusters"].size()},
                          {"junk", review["junk"].size()},
                          {"loudness", review["loudness"].size()},
                          {"trimSilence", review["trimSilence"].size()},
                          {"metadata", review["metadataProposals"].size()},
                          {"rename", review["indexedFiles"].size()}};
  return review;
}

}  // namespace

// Registers the four inbox commands. Each handler holds its own shared pointer to the state, which
// keeps the state alive for as long as the handler exists.
void add_inbox_commands(sidecar::Module& module, const std::shared_ptr<CatalogState>& state) {
  auto& commands = module.commands;
  commands["catalog_index_scan"] = [state](const Json& payload, CommandContext&) {
    return index_scan(*state, payload);
  };
  commands["catalog_list_inbox"] = [state](const Json& payload, CommandContext&) {
    return list_inbox(*state, payload);
  };
  commands["catalog_mark_applied"] = [state](const Json& payload, CommandContext&) {
    return mark_applied(*state, payload);
  };
  commands["catalog_hydrate_review"] = [state](const Json& payload, CommandContext&) {
    return hydrate_review(*state, payload);
  };
}

}  // namespace norvo::catalog_module
