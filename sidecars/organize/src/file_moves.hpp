#pragma once
// Moving one file without ever replacing another: a rename on one file
// system, or a copy that is read back and compared before the original is
// removed when the destination lies on another.
#include <expected>
#include <string>

namespace norvo::catalog_module {

enum class MoveFailure {
  kDestinationExists,  // nothing was changed
  kFailed,             // nothing was changed; the sentence says why
};

struct MoveError {
  MoveFailure kind;
  std::string sentence;
};

std::expected<void, MoveError> move_without_replacing(const std::string& source, const std::string& destination);

}  // namespace norvo::catalog_module
