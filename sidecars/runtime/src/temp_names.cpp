/*
 * Keeps a ledger on disk of temporary files and folders, so that those left by a killed process
 * can be removed later. Each recorded name gets its own small JSON file, named after the process
 * that made it, and own_ maps the name to that file. open must run first: until it succeeds dir_
 * is empty, and recording and sweeping do nothing. release forgets a name, discard also deletes
 * what it points to, and sweep walks the ledger for the three bulk removals. mutex_ guards dir_
 * and own_.
 */
#include "norvo/sidecar/temp_names.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "norvo/common/hex.hpp"
#include "norvo/common/json_reader.hpp"
#include "norvo/common/random.hpp"

namespace norvo::sidecar {

namespace fs = std::filesystem;

namespace {

// Larger ledger files are skipped by sweep, neither read nor removed.
constexpr std::size_t kMaxEntryBytes = std::size_t{16} * 1024;

std::string random_hex(std::size_t bytes) {
  auto random = norvo::random_bytes(bytes);
  return random ? norvo::hex(*random) : std::to_string(::getpid());
}

// The process's start time in clock ticks since boot (field 22 of
// /proc/<pid>/stat), read after the command name, which may hold spaces.
std::string start_time_of(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name can itself hold parentheses, so the last one is the end. In "12 (a (b) c) S 1
  // ..." reading resumes at "S", which is field 3; hence the index starts at 3.
  auto close = text.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  for (int index = 3; index <= 22 && fields >> field; ++index) {
    if (index == 22) return field;
  }
  return {};
}

// The ledger entry's file name: the process identity, then a random part, so
// entries never collide.
std::string entry_name(const std::string& identity) { return identity + "-" + random_hex(6) + ".json"; }

// Names are only ever removed when they still have the shape this runtime
// gives them, so a damaged or planted ledger cannot point at other files.
bool has_our_shape(const fs::path& name, bool folder) {
  std::string base = name.filename().string();
  // A relative path would depend on the working directory of whichever process sweeps, so only
  // absolute ones pass.
  if (name.is_relative() || base.empty() || base == "." || base == "..") return false;
  if (folder) return base.starts_with("norvo-");
  return base.front() == '.' && (base.ends_with(".norvo-partial") || base.find(".norvo-tmp") != std::string::npos);
}

// symlink_status does not follow links, so a symbolic link is neither a directory nor a regular
// file here and is left alone. The type found must also match the one recorded.
void remove_name(const fs::path& name, bool folder) {
  std::error_code error;
  auto status = fs::symlink_status(name, error);
  if (error) return;
  if (folder && fs::is_directory(status)) {
    fs::remove_all(name, error);
  } else if (!folder && fs::is_regular_file(status)) {
    fs::remove(name, error);
  }
}

bool write_entry(const fs::path& file, const Json& entry) {
  // Written whole under a temporary name, then renamed, so a reader never
  // sees half an entry. No fsync: the ledger outlives a killed process,
  // which is what it is for, not a lost machine.
  fs::path temp = file;
  temp += ".new";
  std::string text = norvo::to_compact_json(entry);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // A short write counts as failure, so a truncated entry is never renamed into place.
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  if (!ok || ::rename(temp.c_str(), file.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

TempNames& TempNames::instance() {
  static TempNames names;
  return names;
}

// Pairs the pid with the start time, because the system reuses pids. It is worked out once and
// kept for the life of the process.
std::string TempNames::process_identity() {
  static const std::string identity = [] {
    std::string pid = std::to_string(::getpid());
    return pid + "-" + start_time_of(pid);
  }();
  return identity;
}

// For "1234-98765" it reads the current start time of pid 1234 and compares it with 98765. No
// process, or a later one with the same pid, counts as dead.
bool TempNames::process_alive(std::string_view identity) {
  auto dash = identity.find('-');
  if (dash == std::string_view::npos) return false;
  std::string pid(identity.substr(0, dash));
  std::string started = start_time_of(pid);
  return !started.empty() && started == identity.substr(dash + 1);
}

void TempNames::open(const fs::path& ledger_dir) {
  std::error_code error;
  fs::create_directories(ledger_dir, error);
  std::lock_guard lock(mutex_);
  // On failure the path stays empty, which turns the ledger off instead of stopping the caller.
  dir_ = error ? fs::path() : ledger_dir;
}

void TempNames::record(const fs::path& name, bool folder, const std::string& owner) {
  std::lock_guard lock(mutex_);
  if (dir_.empty()) return;
  Json entry{{"path", name.string()}, {"folder", folder}, {"owner", owner}, {"process", process_identity()}};
  fs::path file = dir_ / entry_name(process_identity());
  if (!write_entry(file, entry)) {
    // A failed record is only reported; the caller can still use the name, but no sweep will find
    // it.
    std::fprintf(stderr, "could not record the temporary name %s\n", name.c_str());
    return;
  }
  own_[name.string()] = file;
}

// Stays in the target's folder, so a later rename does not cross file systems. The name is
// recorded before the caller creates the file, leaving no moment when the file exists without an
// entry. For "out.mp3" the result looks like ".out.mp3.<random><suffix>".
fs::path TempNames::beside(const fs::path& final_path, std::string_view suffix, const std::string& owner) {
  fs::path name =
      final_path.parent_path() / ("." + final_path.filename().string() + "." + random_hex(6) + std::string(suffix));
  record(name, false, owner);
  return name;
}

void TempNames::release(const fs::path& name) {
  std::lock_guard lock(mutex_);
  auto it = own_.find(name.string());
  if (it == own_.end()) return;
  std::error_code error;
  fs::remove(it->second, error);
  own_.erase(it);
}

// Deletes first and forgets second, so a kill in between still leaves an entry for a later sweep.
// A link is removed itself, not its target.
void TempNames::discard(const fs::path& name) {
  std::error_code error;
  if (fs::is_directory(fs::symlink_status(name, error))) {
    fs::remove_all(name, error);
  } else {
    fs::remove(name, error);
  }
  release(name);
}

// An empty owner matches all entries. With both flags false, it takes entries of this process and
// of dead ones, but leaves those of other living processes. The result counts entries whose path
// had the right shape, even if nothing was there to delete.
std::size_t TempNames::sweep(const std::string& owner, bool only_dead, bool only_own) {
  std::lock_guard lock(mutex_);
  if (dir_.empty()) return 0;
  std::size_t removed = 0;
  std::error_code error;
  std::vector<fs::path> entries;
  // Collected up front, so the removals below do not change the directory while it is being
  // iterated.
  for (const auto& entry : fs::directory_iterator(dir_, error)) entries.push_back(entry.path());
  for (const auto& file : entries) {
    std::string base = file.filename().string();
    if (base.ends_with(".json.new")) {
      // A write cut short by a kill; its rename never happened.
      std::string identity = base.substr(0, base.rfind('-'));
      if (!process_alive(identity)) fs::remove(file, error);
      continue;
    }
    // When file_size fails, for example because another process has just removed the entry, it
    // returns the largest value, so the entry is skipped here too.
    if (!base.ends_with(".json") || fs::file_size(file, error) > kMaxEntryBytes) continue;
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto entry = norvo::parse_json(text);
    if (!entry || !entry->is_object()) {
      fs::remove(file, error);
      continue;
    }
    const std::string path = entry->value("path", "");
    const bool folder = entry->value("folder", false);
    const std::string process = entry->value("process", "");
    const bool own = process == process_identity();
    if (!owner.empty() && entry->value("owner", "") != owner) continue;
    if (only_own && !own) continue;
    if (only_dead && !own && process_alive(process)) continue;
    if (!only_own && !only_dead && !own && process_alive(process)) continue;
    if (has_our_shape(path, folder)) {
      remove_name(path, folder);
      ++removed;
    }
    // An entry whose path has the wrong shape is dropped as well, while the path it names stays
    // untouched.
    fs::remove(file, error);
    // Erased directly instead of through release, which would lock mutex_ again while this
    // function holds it.
    own_.erase(path);
  }
  return removed;
}

std::size_t TempNames::sweep_orphans() { return sweep("", true, false); }

std::size_t TempNames::remove_own() { return sweep("", false, true); }

std::size_t TempNames::remove_owned_by(const std::string& owner) {
  // An empty owner means no filter in sweep, so passing it on would remove the entries of all
  // owners.
  if (owner.empty()) return 0;
  return sweep(owner, false, false);
}

}  // namespace norvo::sidecar
