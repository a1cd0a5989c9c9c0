#include "norvo/explorer_convert/intake.hpp"

#include <string_view>
#include <system_error>

#include "norvo/explorer_convert/request_files.hpp"
#include "norvo/sidecar_env/release_channel.hpp"

namespace norvo::explorer_convert {

namespace fs = std::filesystem;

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
  auto path = request_path_from_args(argv);
  if (!path) return;
  auto dir = request_dir(app);
  if (!dir) return;
  auto request = ingest_request_file(*path, *dir);
  if (!request) return;
  push_request(state, std::move(*request));
  // Announced even when the id was already queued: the front end drains the
  // whole queue on every event.
  app.emit(kRequestsEvent, nullptr);
}

void ingest_startup_files(webshell::AppHandle& app, ExplorerConvertState& state,
                          const std::vector<std::string>& argv) {
  auto dir = request_dir(app);
  if (!dir) return;
  std::error_code ignored;
  fs::create_directories(*dir, ignored);
  // The command-line request is queued before the files left in the
  // directory.
  ingest_argv(app, state, argv);
  for (const fs::path& file : list_request_files(*dir)) {
    auto request = ingest_request_file(file, *dir);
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
