#pragma once
// Helpers for the catalog's save commands: waiting on an inventory or a save
// job through the module's own answers, and SHA-256 of files by sha256sum.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "catalog_session.hpp"

namespace norvo::test {

inline std::string sha256sum(const std::filesystem::path& file) {
  return run_capture({"sha256sum", "--", file.string()}).substr(0, 64);
}

// Asks the module again until `done` accepts its answer (or a minute has
// passed, which fails the test).
inline Json poll_until(CatalogModule& module, const std::string& command, const Json& payload,
                       const std::function<bool(const Json&)>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  Json answer;
  while (std::chrono::steady_clock::now() < deadline) {
    answer = module.ok(command, payload);
    if (done(answer)) return answer;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ADD_FAILURE() << command << " never reached the awaited state: " << answer.dump();
  return answer;
}

// Scans `root` and waits for the scan and its file check to finish.
inline Json scanned_inventory(CatalogModule& module, const std::filesystem::path& root) {
  auto started = module.ok("catalog_start_save_inventory", {{"rootPath", root.string()}});
  std::string id = started["inventory"]["id"];
  return poll_until(module, "catalog_get_save_inventory", {{"inventoryId", id}}, [](const Json& answer) {
    const Json& inventory = answer["inventory"];
    return inventory.is_object() && inventory["status"] != "running" &&
           inventory["enrichment"]["status"] != "running";
  })["inventory"];
}

// Holds back another process's next opening of one file, so that a test
// can act while a save job is certainly at that file. A write lease on the
// file makes the job's open wait until the lease is given up, and the
// kernel tells this process (by SIGIO) that someone is waiting. The file
// must not be open anywhere when the hold is taken.
class HeldOpen {
 public:
  explicit HeldOpen(const std::filesystem::path& file) {
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
      ADD_FAILURE() << "pipe2: " << std::strerror(errno);
      return;
    }
    // The handler stays installed for the rest of the test program: SIGIO
    // would end it, and a notice could still be on its way when the hold
    // ends.
    static const bool installed = [] {
      struct sigaction action {};
      action.sa_handler = [](int) {
        int saved = errno;
        int fd = wake_fd().load();
        char byte = 1;
        if (fd >= 0) {
          ssize_t ignored = ::write(fd, &byte, 1);
          (void)ignored;
        }
        errno = saved;
      };
      ::sigemptyset(&action.sa_mask);
      return ::sigaction(SIGIO, &action, nullptr) == 0;
    }();
    EXPECT_TRUE(installed);
    wake_fd().store(wake_[1]);
    lease_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(lease_, 0) << file << ": " << std::strerror(errno);
    if (lease_ >= 0 && ::fcntl(lease_, F_SETLEASE, F_WRLCK) != 0) {
      ADD_FAILURE() << "no lease on " << file << ": " << std::strerror(errno);
    }
  }
  ~HeldOpen() {
    release();
    wake_fd().store(-1);
    for (int fd : wake_) {
      if (fd >= 0) ::close(fd);
    }
  }
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;

  // True once another process is waiting to open the file; false when none
  // has tried within a minute.
  bool wait_for_opener() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd woken{wake_[0], POLLIN, 0};
      int ready = ::poll(&woken, 1, static_cast<int>(left.count()));
      if (ready > 0) return true;
      if (ready < 0 && errno != EINTR) return false;
    }
  }

  // Lets the waiting open go through.
  void release() {
    if (lease_ < 0) return;
    ::fcntl(lease_, F_SETLEASE, F_UNLCK);
    ::close(lease_);
    lease_ = -1;
  }

 private:
  static std::atomic<int>& wake_fd() {
    static std::atomic<int> fd{-1};
    return fd;
  }

  int wake_[2] = {-1, -1};
  int lease_ = -1;
};

inline Json folder_destination(CatalogModule& module, const std::filesystem::path& folder) {
  auto inspection = module.ok("catalog_inspect_save_folder", {{"path", folder.string()}});
  return {{"path", folder.string()}, {"directoryIdentity", inspection["directoryIdentity"]}};
}

inline Json finished_job(CatalogModule& module, const std::string& id) {
  return poll_until(module, "catalog_get_save_transfer", {{"id", id}},
                    [](const Json& job) { return job.is_object() && job["status"] != "running"; });
}

// Runs every save command once with a successful answer, for the check that
// the module's answers together cover the contract.
inline void cover_save_commands(CatalogModule& module, const std::filesystem::path& dir) {
  auto source = dir / "save-source";
  write_bytes(source / "photo.jpg", std::string(30000, 'p'));
  auto inventory = scanned_inventory(module, source);
  std::string id = inventory["id"];
  module.ok("catalog_check_save_inventory_files", {{"inventoryId", id}});
  module.ok("catalog_cancel_save_inventory", {{"inventoryId", id}});
  module.ok("catalog_list_save_inventory_files", {{"inventoryId", id}, {"offset", 0}, {"limit", 50}});
  module.ok("catalog_set_save_inventory_label", {{"inventoryId", id}, {"label", "Camera card"}});
  module.ok("catalog_list_save_inventories", {{"offset", 0}, {"limit", 20}});
  module.ok("catalog_find_save_duplicates", {{"inventoryIds", {id}}});
  std::filesystem::create_directories(dir / "save-destination");
  auto plan = module.ok("catalog_prepare_save_transfer",
                        {{"inventoryId", id},
                         {"categories", {"image"}},
                         {"omissionsAcknowledged", false},
                         {"destinations", {folder_destination(module, dir / "save-destination")}}});
  auto job = module.ok("catalog_start_save_transfer", {{"planId", plan["id"]}, {"confirmed", true}});
  module.ok("catalog_pause_save_transfer", {{"id", job["id"]}});
  finished_job(module, job["id"]);
  module.ok("catalog_list_save_transfers", {{"offset", 0}, {"limit", 50}, {"query", ""}});
  module.ok("catalog_list_save_attempts", {{"id", job["id"]}, {"offset", 0}, {"limit", 50}});
  module.ok("catalog_list_save_artifacts", {{"id", job["id"]}, {"offset", 0}, {"limit", 50}});
}

}  // namespace norvo::test
