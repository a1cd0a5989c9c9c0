#pragma once
// The conversion engine: runs a batch through FFmpeg on several workers,
// reports progress, honours cancel, pause and resume from other commands,
// commits each output atomically, and keeps jobs so failed files can be
// retried and quarantined outputs restored.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "norvo/audio_module/encoder.hpp"
#include "norvo/audio_module/midi.hpp"
#include "norvo/audio_module/plan.hpp"
#include "norvo/sidecar/command.hpp"

namespace norvo::audio_module {

using sidecar::CommandContext;
using sidecar::CommandResult;

struct ConversionItem {
  std::string id;
  std::string input_file;
  std::string output_file;
  std::string output_format;
  bool may_replace = true;  // false when an existing file must never be replaced
  // A "rename" decision: an output name taken on disk by the time the file
  // is committed moves on to the next free copy name instead of failing.
  bool rename_on_conflict = false;
  sidecar::audio::FormatEncoding encoding;
  ProcessingOptions processing;
  // A retry leaves the job's other files as they were recorded.
  bool keep_outcome = false;
  // A planned row whose conflict nobody resolved: reported, never written.
  bool unresolved = false;
  // A compress run's file: never handed back larger than its source.
  bool compress = false;
  // For a MIDI source: the kit and gain it is rendered with.
  MidiSettings midi;
  // Last change to the checked output before it is committed (the tags of
  // a metadata convert pass); its failure fails the file.
  std::function<std::expected<void, std::string>(const std::filesystem::path&)> before_commit;

  std::string status = "skipped";  // "completed", "failed", "skipped"
  std::string detail;
  std::string quarantined_output_file;
  Json validation;
  // Compress only: {inputSizeBytes, outputSizeBytes, keptOriginal}.
  Json compression;

  Json to_record() const;
  static std::optional<ConversionItem> from_record(const Json& record);
  Json result_row() const;
};

class ConversionEngine {
 public:
  ConversionEngine(std::filesystem::path state_dir, PlanStore& plans);
  ~ConversionEngine();

  CommandResult run_conversion(const Json& payload, CommandContext& context);
  CommandResult retry_failed_job(const Json& payload, CommandContext& context);
  CommandResult cancel(const Json& payload);
  CommandResult pause();
  CommandResult resume();
  CommandResult result_window(const Json& payload);
  CommandResult list_jobs(const Json& payload);
  CommandResult delete_job(const Json& payload);
  CommandResult restore_quarantined_output(const Json& payload);
  // Converts items built by another part of the module (the metadata
  // editor's converted copies) as one run with its own saved job.
  CommandResult run_items(std::vector<ConversionItem>& items, double cpu_percent, CommandContext& context);
  // Cancels the active run; used when the process is asked to end. Its job
  // is recorded as interrupted by the shutdown, with the files it finished.
  void shutdown();
  // At start: jobs still recorded as running by a process that is gone are
  // recorded as interrupted by that exit.
  void settle_interrupted_jobs();

  struct ActiveRun;

 private:
  struct RunSettings {
    std::size_t workers = 1;
    bool save_playable_failures = true;
    bool dry_run = false;
    bool omit_successful = false;
    std::string attempt_id;
    Json findings = Json::array();
  };

  CommandResult execute(std::vector<ConversionItem>& items, const RunSettings& settings, const std::string& job_id,
                        const Json& job_settings, CommandContext& context);
  std::filesystem::path jobs_dir() const;
  std::filesystem::path quarantine_dir(const std::string& job_id) const;
  std::string remember_result(std::vector<Json> rows);

  std::filesystem::path state_dir_;
  PlanStore& plans_;
  std::mutex mutex_;
  std::shared_ptr<ActiveRun> active_;
  std::mutex jobs_mutex_;
  std::mutex results_mutex_;
  std::vector<std::pair<std::string, std::vector<std::string>>> results_;
};

}  // namespace norvo::audio_module
