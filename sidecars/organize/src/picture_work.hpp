#pragma once
// What the picture organiser's commands share: its tables in the library
// database and the one analysis that may be running in the background.
#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "catalog_state.hpp"

namespace norvo::catalog_module {

class PictureWork {
 public:
  explicit PictureWork(std::shared_ptr<CatalogState> state) : state_(std::move(state)) {}
  ~PictureWork() { stop(); }

  // The library with the organiser's tables in place, or the sentence why not.
  std::expected<Library*, std::string> library();

  // The analysis job as the screen shows it; null before the first one.
  Json job();
  // Starts the analysis of `roots` on a thread of its own; the sentence why
  // not when one is running.
  std::expected<Json, std::string> start(const std::vector<std::string>& roots,
                                         std::function<void(const std::string&, const Json&)> emit);
  // Asks the running job `id` to stop; the job as it now stands.
  std::expected<Json, std::string> cancel(const std::string& id);
  // Stops the analysis and waits for its thread (at shutdown).
  void stop();

 private:
  void analyse(const std::vector<std::string>& roots, const std::function<void(const std::string&, const Json&)>& emit);
  void publish(const std::function<void(const std::string&, const Json&)>& emit, bool force);

  std::shared_ptr<CatalogState> state_;
  std::mutex mutex_;
  bool schema_ready_ = false;
  Json job_;  // null, or the job record
  std::int64_t last_event_ms_ = 0;
  std::atomic<bool> cancel_{false};
  std::thread thread_;
  std::atomic<bool> running_{false};
};

// Stored picture rows as the screen's items.
struct PictureQuery {
  std::string collection_id = "all";
  std::vector<std::string> terms;  // file-name search terms; none lists all
  std::int64_t offset = 0;
  std::int64_t limit = 48;
};
std::expected<Json, std::string> list_pictures(Library& library, const PictureQuery& query);
// Every picture of the collections (ids as the screen sends them), in
// gallery order: path, name, size, year-month, category, and the name of
// the collection that holds it.
struct PlannedPicture {
  std::string path;
  std::string name;
  std::int64_t size = 0;
  std::string year_month;
  std::string category;
  std::string collection_name;
};
std::expected<std::vector<PlannedPicture>, std::string> pictures_in(Library& library,
                                                                    const std::vector<std::string>& collection_ids);

void add_picture_commands(sidecar::Module& module, const std::shared_ptr<PictureWork>& work);
void add_picture_copy_commands(sidecar::Module& module, const std::shared_ptr<PictureWork>& work);

}  // namespace norvo::catalog_module
