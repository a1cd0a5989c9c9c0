#pragma once
#include <functional>
// Undo journals: one JSON format for every apply tool, listing what each
// step did (a move with both paths, a trash entry with its place in the
// trash, a permanent delete, tags with their old values, a re-encode with
// the original kept beside it, a new sibling file) with the identity the
// file had afterwards.
// The module records each journal's SHA-256 when it writes it, and undoes
// only journals it wrote that nobody changed since.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "file_moves.hpp"
#include "finding_store.hpp"

namespace norvo::catalog_module {

inline constexpr const char* kJournalFormat = "norvo-catalog-apply-journal";

// The folder journals go to: `base_dir` when given (made when missing),
// else a private folder (mode 0700) in the module's data folder. The error
// is a sentence for the person.
std::expected<std::filesystem::path, std::string> journal_folder(const std::optional<std::string>& base_dir);

// The payload's `journalBaseDir` trimmed; nothing when it is absent or
// blank.
std::optional<std::string> journal_base_of(const Json& payload);

class JournalWriter {
 public:
  explicit JournalWriter(std::string tool) : tool_(std::move(tool)) {}

  // A step done; `path_after` is where the file is now (none for a delete),
  // whose identity the undo checks.
  // `folders` are those the move made for `to`; the undo removes them once
  // they are empty again.
  void moved(const std::string& from, const std::string& to, const std::vector<CreatedFolder>& folders = {});
  void trashed(const std::string& path, const std::string& trash_path, const std::string& info_path);
  void deleted(const std::string& path, const std::string& sha256);
  // `previous` holds each tag's values before (null for a tag it lacked);
  // `before` is the file's identity before the write.
  void tags_written(const std::string& path, const Json& previous, const FileIdentity& before);
  // The file at `path` was rewritten; the original now lies at `backup`.
  void reencoded(const std::string& path, const std::string& backup);
  // A new file made beside its source; the undo removes it.
  void sibling_written(const std::string& path, const std::string& source);
  // Everyday tags rewritten; `previous` holds each property's values before
  // (null for one the file lacked).
  void fields_written(const std::string& path, const Json& previous, const FileIdentity& before);
  bool empty() const { return entries_.empty(); }

  // Writes the journal into `folder` and records its hash, and the tag
  // writes it lists, so that an older journal's undo still knows the file;
  // its path.
  std::expected<std::string, std::string> write(FindingStore& store, const std::filesystem::path& folder) const;
  // For an apply's reply: the journal's path when it holds a step and was
  // written; null otherwise, with the reason added to `sentences` when the
  // write failed.
  Json write_for_reply(FindingStore& store, const std::filesystem::path& folder,
                       std::vector<std::string>& sentences) const;

 private:
  std::string tool_;
  Json entries_ = Json::array();
};

// A journal the module wrote, as it wrote it last, with its "sha256"
// added; the error is a sentence for a journal it did not write, that
// changed since, or that cannot be read.
std::expected<Json, std::string> read_journal(FindingStore& store, const std::string& journal_path);

// Undoes a journal's steps, newest first: {reverted, failed, skipped,
// remaining, errors}. The steps not undone stay in the journal for a later
// try.
// `undone` hears of each step that was undone, after it was, with the
// journal it came from (its tool and when it was written); for a tag step
// the entry's `identity` is the one the file had just before the undo.
// With `only_tool`, a journal another tool wrote is refused with a
// sentence.
std::expected<Json, std::string> revert_journal(
    FindingStore& store, const std::string& journal_path,
    const std::function<void(const Json& journal, const Json& entry)>& undone = {},
    const std::optional<std::string>& only_tool = std::nullopt);

}  // namespace norvo::catalog_module
