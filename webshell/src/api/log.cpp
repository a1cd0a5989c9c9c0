/*
 * Writes log records to standard output and, once install has named a file, to that file with
 * rotation by size. Everything goes through one process-wide sink under its mutex. Until install
 * succeeds, records are also kept in memory, and install then replays those that pass the
 * configured level.
 */
#include "webshell/log.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace webshell::log {

namespace {

// Records written before the file target exists (the start-up's first
// steps) are kept, up to this many, and go into the file once it does.
constexpr std::size_t kEarlyRecords = 200;

struct Sink {
  std::mutex mutex;
  bool file_enabled = false;
  std::vector<std::pair<Level, std::string>> early;
  std::filesystem::path file;
  std::size_t max_size = 40000;
  Level level = Level::Info;
};

// Allocated once and never freed, so a thread that logs during process exit still finds a live
// sink.
Sink& sink() {
  static Sink* s = new Sink();
  return *s;
}

const char* level_name(Level level) {
  switch (level) {
    case Level::Trace:
      return "TRACE";
    case Level::Debug:
      return "DEBUG";
    case Level::Info:
      return "INFO";
    case Level::Warn:
      return "WARN";
    case Level::Error:
      return "ERROR";
  }
  return "INFO";
}

std::string timestamp() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// Keeps one older generation beside the current file.
void rotate_if_needed(Sink& s, std::size_t incoming) {
  std::error_code ec;
  auto size = std::filesystem::file_size(s.file, ec);
  // An unreadable size, as when the file does not exist yet, means no rotation. With max_size
  // 40000, a file of 39950 bytes and a line of 60 would reach 40010, so the file is moved aside
  // first.
  if (ec || size + incoming <= s.max_size) return;
  auto old = s.file;
  old += ".1";
  std::filesystem::rename(s.file, old, ec);
}

}  // namespace

void write(Level level, std::string_view target, std::string_view message) {
  Sink& s = sink();
  std::lock_guard lock(s.mutex);
  if (level < s.level) return;
  std::string line =
      "[" + timestamp() + "][" + std::string(target) + "][" + level_name(level) + "] " + std::string(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  if (s.file_enabled) {
    rotate_if_needed(s, line.size());
    // Opened anew for each record: after a rotation this creates the fresh file, and closing it
    // flushes the line.
    std::ofstream out(s.file, std::ios::app | std::ios::binary);
    out << line;
  } else if (s.early.size() < kEarlyRecords) {
    s.early.emplace_back(level, std::move(line));
  }
}

bool install(const Options& options, std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(options.directory, ec);
  if (ec) {
    if (error) *error = "cannot create the log directory: " + ec.message();
    return false;
  }
  auto file = options.directory / options.file_name;
  {
    // Append mode creates the file without truncating it and proves that it can be opened before
    // the sink is changed. On failure the sink stays as it was and goes on collecting early
    // records.
    std::ofstream probe(file, std::ios::app | std::ios::binary);
    if (!probe) {
      if (error) *error = "cannot open the log file";
      return false;
    }
  }
  Sink& s = sink();
  std::lock_guard lock(s.mutex);
  s.file = file;
  s.file_enabled = true;
  s.max_size = options.max_file_size;
  s.level = options.level;
  // The early lines were formatted when they were written, so they keep their original timestamps
  // in the file.
  for (const auto& [level, line] : s.early) {
    if (level >= s.level) {
      rotate_if_needed(s, line.size());
      std::ofstream out(s.file, std::ios::app | std::ios::binary);
      out << line;
    }
  }
  s.early.clear();
  return true;
}

}  // namespace webshell::log
