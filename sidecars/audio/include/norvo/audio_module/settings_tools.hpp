#pragma once
// The commands behind the audio settings panel: the saved convert presets
// kept in the module's state folder, and the ways the panel installs the
// background tools (a soundfont imported from the Downloads folder, package
// instructions for the rest).
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "norvo/sidecar/command.hpp"

namespace norvo::audio_module {

using PreflightReport = std::function<sidecar::CommandResult(const nlohmann::json&)>;

// Adds `list_saved_presets`, `save_preset`, `delete_preset`,
// `install_tool_from_downloads`, `download_and_install_soundfont` and
// `download_and_install_fluidsynth` to a command table. The presets live in
// "saved-presets.json" in `state_dir`; `preflight` gives the report an
// install answers with.
void add_settings_commands(std::map<std::string, sidecar::CommandHandler>& commands,
                           const std::filesystem::path& state_dir, const PreflightReport& preflight);

// The person's Downloads folder: XDG_DOWNLOAD_DIR of the user-dirs file
// when it names an absolute folder, else "Downloads" in the home folder.
std::filesystem::path downloads_dir();

}  // namespace norvo::audio_module
