#pragma once
// What the catalog's commands share: the library, opened on first use, and
// the one discovery run that may be going on.
#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "norvo/catalog_module/library.hpp"
#include "norvo/sidecar/command.hpp"
#include "norvo/sidecar/tool_runner.hpp"

namespace norvo::catalog_module {

using sidecar::CommandContext;
using sidecar::CommandResult;

class CatalogState {
 public:
  // The library, or the sentence that says why it cannot be opened.
  std::expected<Library*, std::string> library();

  // Claims the single run slot; false while another walk or scan runs.
  bool begin_run();
  void end_run();
  // Stops the running walk or scan promptly, probes included. False when
  // nothing runs.
  bool cancel_run();
  const std::atomic<bool>& cancel_flag() const { return cancel_; }
  sidecar::ProcessGroup& probe_group() { return *probe_group_; }

 private:
  std::mutex mutex_;
  std::unique_ptr<Library> library_;
  std::string open_error_;
  bool running_ = false;
  std::atomic<bool> cancel_{false};
  std::unique_ptr<sidecar::ProcessGroup> probe_group_ = std::make_unique<sidecar::ProcessGroup>();
};

void add_root_commands(sidecar::Module& module, const std::shared_ptr<CatalogState>& state);
void add_scan_commands(sidecar::Module& module, const std::shared_ptr<CatalogState>& state);
void add_apply_commands(sidecar::Module& module, const std::shared_ptr<CatalogState>& state);
// Match volume and trim silence.
void add_level_commands(sidecar::Module& module, const std::shared_ptr<CatalogState>& state);
// The review: inbox, plan and its apply, preserve marks.
void add_inbox_commands(sidecar::Module& module, const std::shared_ptr<CatalogState>& state);
void add_plan_commands(sidecar::Module& module, const std::shared_ptr<CatalogState>& state);
void add_preserve_commands(sidecar::Module& module, const std::shared_ptr<CatalogState>& state);
// Byte-identical copies across the registered roots and their ignore list.
// The returned function waits for an analysis running in the background.
std::function<void()> add_duplicate_group_commands(sidecar::Module& module, const std::shared_ptr<CatalogState>& state);
// Renames from a token template: preview and apply.
void add_rename_commands(sidecar::Module& module, const std::shared_ptr<CatalogState>& state);
// Tag changes proposed by the metadata detector.
void add_metadata_commands(sidecar::Module& module, const std::shared_ptr<CatalogState>& state);
// The "/service/..." actions of the automation API, on top of the commands
// added before it.
void add_automation_service(sidecar::Module& module, const std::shared_ptr<CatalogState>& state);

}  // namespace norvo::catalog_module
