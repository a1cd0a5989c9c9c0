#pragma once
// Moving one file without ever replacing another: a rename on one file
// system, a copy to a hidden name that is checked, renamed into place and
// only then removes the original across file systems.
#include <expected>
#include <filesystem>
#include <string>

namespace norvo::catalog_module {

// Renames `from` to `to` unless `to` exists (errno EEXIST then). Returns 0
// or the errno of the failure; EXDEV when they lie on different file
// systems.
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves the file, across file systems too, never over an existing one; the
// error is a sentence for the person.
std::expected<void, std::string> move_file(const std::filesystem::path& from, const std::filesystem::path& to);

// `dir/name`, or "<stem> (2)<ext>", "<stem> (3)<ext>" ... when taken.
std::filesystem::path free_name(const std::filesystem::path& dir, const std::filesystem::path& name);

enum class MoveFailure {
  kDestinationExists,  // nothing was changed
  kFailed,             // nothing was changed; the sentence says why
};

struct MoveError {
  MoveFailure kind;
  std::string sentence;
};

// `move_file`, telling a destination that is already taken apart from other
// failures.
std::expected<void, MoveError> move_without_replacing(const std::string& source, const std::string& destination);

}  // namespace norvo::catalog_module
