#pragma once
// Where the running application keeps its files, resolved the freedesktop
// way from the environment and the application identifier.
#include <expected>
#include <filesystem>
#include <string>

#include "webshell/app_handle.hpp"
#include "webshell/context.hpp"

namespace webshell {

// The folder of the running executable.
std::expected<std::filesystem::path, std::string> executable_dir();

// The application's resource directory: the folder of the running executable,
// which holds the bundle's resources and module executables.
std::expected<std::filesystem::path, std::string> resource_dir(const Context& context);

// Every directory of `AppPaths` for this identifier. The user directories
// follow XDG_DATA_HOME and XDG_CACHE_HOME, falling back to HOME.
AppPaths resolve_app_paths(const Context& context);

}  // namespace webshell
