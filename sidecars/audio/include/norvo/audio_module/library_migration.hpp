#pragma once
// Moving a music library's XML export over: reading the export, finding its
// tracks on disk, counting what the files cannot carry, and writing the
// library's playlists for the converted files.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "norvo/sidecar/command.hpp"

namespace norvo::audio_module {

// The export's location URL ("file://localhost/Music/a%20b.mp3") as a local
// path; empty when it is not a file URL or decodes to no absolute path.
std::string path_from_location(const std::string& location);

// A playlist's name made safe as a file name: no slashes, no "..", no NUL
// or control characters, no leading dots, at most `max_bytes` of UTF-8.
std::string playlist_file_stem(const std::string& name, std::size_t max_bytes = 120);

// `parse_library_export`, `match_library_tracks`, `plan_library_migration`
// and `export_migration_playlists`.
void add_library_migration_commands(std::map<std::string, sidecar::CommandHandler>& commands,
                                    std::uintmax_t max_export_bytes);

}  // namespace norvo::audio_module
