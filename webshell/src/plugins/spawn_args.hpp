#pragma once
// Reading a `spawn` call: the program, its arguments and the extra
// environment, checked before anything is started.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "webshell/command.hpp"

namespace webshell::plugins {

struct SpawnArgs {
  std::string program;  // as the page named it, e.g. "binaries/norvo-audio-sidecar"
  std::vector<std::string> args;
  bool sidecar = false;
  std::vector<std::pair<std::string, std::string>> env;
};

std::expected<SpawnArgs, std::string> read_spawn_args(const CommandCall& call);

// The variables a page may add to a child's environment: the thread-pool
// size and the analytics settings the module processes read.
bool page_env_name_allowed(std::string_view name);

// "binaries/<name>" names the executable <name> in `executable_dir`; nothing
// is ever looked up on PATH.
std::expected<std::filesystem::path, std::string> resolve_sidecar(const std::filesystem::path& executable_dir,
                                                                  std::string_view program);

}  // namespace webshell::plugins
