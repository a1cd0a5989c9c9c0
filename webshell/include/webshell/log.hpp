#pragma once
// The log facility: records go to standard output and, once the file target is
// installed, to a size-limited log file. Each record names its source module.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace webshell::log {

enum class Level { Trace, Debug, Info, Warn, Error };

void write(Level level, std::string_view target, std::string_view message);
inline void info(std::string_view target, std::string_view message) { write(Level::Info, target, message); }
inline void warn(std::string_view target, std::string_view message) { write(Level::Warn, target, message); }
inline void error(std::string_view target, std::string_view message) { write(Level::Error, target, message); }

struct Options {
  std::filesystem::path directory;    // the application's log directory
  std::string file_name;              // e.g. "Norvo-Suite.log"
  std::size_t max_file_size = 40000;  // bytes before the file is rotated
  Level level = Level::Info;          // lower levels are dropped
};

// Installs standard output and the log file as targets. Fails when the log
// directory cannot be created or the file cannot be opened.
bool install(const Options& options, std::string* error);

}  // namespace webshell::log
