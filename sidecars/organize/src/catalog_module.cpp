/*
 * Assembles the catalog module and implements the state its commands share. The library database
 * opens on first use, and one mutex guards both that opening and the flags of the current run. A
 * run is claimed with begin_run, may be stopped from another thread by cancel_run, and must be
 * released with end_run before another can start.
 */
#include "norvo/catalog_module/catalog_module.hpp"

#include <cstdio>

#include "catalog_state.hpp"
#include "picture_work.hpp"
#include "save_work.hpp"
#include "tamsel_commands.hpp"
#include "norvo/sidecar/storage.hpp"

namespace norvo::catalog_module {

std::expected<Library*, std::string> CatalogState::library() {
  std::lock_guard lock(mutex_);
  // A failed open leaves library_ empty, so the next call tries again; callers borrow the pointer
  // and must not delete it.
  if (library_) return library_.get();
  auto dir = sidecar::module_state_dir("cleanup");
  if (!dir) return std::unexpected("The catalog cannot keep its library: its data folder could not be created.");
  try {
    library_ = std::make_unique<Library>(*dir / "library.sqlite3");
    return library_.get();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "library database: %s\n", error.what());
    return std::unexpected("The catalog library could not be opened. Check that the data folder is writable.");
  }
}

bool CatalogState::begin_run() {
  std::lock_guard lock(mutex_);
  if (running_) return false;
  running_ = true;
  // Clears a cancel left from the previous run, which end_run does not reset.
  cancel_ = false;
  probe_group_ = std::make_unique<sidecar::ProcessGroup>();
  return true;
}

void CatalogState::end_run() {
  std::lock_guard lock(mutex_);
  running_ = false;
}

bool CatalogState::cancel_run() {
  std::lock_guard lock(mutex_);
  if (!running_) return false;
  cancel_ = true;
  // Killing under the lock keeps begin_run from replacing the group meanwhile; running_ being true
  // means the group exists.
  probe_group_->kill_all();
  return true;
}

sidecar::Module make_catalog_module() {
  sidecar::Module module;
  module.id = "cleanup";
  module.display_name = "catalog";
  auto state = std::make_shared<CatalogState>();
  add_root_commands(module, state);
  add_scan_commands(module, state);
  add_apply_commands(module, state);
  add_level_commands(module, state);
  add_inbox_commands(module, state);
  add_plan_commands(module, state);
  add_preserve_commands(module, state);
  add_duplicate_group_commands(module, state);
  add_rename_commands(module, state);
  add_metadata_commands(module, state);
  add_automation_service(module, state);
  auto saves = std::make_shared<SaveWork>(state);
  add_save_inventory_commands(module, saves);
  add_save_transfer_commands(module, saves);
  add_save_job_commands(module, saves);
  add_tamsel_commands(module, saves->archive);
  add_tamsel_pull_commands(module, saves, saves->archive);
  auto pictures = std::make_shared<PictureWork>(state);
  add_picture_commands(module, pictures);
  add_picture_copy_commands(module, pictures);
  // The hooks hold shared pointers by value, so the state outlives this function. If the library
  // cannot be opened, its scans are skipped but saves and pulls are still settled.
  module.on_start = [state, saves] {
    if (auto library = state->library()) (*library)->settle_interrupted_scans();
    settle_interrupted_saves(*saves);
    settle_interrupted_pulls(*saves);
  };
  module.on_shutdown = [state, saves, pictures] {
    state->cancel_run();
    saves->stop_all();
    pictures->stop();
  };
  return module;
}

}  // namespace norvo::catalog_module
