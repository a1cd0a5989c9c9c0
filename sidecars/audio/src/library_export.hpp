#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace norvo::audio_module {

using Json = nlohmann::json;

// The library export at `file` as the migration's model: {exportFilePath,
// musicFolder, trackCount, playlistCount, tracks, playlists}; a sentence
// when it cannot or must not be read.
std::expected<Json, std::string> read_library_export(const std::filesystem::path& file, std::uintmax_t max_bytes);

}  // namespace norvo::audio_module
