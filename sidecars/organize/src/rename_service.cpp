/*
 * Splits a rename or its undo into two requests: a prepare call stores a plan and returns its id
 * with the rows to show, and an apply call names that id. Plans wait in plans_, guarded by mutex_,
 * until they are used or expire. An apply acts on the stored payload, not on paths sent with the
 * request. The planning, renaming and reverting are left to the commands called through run_. An
 * undo's plan also holds the journal's hash, so a changed journal needs a new preparation.
 */
#include "rename_service.hpp"

#include <random>
#include <set>

#include "finding_store.hpp"
#include "journal.hpp"

namespace norvo::catalog_module {

namespace {

using sidecar::ApiError;
using Clock = std::chrono::steady_clock;

constexpr auto kPlanLifetime = std::chrono::seconds(600);
constexpr std::size_t kMaxPlans = 32;
constexpr std::size_t kMaxFiles = 5000;

ApiError invalid(const std::string& message) { return {400, "INVALID_REQUEST", message}; }

// 24 hex digits are 96 bits, enough to make two equal ids very unlikely. Each thread has its own
// generator, so it needs no lock.
std::string new_plan_id() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  static const char* digits = "0123456789abcdef";
  std::string id = "rename-";
  for (int i = 0; i < 24; ++i) id += digits[random() % 16];
  return id;
}

std::optional<ApiError> unknown_fields(const Json& body, const std::set<std::string>& known) {
  if (!body.is_object()) return invalid("The request must be a JSON object.");
  for (const auto& [key, _] : body.items()) {
    if (!known.contains(key)) return invalid("Unknown field \"" + key.substr(0, 40) + "\".");
  }
  return std::nullopt;
}

}  // namespace

std::expected<Json, ApiError> RenameService::handle(const std::string& action, const Json& body) {
  if (action == "prepare-rename") return prepare_rename(body);
  if (action == "prepare-undo") return prepare_undo(body);
  // Other actions need no check here: plans are stored under one of two action names, and apply
  // refuses a plan whose name differs.
  return apply(action, body);
}

std::expected<std::string, ApiError> RenameService::store(Plan plan) {
  std::lock_guard lock(mutex_);
  const auto now = Clock::now();
  // Expired plans go first so they do not count toward the limit. A live plan is not pushed out
  // for a new one; the new one is refused.
  std::erase_if(plans_, [&](const auto& entry) { return entry.second.expires <= now; });
  if (plans_.size() >= kMaxPlans) {
    return std::unexpected(
        ApiError{409, "TOO_MANY_PREVIEWS", "Too many prepared renames are waiting. Apply or let some expire first."});
  }
  std::string id = new_plan_id();
  plan.expires = now + kPlanLifetime;
  plans_[id] = std::move(plan);
  return id;
}

// Only files the catalog indexed can be renamed, in their own folders (a
// folder template may add folders below them, never leave them).
std::expected<Json, ApiError> RenameService::prepare_rename(const Json& body) {
  if (auto refused = unknown_fields(body, {"files", "template"})) return std::unexpected(*refused);
  const Json files = body.value("files", Json());
  if (!files.is_array() || files.empty() || files.size() > kMaxFiles) {
    return std::unexpected(invalid("\"files\" must list 1 to 5,000 indexed files."));
  }
  const Json plan_template = body.value("template", Json());
  if (!plan_template.is_object()) return std::unexpected(invalid("\"template\" must be an object."));
  // outputRoot is missing from this list although rename_template_of reads it, so a request that
  // names one is refused and the file's own folder stays the base.
  if (auto refused = unknown_fields(
          plan_template, {"filenameTemplate", "folderTemplate", "asciiOnly", "underscoreSpaces", "lowercase"})) {
    return std::unexpected(*refused);
  }
  auto library = state_->library();
  if (!library) return std::unexpected(ApiError{409, "CATALOG_UNAVAILABLE", library.error()});
  bool all_indexed = true;
  // Done before the query, where get<std::string>() on another type would throw.
  for (const auto& file : files) {
    if (!file.is_string()) return std::unexpected(invalid("Every file must be text."));
  }
  (*library)->read([&](Connection& db) {
    auto query = db.prepare("SELECT 1 FROM files WHERE path = ?");
    for (const auto& file : files) {
      query.bind(1, file.get<std::string>());
      all_indexed = all_indexed && query.step();
      query.reset();
    }
  });
  if (!all_indexed) {
    return std::unexpected(
        ApiError{400, "FILE_NOT_INDEXED", "Only files the Catalog indexed can be renamed. Scan their source first."});
  }
  auto plan = run_("plan_rename", Json{{"files", files}, {"template", plan_template}, {"autoResolveCollisions", true}});
  if (!plan) {
    // The library opened above, so the same code coming from the command is turned into an invalid
    // request, with its message kept.
    if (plan.error().code == "CATALOG_UNAVAILABLE") plan.error() = invalid(plan.error().message);
    return std::unexpected(plan.error());
  }
  Json rows = Json::array();
  for (const auto& row : (*plan)["rows"]) {
    // Rows with a warning or without a change are left out of the plan but stay in the reply, so
    // affectedCount can be less than the rows shown.
    if (row["changed"] == true && row["warning"].is_null()) rows.push_back(row);
  }
  const auto affected = rows.size();
  auto id = store(Plan{"apply-rename", Json{{"rows", rows}}, "", {}});
  if (!id) return std::unexpected(id.error());
  return Json{{"planId", *id},
              {"affectedCount", affected},
              {"rows", (*plan)["rows"]},
              {"unresolvedCollisions", (*plan)["unresolvedCollisions"]},
              {"operation", "Rename files from a template"},
              {"effects", "Renames the listed files without replacing any other file. Each rename can be undone."}};
}

// Only the journal of a rename the module applied can be undone here.
std::expected<Json, ApiError> RenameService::prepare_undo(const Json& body) {
  if (auto refused = unknown_fields(body, {"journalPath"})) return std::unexpected(*refused);
  if (!body.contains("journalPath") || !body["journalPath"].is_string()) {
    return std::unexpected(invalid("\"journalPath\" must name a rename's undo journal."));
  }
  auto library = state_->library();
  if (!library) return std::unexpected(ApiError{409, "CATALOG_UNAVAILABLE", library.error()});
  FindingStore findings(**library);
  const std::string path = body["journalPath"].get<std::string>();
  auto journal = read_journal(findings, path);
  if (!journal) return std::unexpected(ApiError{400, "JOURNAL_REFUSED", journal.error()});
  if (journal->value("tool", "") != "apply_rename") {
    return std::unexpected(ApiError{400, "JOURNAL_REFUSED", "Only the journal of a rename can be undone here."});
  }
  Json rows = Json::array();
  for (const auto& entry : (*journal)["entries"]) {
    if (!entry.is_object() || entry.value("op", "") != "move") continue;
    // Shown in the direction of the undo: the name the rename gave is the input and the earlier
    // one the output. These rows are for display; the stored plan refers to the journal instead.
    rows.push_back(
        Json{{"inputPath", entry.value("to", "")}, {"outputPath", entry.value("from", "")}, {"changed", true}});
  }
  const auto affected = rows.size();
  auto id = store(Plan{"apply-undo", Json{{"journalPath", path}}, (*journal)["sha256"].get<std::string>(), {}});
  if (!id) return std::unexpected(id.error());
  return Json{{"planId", *id},
              {"affectedCount", affected},
              {"rows", rows},
              {"unresolvedCollisions", Json::array()},
              {"operation", "Undo a rename"},
              {"effects", "Gives the listed files their earlier names back. A file changed since is left alone."}};
}

std::expected<Json, ApiError> RenameService::apply(const std::string& action, const Json& body) {
  if (!body.is_object() || !body.contains("planId") || !body["planId"].is_string()) {
    return std::unexpected(invalid("\"planId\" must name a prepared plan."));
  }
  Plan plan;
  {
    // Finding and removing the plan under one lock means two applies with the same id cannot both
    // get it. The lock ends with this block, so other requests do not wait for the renames.
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    std::erase_if(plans_, [&](const auto& entry) { return entry.second.expires <= now; });
    auto found = plans_.find(body["planId"].get<std::string>());
    // A plan asked for with the wrong action stays stored and can still be applied with the right
    // one until it expires.
    if (found == plans_.end() || found->second.action != action) {
      return std::unexpected(
          ApiError{409, "PREVIEW_EXPIRED", "That prepared plan has expired or was used. Prepare it again."});
    }
    // A plan is used once, whatever the apply does.
    plan = std::move(found->second);
    plans_.erase(found);
  }
  // apply_rename checks each row again against RenameProposals, so a row is skipped if a later
  // preview gave its file another name.
  if (action == "apply-rename") return run_("apply_rename", plan.payload);
  auto library = state_->library();
  if (!library) return std::unexpected(ApiError{409, "CATALOG_UNAVAILABLE", library.error()});
  FindingStore findings(**library);
  auto journal = read_journal(findings, plan.payload["journalPath"].get<std::string>());
  // A journal that can no longer be read gets the same answer as one whose hash differs.
  if (!journal || (*journal)["sha256"] != plan.journal_sha256) {
    return std::unexpected(
        ApiError{409, "PREVIEW_EXPIRED", "The journal changed since the undo was prepared. Prepare the undo again."});
  }
  return run_("revert_rename_journal", plan.payload);
}

}  // namespace norvo::catalog_module
