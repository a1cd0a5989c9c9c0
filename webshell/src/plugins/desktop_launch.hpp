#pragma once
// Handing URLs and files to the desktop: the user's default application for
// them, or the file manager showing an item. Never through a command line.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace webshell::plugins {

// Opens `uri` with the desktop's default handler for its scheme or type.
std::expected<void, std::string> launch_default_for_uri(const std::string& uri);

// "file://" URI of an absolute path, with every unsafe byte escaped.
std::string file_uri(const std::filesystem::path& path);

// Asks the file manager on the session bus to show the items selected; when
// no file manager answers, opens the first item's folder instead.
std::expected<void, std::string> reveal_items(const std::vector<std::filesystem::path>& items);

}  // namespace webshell::plugins
