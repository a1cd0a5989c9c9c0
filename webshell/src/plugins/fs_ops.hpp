#pragma once
// File operations of the fs plugin, apart from the command plumbing so they
// can be tested on a temporary folder. None of them blocks on a FIFO or a
// device: files are opened non-blocking and must be regular files.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "webshell/command.hpp"

namespace webshell::plugins {

// `stat` of a path (following a symbolic link): size, mtime, atime and
// birthtime in milliseconds since the epoch (birthtime null where the file
// system keeps none), isFile, isDirectory, isSymlink (the path itself is a
// link), dev, ino, mode, nlink, uid, gid, readonly.
std::expected<Json, std::string> stat_path(const std::filesystem::path& path);

// The whole content of a regular file, at most `limit` bytes long.
std::expected<Bytes, std::string> read_regular_file(const std::filesystem::path& path,
                                                    std::uint64_t limit = std::uint64_t{1} << 31);

// Writes a regular file (created when missing unless `create` is false),
// replacing or appending, and flushes it to the disk before answering.
std::expected<void, std::string> write_regular_file(const std::filesystem::path& path, std::string_view data,
                                                    bool append, bool create);

// Opens a regular file without blocking; returns the descriptor.
struct OpenFlags {
  bool read = true, write = false, append = false, truncate = false, create = false, create_new = false;
};
std::expected<int, std::string> open_regular_file(const std::filesystem::path& path, OpenFlags flags);

// Entries of a folder: [{name, isDirectory, isFile, isSymlink}].
std::expected<Json, std::string> list_dir(const std::filesystem::path& path);

}  // namespace webshell::plugins
