/*
 * Takes request files in from the request directory: a path is resolved, checked to lie inside,
 * opened, read under a size cap, parsed, and deleted once accepted. Containment is checked on
 * resolved names and then kept by walking down from the directory's own descriptor, so a component
 * replaced by a link after the check makes the open fail. A refusal carries a sentence for the
 * caller and a more exact rule for the log. Removal by request id uses the same reader and parser,
 * so it recognises the same requests as intake does.
 */
#include "norvo/explorer_convert/request_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

#include "norvo/common/text.hpp"
#include "norvo/common/unique_fd.hpp"

namespace norvo::explorer_convert {

namespace fs = std::filesystem;

namespace {

constexpr const char* kOutside = "Explorer convert request is outside the request directory.";
constexpr const char* kMissing = "Explorer convert request file is missing.";
constexpr const char* kTooLarge = "Explorer convert request exceeds the size cap.";
constexpr const char* kUnreadable = "Explorer convert request file could not be read.";

// O_NONBLOCK keeps the open from hanging on a FIFO that has no writer, so that the file type check
// is reached. O_NOCTTY keeps a terminal device from becoming the controlling terminal, and
// O_CLOEXEC keeps the descriptor out of executed child programs.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

std::unexpected<RequestFileRefusal> refuse(const char* sentence, std::string rule) {
  return std::unexpected(RequestFileRefusal{sentence, std::move(rule)});
}

std::string system_reason(int error) { return std::error_code(error, std::generic_category()).message(); }

// Why a file could not be opened, as the rule it broke.
std::unexpected<RequestFileRefusal> refuse_open(int error) {
  if (error == ENOENT) return refuse(kMissing, "it does not exist");
  // ELOOP is what an open with O_NOFOLLOW gives when the final component is a link.
  if (error == ELOOP) return refuse(kUnreadable, "it is a symbolic link");
  return refuse(kUnreadable, "it cannot be opened: " + system_reason(error));
}

// Compares whole components: "a/../b" has one, a file named "a..b" does not.
bool has_parent_component(const fs::path& path) {
  for (const auto& part : path) {
    if (part == "..") return true;
  }
  return false;
}

std::optional<fs::path> canonical_or_none(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return out;
}

// The file's contents when it is a regular file of at most the cap; reads
// at most one byte past the cap so a growing or endless source stops there.
enum class ReadOutcome { Ok, TooLarge, NotRegular, ReadFailed, NotUtf8 };

struct CappedRead {
  ReadOutcome outcome;
  int error = 0;  // ReadFailed: the system's error number
};

CappedRead read_capped(int fd, std::string& out) {
  struct stat info {};
  // Type and size come from the open descriptor, so they describe the very file that is read
  // below, even if its name now points elsewhere.
  if (::fstat(fd, &info) != 0) return {ReadOutcome::ReadFailed, errno};
  if (!S_ISREG(info.st_mode)) return {ReadOutcome::NotRegular};
  if (static_cast<std::uint64_t>(info.st_size) > kRequestSizeCap) return {ReadOutcome::TooLarge};
  // Sized for the file as it is now plus one byte, which shows whether it
  // has grown since; a growing file is read on up to one byte past the cap.
  out.resize(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t filled = 0;
  while (filled < kRequestSizeCap + 1) {
    // A 100-byte file starts with a 101-byte buffer; normally 100 bytes arrive and the next read
    // returns 0. If the file has grown and fills all 101, the buffer doubles to 202, limited by
    // the cap plus one. It starts with at least one byte, so doubling makes progress.
    if (filled == out.size()) out.resize(std::min(out.size() * 2, kRequestSizeCap + 1));
    ssize_t got = ::read(fd, out.data() + filled, out.size() - filled);
    if (got < 0) {
      // A signal arrived before any data did, so trying again loses nothing.
      if (errno == EINTR) continue;
      return {ReadOutcome::ReadFailed, errno};
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  out.resize(filled);
  if (filled > kRequestSizeCap) return {ReadOutcome::TooLarge};
  if (!valid_utf8(out)) return {ReadOutcome::NotUtf8};
  return {ReadOutcome::Ok};
}

// The directory that holds `relative` below `root`, opened component by
// component without following links, and the name of the final component.
struct Beneath {
  UniqueFd parent;
  std::string leaf;
  // The errno of the step that failed. After a failure below the root, `parent` is still a valid
  // descriptor, so callers must test for an empty `leaf` too.
  int error = 0;
};

Beneath open_parent_beneath(const fs::path& root, const fs::path& relative) {
  Beneath out;
  out.parent.reset(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!out.parent.valid()) {
    out.error = errno;
    return out;
  }
  std::vector<std::string> parts;
  for (const auto& part : relative) {
    if (part.empty() || part == ".") continue;
    parts.push_back(part.string());
  }
  if (parts.empty()) {
    // The path names the root itself, as the relative path "." does, so there is no file name to
    // return.
    out.error = EISDIR;
    return out;
  }
  // Stops before the last part: for "a/b/c.json" it opens a, then b inside a, and c.json becomes
  // the leaf.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    int next = ::openat(out.parent.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      out.error = errno;
      return out;
    }
    out.parent.reset(next);
  }
  out.leaf = parts.back();
  return out;
}

void unlink_in(int dir_fd, const std::string& name) {
  // A failure to delete changes nothing for the caller.
  (void)::unlinkat(dir_fd, name.c_str(), 0);
}

}  // namespace

// The comparison is case-sensitive, so "a.JSON" does not count. Neither does a file named just
// ".json", which the standard library treats as having no extension.
bool has_json_extension(const fs::path& path) { return path.extension() == ".json"; }

// Compares names only and never asks the disk, so links must be resolved beforehand. It goes by
// component: "/a/bc" is not within "/a/b", while "/a/b" is within itself.
bool within_directory(const fs::path& path, const fs::path& dir) {
  if (has_parent_component(path) || has_parent_component(dir)) return false;
  auto p = path.begin();
  for (auto d = dir.begin(); d != dir.end(); ++d) {
    // A trailing separator of the directory adds an empty last component.
    if (d->empty() && std::next(d) == dir.end()) break;
    if (p == path.end() || *p != *d) return false;
    ++p;
  }
  return true;
}

std::expected<ExplorerConvertRequestV1, RequestFileRefusal> take_in_request_file(const fs::path& path,
                                                                                 const fs::path& dir) {
  auto canonical_path = canonical_or_none(path);
  auto canonical_dir = canonical_or_none(dir);
  if (canonical_path && canonical_dir) {
    if (!within_directory(*canonical_path, *canonical_dir)) {
      std::error_code ec;
      return refuse(kOutside, fs::is_symlink(fs::symlink_status(path, ec))
                                  ? "it is a link that leads outside the request directory"
                                  : "it lies outside the request directory");
    }
  } else {
    // Without both resolved names only the given ones can be compared, so a missing file elsewhere
    // is refused as outside and not as missing.
    if (!within_directory(path, dir)) return refuse(kOutside, "it lies outside the request directory");
    // Neither the file nor its directory could be resolved, so there is
    // nothing whose metadata could be read.
    return refuse(kMissing, "it does not exist");
  }

  Beneath where = open_parent_beneath(*canonical_dir, canonical_path->lexically_relative(*canonical_dir));
  if (!where.parent.valid() || where.leaf.empty()) return refuse_open(where.error);
  // The name was resolved above, so a link found here appeared since then and is refused.
  UniqueFd file(::openat(where.parent.get(), where.leaf.c_str(), kReadFlags | O_NOFOLLOW));
  if (!file.valid()) return refuse_open(errno);

  std::string text;
  CappedRead read = read_capped(file.get(), text);
  switch (read.outcome) {
    case ReadOutcome::TooLarge:
      // This is the one refusal that deletes the file; the others leave it in place.
      unlink_in(where.parent.get(), where.leaf);
      return refuse(kTooLarge, "it is larger than " + std::to_string(kRequestSizeCap) + " bytes; it was deleted");
    case ReadOutcome::NotRegular:
      return refuse(kUnreadable, "it is not a regular file");
    case ReadOutcome::ReadFailed:
      return refuse(kUnreadable, "it cannot be read: " + system_reason(read.error));
    case ReadOutcome::NotUtf8:
      return refuse(kUnreadable, "it is not UTF-8 text");
    case ReadOutcome::Ok:
      break;
  }
  auto request = parse_request_json(text);
  if (!request) return refuse(request.error().c_str(), "its request is invalid: " + request.error());
  // Deleted only after parsing succeeded, so that a later listing does not bring the same request
  // in again. The request is returned even if the deletion fails.
  unlink_in(where.parent.get(), where.leaf);
  return std::move(*request);
}

std::expected<ExplorerConvertRequestV1, std::string> ingest_request_file(const fs::path& path, const fs::path& dir) {
  auto taken = take_in_request_file(path, dir);
  if (!taken) return std::unexpected(std::move(taken.error().sentence));
  return std::move(*taken);
}

std::string describe_refusal(const fs::path& path, const RequestFileRefusal& refusal) {
  return "refused the request file " + quoted_for_log(path.string()) + ": " + refusal.rule;
}

// A directory that cannot be opened gives an empty list, and an error midway ends the list with
// what was found so far. The order is the iterator's own, which the standard leaves unspecified.
std::vector<fs::path> list_request_files(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (has_json_extension(it->path())) out.push_back(it->path());
  }
  return out;
}

void remove_request_files_for_id(const fs::path& dir, std::string_view request_id) {
  UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir_fd.valid()) return;
  // The listing works on its own copy of the descriptor, which closedir
  // releases; deletions use the original.
  int copy = ::dup(dir_fd.get());
  if (copy < 0) return;
  DIR* listing = ::fdopendir(copy);
  if (listing == nullptr) {
    ::close(copy);
    return;
  }
  // Names are gathered first, so the directory is not changed by deletions while readdir walks it.
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(listing)) {
    std::string name = entry->d_name;
    if (name != "." && name != ".." && has_json_extension(name)) names.push_back(std::move(name));
  }
  ::closedir(listing);

  for (const std::string& name : names) {
    UniqueFd file(::openat(dir_fd.get(), name.c_str(), kReadFlags));
    if (!file.valid()) continue;
    std::string text;
    if (read_capped(file.get(), text).outcome != ReadOutcome::Ok) continue;
    auto request = parse_request_json(text);
    // The id inside the file decides, not its name, so several files may go. Files that cannot be
    // read or parsed stay.
    if (request && request->request_id == request_id) unlink_in(dir_fd.get(), name);
  }
}

}  // namespace norvo::explorer_convert
