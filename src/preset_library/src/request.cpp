/*
 * Turns a JSON request into the single line the service reads, and a configured module path into
 * the executable to start. Both functions answer with either a usable value or a sentence for the
 * user, and neither touches the file system or starts anything.
 */
#include "norvo/preset_library/request.hpp"

#include <array>
#include <string_view>

#include "norvo/common/json_reader.hpp"
#include "norvo/common/text.hpp"

namespace norvo::preset_library {

namespace {

constexpr std::array<std::string_view, 5> kActions{"list", "save", "schema", "export", "validate"};

}  // namespace

std::expected<std::string, std::string> request_line(const nlohmann::json& request) {
  auto action = request.is_object() ? request.find("action") : request.end();
  // The object test comes first, so the iterator is not dereferenced for a request of another
  // kind.
  if (!request.is_object() || action == request.end() || !action->is_string()) {
    return std::unexpected(std::string("Invalid preset request."));
  }
  const auto& name = action->get_ref<const std::string&>();
  bool accepted = false;
  for (std::string_view candidate : kActions) accepted = accepted || candidate == name;
  if (!accepted) return std::unexpected(std::string("Unsupported preset action."));
  std::string line = to_compact_json(request);
  // The cap is inclusive and leaves out the line end: 131,072 bytes pass, 131,073 do not.
  if (line.size() > kRequestLineCap) return std::unexpected(std::string("Preset request is too large."));
  return line;
}

std::expected<std::filesystem::path, std::string> preset_program(const std::vector<std::string>& external_bin,
                                                                 const std::filesystem::path& executable_dir) {
  auto not_installed = std::unexpected(std::string("Preset service is not installed."));
  if (external_bin.empty() || executable_dir.empty()) return not_installed;
  // Dropping the directories keeps the result inside `executable_dir`: "bin/tools/presets" gives
  // "presets", while "bin/" gives an empty name and is refused. Whether the file exists is not
  // tested here; a missing one shows up when the start fails.
  std::filesystem::path name = std::filesystem::path(external_bin.front()).filename();
  if (name.empty() || name == "." || name == ".." || !valid_utf8(name.string())) return not_installed;
  return executable_dir / name;
}

}  // namespace norvo::preset_library
