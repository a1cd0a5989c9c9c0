#pragma once
// The command `preset_library`: one preset request through a fresh module
// process started in its preset mode, which is killed whatever the outcome.
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "webshell/app_handle.hpp"

namespace norvo::preset_library {

inline constexpr std::size_t kReplyCap = 2'097'152;
inline constexpr std::chrono::milliseconds kReplyDeadline{15'000};

// The reply's "data" (null when absent) when its "ok" is true; otherwise its
// string "error", or "Preset service failed.".
std::expected<nlohmann::json, std::string> read_reply(const nlohmann::json& reply);

// Starts `program` with "--presets", writes `line` and a line end to it, and
// waits at most `deadline` for one complete JSON document on its standard
// output. The child is killed before this returns.
std::expected<nlohmann::json, std::string> exchange(const std::filesystem::path& program, const std::string& line,
                                                    std::chrono::milliseconds deadline = kReplyDeadline);

// The whole command, run off the main thread (it waits on the child): checks
// the request, finds the service beside the host and does the exchange.
std::expected<nlohmann::json, std::string> preset_library(const webshell::AppHandle& app, const nlohmann::json& request,
                                                          std::chrono::milliseconds deadline = kReplyDeadline);

}  // namespace norvo::preset_library
