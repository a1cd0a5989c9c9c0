/*
 * Judges and rewrites paths and names by their text alone, without looking at the disk. A root
 * path is first turned into an id with forward slashes and no trailing one, and default_root_label
 * expects that form because it splits only at "/". The other functions test a path or a single
 * name, to tell system trees and junk folders apart or to get an extension. Case is folded byte by
 * byte where it should not matter.
 */
#include "norvo/catalog_module/paths.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace norvo::catalog_module {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // The unsigned parameter matters: tolower is undefined for negative values, which bytes of UTF-8
  // text would be where char is signed.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Returns a view into the caller's text, so that text must outlive the result.
std::string_view trim(std::string_view text) {
  auto is_space = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!text.empty() && is_space(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && is_space(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

}  // namespace

// "D:\Photos\" becomes "d:/photos", while "/Home/Ann/" becomes "/Home/Ann" with its case kept.
// Blank input gives an empty id.
std::string catalog_root_id(std::string_view path) {
  std::string id(trim(path));
  std::replace(id.begin(), id.end(), '\\', '/');
  // Must be noted before the trailing slashes go: "/" is stripped to nothing and would then look
  // the same as blank input.
  bool absolute_root = !id.empty() && id.front() == '/';
  while (!id.empty() && id.back() == '/') id.pop_back();
  if (id.empty() && absolute_root) return "/";
  bool drive = id.size() >= 2 && std::isalpha(static_cast<unsigned char>(id[0])) && id[1] == ':';
  // After the backslashes are turned, a network share starts with "//". Shares and drive paths are
  // lowered so that spellings differing only in ASCII case give one id.
  bool unc = id.starts_with("//");
  return drive || unc ? lower(id) : id;
}

// The last folder name: "/home/ann/photos" gives "photos". An id without a slash, such as "d:", or
// one ending in a slash, such as "/", is its own label.
std::string default_root_label(std::string_view root_id) {
  auto slash = root_id.find_last_of('/');
  if (slash == std::string_view::npos) return std::string(root_id);
  auto tail = root_id.substr(slash + 1);
  return tail.empty() ? std::string(root_id) : std::string(tail);
}

// The character after the tree's name must be a slash, so "/dev/sda" matches and "/developer" does
// not. The comparison respects case.
bool is_system_tree(std::string_view path) {
  for (std::string_view tree : {"/proc", "/sys", "/dev"}) {
    if (path == tree || (path.starts_with(tree) && path.size() > tree.size() && path[tree.size()] == '/')) {
      return true;
    }
  }
  return false;
}

bool is_junk_directory(std::string_view name) {
  // Entries must be in lower case, since they are compared with the lowered name. The array size
  // must match the list: a spare slot would be an empty view and match an empty name.
  static constexpr std::array<std::string_view, 25> kExact = {".cache",
                                                              ".thumbnails",
                                                              "node_modules",
                                                              ".git",
                                                              ".hg",
                                                              ".svn",
                                                              "__pycache__",
                                                              ".npm",
                                                              ".cargo",
                                                              ".rustup",
                                                              ".gradle",
                                                              ".m2",
                                                              "$recycle.bin",
                                                              "recycler",
                                                              "system volume information",
                                                              "$windows.~bt",
                                                              "$windows.~ws",
                                                              "windows.old",
                                                              "appdata",
                                                              "program files",
                                                              "program files (x86)",
                                                              "programdata",
                                                              ".tmp.drivedownload",
                                                              ".tmp.driveupload",
                                                              "lost+found"};
  std::string folded = lower(name);
  if (std::find(kExact.begin(), kExact.end(), folded) != kExact.end()) return true;
  // Per-volume trash folders of Linux desktops: ".Trash", ".Trash-1000".
  return folded == ".trash" || folded.starts_with(".trash-") || folded == ".dropbox.cache";
}

// Expects a bare name, not a path: a dot in a folder name would be taken for the extension's.
// "IMG.JPG" gives "jpg" and "a.tar.gz" gives "gz"; ".bashrc", "photo." and "README" give an empty
// string.
std::string extension_of(std::string_view name) {
  auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
  return lower(name.substr(dot + 1));
}

}  // namespace norvo::catalog_module
