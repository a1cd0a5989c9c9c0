#pragma once
// The checks a preset request passes before any process is started.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace norvo::preset_library {

inline constexpr std::size_t kRequestLineCap = 131'072;

// The request as one compact JSON line (sorted keys, no line end), or the
// sentence that refuses it: not an object with a string "action", an action
// other than list, save, schema, export and validate, or too large a line.
std::expected<std::string, std::string> request_line(const nlohmann::json& request);

// The preset service's executable: the file named by the last component of
// the first configured module executable, in the host's executable
// directory. "Preset service is not installed." when there is none.
std::expected<std::filesystem::path, std::string> preset_program(const std::vector<std::string>& external_bin,
                                                                 const std::filesystem::path& executable_dir);

}  // namespace norvo::preset_library
