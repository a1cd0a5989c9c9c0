#pragma once
// The desktop trash as freedesktop.org describes it: the home trash for
// files on the home's file system, "$topdir/.Trash/$uid" or
// "$topdir/.Trash-$uid" on other volumes. The ".trashinfo" file is created
// exclusively first, so two programs never claim one name, and the file is
// then renamed into "files/"; a file is never copied into a trash.
#include <expected>
#include <string>

namespace norvo::catalog_module {

struct TrashedFile {
  std::string original;  // where the file was
  std::string trashed;   // its place in "files/"
  std::string info;      // its ".trashinfo"
};

// The error is a sentence for the person; the file is then where it was.
std::expected<TrashedFile, std::string> move_to_trash(const std::string& path);

// Puts a trashed file back (its folder made again when gone) and removes its
// ".trashinfo"; never over a file that took its name since.
std::expected<void, std::string> restore_from_trash(const TrashedFile& file);

// Percent-encodes a path for the "Path=" line: every byte but the unreserved
// ones and "/".
std::string trash_path_encode(const std::string& path);

}  // namespace norvo::catalog_module
