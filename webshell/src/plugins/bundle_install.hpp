#pragma once
// Replacing the installed bundle (the host, its module executables and
// resources in one folder) with a verified release archive (tar.gz).
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace webshell::plugins {

// Unpacks `archive` beside `bundle_dir` and swaps the two folders in one
// rename, then removes the old one. The archive holds the bundle's files at
// its top, or inside one top folder. Refused when the bundle lives in a
// system location or its folder is not writable for this user, and when
// either side lacks `main_binary`. Call only with an archive whose signature
// has been verified.
std::expected<void, std::string> install_bundle(std::span<const std::uint8_t> archive,
                                                const std::filesystem::path& bundle_dir,
                                                const std::string& main_binary);

// Unpacks a tar.gz into the existing, empty folder `into`: regular files,
// folders and symbolic links only, no absolute names, no "..", nothing
// written through a link, and bounded in size.
std::expected<void, std::string> extract_tar_gz(std::span<const std::uint8_t> archive,
                                                const std::filesystem::path& into);

}  // namespace webshell::plugins
