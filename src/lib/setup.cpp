/*
 * Holds on to the process's command line and feeds it to the explorer conversion intake at
 * startup, then opens the log and fits the main window. run() stores the arguments before it
 * builds the shell, because setup_app reads them back from here. A later launch arrives through
 * on_second_instance with its own argv and leaves the stored one untouched.
 */
#include <string>

#include "norvo/lib/run.hpp"
#include "norvo/window_fit/window_fit.hpp"
#include "webshell/context.hpp"
#include "webshell/log.hpp"

#include "norvo/explorer_convert/intake.hpp"

namespace norvo::lib {

namespace {
std::vector<std::string>& stored_arguments() {
  static std::vector<std::string> arguments;
  return arguments;
}
}  // namespace

void remember_process_arguments(std::vector<std::string> argv) { stored_arguments() = std::move(argv); }
const std::vector<std::string>& process_arguments() { return stored_arguments(); }

std::expected<void, std::string> setup_app(webshell::AppHandle& app) {
  explorer_convert::ingest_startup_files(app, app.state().get<explorer_convert::ExplorerConvertState>(),
                                         process_arguments());
  webshell::log::Options options;
  options.directory = app.paths().app_log_dir;
  options.file_name = app.context().product_name + ".log";
  std::string error;
  // A log that cannot be installed ends setup with its message; the startup files are already
  // handed over by then, but the window is not fitted.
  if (!webshell::log::install(options, &error)) return std::unexpected(error);
  window_fit::fit_main_window(app);
  return {};
}

void on_second_instance(webshell::AppHandle& app, const std::vector<std::string>& argv, const std::string& /*cwd*/) {
  explorer_convert::ingest_argv(app, app.state().get<explorer_convert::ExplorerConvertState>(), argv);
  explorer_convert::focus_main_window(app);
}

}  // namespace norvo::lib
