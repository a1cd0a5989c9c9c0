#pragma once
#include <filesystem>

#include "norvo/sidecar/command.hpp"

namespace norvo::catalog_module {

// The catalog module ("cleanup") with its library in `state_dir`
// (normally the module's state folder).
sidecar::Module make_catalog_module();

}  // namespace norvo::catalog_module
