#pragma once
// What the save commands share: their tables in the library database, and
// the background work (an inventory walk, its file check, one save job)
// with the flags that stop or pause it.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "catalog_state.hpp"
#include "tamsel_service.hpp"

namespace norvo::catalog_module {

class SaveWork {
 public:
  explicit SaveWork(std::shared_ptr<CatalogState> state)
      : state_(std::move(state)), archive(std::make_shared<tamsel::Service>(tamsel::service_config())) {}
  ~SaveWork() { stop_all(); }

  // The library with the save tables in place, or the sentence why not.
  std::expected<Library*, std::string> library();

  // Runs `work` on a thread of its own under `key` ("inventory:<id>",
  // "job:<id>"); false when work under that key is still running.
  bool start(const std::string& key, std::function<void(const std::atomic<bool>& stop)> work);
  bool running(const std::string& key);
  // Waits for the work under `key` to end (for work that has already said
  // it is ending, such as a job that recorded its final status).
  void finish(const std::string& key);
  // Asks the work under `key` to stop at its next safe point.
  bool request_stop(const std::string& key);
  // How many keys beginning with `prefix` are running.
  int running_with_prefix(const std::string& prefix);
  // At shutdown: asks everything to stop and waits for it.
  void stop_all();

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> stop;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void reap_locked();

  std::shared_ptr<CatalogState> state_;
  std::mutex mutex_;
  bool schema_ready_ = false;
  std::map<std::string, Worker> workers_;

 public:
  // The archive service that album destinations upload to and pulls read
  // from, with this run's session.
  const std::shared_ptr<tamsel::Service> archive;
};

// The destination id of a plan's archive album.
inline constexpr const char* kAlbumDestination = "tamsel";

// "<prefix>-<16 hex digits>".
std::string new_save_id(const std::string& prefix);

// Sets a job row's status and error (none when empty) and its update time;
// `table` is one of the module's own job tables.
void write_job_status(Library& library, const char* table, const std::string& id, const std::string& status,
                      const std::string& error);

std::string last_segment(const std::string& path);

// A text field of a payload; empty when missing or not a text.
std::string text_field(const Json& payload, const char* key);
// A boolean field; `fallback` when missing or not a boolean.
bool flag_field(const Json& payload, const char* key, bool fallback);
// A count field: `fallback` when missing, not a number or negative, and at
// most `most`.
std::int64_t bounded(const Json& payload, const char* key, std::int64_t fallback, std::int64_t most);

// Media kinds of the save screen; empty for other files.
std::string save_kind_of_extension(const std::string& extension);

// The review pile a file belongs to ("screenshot", "whatsapp",
// "tiny-image"), or empty.
std::string review_pile_of(const std::string& name, const std::string& kind, std::int64_t size);

// "YYYY-MM" read from a camera-style file name (IMG_20190704_..., 2019-07-04
// ...), or empty.
std::string month_from_file_name(const std::string& name);

void add_save_inventory_commands(sidecar::Module& module, const std::shared_ptr<SaveWork>& work);
void add_save_transfer_commands(sidecar::Module& module, const std::shared_ptr<SaveWork>& work);
void add_save_job_commands(sidecar::Module& module, const std::shared_ptr<SaveWork>& work);
// Work a killed process left marked running: inventories become partial,
// their file check pending, and save jobs paused.
void settle_interrupted_saves(SaveWork& work);

}  // namespace norvo::catalog_module
