/*
 * Moves files into a trash folder laid out as the FreeDesktop.org Trash specification describes,
 * and back again. move_to_trash asks trash_for for a folder on the file's own device, reserves a
 * name by creating the ".trashinfo" record, and then renames the file into "files/". The
 * TrashedFile it returns holds the three paths that restore_from_trash needs for the way back.
 * Both directions are renames that refuse to replace an existing file.
 */
#include "trash.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string_view>

#include "file_moves.hpp"
#include "norvo/common/env.hpp"
#include "norvo/common/error_text.hpp"

namespace norvo::catalog_module {

namespace fs = std::filesystem;

namespace {

struct TrashDir {
  fs::path base;
  // Where "Path=" is relative to; empty for absolute paths (the home trash).
  fs::path topdir;
};

// lstat does not follow links, so a symbolic link to a folder fails. st is filled for callers that
// go on to test device and owner.
bool is_real_dir(const fs::path& path, struct stat& st) {
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes "files/" and "info/" below `base` when missing.
bool ready_subfolders(const fs::path& base) {
  for (const char* sub : {"files", "info"}) {
    fs::path dir = base / sub;
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (!is_real_dir(dir, st)) return false;
  }
  return true;
}

fs::path home_trash() {
  fs::path data;
  // A relative XDG_DATA_HOME is ignored and HOME is used instead. With neither, the result is
  // empty and trash_for skips the home trash.
  if (auto xdg = norvo::env_nonempty("XDG_DATA_HOME"); xdg && xdg->front() == '/') {
    data = *xdg;
  } else if (auto home = norvo::env_nonempty("HOME")) {
    data = fs::path(*home) / ".local" / "share";
  }
  return data.empty() ? fs::path() : data / "Trash";
}

// The highest folder above `path` that is still on its device.
fs::path mount_top(const fs::path& path, dev_t device) {
  fs::path top = path.parent_path();
  // For /media/usb/a/b.jpg on a drive mounted at /media/usb, the climb goes from "a" to "usb" and
  // stops there because /media has another device. At the root the parent equals the folder
  // itself, which also ends the loop.
  for (;;) {
    fs::path up = top.parent_path();
    struct stat st {};
    if (up == top || ::stat(up.c_str(), &st) != 0 || st.st_dev != device) return top;
    top = up;
  }
}

// Tries the home trash, then the shared ".Trash", then the user's own folder at the top of the
// drive. The mkdir results are ignored because a folder may exist already; the checks after them
// decide.
std::optional<TrashDir> trash_for(const fs::path& path, dev_t device) {
  fs::path home = home_trash();
  if (!home.empty()) {
    std::error_code ignored;
    fs::create_directories(home.parent_path(), ignored);
    ::mkdir(home.c_str(), 0700);
    struct stat st {};
    if (is_real_dir(home, st) && st.st_dev == device && ready_subfolders(home)) return TrashDir{home, {}};
  }
  fs::path top = mount_top(path, device);
  const std::string uid = std::to_string(::getuid());
  // A shared ".Trash" counts only as an administrator made it: a real
  // folder with the sticky bit, so users cannot remove each other's files.
  struct stat shared {};
  if (is_real_dir(top / ".Trash", shared) && (shared.st_mode & S_ISVTX) && shared.st_dev == device) {
    fs::path mine = top / ".Trash" / uid;
    ::mkdir(mine.c_str(), 0700);
    struct stat st {};
    if (is_real_dir(mine, st) && st.st_uid == ::getuid() && st.st_dev == device && ready_subfolders(mine)) {
      return TrashDir{mine, top};
    }
  }
  fs::path own = top / (".Trash-" + uid);
  ::mkdir(own.c_str(), 0700);
  struct stat st {};
  if (is_real_dir(own, st) && st.st_uid == ::getuid() && st.st_dev == device && ready_subfolders(own)) {
    return TrashDir{own, top};
  }
  return std::nullopt;
}

std::string deletion_date() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

bool write_all(int fd, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

// The name a file takes in the trash: its own, numbered when taken, and
// shortened (at a character boundary) so that its ".trashinfo" name still
// fits the file system's limit.
std::string numbered(const fs::path& name, int n) {
  // 255 less the 10 bytes of ".trashinfo" leaves 245. Within that, "photo.jpg" keeps its name for
  // n = 1 and becomes "photo.2.jpg" for n = 2.
  constexpr std::size_t kLongestEntry = 255 - std::string_view(".trashinfo").size();
  std::string stem = name.stem().string();
  std::string extension = name.extension().string();
  std::string counter = n == 1 ? "" : "." + std::to_string(n);
  // A long extension joins the stem so that it can be shortened too; the loop below cuts only the
  // stem.
  if (extension.size() > 32) {
    stem += extension;
    extension.clear();
  }
  while (!stem.empty() && stem.size() + counter.size() + extension.size() > kLongestEntry) {
    stem.pop_back();
    while (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0xC0) == 0x80) stem.pop_back();
    if (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0x80) != 0) stem.pop_back();
  }
  return stem + counter + extension;
}

}  // namespace

std::string trash_path_encode(const std::string& path) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  // Works on bytes, and unsigned so that the shift gives a valid index: a space becomes %20 and a
  // UTF-8 "é" becomes %C3%A9.
  for (unsigned char c : path) {
    bool unreserved = (std::isalnum(c) != 0 && c < 0x80) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::expected<TrashedFile, std::string> move_to_trash(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(path + " no longer exists.");
  auto trash = trash_for(path, st.st_dev);
  if (!trash) {
    return std::unexpected(path + " was not moved to the trash: its drive has no trash folder that can be used.");
  }
  std::string recorded = path;
  // With the topdir /media/usb, /media/usb/a/b.jpg is recorded as "a/b.jpg", which stays right
  // when the drive is mounted elsewhere.
  if (!trash->topdir.empty()) recorded = fs::path(path).lexically_relative(trash->topdir).string();
  const std::string content =
      "[Trash Info]\nPath=" + trash_path_encode(recorded) + "\nDeletionDate=" + deletion_date() + "\n";
  const fs::path name = fs::path(path).filename();
  for (int n = 1; n < 10000; ++n) {
    const std::string entry = numbered(name, n);
    fs::path info = trash->base / "info" / (entry + ".trashinfo");
    // O_EXCL makes creating the record the reservation of the name, so two runs cannot take the
    // same one. The record is written and synced before the file moves, so a trashed file has its
    // original path on disk.
    int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      return std::unexpected(path + " was not moved to the trash: " + norvo::error_text(errno) + ".");
    }
    bool written = write_all(fd, content) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
      ::unlink(info.c_str());
      return std::unexpected(path + " was not moved to the trash: its trash folder could not be written.");
    }
    fs::path target = trash->base / "files" / entry;
    int error = rename_no_replace(path, target);
    if (error == 0) return TrashedFile{path, target.string(), info.string()};
    ::unlink(info.c_str());
    // Something in "files/" holds the name without a record. The record just made is already
    // removed, so the next number can be tried.
    if (error == EEXIST) continue;
    // Equal device numbers do not rule this out: a rename between two mounts of the same file
    // system fails this way as well.
    if (error == EXDEV) {
      return std::unexpected(path + " was not moved to the trash: its drive has no trash folder that can be used.");
    }
    return std::unexpected(path + " was not moved to the trash: " + norvo::error_text(error) + ".");
  }
  return std::unexpected(path + " was not moved to the trash: its trash holds too many files of that name.");
}

std::expected<void, std::string> restore_from_trash(const TrashedFile& file) {
  std::error_code ignored;
  fs::create_directories(fs::path(file.original).parent_path(), ignored);
  // A folder that could not be created shows up here as a failed rename. The record is removed
  // only after the file is back, so a failed restore can be tried again.
  int error = rename_no_replace(file.trashed, file.original);
  if (error == EEXIST) return std::unexpected(file.original + " was not restored: another file now has its name.");
  if (error != 0) return std::unexpected(file.original + " was not restored: " + norvo::error_text(error) + ".");
  ::unlink(file.info.c_str());
  return {};
}

}  // namespace norvo::catalog_module
