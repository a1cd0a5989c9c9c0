/*
 * Replaces an installed folder with the contents of a tar.gz held in memory. install_bundle checks
 * the old folder first, has extract_tar_gz fill a fresh staging folder beside it, checks the
 * result, and only then exchanges the two by rename. Until that swap the old folder stays
 * untouched, so an earlier failure only has to remove the staging folder. Both functions report
 * failure as text in std::expected.
 */
#include "bundle_install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "norvo/common/error_text.hpp"

namespace webshell::plugins {

namespace fs = std::filesystem;

namespace {

// 8 << 30 is 8589934592 bytes (8 GiB); a total of exactly that still passes.
constexpr std::uint64_t kMaxUnpacked = std::uint64_t{8} << 30;
constexpr std::size_t kMaxEntries = 200000;

// Compares whole path components, so "a/../b" is refused while "a..b" passes. A leading slash must
// be refused because into / name would drop `into` for an absolute name.
bool safe_relative(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  fs::path path(name);
  for (const auto& part : path) {
    if (part == "..") return false;
  }
  return true;
}

// Folders the system's package manager owns: an update never replaces them.
bool system_location(const fs::path& dir) {
  for (const char* prefix : {"/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32", "/etc", "/boot", "/nix",
                             "/snap", "/var/lib/flatpak"}) {
    fs::path p(prefix);
    // The relative path starts with ".." unless dir is the prefix or lies below it: "/usr/lib/x"
    // gives "lib/x" and matches, "/opt/x" gives "../opt/x" and "/usrdata" gives "../usrdata",
    // which do not.
    auto rel = dir.lexically_relative(p);
    if (!rel.empty() && *rel.begin() != "..") return true;
  }
  return dir == dir.root_path();
}

// Follows symbolic links, so a link to an executable counts. The regular-file test is needed
// because folders usually carry the execute bit too.
bool is_executable_file(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::expected<void, std::string> extract_tar_gz(std::span<const std::uint8_t> archive, const fs::path& into) {
  std::unique_ptr<struct archive, decltype(&archive_read_free)> reader(archive_read_new(), archive_read_free);
  std::unique_ptr<struct archive, decltype(&archive_write_free)> writer(archive_write_disk_new(), archive_write_free);
  if (!reader || !writer) return std::unexpected(std::string("cannot start unpacking the update"));
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  // There is no flag against absolute paths here, since each entry is rebased onto `into` below
  // and may well be absolute by then; safe_relative checks the archive's own name before that.
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_NO_OVERWRITE);
  if (archive_read_open_memory(reader.get(), archive.data(), archive.size()) != ARCHIVE_OK) {
    return std::unexpected(std::string("the update is not a tar.gz archive"));
  }
  std::uint64_t unpacked = 0;
  std::size_t entries = 0;
  archive_entry* entry = nullptr;
  int status;
  while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
    if (++entries > kMaxEntries) return std::unexpected(std::string("the update archive has too many entries"));
    const char* raw_name = archive_entry_pathname(entry);
    std::string name = raw_name != nullptr ? raw_name : "";
    while (name.starts_with("./")) name.erase(0, 2);
    // An entry "./" is the archive's own top folder, which `into` already stands for; "./bin/app"
    // goes on as "bin/app".
    if (name.empty() || name == ".") continue;
    if (!safe_relative(name)) return std::unexpected("the update archive names an unsafe path: " + name);
    auto type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
      return std::unexpected("the update archive holds an entry of an unsupported type: " + name);
    }
    // A hard link is not a file type of its own, and its target is a second path that
    // safe_relative has not seen.
    if (archive_entry_hardlink(entry) != nullptr) {
      return std::unexpected("the update archive holds a hard link: " + name);
    }
    // No set-id bits, whatever the archive says.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
    // Adds the declared size before any data is written, with a negative size counted as zero.
    // Entries of 5 GiB and 4 GiB fail at the second header.
    unpacked += static_cast<std::uint64_t>(std::max<la_int64_t>(0, archive_entry_size(entry)));
    if (unpacked > kMaxUnpacked) return std::unexpected(std::string("the update archive unpacks too large"));
    archive_entry_set_pathname(entry, (into / name).c_str());
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
      return std::unexpected("cannot unpack " + name + ": " + archive_error_string(writer.get()));
    }
    if (type == AE_IFREG) {
      const void* block;
      size_t size;
      la_int64_t offset;
      int r;
      // Blocks carry their own offset, which is passed on so that holes in sparse files keep their
      // place.
      while ((r = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
        if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK) {
          return std::unexpected("cannot unpack " + name + ": " + archive_error_string(writer.get()));
        }
      }
      if (r != ARCHIVE_EOF) return std::unexpected("the update archive is damaged at " + name);
    }
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
      return std::unexpected("cannot unpack " + name + ": " + archive_error_string(writer.get()));
    }
  }
  // Any status but end of archive lands here, a mere warning on a header included.
  if (status != ARCHIVE_EOF) return std::unexpected(std::string("the update archive is damaged"));
  // Closing applies the folder modes and times that libarchive defers, so its result is checked
  // rather than left to the deleter.
  if (archive_write_close(writer.get()) != ARCHIVE_OK) {
    return std::unexpected(std::string("cannot finish unpacking the update"));
  }
  return {};
}

std::expected<void, std::string> install_bundle(std::span<const std::uint8_t> archive, const fs::path& bundle_dir,
                                                const std::string& main_binary) {
  std::error_code ec;
  // Resolves symbolic links, so the location check and the renames below act on the real folder.
  fs::path bundle = fs::canonical(bundle_dir, ec);
  if (ec) return std::unexpected("cannot find the installed bundle: " + ec.message());
  if (system_location(bundle)) {
    return std::unexpected("the suite is installed in a system location (" + bundle.string() +
                           "); update it with the system's package manager");
  }
  fs::path parent = bundle.parent_path();
  // The parent must be writable to create and rename folders in it, the bundle itself so that its
  // contents can be removed afterwards.
  if (::access(parent.c_str(), W_OK) != 0 || ::access(bundle.c_str(), W_OK) != 0) {
    return std::unexpected("cannot install the update: " + bundle.string() +
                           " is not writable by this user; update the suite the way it was installed");
  }
  if (main_binary.empty() || !is_executable_file(bundle / main_binary)) {
    return std::unexpected("the installed bundle at " + bundle.string() + " does not hold " + main_binary +
                           "; it is not replaced");
  }

  // The new bundle is unpacked beside the old one, on the same file system,
  // so the swap is one rename.
  std::string pattern = (parent / ("." + bundle.filename().string() + ".update-XXXXXX")).string();
  // mkdtemp writes the chosen name into `pattern`, so the path is taken from it only afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    return std::unexpected(std::string("cannot prepare the update: ") + norvo::error_text(errno));
  }
  fs::path staging = pattern;
  fs::path aside = staging;
  aside += ".previous";
  // Errors are dropped into `ec`; a folder that does not exist is no error for remove_all.
  auto cleanup = [&] {
    fs::remove_all(staging, ec);
    fs::remove_all(aside, ec);
  };
  if (auto unpacked = extract_tar_gz(archive, staging); !unpacked) {
    cleanup();
    return unpacked;
  }
  fs::path root = staging;
  if (!is_executable_file(root / main_binary)) {
    // An archive that wraps the bundle in one top folder.
    std::vector<fs::path> children;
    for (const auto& child : fs::directory_iterator(staging, ec)) children.push_back(child.path());
    // symlink_status does not follow links, so a lone link to a folder is not taken as the bundle.
    if (children.size() == 1 && fs::is_directory(fs::symlink_status(children[0], ec))) root = children[0];
  }
  if (!is_executable_file(root / main_binary)) {
    cleanup();
    return std::unexpected("the update does not hold " + main_binary + "; nothing was changed");
  }
  struct stat old_mode {};
  // mkdtemp creates its folder with mode 0700; without the old mode, other users could lose access
  // to the bundle.
  if (::stat(bundle.c_str(), &old_mode) == 0) ::chmod(root.c_str(), old_mode.st_mode & 07777);

  // The exchange is atomic, so the bundle path names a complete folder at every moment.
  if (::renameat2(AT_FDCWD, root.c_str(), AT_FDCWD, bundle.c_str(), RENAME_EXCHANGE) == 0) {
    // `root` now holds the previous bundle.
    cleanup();
    return {};
  }
  if (errno != EINVAL && errno != ENOSYS) {
    // Saved first, because the removals in cleanup can change errno.
    int error = errno;
    cleanup();
    return std::unexpected(std::string("cannot swap in the update: ") + norvo::error_text(error));
  }
  // A file system without an exchanging rename: move the old bundle aside,
  // the new one in, and put the old one back if that fails.
  if (::rename(bundle.c_str(), aside.c_str()) != 0) {
    int error = errno;
    cleanup();
    return std::unexpected(std::string("cannot swap in the update: ") + norvo::error_text(error));
  }
  // Between the two renames nothing exists at the bundle path, which is why this way is only the
  // fallback.
  if (::rename(root.c_str(), bundle.c_str()) != 0) {
    int error = errno;
    ::rename(aside.c_str(), bundle.c_str());
    cleanup();
    return std::unexpected(std::string("cannot swap in the update: ") + norvo::error_text(error));
  }
  cleanup();
  return {};
}

}  // namespace webshell::plugins
