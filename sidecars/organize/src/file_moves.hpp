#pragma once
// Moving one file without ever replacing another: a rename on one file
// system, a copy to a hidden name that is checked, renamed into place and
// only then removes the original across file systems.
#include <expected>
#include <filesystem>
#include <cstdint>
#include <string>
#include <vector>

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

// A folder a move made for its destination, with the identity it had then,
// so that an undo removes that folder and no other.
struct CreatedFolder {
  std::string path;
  std::int64_t device = 0;
  std::int64_t inode = 0;
};

// `move_file`, telling a destination that is already taken apart from other
// failures. The folders it had to make for the destination are added to
// `created`, outermost first, when given.
std::expected<void, MoveError> move_without_replacing(const std::string& source, const std::string& destination,
                                                      std::vector<CreatedFolder>* created = nullptr);

// Removes the folders a move made, innermost first, each only while it is
// the folder that was made and is empty; a folder holding anything stays.
void remove_created_folders(const std::vector<CreatedFolder>& created);

}  // namespace norvo::catalog_module
