/*
 * Runs batches of audio conversions through FFmpeg and keeps a saved record of them. A request, a
 * batch plan or a saved job becomes a list of ConversionItem values, and execute() shares these
 * among worker threads; a worker converts a copy of one item by way of a temporary file, checks
 * the result, commits it and writes the copy back. The workers share one ActiveRun guarded by its
 * own mutex, while the engine's active_ pointer admits one run at a time and is how cancel, pause,
 * resume and shutdown reach it. Job records on disk outlive the process and feed the listing,
 * retry, delete and restore commands, whereas the pages of result rows are held in memory for the
 * last few runs.
 */
#include "norvo/audio_module/engine.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <system_error>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "norvo/audio_module/compress.hpp"
#include "norvo/audio_module/inputs.hpp"
#include "norvo/audio_module/payload.hpp"
#include "norvo/common/clock.hpp"
#include "norvo/common/hex.hpp"
#include "norvo/common/json_reader.hpp"
#include "norvo/common/random.hpp"
#include "norvo/sidecar/output_files.hpp"
#include "norvo/sidecar/run_log.hpp"
#include "norvo/sidecar/storage.hpp"
#include "norvo/sidecar/temp_names.hpp"
#include "norvo/sidecar/tool_failure.hpp"
#include "norvo/sidecar/tool_runner.hpp"
#include "norvo/sidecar/tool_server.hpp"

namespace norvo::audio_module {

namespace fs = std::filesystem;
using sidecar::audio::FormatEncoding;

namespace {

// Rows beyond this number stay in the remembered result and are fetched with result_window(). A
// run with 1200 rows answers with 500 and says that there are more.
constexpr std::size_t kResultRowsInAnswer = 500;
// When a fifth result is added the oldest one is dropped, and a window asked of it is then
// refused.
constexpr std::size_t kResultsKept = 4;
// A larger limit in a request is cut down to this, not refused.
constexpr std::size_t kMaxWindowRows = 10000;
constexpr std::size_t kMaxJobFileBytes = std::size_t{512} * 1024 * 1024;

// A byte becomes two hex digits, so job ids ask for 8 bytes to get the 16 digits that
// valid_job_id() expects.
std::string random_hex(std::size_t bytes) {
  auto random = norvo::random_bytes(bytes);
  return random ? norvo::hex(*random) : std::to_string(::getpid());
}

// An unreadable clock counts as 0, so a missing time never stops a run.
std::uint64_t now_ms() { return norvo::unix_millis().value_or(0); }

// The time is given in UTC with the milliseconds put back by hand, since strftime() has no field
// for them: 1500 becomes "1970-01-01T00:00:01.500Z".
std::string iso_time(std::uint64_t ms) {
  std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char buffer[40];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &utc);
  char full[48];
  std::snprintf(full, sizeof full, "%s.%03uZ", buffer, static_cast<unsigned>(ms % 1000));
  return full;
}

// The whole string has to match, not a part of it. The folder scans apply the same test to file
// names, so other files lying in the jobs folder are passed over.
bool valid_job_id(const std::string& id) {
  static const std::regex rule("^job-[0-9a-f]{16}$");
  return std::regex_match(id, rule);
}

// Codes not listed here are shown as EIO; the system's own message, which the caller prints beside
// the name, still describes the real code.
const char* errno_name(int error) {
  switch (error) {
    case ENOENT:
      return "ENOENT";
    case EACCES:
      return "EACCES";
    case EPERM:
      return "EPERM";
    case ENOSPC:
      return "ENOSPC";
    case EEXIST:
      return "EEXIST";
    case EROFS:
      return "EROFS";
    default:
      return "EIO";
  }
}

// The record's own quality level doubles as the fallback quality handed to resolve_encoding(),
// with 6 when the record has none.
FormatEncoding encoding_from_json(const std::string& format, const Json& value) {
  return sidecar::audio::resolve_encoding(format, &value, number_of(value, "qualityLevel", 6.0));
}

Json encoding_to_json(const FormatEncoding& encoding) {
  return {{"rateControl", encoding.rate_control},
          {"useDirectValue", encoding.use_direct_value},
          {"qualityLevel", encoding.quality_level},
          {"directValue", encoding.direct_value}};
}

// The item's value wins over the batch's, and the batch's over the preset. With neither given,
// "album" and "voice" aim at -16 LUFS and any other profile, "off" included, gets -14.
double loudness_target(const std::string& profile, const Json& source, const Json& context) {
  double preset = profile == "album" || profile == "voice" ? -16 : -14;
  return number_of(source, "loudnessTargetLufs", number_of(context, "loudnessTargetLufs", preset));
}

// A setting is looked up in the item first, then in the batch context, then falls to the default
// written here. Passing an empty object switches one layer off: planned rows use just the context,
// saved records just their own values. The loudness profile has to be read before the target,
// because the target's preset depends on it.
ProcessingOptions processing_from(const Json& item, const Json& context) {
  ProcessingOptions options;
  options.channel_mode = text_of(item, "outputChannelMode", text_of(context, "outputChannelMode", "source"));
  options.loudness = text_of(item, "loudnessNormalize", text_of(context, "loudnessNormalize", "off"));
  options.loudness_target_lufs = loudness_target(options.loudness, item, context);
  options.trim_silence = text_of(item, "trimSilence", text_of(context, "trimSilence", "off"));
  options.keep_metadata = flag_of(item, "preserveMetadata", flag_of(context, "preserveMetadata", true));
  return options;
}

// Values are saved after the defaults have been applied, so a retry repeats the first run's
// settings without needing its batch context.
Json processing_to_json(const ProcessingOptions& options) {
  return {{"outputChannelMode", options.channel_mode},
          {"loudnessNormalize", options.loudness},
          {"loudnessTargetLufs", options.loudness_target_lufs},
          {"trimSilence", options.trim_silence},
          {"preserveMetadata", options.keep_metadata}};
}

// The plan's findings come back with the run's result. They arrive from the
// front end, so only well-formed findings are echoed, with their known
// fields, and the answer keeps its shape whatever was sent.
Json echoed_findings(const Json& sent) {
  Json kept = Json::array();
  // Something other than an array yields an empty array, so the answer's findings field keeps one
  // type.
  if (!sent.is_array()) return kept;
  for (const auto& finding : sent) {
    std::string severity = text_of(finding, "severity");
    if ((severity != "blocker" && severity != "warning" && severity != "info") || text_of(finding, "code").empty() ||
        text_of(finding, "message").empty()) {
      continue;
    }
    Json copy{{"severity", severity}, {"code", text_of(finding, "code")}, {"message", text_of(finding, "message")}};
    // These two are optional and are left out when empty, not sent as empty text.
    for (const char* key : {"field", "rowId"}) {
      if (!text_of(finding, key).empty()) copy[key] = text_of(finding, key);
    }
    kept.push_back(std::move(copy));
  }
  return kept;
}

// Turns a share of the processor into a thread count, rounded up and capped by the number of
// items. With 8 processors, 30 percent gives 2.4 and so 3 workers, but 2 items bring that down to
// 2. The share is held between 10 and 100 percent, and even an empty batch gets 1 worker.
std::size_t worker_count(double cpu_percent, std::size_t items) {
  // The standard library may report 0 when it cannot tell the number of processors.
  std::size_t cpus = std::max(1u, std::thread::hardware_concurrency());
  double share = std::clamp(std::round(cpu_percent), 10.0, 100.0) / 100.0;
  auto workers = static_cast<std::size_t>(std::ceil(static_cast<double>(cpus) * share));
  return std::clamp<std::size_t>(workers, 1, std::max<std::size_t>(1, items));
}

// The text comparison also covers two equal paths where no file exists yet. The second test sees
// through symbolic and hard links, and it answers false on an error, as when the output has not
// been written.
bool same_file(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code error;
  return fs::equivalent(a, b, error);
}

// A file shorter than 64 bytes gives a shorter string, and one that cannot be opened gives an
// empty string, so the header check sees just the bytes that were read.
std::string read_head(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string head(64, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  return head;
}

// Moves a file, copying when the target is on another file system.
bool move_file(const fs::path& from, const fs::path& to) {
  // Within one file system the rename is a single step that replaces an existing target, so
  // callers must decide beforehand whether replacing is allowed.
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  // Only a move across file systems is worth a copy; any other error would most likely stop the
  // copy too, so it is reported as a failure.
  if (errno != EXDEV) return false;
  std::error_code error;
  auto& names = sidecar::TempNames::instance();
  // The copy first goes to a name beside the target, which puts the last rename on one file
  // system, so the target appears whole or not at all.
  fs::path temp = names.beside(to, ".norvo-partial");
  // The rename is tried only after a complete copy. If either step fails the source is still in
  // place and the partial copy is discarded.
  if (!fs::copy_file(from, temp, error) || ::rename(temp.c_str(), to.c_str()) != 0) {
    names.discard(temp);
    return false;
  }
  names.release(temp);
  // The source is removed last, once the target stands under its final name. A removal that fails
  // leaves a spare file behind but the move still counts as done.
  fs::remove(from, error);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------

Json ConversionItem::to_record() const {
  // The saved form of an item, read back by from_record(), so a key changed here must change there
  // as well. The before_commit hook and the unresolved and keep_outcome flags are not saved, so
  // they do not survive into a retry.
  Json record{{"id", id},
              {"inputFile", input_file},
              {"outputFile", output_file},
              {"outputFormat", output_format},
              {"mayReplace", may_replace},
              {"renameOnConflict", rename_on_conflict},
              {"encoding", encoding_to_json(encoding)},
              {"processing", processing_to_json(processing)},
              {"status", status},
              {"detail", detail}};
  if (!quarantined_output_file.empty()) record["quarantinedOutputFile"] = quarantined_output_file;
  if (!validation.is_null()) record["validation"] = validation;
  if (compress) record["compress"] = true;
  if (!compression.is_null()) record["compression"] = compression;
  if (is_midi(input_file)) record["midi"] = {{"soundfontPath", midi.soundfont_path}, {"gain", midi.gain}};
  return record;
}

// Rebuilds an item for a retry. An id, both paths and a known output format are required; other
// fields fall back to defaults. A record without a status reads as "skipped", so the
// "all-incomplete" retry scope picks it up and the "failed" scope does not.
std::optional<ConversionItem> ConversionItem::from_record(const Json& record) {
  if (!record.is_object()) return std::nullopt;
  ConversionItem item;
  item.id = text_of(record, "id");
  item.input_file = text_of(record, "inputFile");
  item.output_file = text_of(record, "outputFile");
  item.output_format = text_of(record, "outputFormat");
  if (item.id.empty() || item.input_file.empty() || item.output_file.empty() ||
      !sidecar::audio::find_output_format(item.output_format)) {
    return std::nullopt;
  }
  item.may_replace = flag_of(record, "mayReplace", true);
  item.rename_on_conflict = flag_of(record, "renameOnConflict", false);
  item.encoding = encoding_from_json(item.output_format, record.value("encoding", Json()));
  item.processing = processing_from(record.value("processing", Json::object()), Json::object());
  item.midi = midi_settings_from(record, Json::object());
  item.status = text_of(record, "status", "skipped");
  item.detail = text_of(record, "detail");
  item.quarantined_output_file = text_of(record, "quarantinedOutputFile");
  item.validation = record.value("validation", Json());
  item.compress = flag_of(record, "compress", false);
  item.compression = record.value("compression", Json());
  return item;
}

// The shape handed back to the caller. Unlike the saved record it leaves out the encoding settings
// and always carries quarantinedOutputFile, as null when there is none.
Json ConversionItem::result_row() const {
  Json row{{"id", id},
           {"inputFile", input_file},
           {"outputFile", output_file},
           {"outputFormat", output_format},
           {"status", status},
           {"detail", detail},
           {"quarantinedOutputFile", quarantined_output_file.empty() ? Json() : Json(quarantined_output_file)},
           {"validation", validation}};
  if (!compression.is_null()) row["compression"] = compression;
  return row;
}

// ---------------------------------------------------------------------------

struct ConversionEngine::ActiveRun {
  // What one worker is doing, for the statistics event. An empty file name means the worker is
  // idle, and pid 0 means it has no encoder process yet.
  struct Slot {
    std::string current_file;
    std::string current_format;
    pid_t pid = 0;
  };

  // Encoders are started in this group, which lets cancel, pause and resume act on processes while
  // the workers are blocked waiting for them.
  sidecar::ProcessGroup group;
  // FFmpeg loaded once for the run, when it could be; its encoders start from it.
  sidecar::ToolServer* tools = nullptr;
  // Guards the flags, counters, slots and time stamps below. While workers run, it also guards the
  // write-back of finished items and their record texts in execute().
  std::mutex mutex;
  // Paused workers sleep on this; resume() and cancel() wake them after changing the flags.
  std::condition_variable wake;
  bool paused = false;
  bool cancelled = false;
  // Set when the process is ending (standard input closed, a stop signal):
  // the job is recorded as interrupted, not as cancelled by the person.
  bool shutting_down = false;
  // Set before the run is published through active_ and not changed afterwards, so delete_job()
  // can compare it without taking the run's mutex.
  std::string job_id;
  std::chrono::steady_clock::time_point last_saved{};
  // An index into execute()'s convertible list, not into the items. It is read and raised in one
  // locked step, so no two workers take the same file.
  std::size_t next = 0;
  // Counts files a worker is done with, whatever the outcome. It can exceed completed plus failed,
  // because a file stopped by a cancel ends as "skipped".
  std::size_t finished = 0;
  std::size_t completed = 0;
  std::size_t failed = 0;
  // Sized to the worker count before the threads start and not resized while they run, so a worker
  // can use its slot number throughout. It stays empty in a dry run.
  std::vector<Slot> slots;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_stats{};

  // Sequence numbers are handed out and the event written under one lock,
  // so the numbers arrive in the order they rise.
  std::mutex emit_mutex;
  std::uint64_t progress_sequence = 0;
  std::uint64_t stats_sequence = 0;
};

namespace {

using ActiveRun = ConversionEngine::ActiveRun;

// The "completed" field carries run.finished, so failed files move the progress forward too. The
// count is read under the run's mutex and that lock is let go before the event is written, so slow
// output does not keep workers from claiming files.
void emit_progress(ActiveRun& run, CommandContext& context, const std::string& attempt_id, std::size_t total,
                   const std::string& current_file, const char* phase) {
  std::size_t done;
  {
    std::lock_guard lock(run.mutex);
    done = run.finished;
  }
  std::lock_guard lock(run.emit_mutex);
  Json payload{{"completed", done},
               {"total", total},
               {"phase", phase},
               {"attemptId", attempt_id},
               {"sequence", ++run.progress_sequence}};
  if (!current_file.empty()) payload["currentFile"] = current_file;
  context.emit("conversion-progress", payload);
}

// Takes a snapshot under the run's mutex and writes it afterwards under emit_mutex; the two locks
// are not held together. The force flag gets past the time limit for the closing event.
void emit_worker_stats(ActiveRun& run, CommandContext& context, const std::string& attempt_id, std::size_t total,
                       bool force) {
  Json payload;
  {
    std::lock_guard lock(run.mutex);
    auto now = std::chrono::steady_clock::now();
    // Several workers call this before and after their files, so events closer than 150 ms to the
    // last one are dropped. The time stamp is tested and set under the same lock, so two workers
    // cannot both pass.
    if (!force && now - run.last_stats < std::chrono::milliseconds(150)) return;
    run.last_stats = now;
    // The floor of 1 ms keeps the division below from seeing zero. With 12 files finished in 60 s
    // the rate is 0.2 per second, and with 30 in total the 18 left give an estimate of 90 s. Until
    // the first file finishes the rate is 0 and the estimate is null.
    double elapsed = std::max(0.001, std::chrono::duration<double>(now - run.started).count());
    double rate = static_cast<double>(run.finished) / elapsed;
    Json slots = Json::array();
    // A worker that has claimed a file but whose encoder has not started counts as a task, not as
    // active.
    std::size_t active = 0, tasks = 0;
    for (std::size_t i = 0; i < run.slots.size(); ++i) {
      const auto& slot = run.slots[i];
      if (!slot.current_file.empty()) ++tasks;
      if (slot.pid != 0) ++active;
      Json entry{{"slot", i},
                 {"pid", slot.pid != 0 ? Json(slot.pid) : Json()},
                 {"currentFile", slot.current_file.empty() ? Json() : Json(slot.current_file)}};
      if (!slot.current_format.empty()) entry["currentOutputFormat"] = slot.current_format;
      slots.push_back(std::move(entry));
    }
    payload = {{"activeWorkerCount", active},
               {"taskWorkerCount", tasks},
               {"workerCount", run.slots.size()},
               {"filesPerSecond", rate},
               {"etaSeconds", rate > 0 ? Json(static_cast<double>(total - run.finished) / rate) : Json()},
               {"completed", run.completed},
               {"failed", run.failed},
               {"total", total},
               {"paused", run.paused},
               {"slots", slots}};
  }
  std::lock_guard lock(run.emit_mutex);
  payload["attemptId"] = attempt_id;
  payload["sequence"] = ++run.stats_sequence;
  context.emit("worker-stats", payload);
}

// Returns nothing so that convert_one() can set the outcome and leave in one statement.
void fail(ConversionItem& item, std::string detail) {
  item.status = "failed";
  item.detail = std::move(detail);
}

// Starts out as passed; a failing check turns it, and the list keeps passing and failing checks
// alike for the job record.
struct Validation {
  bool ok = true;
  std::string reason;
  Json checks = Json::array();
  std::uintmax_t size = 0;
};

// Judges an encoded file by its size, its first bytes and its length. The length check needs
// FFmpeg's log and progress text, so the ToolRun passed in must be the one that wrote this file.
Validation validate_output(const ConversionItem& item, const fs::path& temp, const sidecar::ToolRun& run) {
  Validation result;
  std::error_code error;
  result.size = fs::file_size(temp, error);
  auto check = [&](const char* name, bool ok, const std::string& detail, const std::string& reason) {
    result.checks.push_back({{"name", name}, {"ok", ok}, {"detail", detail}});
    // The first failure supplies the reason shown to the person; later ones are still listed among
    // the checks.
    if (!ok && result.ok) {
      result.ok = false;
      result.reason = reason;
    }
  };
  check("file-size-positive", result.size > 0, std::to_string(result.size) + " bytes", "the output is empty");
  // An empty file has no header to look at, so the size check alone speaks for it.
  if (result.size > 0) {
    bool header = header_matches_format(item.output_format, read_head(temp));
    check("decodable-header", header, header ? "container header found" : "container header missing",
          "the output could not be opened as the selected format");
  }
  // Either length may be unknown. The comparison is then left out and does not count against the
  // file.
  auto input = input_duration_from_log(run.err_tail);
  auto output = output_time_from_progress(run.out);
  // Cutting silence changes the length on purpose, so only plain
  // conversions are held to the source's length.
  if (input && output && item.processing.trim_silence != "edges") {
    // Two percent of the source's length, but at least a quarter of a second: a 5 s clip may be
    // off by 0.25 s, a 200 s track by 4 s. The limits meet at 12.5 s.
    double tolerance = std::max(0.25, *input * 0.02);
    bool ok = std::abs(*input - *output) <= tolerance;
    char detail[96];
    std::snprintf(detail, sizeof detail, "source %.2f s, output %.2f s", *input, *output);
    check("duration-within-tolerance", ok, detail, "the length did not match the source");
  }
  return result;
}

// Takes one item from its source to a committed output and reports through the item's status and
// detail, never through a return value. Cheap refusals come before anything is written; then
// follow encoding, validation, the size rule for compressing, the before_commit hook and the
// commit. The caller must not hold run.mutex, because the start callback takes it, and should pass
// an item that no other thread reads.
void convert_one(ConversionItem& item, const std::string& ffmpeg, const std::string& job_id,
                 const fs::path& quarantine_root, bool save_playable, ActiveRun& run, std::size_t slot) {
  fs::path source(item.input_file);
  fs::path output(item.output_file);
  std::error_code error;
  const bool midi = is_midi(source);
  std::string soundfont;
  // The soundfont is settled first, so a MIDI file that cannot be played fails before any folder
  // or temporary file is made.
  if (midi) {
    auto kit = resolve_soundfont(item.midi.soundfont_path);
    if (!kit) return fail(item, kit.error());
    soundfont = *kit;
  }
  // With replacing allowed, the commit at the end would put the output over its own source, so
  // this has to be refused before encoding begins.
  if (same_file(item.input_file, item.output_file)) {
    return fail(item,
                "The output would replace its own source file, so it was not converted. Choose another folder or "
                "rename the output.");
  }
  if (!fs::is_regular_file(source, error)) return fail(item, "The source file is missing: " + item.input_file);
  if (fs::file_size(source, error) == 0) return fail(item, "The source file is empty, so there is nothing to convert.");
  // Asked early so that no encoding time is spent on a name that cannot be used. The EISDIR case
  // after the commit covers a folder that turns up in the meantime.
  if (fs::is_directory(output, error)) {
    return fail(item,
                "The output path is an existing folder: " + item.output_file + ". Choose another name for the file.");
  }
  // A folder that already exists is not an error here, so the error code tells of a real failure.
  fs::create_directories(output.parent_path(), error);
  if (error)
    return fail(item, "Failed to create output directory: " + output.parent_path().string() + ": " + error.message());

  // The encoder writes to a hidden file beside the output; only a finished,
  // checked file is renamed into place, so no reader ever sees half a file.
  auto& names = sidecar::TempNames::instance();
  // Lying beside the output keeps the final rename on one file system. The job id goes with the
  // name so that remove_owned_by() can later find what a killed run of this job left behind.
  const fs::path temp = names.beside(output, ".norvo-partial", job_id);
  // Whatever way this ends, the hidden file is either renamed into place or
  // removed, and its name struck off the ledger.
  struct Release {
    // Holding a reference is sound because temp is declared earlier and so is destroyed after this
    // object.
    const fs::path& name;
    ~Release() { sidecar::TempNames::instance().discard(name); }
  } release{temp};
  EncodeRequest request{item.input_file, temp.string(), item.output_format, item.encoding,
                        item.processing, std::nullopt,  std::nullopt};
  sidecar::ToolOptions options;
  // The feeding callback has no return value, so a rendering error is carried out through this
  // variable. It is declared out here because the callback refers to it while run_tool() is
  // working.
  std::string render_error;
  if (midi) {
    // A MIDI file has no sound of its own: FluidSynth plays it into the
    // encoder's standard input.
    request.pcm_input = true;
    options.feed_input = [&](int fd) {
      auto rendered = render_midi(item.input_file, soundfont, item.midi.gain, fd);
      if (!rendered) render_error = rendered.error();
    };
  }
  options.group = &run.group;
  options.server = run.tools;
  options.background = true;
  // Caps the captured standard output at 1 MiB. That text holds FFmpeg's progress, from which the
  // output's length is read.
  options.max_stdout_bytes = 1u << 20;
  // Gives the statistics event a process id to show for this worker; execute() clears it together
  // with the rest of the slot.
  options.on_started = [&](pid_t pid) {
    std::lock_guard lock(run.mutex);
    run.slots[slot].pid = pid;
  };
  auto result = sidecar::run_tool(ffmpeg, ffmpeg_arguments(request), options);
  if (!result) {
    fs::remove(temp, error);
    return fail(item, "FFmpeg could not be started.");
  }
  // This test must come before the next two. A killed encoder can also break the MIDI feed and
  // leave a non-zero exit code, and the file would then be listed as failed when it was merely
  // cancelled. A retry with scope "all-incomplete" takes it up again.
  if (result->killed_by_group) {
    fs::remove(temp, error);
    item.status = "skipped";
    item.detail = "The conversion was cancelled before this file finished.";
    return;
  }
  // Looked at before the exit code, because FFmpeg failing on cut-off input is a consequence and
  // the rendering error is the cause.
  if (!render_error.empty()) {
    fs::remove(temp, error);
    return fail(item, render_error);
  }
  if (result->exit_code != 0) {
    fs::remove(temp, error);
    return fail(item, sidecar::describe_tool_failure(*result, output.parent_path().string()));
  }
  // An exit code of 0 is not taken as proof of a good file. The outcome is stored on the item
  // before the decision, so a rejected file's checks reach the record too.
  Validation validation = validate_output(item, temp, *result);
  item.validation = {{"ok", validation.ok}, {"checks", validation.checks}, {"outputSizeBytes", validation.size}};
  if (!validation.ok) {
    item.detail = "Converted file rejected by final safety check: " + validation.reason;
    item.status = "failed";
    // A rejected file that has some content can be kept for listening. That takes a job id, since
    // restore_quarantined_output() finds the copy through the job's record. The item remains
    // "failed" whether or not the copy is kept.
    if (save_playable && validation.size > 0 && !job_id.empty()) {
      const fs::path& folder = quarantine_root;
      fs::create_directories(folder, error);
      // The item id in front keeps apart two outputs that have the same file name in different
      // folders, such as "item-1-song.mp3" and "item-2-song.mp3".
      fs::path kept = folder / (item.id + "-" + output.filename().string());
      if (!error && move_file(temp, kept)) {
        item.quarantined_output_file = kept.string();
        return;
      }
    }
    fs::remove(temp, error);
    return;
  }
  bool kept_original = false;
  if (item.compress) {
    // A compressed file larger than its source is worth nothing: try one
    // smaller encoding, else keep the source as it was.
    auto encode_again = [&](const FormatEncoding& smaller) -> std::optional<std::uintmax_t> {
      // The copied request still names the same temporary file, so the second encoding is written
      // over the first.
      EncodeRequest again = request;
      again.encoding = smaller;
      auto rerun = sidecar::run_tool(ffmpeg, ffmpeg_arguments(again), options);
      // A failed start, a cancel and a bad exit code all come back as "no size", which leaves the
      // next step to settle_compressed_size().
      if (!rerun || rerun->killed_by_group || rerun->exit_code != 0) return std::nullopt;
      Validation checked = validate_output(item, temp, *rerun);
      return checked.ok ? std::optional(checked.size) : std::nullopt;
    };
    // Puts a byte-for-byte copy of the source in the temporary file, so a kept original goes
    // through the same hook and commit as an encoded file.
    auto keep_source = [&] {
      std::error_code copy_error;
      return fs::copy_file(source, temp, fs::copy_options::overwrite_existing, copy_error);
    };
    // The log's "Duration:" line may have scrolled out of the kept tail; the
    // encode's own progress then tells the length.
    auto seconds = input_duration_from_log(result->err_tail);
    if (!seconds) seconds = output_time_from_progress(result->out);
    auto outcome = settle_compressed_size(item.output_format, item.encoding, fs::file_size(source, error),
                                          validation.size, seconds, encode_again, keep_source);
    // Equal sizes count as not smaller: 5,000,000 bytes in and 5,000,000 out fails here unless the
    // original was kept in its place.
    if (outcome.output_bytes >= outcome.input_bytes && !outcome.kept_original) {
      fs::remove(temp, error);
      return fail(
          item,
          "Compressing did not make this file smaller, and the original could not be copied to the output folder.");
    }
    kept_original = outcome.kept_original;
    // The validation was filled in from the first encoding, and the temporary file may hold
    // something else by now, so its recorded size is brought up to date.
    item.validation["outputSizeBytes"] = outcome.output_bytes;
    item.compression = {{"inputSizeBytes", outcome.input_bytes},
                        {"outputSizeBytes", outcome.output_bytes},
                        {"keptOriginal", outcome.kept_original}};
  }
  // The hook works on the temporary file, so an error from it leaves the output path untouched.
  // Nothing in this engine sets it; a caller of run_items() may.
  if (item.before_commit) {
    if (auto changed = item.before_commit(temp); !changed) {
      fs::remove(temp, error);
      return fail(item, changed.error());
    }
  }
  // A renamed output never replaces anything: when its name was taken
  // meanwhile (by an earlier run, another worker or another program) it
  // takes the next free copy name.
  auto commit = sidecar::commit_output(temp, output, item.may_replace,
                                       item.rename_on_conflict
                                           ? std::function<fs::path(const fs::path&)>([](const fs::path& taken) {
                                               return fs::path(next_free_copy_path(taken.string()));
                                             })
                                           : nullptr);
  // The commit may settle on another name than the one asked for, so the path is taken back from
  // it. The item gets the new name only on success; the messages below use whichever path the
  // commit reported.
  int committed = commit.error;
  output = commit.output;
  if (committed == 0) item.output_file = output.string();
  if (committed != 0) {
    int saved = committed;
    fs::remove(temp, error);
    if (saved == EISDIR) {
      return fail(item,
                  "The output path is an existing folder: " + output.string() + ". Choose another name for the file.");
    }
    if (saved == ENOSPC) return fail(item, "The disk is full: " + output.parent_path().string() + ".");
    return fail(item, std::string("Failed to commit output: ") + std::generic_category().message(saved) + " (" +
                          errno_name(saved) + ")");
  }
  // Set only after the commit, so a record that says "completed" stands for a file already under
  // its final name.
  item.status = "completed";
  // FFmpeg gets past damaged packets and writes what it could decode: the
  // file is kept, but the row says the source was damaged.
  auto damage = source_damage_from_log(result->err_tail);
  // The note about a kept original and the damage warning can both apply and are then joined by a
  // space; with neither, the detail stays empty.
  std::string detail = kept_original ? std::string(kKeptOriginalDetail) : "";
  if (damage) {
    if (!detail.empty()) detail += " ";
    detail += "Converted with a warning: the source has damaged or missing data (" + *damage + ").";
  }
  item.detail = detail;
}

}  // namespace

ConversionEngine::ConversionEngine(fs::path state_dir, PlanStore& plans)
    : state_dir_(std::move(state_dir)), plans_(plans) {}

// The run is signalled to stop and not waited for, so a thread inside execute() has to have
// returned before the engine goes away.
ConversionEngine::~ConversionEngine() { shutdown(); }

fs::path ConversionEngine::jobs_dir() const { return state_dir_ / "jobs"; }

// A folder per job lets delete_job() remove all its copies at once. An empty id would give the
// shared quarantine folder itself, which is why convert_one() tests the id before using this path.
fs::path ConversionEngine::quarantine_dir(const std::string& job_id) const {
  return state_dir_ / "quarantine" / job_id;
}

// Stores the rows for later paging and returns the id that result_window() asks for. The texts are
// made before the lock is taken, so a long batch does not hold up readers of other results.
std::string ConversionEngine::remember_result(std::vector<Json> rows) {
  std::string id = "result-" + random_hex(8);
  // Kept as text: a parsed row costs several times its text, and a long
  // batch's rows stay until later runs push them out.
  std::vector<std::string> texts;
  texts.reserve(rows.size());
  // A parsed row is dropped as soon as its text exists, so the two full forms of a long batch are
  // not in memory together.
  for (auto& row : rows) {
    texts.push_back(norvo::to_compact_json(row));
    row = nullptr;
  }
  std::lock_guard lock(results_mutex_);
  results_.emplace_back(id, std::move(texts));
  // New results go to the back, so the front one is the oldest.
  if (results_.size() > kResultsKept) results_.erase(results_.begin());
  return id;
}

// Turns a request into items, either from a prepared plan or from a list in the payload, and
// passes them to execute(). An entry without usable paths or format refuses the whole request
// before any file is touched.
CommandResult ConversionEngine::run_conversion(const Json& payload, CommandContext& context) {
  if (!payload.is_object()) return std::unexpected(std::string("The conversion request is missing its settings."));
  const Json run_context = payload.value("preparedBatchRunContext", Json::object());
  const double fallback_quality = number_of(run_context, "outputQuality", 6);
  const Json by_format = run_context.value("outputEncodingByFormat", Json::object());
  // The row's own encoding object wins, then the batch's entry for that format, then the format's
  // defaults at the batch quality. An own value that is not an object is treated as absent. The
  // test on by_format is there because the setting comes from the request and may be of another
  // type.
  auto format_encoding = [&](const std::string& format, const Json* own) {
    if (own && own->is_object()) return sidecar::audio::resolve_encoding(format, own, fallback_quality);
    auto it = by_format.is_object() ? by_format.find(format) : by_format.end();
    return sidecar::audio::resolve_encoding(format, it != by_format.end() ? &*it : nullptr, fallback_quality);
  };

  const bool compress = text_of(payload, "operation") == "compress";
  std::vector<ConversionItem> items;
  if (flag_of(payload, "usePreparedBatch", false)) {
    const std::string resolution = text_of(payload, "preparedBatchConflictResolution");
    auto built = plans_.with(text_of(payload, "planId"), [&](Plan& plan) {
      // Starts with the planned outputs of all rows, skipped ones included, and takes in each new
      // name as it is handed out. A renamed file therefore cannot land on a name that another row
      // of this batch uses.
      std::set<std::string> taken;
      for (const auto& row : plan.rows) taken.insert(row.output_file);
      for (const auto& row : plan.rows) {
        // These rows were settled as skipped in the plan and do not appear in the result, unlike
        // unresolved ones, which are listed as skipped.
        if (row.decision == "skip") continue;
        ConversionItem item;
        item.id = row.id;
        item.input_file = row.input_file;
        item.output_file = row.output_file;
        item.output_format = row.output_format;
        item.may_replace = row.decision == "overwrite";
        item.rename_on_conflict = row.decision == "rename";
        item.encoding =
            format_encoding(row.output_format, row.output_encoding.is_null() ? nullptr : &row.output_encoding);
        item.processing = processing_from(Json::object(), run_context);
        item.midi = midi_settings_from(Json::object(), run_context);
        // The request's single answer for open conflicts is applied here. With no answer, or
        // "skip-pending", the item stays unresolved; "overwrite-pending" also leaves a
        // "same-type-in-place" conflict unresolved. An answer not known here sets no flag, so the
        // item may neither replace a file nor change its name.
        if (row.decision == "pending") {
          if (resolution == "skip-pending" || resolution.empty() ||
              (resolution == "overwrite-pending" && row.conflict_kind == "same-type-in-place")) {
            item.unresolved = true;
          } else if (resolution == "rename-pending") {
            // The name is chosen now, when other programs could still take it before the file is
            // finished, so the rename flag is set as well and the commit can move on to another
            // free name.
            item.output_file = free_copy_path(row.output_file, [&](const std::string& p) { return taken.contains(p); });
            item.rename_on_conflict = true;
            taken.insert(item.output_file);
          } else if (resolution == "overwrite-pending") {
            item.may_replace = true;
          }
        }
        items.push_back(std::move(item));
      }
      // Returning a value lets the check below tell a plan that was used from one that is gone.
      return true;
    });
    if (!built) return std::unexpected(std::string("That batch plan is no longer available. Prepare the batch again."));
  } else {
    auto list = payload.find("conversionItems");
    if (list == payload.end() || !list->is_array()) {
      return std::unexpected(std::string("The conversion request has no files."));
    }
    std::size_t index = 0;
    for (const auto& entry : *list) {
      ++index;
      ConversionItem item;
      item.input_file = text_of(entry, "inputFile");
      item.output_file = text_of(entry, "outputFile");
      auto format = sidecar::audio::normalize_output_format(text_of(entry, "outputFormat"));
      // Paths must start with "/", because a relative one would depend on the folder this process
      // happens to run in.
      if (item.input_file.empty() || item.output_file.empty() || item.input_file.front() != '/' ||
          item.output_file.front() != '/' || !format) {
        return std::unexpected(
            std::string("Each file in the batch needs a full source path, a full output path and an output format."));
      }
      item.output_format = *format;
      // The counter starts at 1, so a first entry without an id becomes "item-1".
      item.id = text_of(entry, "id", "item-" + std::to_string(index));
      std::string decision = text_of(entry, "decision");
      // An entry without a decision may replace an existing file. "rename" turns replacing off and
      // asks for a free name, and any other word allows neither.
      item.may_replace = decision.empty() || decision == "overwrite";
      item.rename_on_conflict = decision == "rename";
      const Json* own = nullptr;
      if (auto it = entry.find("outputEncoding"); it != entry.end())
        own = &*it;
      else if (auto alt = entry.find("encoding"); alt != entry.end())
        own = &*alt;
      item.encoding = format_encoding(item.output_format, own);
      // An entry without its own encoding may still ask for its own quality. If the batch quality
      // is 6 and the entry says 3, the batch's per-format encoding is set aside and the format is
      // resolved from 3 alone; an entry that also says 6 keeps the per-format encoding.
      if (!own) {
        double quality = number_of(entry, "outputQuality", fallback_quality);
        if (quality != fallback_quality)
          item.encoding = sidecar::audio::resolve_encoding(item.output_format, nullptr, quality);
      }
      item.processing = processing_from(entry, run_context);
      item.midi = midi_settings_from(entry, run_context);
      items.push_back(std::move(item));
    }
  }

  for (auto& item : items) item.compress = compress;
  RunSettings settings;
  settings.dry_run = flag_of(payload, "dryRun", false);
  settings.attempt_id = text_of(payload, "attemptId", "attempt-" + random_hex(6));
  settings.save_playable_failures = flag_of(payload, "savePlayableValidationFailures", true);
  settings.omit_successful = flag_of(payload, "omitSuccessfulResultRows", false);
  settings.workers = worker_count(number_of(payload, "convertWorkerCpuPercent", 100), items.size());
  settings.findings = echoed_findings(payload.value("preparedFindings", Json()));
  Json job_settings{{"convertWorkerCpuPercent", number_of(payload, "convertWorkerCpuPercent", 100)},
                    {"savePlayableValidationFailures", settings.save_playable_failures},
                    {"operation", compress ? "compress" : "convert"}};
  // An empty job id means that nothing is recorded: save_job() returns at once, no rejected file
  // is kept and the answer's jobId is null.
  std::string job_id = settings.dry_run ? "" : "job-" + random_hex(8);
  return execute(items, settings, job_id, job_settings, context);
}

// For callers that build their own items. The items are changed in place, so the caller can read
// their outcomes and final paths after the return.
CommandResult ConversionEngine::run_items(std::vector<ConversionItem>& items, double cpu_percent,
                                          CommandContext& context) {
  RunSettings settings;
  settings.attempt_id = "attempt-" + random_hex(6);
  settings.save_playable_failures = false;
  settings.workers = worker_count(cpu_percent, items.size());
  // No saved job: a retry from the job list would not know the tags.
  return execute(items, settings, "", Json{{"convertWorkerCpuPercent", cpu_percent}}, context);
}

// The common path of new runs, run_items() and retries. It blocks until the workers are done, so
// cancel and pause have to come from other threads. The order matters: claim the run, reset the
// items, clear old partial files, save the job as running, convert, join, save the final state,
// then build the answer.
CommandResult ConversionEngine::execute(std::vector<ConversionItem>& items, const RunSettings& settings,
                                        const std::string& job_id, const Json& job_settings, CommandContext& context) {
  // Shared ownership, because cancel(), pause() and the like copy the pointer and may still be
  // using it after this method has returned.
  auto run = std::make_shared<ActiveRun>();
  run->job_id = job_id;
  {
    // The test and the claim share one lock, so two requests arriving together cannot both start.
    std::lock_guard lock(mutex_);
    if (active_) {
      return std::unexpected(std::string(
          "An audio conversion is already running. Wait for it to finish or cancel it before starting another."));
    }
    active_ = run;
  }
  // Gives the claim back on any way out, a missing FFmpeg included; otherwise later runs would be
  // refused for good.
  struct Release {
    ConversionEngine* engine;
    ~Release() {
      std::lock_guard lock(engine->mutex_);
      engine->active_.reset();
    }
  } release{this};

  auto ffmpeg = sidecar::find_tool("ffmpeg");
  // A dry run starts no encoder, so it works without FFmpeg.
  if (!ffmpeg && !settings.dry_run) {
    return std::unexpected(
        std::string("FFmpeg not found. Install it (for example with \"apt install ffmpeg\") and try again."));
  }
  std::uint64_t started_ms = now_ms();
  // Both lists hold indexes into items, whose order must stay as it is for the record. The first
  // holds what this run reports on, the second what it will encode. Retrying 2 failed files of a
  // 10-file job gives a total of 2 while all 10 stay in the record.
  std::vector<std::size_t> work;
  std::vector<std::size_t> convertible;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Files a retry leaves alone keep their status and detail, which are saved again with the
    // record.
    if (items[i].keep_outcome) continue;
    // "skipped" is the starting value, so a file that no worker reaches because of a cancel
    // already has the right outcome. Results of an earlier attempt are cleared with it.
    items[i].status = "skipped";
    items[i].detail = items[i].unresolved ? "Skipped because its output conflict was not resolved." : "";
    items[i].quarantined_output_file.clear();
    items[i].validation = nullptr;
    items[i].compression = nullptr;
    work.push_back(i);
    if (!items[i].unresolved) convertible.push_back(i);
  }
  const std::size_t total = work.size();

  // A retry keeps the job's first start time.
  std::uint64_t created_ms = started_ms;
  // A new job has no record yet and keeps the current time. A negative stored time is raised to 0,
  // since it is turned into an unsigned number.
  if (!job_id.empty()) {
    std::lock_guard lock(jobs_mutex_);
    if (auto earlier = sidecar::read_json_file(jobs_dir() / (job_id + ".json"), kMaxJobFileBytes);
        earlier && earlier->is_object()) {
      created_ms =
          static_cast<std::uint64_t>(std::max(0.0, number_of(*earlier, "createdAt", static_cast<double>(started_ms))));
    }
  }
  // The record is rewritten as files finish, so a process that is killed
  // leaves a record that says which outputs were already written. Each
  // item's part of it is kept as text and made again only when that item
  // changes: rebuilding every item for each save made a long batch's saves
  // grow with its length, and their cost with the square of it.
  std::vector<std::string> record_texts(items.size());
  auto record_text = [](const ConversionItem& item) { return norvo::to_compact_json(item.to_record()); };
  // Collects the texts under the run's mutex and writes the file under jobs_mutex_, one lock after
  // the other, so workers are not held up by the disk. A failed write is printed and the
  // conversion goes on.
  auto save_job = [&](const std::string& state, const std::string& interrupted_reason) {
    if (job_id.empty()) return;
    std::string records = "[";
    std::string finished = "[";
    {
      std::lock_guard lock(run->mutex);
      // Past the run (its end, a cancel) any item may have changed.
      bool refresh = state != "running";
      for (std::size_t i = 0; i < items.size(); ++i) {
        // During the run just the missing texts are made here, which happens at the first save;
        // workers put in fresh ones as they finish. Any other state rebuilds them all.
        if (refresh || record_texts[i].empty()) record_texts[i] = record_text(items[i]);
        if (i > 0) records += ',';
        records += record_texts[i];
        // Files completed by an earlier attempt count here too, so after a retry the list still
        // covers the whole job.
        if (items[i].status == "completed") {
          if (finished.size() > 1) finished += ',';
          finished += norvo::to_compact_json(Json(items[i].output_file));
        }
      }
    }
    records += ']';
    finished += ']';
    Json head{{"jobId", job_id},
              {"state", state},
              {"createdAt", created_ms},
              {"updatedAt", now_ms()},
              {"attemptId", settings.attempt_id},
              {"settings", job_settings},
              {"process", sidecar::TempNames::process_identity()}};
    if (!interrupted_reason.empty()) head["interruptedReason"] = interrupted_reason;
    // The item lists go in after the other fields, as text already made.
    std::string job = norvo::to_compact_json(head);
    // Drops the closing brace so the two lists can be added as further fields. The comma is right
    // because the head always has fields before it.
    job.pop_back();
    job += ",\"items\":" + records + ",\"completedOutputs\":" + finished + "}";
    std::lock_guard lock(jobs_mutex_);
    std::error_code error;
    fs::create_directories(jobs_dir(), error);
    if (auto written = sidecar::write_file_atomically(jobs_dir() / (job_id + ".json"), job); !written) {
      std::fprintf(stderr, "%s\n", written.error().c_str());
    }
  };
  // A retry's earlier partial files (of a run that was killed) go first; the
  // record then says the job runs again, in this process.
  if (!job_id.empty()) sidecar::TempNames::instance().remove_owned_by(job_id);
  // Saved before the first encoder starts, so a process killed at any later point leaves a
  // "running" record for settle_interrupted_jobs() to find.
  if (!settings.dry_run) save_job("running", "");

  emit_progress(*run, context, settings.attempt_id, total, "", "starting");
  // Makes two of the checks that convert_one() makes and writes no output, record or log.
  if (settings.dry_run) {
    for (std::size_t index : convertible) {
      auto& item = items[index];
      std::error_code error;
      if (!fs::is_regular_file(item.input_file, error)) {
        fail(item, "The source file is missing: " + item.input_file);
      } else if (same_file(item.input_file, item.output_file)) {
        fail(item,
             "The output would replace its own source file, so it was not converted. Choose another folder or rename "
             "the output.");
      } else {
        // The status stays "skipped", so a dry run counts files that would convert as skipped and
        // tells them apart by this text.
        item.detail = "Dry run: would write " + item.output_file + ".";
      }
    }
  } else {
    run->slots.resize(settings.workers);
    // Loading FFmpeg takes more time than encoding a short file; with the
    // server each encoder skips it (a single file would gain nothing). It
    // ends with the run.
    auto server = convertible.size() > 1 ? sidecar::ToolServer::start_beside_executable(*ffmpeg, true) : nullptr;
    // The workers see either the server or null from the start, since this is set before the
    // threads exist. It is cleared again after the join, before the server itself is destroyed.
    run->tools = server.get();
    std::vector<std::thread> workers;
    for (std::size_t slot = 0; slot < settings.workers; ++slot) {
      // The slot number is copied because the loop goes on changing it. The rest is taken by
      // reference, which holds because the threads are joined before these locals end.
      workers.emplace_back([&, slot] {
        for (;;) {
          std::size_t index;
          {
            std::unique_lock lock(run->mutex);
            // The cancel flag is part of the condition so that a paused worker also wakes for a
            // cancel; otherwise the join below would wait forever.
            run->wake.wait(lock, [&] { return !run->paused || run->cancelled; });
            // Asked before a file is claimed, so after a cancel the remaining files keep their
            // "skipped" status.
            if (run->cancelled || run->next >= convertible.size()) break;
            index = convertible[run->next++];
            run->slots[slot] = {items[index].input_file, items[index].output_format, 0};
          }
          emit_worker_stats(*run, context, settings.attempt_id, total, false);
          // The worker changes a copy, because another worker's save_job() may be reading the
          // original in the list at the same moment.
          ConversionItem item = items[index];
          convert_one(item, *ffmpeg, job_id, quarantine_dir(job_id), settings.save_playable_failures, *run, slot);
          // Made before the lock is taken, so other workers do not wait for it. Without a job
          // there is no record to make it for.
          std::string text = job_id.empty() ? std::string() : record_text(item);
          bool save_now;
          {
            // The item, its text and the counters change together, so a save or a statistics event
            // never sees a file finished in one and not in another.
            std::lock_guard lock(run->mutex);
            items[index] = std::move(item);
            record_texts[index] = std::move(text);
            ++run->finished;
            if (items[index].status == "completed") ++run->completed;
            if (items[index].status == "failed") ++run->failed;
            run->slots[slot] = {};
            // Every finished file is recorded, at most a few times a second
            // for a large batch.
            auto now = std::chrono::steady_clock::now();
            // Up to 200 files, each finish is saved; above that, a finish within 500 ms of the
            // last save is passed over. Its text is already stored, so the next save carries it,
            // and the closing save catches the last ones.
            save_now = convertible.size() <= 200 || now - run->last_saved >= std::chrono::milliseconds(500);
            if (save_now) run->last_saved = now;
          }
          if (save_now) save_job("running", "");
          emit_progress(*run, context, settings.attempt_id, total, items[index].input_file, "encoding");
          emit_worker_stats(*run, context, settings.attempt_id, total, false);
        }
      });
    }
    for (auto& worker : workers) worker.join();
    run->tools = nullptr;
    // Forced, because the closing figures could otherwise fall within 150 ms of the last event and
    // be lost.
    emit_worker_stats(*run, context, settings.attempt_id, total, true);
  }

  bool cancelled;
  bool shutting_down;
  {
    // Read once, so that the state, the record and the answer agree even if a cancel comes in
    // after this point.
    std::lock_guard lock(run->mutex);
    cancelled = run->cancelled;
    shutting_down = run->shutting_down;
  }
  // Counted afresh from the items, because a dry run does not touch the run's counters.
  std::size_t completed = 0, failed = 0, skipped = 0;
  // The answer leaves out successful rows when asked to, but the result
  // window keeps every row: the rows the answer carries come first, so a
  // reader that pages on from the rows it has gets the omitted ones after.
  std::vector<Json> rows;
  std::vector<Json> omitted;
  for (std::size_t index : work) {
    const auto& item = items[index];
    if (item.status == "completed")
      ++completed;
    else if (item.status == "failed")
      ++failed;
    else
      ++skipped;
    // Leaving out successful rows leaves out skipped ones as well; failed rows stay in the answer.
    bool omit = settings.omit_successful && item.status != "failed";
    (omit ? omitted : rows).push_back(item.result_row());
  }
  // shutdown() sets both flags, so it has to be asked about first or an ending process would look
  // like a cancel.
  std::string state = shutting_down               ? "interrupted"
                      : cancelled                 ? "cancelled"
                      : failed > 0 || skipped > 0 ? "incomplete"
                                                  : "completed";
  if (!settings.dry_run) {
    save_job(state, shutting_down ? "shutdown" : "");
    // The person's record of the run, beside the module's other state.
    std::vector<sidecar::RunLogRow> log_rows;
    const std::string ended = iso_time(now_ms());
    // Just the files of this attempt are logged, not those a retry left alone. They share one end
    // time.
    for (std::size_t index : work) {
      const auto& item = items[index];
      log_rows.push_back({ended, job_id, settings.attempt_id, item.input_file, item.output_file, item.output_format,
                          item.status, item.detail});
    }
    if (auto logged = sidecar::append_run_logs(state_dir_ / "logs", log_rows); !logged) {
      std::fprintf(stderr, "conversion log not written: %s\n", logged.error().c_str());
    }
  }

  // Copied before the omitted rows are added behind. With 3 failed and 997 completed files and
  // omission on, the answer carries 3 rows and says there are more; a window from offset 3 then
  // begins with the omitted ones.
  std::vector<Json> first(rows.begin(), rows.begin() + static_cast<long>(std::min(rows.size(), kResultRowsInAnswer)));
  rows.insert(rows.end(), std::make_move_iterator(omitted.begin()), std::make_move_iterator(omitted.end()));
  bool has_more = rows.size() > first.size();
  std::string result_id = remember_result(std::move(rows));
  Json answer{{"resultId", result_id},
              {"summary",
               {{"totalCount", total},
                {"completedCount", completed},
                {"failedCount", failed},
                {"skippedCount", skipped},
                {"jobStartTime", iso_time(started_ms)}}},
              {"rows", first},
              {"hasMore", has_more},
              {"cancelled", cancelled},
              {"dryRun", settings.dry_run},
              {"interruptedReason", shutting_down ? Json("shutdown")
                                    : cancelled   ? Json("cancel")
                                                  : Json()},
              {"findings", settings.findings},
              {"successfulRowsOmitted", settings.omit_successful},
              {"skippedRowsOmitted", settings.omit_successful},
              {"attemptId", settings.attempt_id}};
  answer["jobId"] = job_id.empty() ? Json() : Json(job_id);
  return answer;
}

// Rebuilds a job's items from its record and runs the chosen ones under the same id, so the record
// is updated and no second job appears.
CommandResult ConversionEngine::retry_failed_job(const Json& payload, CommandContext& context) {
  std::string job_id = text_of(payload, "jobId");
  if (!valid_job_id(job_id))
    return std::unexpected(std::string("That job could not be found. It may have been deleted."));
  // Starts as an error so that it can be filled inside the locked block. The lock must be free
  // again before execute(), which takes jobs_mutex_ itself.
  std::expected<Json, std::string> job = std::unexpected(std::string());
  {
    std::lock_guard lock(jobs_mutex_);
    job = sidecar::read_json_file(jobs_dir() / (job_id + ".json"), kMaxJobFileBytes);
  }
  if (!job || !job->is_object() || !(*job)["items"].is_array()) {
    return std::unexpected(std::string("That job could not be found. It may have been deleted."));
  }
  const std::string scope = text_of(payload, "scope", "failed");
  std::vector<ConversionItem> items;
  for (const auto& record : (*job)["items"]) {
    auto item = ConversionItem::from_record(record);
    if (!item) continue;
    // For a job with one completed, one failed and one skipped file, the default scope picks the
    // failed one and "all-incomplete" picks two.
    bool wanted = scope == "all-incomplete" ? item->status != "completed" : item->status == "failed";
    item->keep_outcome = !wanted;
    items.push_back(std::move(*item));
  }
  bool any = std::any_of(items.begin(), items.end(), [](const auto& item) { return !item.keep_outcome; });
  if (!any) return std::unexpected(std::string("There are no files left to retry in this job."));
  RunSettings settings;
  settings.attempt_id = text_of(payload, "attemptId", "attempt-" + random_hex(6));
  settings.save_playable_failures = flag_of(payload, "savePlayableValidationFailures", true);
  // The request's share comes first, then the share saved with the job, then 100 percent.
  double percent =
      number_of(payload, "convertWorkerCpuPercent", number_of((*job)["settings"], "convertWorkerCpuPercent", 100));
  std::size_t wanted = std::count_if(items.begin(), items.end(), [](const auto& i) { return !i.keep_outcome; });
  // Sized by the files to retry, not by the whole job: 2 failed files out of 100 need at most 2
  // workers.
  settings.workers = worker_count(percent, wanted);
  // The operation is carried over for the record alone; whether a file is compressed comes from
  // its own saved flag.
  Json job_settings{{"convertWorkerCpuPercent", percent},
                    {"savePlayableValidationFailures", settings.save_playable_failures},
                    {"operation", text_of((*job)["settings"], "operation", "convert")}};
  return execute(items, settings, job_id, job_settings, context);
}

// Signals the run and returns without waiting; execute() gives its answer once the workers have
// joined. With nothing running it reports false and no error.
CommandResult ConversionEngine::cancel(const Json&) {
  std::shared_ptr<ActiveRun> run;
  {
    std::lock_guard lock(mutex_);
    run = active_;
  }
  if (!run) return Json{{"cancelled", false}};
  {
    std::lock_guard lock(run->mutex);
    // Set before the encoders are killed, so a worker whose encoder ends finds the flag when it
    // comes back for its next file.
    run->cancelled = true;
    run->paused = false;
  }
  // Encoders that pause() had stopped are set going again before the kill, and the sleeping
  // workers are woken last, when the flags are already in place.
  run->group.continue_all();
  run->group.kill_all();
  run->wake.notify_all();
  return Json{{"cancelled", true}};
}

// Holds back both sides: the flag keeps workers from claiming further files, and stopping the
// group halts the encoders at work.
CommandResult ConversionEngine::pause() {
  std::shared_ptr<ActiveRun> run;
  {
    std::lock_guard lock(mutex_);
    run = active_;
  }
  if (!run) return std::unexpected(std::string("There is no conversion running to pause."));
  {
    std::lock_guard lock(run->mutex);
    // A cancelled run is about to end, and stopping its encoders now could keep the workers from
    // finishing.
    if (run->cancelled) return Json{{"paused", false}};
    run->paused = true;
  }
  // Stopping the encoders themselves frees the processor at once, not only
  // after the files in progress finish.
  run->group.stop_all();
  return Json{{"paused", true}};
}

CommandResult ConversionEngine::resume() {
  std::shared_ptr<ActiveRun> run;
  {
    std::lock_guard lock(mutex_);
    run = active_;
  }
  if (!run) return std::unexpected(std::string("There is no paused conversion to resume."));
  {
    std::lock_guard lock(run->mutex);
    // Cleared before the workers are woken, because they test it again on waking and would go back
    // to sleep.
    run->paused = false;
  }
  run->group.continue_all();
  run->wake.notify_all();
  return Json{{"paused", false}};
}

// The flag is set before cancel() so that execute() sees both together and records "interrupted".
// The run's mutex is free again by then, since cancel() locks it too.
void ConversionEngine::shutdown() {
  std::shared_ptr<ActiveRun> run;
  {
    std::lock_guard lock(mutex_);
    run = active_;
  }
  if (run) {
    std::lock_guard lock(run->mutex);
    run->shutting_down = true;
  }
  (void)cancel(Json());
}

// Corrects records left as "running" by a process that ended without saving a final state. The
// reason becomes "exit", whereas an orderly shutdown is recorded as "shutdown" by execute(). The
// lock is held throughout, so this engine does not change a record between its reading and its
// writing.
void ConversionEngine::settle_interrupted_jobs() {
  std::lock_guard lock(jobs_mutex_);
  std::error_code error;
  // With an error code passed in, a jobs folder that does not exist yet gives an empty loop, not
  // an exception.
  for (const auto& entry : fs::directory_iterator(jobs_dir(), error)) {
    std::string name = entry.path().filename().string();
    // Cuts the 5 characters of ".json" off the name and tests what is left as a job id.
    if (!name.ends_with(".json") || !valid_job_id(name.substr(0, name.size() - 5))) continue;
    auto job = sidecar::read_json_file(entry.path(), kMaxJobFileBytes);
    if (!job || !job->is_object() || text_of(*job, "state") != "running") continue;
    // Only a record whose process is known to be gone is settled: the other
    // mode of this module may be running a job of its own right now.
    std::string process = text_of(*job, "process");
    // A record that names no process is left as it is, because nothing then shows that its owner
    // has gone.
    if (process.empty() || sidecar::TempNames::process_alive(process)) continue;
    (*job)["state"] = "interrupted";
    (*job)["interruptedReason"] = "exit";
    (*job)["updatedAt"] = now_ms();
    if (auto written = sidecar::write_file_atomically(entry.path(), norvo::to_compact_json(*job)); !written) {
      std::fprintf(stderr, "%s\n", written.error().c_str());
    }
  }
}

// Serves a page of a remembered result. Of 1200 rows, offset 1000 and limit 500 give the last 200
// and no more to come.
CommandResult ConversionEngine::result_window(const Json& payload) {
  std::string id = text_of(payload, "resultId");
  double offset = number_of(payload, "offset", 0);
  double limit = number_of(payload, "limit", 500);
  if (offset < 0 || limit < 1)
    return std::unexpected(std::string("The result window asks for rows that do not exist."));
  std::lock_guard lock(results_mutex_);
  for (const auto& [result_id, rows] : results_) {
    if (result_id != id) continue;
    // An offset past the end gives an empty page whose reported offset is the row count.
    auto start = std::min(rows.size(), static_cast<std::size_t>(offset));
    auto count = std::min<std::size_t>(static_cast<std::size_t>(limit), kMaxWindowRows);
    auto end = std::min(rows.size(), start + count);
    Json window = Json::array();
    for (auto index = start; index < end; ++index) {
      auto row = norvo::parse_json(rows[index]);
      // A text that cannot be parsed becomes null, so the rows after it keep their positions and
      // paging by offset stays right.
      window.push_back(row ? std::move(*row) : Json());
    }
    return Json{{"resultId", id},
                {"offset", start},
                {"rows", std::move(window)},
                {"hasMore", end < rows.size()},
                {"total", rows.size()}};
  }
  return std::unexpected(
      std::string("Those results are no longer available. Open the job from the job history to retry it."));
}

// Lists saved jobs, newest first, with their counts taken from the item records. All records are
// read before the limit applies, because a folder is listed in no useful order and the newest
// could come last.
CommandResult ConversionEngine::list_jobs(const Json& payload) {
  double limit = std::clamp(number_of(payload, "limit", 25), 1.0, 500.0);
  std::vector<Json> jobs;
  std::shared_ptr<ActiveRun> active;
  {
    // The pointer is copied and the lock released before jobs_mutex_ is taken, so the two are not
    // held together.
    std::lock_guard lock(mutex_);
    active = active_;
  }
  std::lock_guard lock(jobs_mutex_);
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(jobs_dir(), error)) {
    std::string name = entry.path().filename().string();
    if (!name.ends_with(".json") || !valid_job_id(name.substr(0, name.size() - 5))) continue;
    auto job = sidecar::read_json_file(entry.path(), kMaxJobFileBytes);
    if (!job || !job->is_object()) continue;
    std::size_t total = 0, completed = 0, failed = 0;
    for (const auto& item : (*job)["items"]) {
      ++total;
      if (text_of(item, "status") == "completed") ++completed;
      if (text_of(item, "status") == "failed") ++failed;
    }
    std::string state = text_of(*job, "state", "incomplete");
    // A job recorded as running that no run owns was cut short by an exit,
    // unless another process of this module (the other mode) runs it now.
    const std::string process = text_of(*job, "process");
    const bool elsewhere = !process.empty() && process != sidecar::TempNames::process_identity() &&
                           sidecar::TempNames::process_alive(process);
    // Changed in the listing alone; the file keeps its state until settle_interrupted_jobs()
    // rewrites it.
    if (state == "running" && !active && !elsewhere) state = "interrupted";
    // Stored as a number; sent as whole milliseconds whatever a reader of
    // the file wrote.
    auto created = static_cast<std::uint64_t>(std::max(0.0, number_of(*job, "createdAt", 0)));
    Json listed{{"jobId", text_of(*job, "jobId")},
                {"state", state},
                {"createdAt", created},
                {"summary", {{"total", total}, {"completed", completed}, {"failed", failed}}}};
    if (state == "interrupted") {
      // Anything but "shutdown" is reported as "exit", so the reader has two values to deal with.
      std::string reason = text_of(*job, "interruptedReason", "exit");
      listed["interruptedReason"] = reason == "shutdown" ? "shutdown" : "exit";
    }
    Json outputs = Json::array();
    for (const auto& item : (*job)["items"]) {
      if (text_of(item, "status") == "completed" && !text_of(item, "outputFile").empty())
        outputs.push_back(text_of(item, "outputFile"));
    }
    listed["completedOutputs"] = std::move(outputs);
    jobs.push_back(std::move(listed));
  }
  // The comparison reads the time as an unsigned number, which holds because it was stored in that
  // type when the entry was built above.
  std::sort(jobs.begin(), jobs.end(), [](const Json& a, const Json& b) {
    return a["createdAt"].get<std::uint64_t>() > b["createdAt"].get<std::uint64_t>();
  });
  if (jobs.size() > static_cast<std::size_t>(limit)) jobs.resize(static_cast<std::size_t>(limit));
  return Json{{"jobs", jobs}};
}

CommandResult ConversionEngine::delete_job(const Json& payload) {
  std::string job_id = text_of(payload, "jobId");
  // The id becomes a file name, so only the shape this module hands out is
  // accepted; anything else could name a file outside the jobs folder.
  if (!valid_job_id(job_id))
    return std::unexpected(std::string("That job could not be found. It may have been deleted."));
  {
    // The running job has to be refused, since its next save would write the deleted record again.
    std::lock_guard lock(mutex_);
    if (active_ && active_->job_id == job_id) {
      return std::unexpected(std::string("This job is still running. Cancel it before deleting it."));
    }
  }
  // Partial files a killed run of this job left behind go with it.
  sidecar::TempNames::instance().remove_owned_by(job_id);
  std::lock_guard lock(jobs_mutex_);
  std::error_code error;
  // The answer tells whether a record was there. The quarantine folder goes in either case, so
  // rejected copies of this job can no longer be restored.
  bool removed = fs::remove(jobs_dir() / (job_id + ".json"), error);
  fs::remove_all(quarantine_dir(job_id), error);
  return Json{{"deleted", removed}, {"jobId", job_id}};
}

// Moves a rejected output to the place it was meant for and marks its row as completed. The
// request has to match the saved record, and the target path is taken from the record.
CommandResult ConversionEngine::restore_quarantined_output(const Json& payload) {
  const std::string refused = "This quarantined copy is not one this app recorded, so it was not restored.";
  std::string job_id = text_of(payload, "jobId");
  std::string row_id = text_of(payload, "rowId");
  std::string quarantined = text_of(payload, "quarantinedOutputFile");
  std::string output = text_of(payload, "outputFile");
  if (!valid_job_id(job_id) || row_id.empty() || quarantined.empty()) return std::unexpected(refused);
  // Held from reading the record to writing it back, so another command cannot change the job in
  // between.
  std::lock_guard lock(jobs_mutex_);
  fs::path job_file = jobs_dir() / (job_id + ".json");
  auto job = sidecar::read_json_file(job_file, kMaxJobFileBytes);
  if (!job || !job->is_object() || !(*job)["items"].is_array()) return std::unexpected(refused);
  for (auto& record : (*job)["items"]) {
    // Only the exact pair this module recorded for that row is honoured, so
    // the command cannot be used to move arbitrary files around.
    if (text_of(record, "id") != row_id || text_of(record, "quarantinedOutputFile") != quarantined) continue;
    // The output path is optional in the request, but if it is given it has to agree with the
    // record.
    if (!output.empty() && output != text_of(record, "outputFile")) return std::unexpected(refused);
    std::string target = text_of(record, "outputFile");
    std::error_code error;
    if (!fs::is_regular_file(quarantined, error)) {
      return std::unexpected(std::string("The quarantined copy is no longer there. Convert the file again."));
    }
    // Asked before the move because move_file() replaces what it finds. Where the row was allowed
    // to replace, an existing file is overwritten.
    if (!flag_of(record, "mayReplace", true) && fs::exists(target, error)) {
      return std::unexpected(
          std::string("A file with the output's name already exists, so the copy was not restored."));
    }
    fs::create_directories(fs::path(target).parent_path(), error);
    if (!move_file(quarantined, target)) {
      return std::unexpected(std::string("The quarantined copy could not be moved to the output folder."));
    }
    // The row changes only after the move has worked, so a failed restore can be tried again.
    record["status"] = "completed";
    record["detail"] = "Restored from quarantine.";
    // With the key gone, a second request for the same copy matches no row and is refused.
    record.erase("quarantinedOutputFile");
    // The file is already in place by now, so a record that cannot be written is printed and does
    // not turn the restore into an error.
    if (auto written = sidecar::write_file_atomically(job_file, norvo::to_compact_json(*job)); !written) {
      std::fprintf(stderr, "%s\n", written.error().c_str());
    }
    return Json{{"outputFile", target},
                {"detail",
                 "Restored the quarantined copy. It did not pass the final check, so play it once to make sure it "
                 "sounds right."}};
  }
  return std::unexpected(refused);
}

}  // namespace norvo::audio_module
