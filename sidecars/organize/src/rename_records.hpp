#pragma once
// The module's records of a renamed file follow it to its new path: its
// library row, its review items and the findings they read. Its rename
// proposal is done; the undo calls this with the paths swapped and `undo`
// set, which proposes the rename again.
#include <string>

#include "norvo/catalog_module/library.hpp"

namespace norvo::catalog_module {

void follow_renamed_records(Library& library, const std::string& from, const std::string& to, bool undo);

}  // namespace norvo::catalog_module
