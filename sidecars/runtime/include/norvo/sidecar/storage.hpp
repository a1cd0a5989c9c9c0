#pragma once
// Where module processes keep their state, and how they write it: every file
// goes to a temporary name first and is renamed over the old one, so a crash
// leaves either the old or the new content, never half of one.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace norvo::sidecar {

// The data namespace handed down by the host (NORVO_APP_DATA_NAMESPACE) when
// it has the expected shape, else "Norvo-Suite".
std::string data_namespace();

// "<user data dir>/<data namespace, lower-cased>", the folder the front end
// uses for its own files too.
std::filesystem::path suite_data_dir();

// The module's own folder below the suite folder ("audio", "pictures", ...),
// created when missing.
std::expected<std::filesystem::path, std::string> module_state_dir(const std::string& module_id);

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path, std::string_view content);

// Reads and parses a JSON file of at most `max_bytes` with the depth-limited
// reader.
std::expected<nlohmann::json, std::string> read_json_file(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace norvo::sidecar
