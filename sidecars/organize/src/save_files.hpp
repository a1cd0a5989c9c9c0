#pragma once
// The file work of checked saving: SHA-256 of a file, the identity of a
// destination folder, the write check, and one copy that is written to a
// hidden name, flushed, read back, compared and only then committed under a
// name that never replaces an existing file.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace norvo::catalog_module {

// The errno's symbolic name ("EACCES"), or "E<number>" when it has none.
std::string errno_code(int error);

// Lower-case hex SHA-256 of the file's bytes; the errno on failure.
std::expected<std::string, int> sha256_of_file(const std::string& path);

struct FolderInspection {
  bool available = false;
  std::string resolved_path;
  std::string directory_identity;  // "<file-system id>:<folder inode>"
  std::optional<std::int64_t> available_bytes;
};

// What the volume and the folder are now; unavailable when the path is not a
// folder that can be opened.
FolderInspection inspect_folder(const std::string& path);

// Writes a small file of random bytes into `folder`, reads it back, compares
// and removes it (removed also when a step fails). Empty on success, else a
// sentence saying what failed.
std::string write_check_file(const std::string& folder);

struct CopyRequest {
  std::string source;        // absolute source path
  std::string target;        // the wanted final path in the destination
  std::string expected_sha;  // the source's recorded SHA-256, or empty
};

enum class CopyStatus { kVerified, kFailed, kDiskFull };

struct CopyOutcome {
  CopyStatus status = CopyStatus::kFailed;
  std::string final_path;  // where the verified copy is
  bool created = false;    // false when an identical file was already there
  std::string sha256;
  std::int64_t bytes = 0;
  std::string error;  // a sentence, for failed copies
};

// Copies one file. `on_temporary` is told the hidden name before it is
// created, so a process killed mid-copy leaves its name on record.
CopyOutcome copy_verified(const CopyRequest& request, const std::function<void(const std::string&)>& on_temporary);

// Creates the missing folders of `folder` without following a link where a
// folder is expected; 0 or the errno.
int make_folder_tree(const std::string& folder);

// A hidden name beside `target` (".<name>.<random>.norvo-part") for its
// bytes while they are written and checked.
std::string hidden_name_for(const std::string& target);

// Puts a written, flushed and checked hidden file in place under `target`
// without ever replacing an existing file: a name already taken by the same
// bytes counts as that copy (`created` false), by other bytes it is kept and
// the next free name is taken. `outcome` carries the file's `sha256` and
// `bytes`; the hidden file is gone afterwards whatever happens.
CopyOutcome commit_checked(const std::string& temporary, const std::string& target, CopyOutcome outcome);

// "name (2).ext" for "name.ext", then "(3)" and so on.
std::string next_free_candidate(const std::string& path, int number);

}  // namespace norvo::catalog_module
