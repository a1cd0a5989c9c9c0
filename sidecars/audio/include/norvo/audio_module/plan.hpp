#pragma once
// Planning a batch (`prepare_batch`): which input becomes which output, what
// is in the way, and what the person should know before starting. Plans are
// kept by id so large batches never travel as one message.
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace norvo::audio_module {

using Json = nlohmann::json;

struct PlanRow {
  std::string id;
  std::string input_file;
  std::string output_file;
  std::string output_format;
  std::string decision;       // "convert", "rename", "overwrite", "skip", "pending"
  std::string conflict_kind;  // "none", "existing-output", "same-type-in-place"
  std::string source_fingerprint;
  Json output_encoding;  // null without a per-row override

  Json to_json() const;
};

struct Plan {
  std::string id;
  std::string output_path;
  std::vector<PlanRow> rows;
};

struct PlannerEnvironment {
  bool ffmpeg_found = true;
  Json toolchain_pin;  // {ffmpegPath, ffmpegVersion}
  // Reports {phase, completed, total, currentInput?}.
  std::function<void(const Json&)> on_progress;
};

struct PreparedBatch {
  Plan plan;
  Json answer;  // the reply without rows; the caller adds them when wanted
};

std::expected<PreparedBatch, std::string> prepare_batch(const Json& payload, const PlannerEnvironment& environment);

// "song-copy(2).flac"; the suffix goes before ".opus.ogg" and ".alac.m4a".
std::string copy_name(const std::string& file_name, int n);

// The first copy name of `output` that names no existing file and is not in
// `taken`.
std::string free_copy_path(const std::string& output, const std::function<bool(const std::string&)>& taken);

// The copy name that follows `output` on disk: "song.mp3" and
// "song-copy(2).mp3" both lead to the first "song-copy(n).mp3" (n counting on
// from the copy number, if any) that names no existing file.
std::string next_free_copy_path(const std::string& output);

// The few most recent plans, by id.
class PlanStore {
 public:
  void put(Plan plan);
  // Runs `fn` on the plan with that id (or the newest plan when the id is
  // empty) under the store's lock.
  template <class Fn>
  auto with(const std::string& id, Fn&& fn) -> std::optional<decltype(fn(std::declval<Plan&>()))> {
    std::lock_guard lock(mutex_);
    Plan* plan = find(id);
    if (!plan) return std::nullopt;
    return fn(*plan);
  }

 private:
  Plan* find(const std::string& id);
  std::mutex mutex_;
  std::vector<Plan> plans_;
};

}  // namespace norvo::audio_module
