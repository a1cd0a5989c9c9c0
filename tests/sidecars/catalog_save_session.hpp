#pragma once
// Helpers for the catalog's save commands: waiting on an inventory or a save
// job through the module's own answers, and SHA-256 of files by sha256sum.
#include <chrono>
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
