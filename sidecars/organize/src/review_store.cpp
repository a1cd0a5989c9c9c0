/*
 * Stores what detector scans found and turns those findings into inbox items. record_scan_findings
 * flattens a scan result into one row per category, path and scan; latest_findings_under reads the
 * newest rows back and rebuilds the result's list names, and inbox_items_from derives the
 * proposals from that shape without touching the database. Both database functions first call
 * ensure_review_tables, so callers need no setup step. The two tables of names below tie detector
 * switches, stored categories and result lists together, and a new kind of finding has to agree in
 * both.
 */
#include "review_store.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <set>

namespace norvo::catalog_module {

namespace {

// IF NOT EXISTS leaves existing tables and their rows alone when the schema runs again in a later
// process. The scan id is part of the findings' key, so rows of several scans can stand side by
// side for one path.
const char* kReviewSchema = R"sql(
CREATE TABLE IF NOT EXISTS review_findings(
  scan_id INTEGER NOT NULL,
  category TEXT NOT NULL,
  path TEXT NOT NULL,
  finding TEXT NOT NULL,
  PRIMARY KEY(category, path, scan_id)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS inbox_items(
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL,
  source_path TEXT NOT NULL,
  destination_path TEXT,
  proposed_action TEXT NOT NULL,
  risk_level TEXT NOT NULL,
  keep_score TEXT,
  reason TEXT NOT NULL,
  status TEXT NOT NULL,
  updated_at INTEGER NOT NULL
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS inbox_items_by_path ON inbox_items(status, source_path);
CREATE TABLE IF NOT EXISTS preserve_marks(
  path TEXT PRIMARY KEY,
  status TEXT NOT NULL,
  marked_at INTEGER NOT NULL
) WITHOUT ROWID;
)sql";

// The finding lists of a scan result and the category each is kept under.
const std::vector<std::pair<std::string, std::string>> kFindingLists = {
    {"junk", "junk"}, {"loudness", "loudness"}, {"trimSilence", "trimSilence"}, {"metadataProposals", "metadata"}};

// The detector switch of a scan and the category its findings are kept
// under.
const std::vector<std::pair<std::string, std::string>> kCategoryOfDetector = {{"dedupe", "cluster"},
                                                                              {"junk", "junk"},
                                                                              {"loudness", "loudness"},
                                                                              {"trimSilence", "trimSilence"},
                                                                              {"metadata", "metadata"}};

// Only `text` is lowered, so `words` must be given in lower case. They match anywhere in the text,
// also inside a longer word.
bool mentions_any(const std::string& text, std::initializer_list<const char*> words) {
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return std::any_of(words.begin(), words.end(),
                     [&](const char* word) { return lower.find(word) != std::string::npos; });
}

// Missing keys, other types and values that are not objects all give an empty text, which the
// callers treat as no path.
std::string text_of(const Json& value, const char* key) {
  return value.is_object() && value.contains(key) && value[key].is_string() ? value[key].get<std::string>() : "";
}

// Empty for a missing, non-numeric or non-finite value, so callers can tell no measurement from a
// measured zero.
std::optional<double> number_of(const Json& value, const char* key) {
  if (!value.is_object() || !value.contains(key) || !value[key].is_number()) return std::nullopt;
  double number = value[key].get<double>();
  return std::isfinite(number) ? std::optional(number) : std::nullopt;
}

// Rounds for display: -9.96 becomes "-10.0".
std::string one_decimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

std::string file_name(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// The lock is held while the schema runs, so a second thread waits until the tables exist. The
// path is remembered only after the write has succeeded; if it throws, the next call tries again.
void ensure_review_tables(Library& library) {
  static std::mutex mutex;
  static std::set<std::string> ready;
  std::lock_guard lock(mutex);
  if (ready.contains(library.file().string())) return;
  library.write([](Connection& db) { db.exec(kReviewSchema); }).get();
  ready.insert(library.file().string());
}

// Tests the prefix with the lower bound of below(), the same range the queries in this file use,
// so paths in memory and rows in the database are judged alike.
bool lies_under_any(const std::string& path, const std::vector<std::string>& roots) {
  return std::any_of(roots.begin(), roots.end(), [&](const std::string& root) {
    if (path == root) return true;
    auto range = below(root);
    return path.compare(0, range.low.size(), range.low) == 0;
  });
}

void record_scan_findings(Library& library, std::int64_t scan_id, const std::vector<std::string>& roots,
                          const Json& categories, const Json& result) {
  ensure_review_tables(library);
  // Only detectors that ran may clear older findings. A scan with junk on and loudness off leaves
  // the earlier loudness rows in place.
  std::vector<std::string> ran;
  for (const auto& [detector, category] : kCategoryOfDetector) {
    if (categories.is_object() && categories.value(detector, false) == true) ran.push_back(category);
  }
  std::vector<std::tuple<std::string, std::string, std::string>> rows;
  if (result.contains("clusters") && result["clusters"].is_array()) {
    for (const auto& cluster : result["clusters"]) {
      if (!cluster.is_object() || !cluster.contains("members") || !cluster["members"].is_array()) continue;
      // The whole cluster is stored under each member, so looking up one file also brings its
      // duplicates, even those outside the folder asked for. A cluster of three members makes
      // three rows with the same text.
      std::string text = cluster.dump();
      for (const auto& member : cluster["members"]) {
        auto path = text_of(member, "path");
        if (!path.empty()) rows.emplace_back("cluster", path, text);
      }
    }
  }
  for (const auto& [list, category] : kFindingLists) {
    if (!result.contains(list) || !result[list].is_array()) continue;
    for (const auto& finding : result[list]) {
      auto path = text_of(finding, "path");
      if (!path.empty()) rows.emplace_back(category, path, finding.dump());
    }
  }
  // The lambda owns copies of what it needs, with the rows moved in. Waiting on get() makes the
  // findings readable once this function returns.
  library
      .write([scan_id, roots, ran, rows = std::move(rows)](Connection& db) {
        // The range includes its lower bound and excludes its upper one, and the root itself is
        // matched separately. The scan id test spares rows of newer scans, so recording scan 7
        // after scan 8 does not erase what 8 found.
        auto forget = db.prepare(
            "DELETE FROM review_findings WHERE category = ? AND (path = ? OR (path >= ? AND path < ?)) "
            "AND scan_id < ?");
        for (const auto& category : ran) {
          for (const auto& root : roots) {
            auto range = below(root);
            forget.bind(1, category).bind(2, root).bind(3, range.low).bind(4, range.high).bind(5, scan_id).run();
          }
        }
        // Recording the same scan again replaces its rows instead of failing on the primary key.
        auto insert =
            db.prepare("INSERT OR REPLACE INTO review_findings(scan_id, category, path, finding) VALUES(?, ?, ?, ?)");
        for (const auto& [category, path, finding] : rows) {
          insert.bind(1, scan_id).bind(2, category).bind(3, path).bind(4, finding).run();
        }
      })
      .get();
}

Json latest_findings_under(Library& library, const std::vector<std::string>& paths) {
  ensure_review_tables(library);
  Json out{{"clusters", Json::array()},
           {"junk", Json::array()},
           {"loudness", Json::array()},
           {"trimSilence", Json::array()},
           {"metadataProposals", Json::array()}};
  // Shared by all the paths asked for, because a cluster comes back once for each member that lies
  // below them.
  std::set<std::string> clusters_seen;
  library.read([&](Connection& db) {
    // SQLite hands back the row of the largest scan id beside max().
    auto query = db.prepare(
        "SELECT category, path, finding, max(scan_id) FROM review_findings "
        "WHERE path = ? OR (path >= ? AND path < ?) GROUP BY category, path ORDER BY path");
    for (const auto& root : paths) {
      auto range = below(root);
      query.bind(1, root).bind(2, range.low).bind(3, range.high);
      while (query.step()) {
        std::string category = query.text(0);
        // Parsing without exceptions lets one unreadable row be skipped while the others are still
        // returned.
        Json finding = Json::parse(query.text(2), nullptr, false);
        if (finding.is_discarded()) continue;
        if (category == "cluster") {
          // The scan id is part of the key because a cluster id is only compared within its own
          // scan: id "3" of scan 7 and id "3" of scan 8 stay two clusters.
          std::string key = std::to_string(query.int64(3)) + ":" + text_of(finding, "id");
          if (clusters_seen.insert(key).second) out["clusters"].push_back(std::move(finding));
          continue;
        }
        // Maps the stored category back to its list name, such as metadata to metadataProposals. A
        // category without a list is left out.
        auto list = std::find_if(kFindingLists.begin(), kFindingLists.end(),
                                 [&](const auto& entry) { return entry.second == category; });
        if (list != kFindingLists.end()) out[list->first].push_back(std::move(finding));
      }
      // The statement is reused, so it is reset before the next path is bound.
      query.reset();
    }
  });
  return out;
}

// Each id is built from the kind and the path, so the same finding gets the same id every time the
// items are derived.
std::vector<InboxItem> inbox_items_from(const Json& findings, const std::vector<std::string>& rename_paths) {
  std::vector<InboxItem> items;
  for (const auto& cluster : findings.value("clusters", Json::array())) {
    const auto& members = cluster.value("members", Json::array());
    // With fewer than two members there is no copy to remove.
    if (!members.is_array() || members.size() < 2) continue;
    // The first member is kept unless the recommendation is an unsigned number within the list.
    // With three members and index 2, items are made for members 0 and 1; with index 3 the choice
    // falls back to 0.
    std::size_t keep = 0;
    if (cluster.contains("recommendedKeepIndex") && cluster["recommendedKeepIndex"].is_number_unsigned() &&
        cluster["recommendedKeepIndex"].get<std::size_t>() < members.size()) {
      keep = cluster["recommendedKeepIndex"];
    }
    // Decides for the whole group. A strategy that names none of these words, or a missing one,
    // counts as an exact match.
    bool near = mentions_any(text_of(cluster, "strategy"),
                             {"near", "perceptual", "dhash", "fingerprint", "chromaprint", "similar"});
    std::string keeper = text_of(members[keep], "path");
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i == keep) continue;
      InboxItem item;
      item.kind = near ? "perceptual_duplicate" : "exact_duplicate";
      item.source_path = text_of(members[i], "path");
      item.id = item.kind + ":" + item.source_path;
      // A near match is a judgement call: it waits for a person.
      item.proposed_action = near ? "review" : "remove_duplicate";
      item.risk_level = near ? "medium" : "low";
      item.keep_score = number_of(members[i], "score");
      item.reason = (near ? "Looks like " : "Same content as ") + file_name(keeper) + ", the copy to keep.";
      items.push_back(std::move(item));
    }
  }
  for (const auto& finding : findings.value("junk", Json::array())) {
    InboxItem item;
    item.kind = "junk";
    item.source_path = text_of(finding, "path");
    item.id = "junk:" + item.source_path;
    // Missing confidence counts as 0 and so asks for a review at high risk. A value of 0.6
    // proposes removal at medium risk, and 0.9 proposes it at low risk: the surer the detector,
    // the lower the risk of acting.
    double confidence = number_of(finding, "confidence").value_or(0);
    item.proposed_action = confidence >= 0.6 ? "remove" : "review";
    item.risk_level = confidence >= 0.9 ? "low" : confidence >= 0.6 ? "medium" : "high";
    std::string reasons;
    for (const auto& reason : finding.value("reasons", Json::array())) {
      if (!reason.is_string()) continue;
      reasons += (reasons.empty() ? "" : ", ") + reason.get<std::string>();
    }
    item.reason = reasons.empty() ? "Flagged as junk." : reasons;
    items.push_back(std::move(item));
  }
  for (const auto& finding : findings.value("loudness", Json::array())) {
    auto lufs = number_of(finding, "integratedLufs");
    if (!lufs) continue;  // nothing to level without a measurement
    InboxItem item{"loudness:" + text_of(finding, "path"),
                   "loudness",
                   text_of(finding, "path"),
                   std::nullopt,
                   "normalize",
                   "low",
                   std::nullopt,
                   "Measured " + one_decimal(*lufs) + " LUFS."};
    items.push_back(std::move(item));
  }
  for (const auto& finding : findings.value("trimSilence", Json::array())) {
    // Measured edges alone propose nothing; the detector must have asked for the trim.
    if (finding.value("shouldTrim", false) != true) continue;
    std::string reason = "Quiet edges:";
    if (auto lead = number_of(finding, "leadingSec")) reason += " " + one_decimal(*lead) + " s at the start";
    if (auto trail = number_of(finding, "trailingSec")) reason += " " + one_decimal(*trail) + " s at the end";
    items.push_back({"trim_silence:" + text_of(finding, "path"), "trim_silence", text_of(finding, "path"), std::nullopt,
                     "trim_silence", "low", std::nullopt, reason + "."});
  }
  for (const auto& finding : findings.value("metadataProposals", Json::array())) {
    auto diffs = finding.value("diffs", Json::array());
    if (!diffs.is_array() || diffs.empty()) continue;
    // Without a mean confidence the change is rated medium; from 0.8 upwards it is low.
    double mean = number_of(finding, "meanConfidence").value_or(0);
    items.push_back(
        {"metadata:" + text_of(finding, "path"), "metadata", text_of(finding, "path"), std::nullopt, "fix_metadata",
         mean >= 0.8 ? "low" : "medium", std::nullopt,
         std::to_string(diffs.size()) + (diffs.size() == 1 ? " tag change" : " tag changes") + " proposed."});
  }
  for (const auto& path : rename_paths) {
    items.push_back({"rename:" + path, "rename", path, std::nullopt, "rename", "low", std::nullopt,
                     "Candidate for the rename template."});
  }
  // One sweep at the end covers every kind, so findings without a path need no check in the loops
  // above.
  std::erase_if(items, [](const InboxItem& item) { return item.source_path.empty(); });
  return items;
}

// An unset destination or score leaves its key out rather than writing null.
Json inbox_item_json(const InboxItem& item) {
  Json value{{"id", item.id},
             {"kind", item.kind},
             {"sourcePath", item.source_path},
             {"proposedAction", item.proposed_action},
             {"riskLevel", item.risk_level},
             {"reason", item.reason}};
  if (item.destination_path) value["destinationPath"] = *item.destination_path;
  if (item.keep_score) value["keepScore"] = *item.keep_score;
  return value;
}

}  // namespace norvo::catalog_module
