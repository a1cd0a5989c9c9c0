#pragma once
// Path rules of the catalog, kept apart from I/O so a table of cases can
// test them.
#include <string>
#include <string_view>

namespace norvo::catalog_module {

// The identity of a library root: trimmed, backslashes as slashes, trailing
// slashes removed; lower-cased only for a drive-letter or UNC path. The
// file-system root keeps its one slash.
std::string catalog_root_id(std::string_view path);

// The display name a new root starts with: its last path segment, or the
// whole path when it has none.
std::string default_root_label(std::string_view root_id);

// Folders the walk never enters: the kernel's virtual trees.
bool is_system_tree(std::string_view absolute_path);

// Common junk folders of Linux desktops and of mounted Windows volumes
// (caches, trash, dependency trees, recycle bins), by folder name.
bool is_junk_directory(std::string_view name);

// The lower-cased extension without its dot; empty for none (a leading-dot
// name such as ".bashrc" has none).
std::string extension_of(std::string_view name);

}  // namespace norvo::catalog_module
