#pragma once
// The host's entry: builds the compiled context, exports the environment that
// module processes inherit, assembles the application and runs it.
#include <expected>
#include <string>
#include <vector>

#include "webshell/app_handle.hpp"

namespace norvo::lib {

[[noreturn]] void run(int argc, char** argv);

// The setup step, once the main window exists: request intake, the log
// facility, then the window fit.
std::expected<void, std::string> setup_app(webshell::AppHandle& app);

// This process's own command line (program first), kept by `run` for the
// setup step's request intake. Written once before the event loop starts.
void remember_process_arguments(std::vector<std::string> argv);
const std::vector<std::string>& process_arguments();

// A later launch of the suite handed over its arguments (program first).
void on_second_instance(webshell::AppHandle& app, const std::vector<std::string>& argv, const std::string& cwd);

}  // namespace norvo::lib
