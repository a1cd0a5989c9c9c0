/*
 * Turns the page's JSON for a spawn into checked values, and a program name into a path beside the
 * host. The shell plugin reads the arguments first, tests them against its scopes, and only then
 * resolves the path. Each step stops at the first problem with an error text that goes back to the
 * page. Nothing here starts a process.
 */
#include "spawn_args.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace webshell::plugins {

bool page_env_name_allowed(std::string_view name) {
  if (name == "UV_THREADPOOL_SIZE" || name == "NORVO_ANALYTICS_EXCLUDED") return true;
#ifdef WEBSHELL_ALLOW_MOCK_CD
  // Developer builds start the audio module with its stand-in CD drive.
  if (name == "NORVO_MOCK_CD") return true;
#endif
  constexpr std::string_view kAnalytics = "NORVO_POSTHOG_";
  // The bare prefix names no setting and is refused, so "NORVO_POSTHOG_" fails while
  // "NORVO_POSTHOG_KEY" passes.
  if (!name.starts_with(kAnalytics) || name.size() == kAnalytics.size()) return false;
  for (char c : name.substr(kAnalytics.size())) {
    // Lower case is refused, and so is "=", which would otherwise end the name early in a
    // NAME=value entry.
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

std::expected<SpawnArgs, std::string> read_spawn_args(const CommandCall& call) {
  SpawnArgs out;
  auto program = arg_string(call, "program");
  if (!program) return std::unexpected(program.error());
  out.program = *program;

  auto args = call.args.find("args");
  if (args != call.args.end() && !args->is_null()) {
    if (!args->is_array()) return std::unexpected(argument_error(call, "args", "expected a list of strings"));
    for (const auto& a : *args) {
      if (!a.is_string()) return std::unexpected(argument_error(call, "args", "expected a list of strings"));
      out.args.push_back(a.get<std::string>());
    }
  }

  auto options = call.args.find("options");
  // Absent and null options mean the same: `sidecar` stays false and no variables are added. The
  // shell plugin then refuses the spawn, as it requires `sidecar`.
  if (options == call.args.end() || options->is_null()) return out;
  if (!options->is_object()) return std::unexpected(argument_error(call, "options", "expected an object"));
  if (auto sidecar = options->find("sidecar"); sidecar != options->end() && !sidecar->is_null()) {
    if (!sidecar->is_boolean()) return std::unexpected(argument_error(call, "options", "`sidecar` must be a boolean"));
    out.sidecar = sidecar->get<bool>();
  }
  if (auto env = options->find("env"); env != options->end() && !env->is_null()) {
    if (!env->is_object())
      return std::unexpected(argument_error(call, "options", "`env` must be an object of strings"));
    for (const auto& [name, value] : env->items()) {
      if (!value.is_string()) {
        return std::unexpected(argument_error(call, "options", "`env` must be an object of strings"));
      }
      // One refused name fails the whole call; it is not dropped silently.
      if (!page_env_name_allowed(name)) {
        return std::unexpected("the environment variable `" + name +
                               "` cannot be set for a child process; only UV_THREADPOOL_SIZE, "
                               "NORVO_ANALYTICS_EXCLUDED and NORVO_POSTHOG_* are accepted");
      }
      out.env.emplace_back(name, value.get<std::string>());
    }
  }
  // Refused rather than ignored, so a page cannot believe its folder took effect.
  if (auto cwd = options->find("cwd"); cwd != options->end() && !cwd->is_null()) {
    return std::unexpected(argument_error(call, "options", "`cwd` is not supported"));
  }
  return out;
}

std::expected<std::filesystem::path, std::string> resolve_sidecar(const std::filesystem::path& executable_dir,
                                                                  std::string_view program) {
  constexpr std::string_view kPrefix = "binaries/";
  if (!program.starts_with(kPrefix)) {
    return std::unexpected(std::string("a module executable is named \"binaries/<name>\""));
  }
  std::string_view name = program.substr(kPrefix.size());
  // A slash must be caught before the join: "binaries//bin/sh" leaves "/bin/sh", and joining an
  // absolute path discards the folder. A NUL would cut the name short in the C calls below.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return std::unexpected(std::string("the module executable's name is not valid"));
  }
  // Joined to an empty folder, the name would be looked up in the working directory.
  if (executable_dir.empty()) return std::unexpected(std::string("the host's executable folder is unknown"));
  auto path = executable_dir / std::string(name);
  struct stat st {};
  // `stat` follows symbolic links, so a link to an executable regular file is accepted.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0) {
    return std::unexpected("the module executable `" + std::string(name) + "` is missing beside the host");
  }
  return path;
}

}  // namespace webshell::plugins
