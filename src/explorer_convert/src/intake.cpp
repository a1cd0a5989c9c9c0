#include "norvo/explorer_convert/intake.hpp"

#include <set>
#include <string_view>
#include <system_error>

#include "norvo/explorer_convert/request_files.hpp"
#include "norvo/sidecar_env/release_channel.hpp"
#include "webshell/log.hpp"

namespace norvo::explorer_convert {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogTarget = "app_lib::explorer_convert";

// The files whose refusal one intake pass has logged, so a file tried twice
// in one start-up (named on the command line and lying in the directory) is
// logged once.
using Reported = std::set<fs::path>;

fs::path comparable(const fs::path& file) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(file, ec);
  return ec ? file.lexically_normal() : out;
}

// Takes a request file in. A refusal is written to the log as which file and
// which rule, never with the file's contents; nobody else hears of it.
std::optional<ExplorerConvertRequestV1> take_in_logged(const fs::path& file, const fs::path& dir, Reported& reported) {
  auto taken = take_in_request_file(file, dir);
  if (taken) return std::move(*taken);
  if (reported.insert(comparable(file)).second) {
    webshell::log::warn(kLogTarget, describe_refusal(file, taken.error()));
  }
  return std::nullopt;
}

void ingest_argv_reporting(webshell::AppHandle& app, ExplorerConvertState& state, const std::vector<std::string>& argv,
                           Reported& reported) {
  auto path = request_path_from_args(argv);
  if (!path) return;
  auto dir = request_dir(app);
  if (!dir) return;
  auto request = take_in_logged(*path, *dir, reported);
  if (!request) return;
  push_request(state, std::move(*request));
  // Announced even when the id was already queued: the front end drains the
  // whole queue on every event.
  app.emit(kRequestsEvent, nullptr);
}

}  // namespace

std::expected<fs::path, std::string> request_dir(const webshell::AppHandle& app) {
  const fs::path& local = app.paths().app_local_data_dir;
  if (local.empty()) return std::unexpected(std::string("the local data directory is unknown"));
  return local / sidecar_env::compact_namespace(sidecar_env::release_channel()) / "explorer-requests";
}

std::optional<std::string> request_path_from_args(const std::vector<std::string>& argv) {
  const std::string joined = std::string(kRequestFileFlag) + "=";
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    if (arg.starts_with(joined) && arg.size() > joined.size()) return arg.substr(joined.size());
    if (arg == kRequestFileFlag && i + 1 < argv.size()) {
      const std::string& next = argv[i + 1];
      if (!next.empty() && next.front() != '-') return next;
      ++i;  // the argument after a bare flag is never a flag of its own
    }
  }
  return std::nullopt;
}

void ingest_argv(webshell::AppHandle& app, ExplorerConvertState& state, const std::vector<std::string>& argv) {
  Reported reported;
  ingest_argv_reporting(app, state, argv, reported);
}

void ingest_startup_files(webshell::AppHandle& app, ExplorerConvertState& state, const std::vector<std::string>& argv) {
  auto dir = request_dir(app);
  if (!dir) return;
  std::error_code ignored;
  fs::create_directories(*dir, ignored);
  // The command-line request is queued before the files left in the
  // directory.
  Reported reported;
  ingest_argv_reporting(app, state, argv, reported);
  for (const fs::path& file : list_request_files(*dir)) {
    auto request = take_in_logged(file, *dir, reported);
    if (request) push_request(state, std::move(*request));
  }
}

void focus_main_window(webshell::AppHandle& app) {
  app.run_on_main([&app] {
    webshell::Window* window = app.window("main");
    if (window == nullptr) return;
    // Each request is independent; one refused request does not stop the
    // others.
    (void)window->unminimize();
    (void)window->show();
    (void)window->set_focus();
  });
}

std::string explorer_convert_drain_requests(webshell::AppHandle& app, ExplorerConvertState& state) {
  std::vector<ExplorerConvertRequestV1> taken = take_all(state);
  if (auto dir = request_dir(app)) {
    for (const auto& request : taken) remove_request_files_for_id(*dir, request.request_id);
  }
  return write_requests(taken);
}

nlohmann::json explorer_convert_ack_request(webshell::AppHandle& app, ExplorerConvertState& state,
                                            const std::string& request_id) {
  remove_request(state, request_id);
  if (auto dir = request_dir(app)) remove_request_files_for_id(*dir, request_id);
  return nullptr;
}

}  // namespace norvo::explorer_convert
