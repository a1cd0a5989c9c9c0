#pragma once
// The toolkit-free half of the file dialogs: what the page asks for, read and
// checked, and how a start path and a choice are turned into chooser settings
// and an answer. The GTK half shows the chooser.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webshell/command.hpp"

namespace webshell::plugins {

struct FileFilter {
  std::string name;
  // Glob patterns such as "*.[mM][pP]3"; "*" matches every file.
  std::vector<std::string> patterns;
};

struct DialogRequest {
  std::string title;
  bool directory = false;  // open only: folders instead of files
  bool multiple = false;   // open only
  std::vector<FileFilter> filters;
  std::optional<std::string> default_path;
};

// Reads `title`, `directory`, `multiple`, `filters` ([{name, extensions}])
// and `defaultPath`; every one is optional. `save` refuses `directory` and
// `multiple`, which a save dialog cannot honour.
std::expected<DialogRequest, std::string> read_dialog_request(const CommandCall& call, bool save);

// The glob for one extension, matching either case ("mp3" gives
// "*.[mM][pP]3"); "*" gives "*". Empty for an extension that cannot be a
// plain file-name suffix (a separator or glob character in it).
std::string extension_pattern(std::string_view extension);

// Where a chooser starts: a folder to show and a file name to preselect (or
// to propose, for a save). `names_folder` tells whether the default path is
// an existing folder.
struct StartLocation {
  std::string folder;
  std::string name;
};
StartLocation start_location(std::string_view default_path, bool names_folder);

// The page's answer: null when nothing was chosen, the one path, or the list
// of paths for a `multiple` open.
Json dialog_answer(const std::vector<std::string>& paths, bool multiple);

}  // namespace webshell::plugins
