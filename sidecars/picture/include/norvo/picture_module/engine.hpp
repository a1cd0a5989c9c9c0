#pragma once
// The conversion engine: runs a batch of planned pictures on worker threads
// in this process, reports progress, honours cancel, pause and resume from
// other commands, and commits each output by rename.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <vips/vips.h>

#include "norvo/picture_module/plan.hpp"
#include "norvo/sidecar/command.hpp"
#include "norvo/sidecar/run_control.hpp"

namespace norvo::picture_module {

using sidecar::CommandContext;
using sidecar::CommandResult;

struct RunItem {
  PlanRow row;
  std::string status = "skipped";  // completed, failed, skipped
  std::string detail;
  long long duration_ms = 0;
  std::uintmax_t input_bytes = 0;
  std::uintmax_t output_bytes = 0;
  bool written = false;

  Json to_json() const;
};

struct RunOptions {
  Json settings;  // the `plan` object of the request
  std::size_t workers = 1;
  bool dry_run = false;
};

class ConversionEngine {
 public:
  CommandResult convert(PlanStore& plans, const Json& payload, CommandContext& context);
  // Runs rows to their end; what the automation API's jobs use too.
  Json run(std::vector<RunItem>& items, const RunOptions& options,
           const std::function<void(const std::string&, const Json&)>& emit);
  CommandResult cancel();
  CommandResult pause();
  CommandResult resume();

 private:
  sidecar::RunControl control_;
};

}  // namespace norvo::picture_module
