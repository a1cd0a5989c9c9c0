/*
 * Works out the directories an application uses from the running executable, HOME and the XDG
 * variables. resolve_app_paths gathers them into one AppPaths; it only computes paths and creates
 * no directories.
 */
#include "webshell/paths.hpp"

#include <cstdlib>
#include <system_error>

namespace webshell {

namespace {

std::filesystem::path home_dir() {
  const char* home = std::getenv("HOME");
  return home != nullptr ? std::filesystem::path(home) : std::filesystem::path("/");
}

// An XDG base directory: the variable when it holds an absolute path, else
// HOME joined with the fallback.
std::filesystem::path xdg_dir(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return value;
  return home_dir() / fallback;
}

}  // namespace

std::expected<std::filesystem::path, std::string> executable_dir() {
  std::error_code ec;
  // On Linux this link names the running binary, so the result depends neither on the working
  // directory nor on how the program was started.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected("cannot resolve the running executable: " + ec.message());
  return exe.parent_path();
}

std::expected<std::filesystem::path, std::string> resource_dir(const Context&) { return executable_dir(); }

AppPaths resolve_app_paths(const Context& context) {
  AppPaths paths;
  // A failed lookup leaves the field as AppPaths initialises it instead of failing the whole call.
  if (auto dir = executable_dir()) paths.executable_dir = *dir;
  if (auto dir = resource_dir(context)) paths.resource_dir = *dir;
  paths.data_dir = xdg_dir("XDG_DATA_HOME", ".local/share");
  paths.local_data_dir = paths.data_dir;
  // With HOME=/home/u, XDG_DATA_HOME unset and the identifier "demo", this is
  // /home/u/.local/share/demo.
  paths.app_data_dir = paths.data_dir / context.identifier;
  paths.app_local_data_dir = paths.local_data_dir / context.identifier;
  paths.app_cache_dir = xdg_dir("XDG_CACHE_HOME", ".cache") / context.identifier;
  paths.app_log_dir = paths.app_data_dir / "logs";
  return paths;
}

}  // namespace webshell
