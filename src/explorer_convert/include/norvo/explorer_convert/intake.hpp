#pragma once
// Taking file-manager requests in from the command line, the request
// directory and second launches, and the two queue commands of the front end.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "norvo/explorer_convert/queue.hpp"
#include "webshell/app_handle.hpp"

namespace norvo::explorer_convert {

inline constexpr const char* kRequestsEvent = "explorer-convert://requests";
inline constexpr const char* kRequestFileFlag = "--norvo-request-file";

// The application's local data directory / compact data namespace /
// "explorer-requests"; an error when the local data directory is unknown.
std::expected<std::filesystem::path, std::string> request_dir(const webshell::AppHandle& app);

// The request path named on a command line: the first "--norvo-request-file=
// <path>" with a non-empty path, or a bare flag followed by an argument that
// is not empty and does not start with "-" (otherwise that argument is
// skipped too). At most one path per argument list.
std::optional<std::string> request_path_from_args(const std::vector<std::string>& argv);

// Takes in the request named on a command line (program name first), queues
// it and tells the front end with the "explorer-convert://requests" event.
// A refused request file gets one warning in the log (which file, which
// rule); nothing else is told.
void ingest_argv(webshell::AppHandle& app, ExplorerConvertState& state, const std::vector<std::string>& argv);

// The setup step's intake: creates the request directory, takes in this
// process's own command-line request, then every request file left in the
// directory (which raise no event). Each refused file is logged once.
void ingest_startup_files(webshell::AppHandle& app, ExplorerConvertState& state, const std::vector<std::string>& argv);

// Asks the window "main" to unminimise, show and take focus. Safe from any
// thread: the window work is handed to the main thread and not waited for.
void focus_main_window(webshell::AppHandle& app);

// Hands over every queued request (in arrival order) and deletes the request
// files still carrying their ids. Never fails. The answer is the compact JSON
// text of the list, each record's keys in declaration order.
std::string explorer_convert_drain_requests(webshell::AppHandle& app, ExplorerConvertState& state);

// Removes the request from the queue if still there and deletes its request
// files; answers null. Never fails.
nlohmann::json explorer_convert_ack_request(webshell::AppHandle& app, ExplorerConvertState& state,
                                            const std::string& request_id);

}  // namespace norvo::explorer_convert
