#pragma once
// What /proc tells about other processes, for tests that check which
// processes a program started and which are gone.
#include <sys/resource.h>
#include <sys/types.h>

#include <cerrno>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace norvo::test {

// The process ids whose parent is `parent`, read from /proc.
inline std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent) children.push_back(std::stoi(name));
  }
  return children;
}

// The arguments a process was started with; empty once it is gone.
inline std::vector<std::string> command_line(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::vector<std::string> args;
  for (std::string arg; std::getline(file, arg, '\0');) args.push_back(arg);
  return args;
}

// A process's niceness; -100 when it cannot be read (it is gone).
inline int niceness(pid_t pid) {
  errno = 0;
  int value = ::getpriority(PRIO_PROCESS, static_cast<id_t>(pid));
  return errno == 0 ? value : -100;
}

}  // namespace norvo::test
