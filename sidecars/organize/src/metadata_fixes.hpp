#pragma once
// The metadata tool's side of an undo: a restored file's proposal is open
// again, with its inbox item.
#include "level_findings.hpp"

namespace norvo::catalog_module {

void reopen_undone_metadata(LevelFindings& levels, const Json& entry);

}  // namespace norvo::catalog_module
