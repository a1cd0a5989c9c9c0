#pragma once
// Watches files and folders with inotify and reports changes in batches: a
// batch goes out once no change has arrived for the debounce delay. A
// recursive watch follows new subfolders as they appear.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace webshell::plugins {

struct FolderWatchOptions {
  bool recursive = false;
  std::chrono::milliseconds debounce{0};
};

class FolderWatch {
 public:
  // Changed paths, sorted, without duplicates; called on the watch's own
  // thread.
  using OnChange = std::function<void(std::vector<std::string> paths)>;

  static std::expected<std::unique_ptr<FolderWatch>, std::string> start(std::vector<std::filesystem::path> roots,
                                                                        FolderWatchOptions options, OnChange on_change);
  // Stops the thread; no callback runs after it returns (unless it is
  // called from inside the callback, where the thread winds down by itself).
  ~FolderWatch();

  struct Impl;

 private:
  explicit FolderWatch(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace webshell::plugins
