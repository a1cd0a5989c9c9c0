#pragma once
// What the review screens read: the findings each detector scan recorded,
// the inbox of open items built from them, and the preserve marks. Kept in
// tables of their own beside the library's, created on first use.
#include <optional>
#include <string>
#include <vector>

#include "norvo/catalog_module/library.hpp"

namespace norvo::catalog_module {

// Creates the review tables once per library.
void ensure_review_tables(Library& library);

// Keeps the findings of a finished scan under its id, one row per file (a
// duplicate group under each member's path).
// The findings that earlier scans recorded below `roots` in the categories
// this scan ran are dropped first, so a file that is fine now loses them.
void record_scan_findings(Library& library, std::int64_t scan_id, const std::vector<std::string>& roots,
                          const Json& categories, const Json& result);

// The newest finding of each category for every file at or below `paths`:
// {clusters, junk, loudness, trimSilence, metadataProposals}.
Json latest_findings_under(Library& library, const std::vector<std::string>& paths);

struct InboxItem {
  std::string id;
  std::string kind;
  std::string source_path;
  std::optional<std::string> destination_path;
  std::string proposed_action;
  std::string risk_level;
  std::optional<double> keep_score;
  std::string reason;
};

// The inbox items a set of findings proposes; rename items for
// `rename_paths`. Pure, so a table of cases can test it.
std::vector<InboxItem> inbox_items_from(const Json& findings, const std::vector<std::string>& rename_paths);

Json inbox_item_json(const InboxItem& item);

// True when `path` equals one of `roots` or lies below it.
bool lies_under_any(const std::string& path, const std::vector<std::string>& roots);

}  // namespace norvo::catalog_module
