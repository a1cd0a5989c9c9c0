/*
 * Converts planned rows into picture files on a pool of worker threads. convert() reads the
 * request, refuses rows that leave the output folder or have no encoder, and sizes the pool. run()
 * then lets the workers drain a shared queue: each one decodes a picture, encodes it to a
 * temporary file and commits that under its final name. One mutex guards the queue position, the
 * counters and the progress events. Pause and cancel are looked at between files, and a cancel
 * also stops pictures that are being written.
 */
#include "norvo/picture_module/engine.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

#include "norvo/common/error_text.hpp"
#include "norvo/picture_module/imaging.hpp"
#include "norvo/sidecar/output_files.hpp"
#include "norvo/sidecar/temp_names.hpp"

namespace norvo::picture_module {

namespace fs = std::filesystem;

namespace {

// Gives both the message and the symbolic name, such as EACCES. strerrorname_np returns null for a
// number it does not know, and the plain number is shown then.
std::string errno_text(int error) {
  const char* name = ::strerrorname_np(error);
  return norvo::error_text(error) + " (" + (name ? name : std::to_string(error)) + ")";
}

// Looks for the quality from the most specific place to the least: the row itself, the per-format
// table, the shared setting, then the format's fallback. The shared setting counts only for the
// main output format, because the scales differ: with a jpeg quality of 4 as the shared value, a
// webp row gets its own fallback of 85, not 4.
Encoding encoding_for(const PlanRow& row, const Json& settings) {
  if (row.quality.is_object()) return read_encoding(row.output_format, row.quality);
  if (auto by = settings.find("qualityByFormat");
      by != settings.end() && by->is_object() && by->contains(row.output_format)) {
    return read_encoding(row.output_format, (*by)[row.output_format]);
  }
  if (text_of(settings, "outputFormat") == row.output_format)
    return read_encoding(row.output_format, settings.value("quality", Json()));
  return read_encoding(row.output_format, Json());
}

// Pixels are decoded while the output is written, so a source that turns
// out damaged part-way fails in the encoder's step: its message names the
// reading side.
bool read_failure(const std::string& message) {
  // The search is case-sensitive; "orrupt" leaves out the first letter so that it matches both
  // "Corrupt" and "corrupt".
  for (const char* sign : {"Premature end", "load", "truncated", "orrupt", "read error", "Not a JPEG", "IDAT", "CRC"}) {
    if (message.find(sign) != std::string::npos) return true;
  }
  return false;
}

// Compares whole path components after folding "..", so /output/a.jpg is not inside /out, and
// /out/../x.jpg is not either. A folder written with a trailing slash ends in an empty component,
// which the second condition accepts. Symbolic links are not resolved, since the comparison is on
// the text of the paths.
bool inside(const fs::path& file, const fs::path& folder) {
  fs::path f = file.lexically_normal(), d = folder.lexically_normal();
  auto [end, _] = std::mismatch(d.begin(), d.end(), f.begin(), f.end());
  return end == d.end() || (std::next(end) == d.end() && end->empty());
}

}  // namespace

// Optional fields are left out when they have nothing to say: an input whose size could not be
// read has inputBytes 0 and no such key, and outputBytes appears on completed items.
Json RunItem::to_json() const {
  Json item{{"input", row.input_path()}, {"status", status}, {"durationMs", duration_ms}};
  if (!row.output_file.empty()) item["output"] = row.output_file;
  if (!detail.empty()) item["detail"] = detail;
  if (input_bytes > 0) item["inputBytes"] = input_bytes;
  if (status == "completed") item["outputBytes"] = output_bytes;
  return item;
}

CommandResult ConversionEngine::convert(PlanStore& plans, const Json& payload, CommandContext& context) {
  // A process ended in the middle of a run (the page that started it was
  // reloaded) may still have been going when this one started and swept its
  // leftovers; the run that carries its work on removes its partial files.
  sidecar::TempNames::instance().sweep_orphans();
  auto request = sidecar::read_run_request<PlanRow>(
      plans, payload, [](const Json& settings) -> std::expected<std::vector<PlanRow>, std::string> {
        auto planned = plan_conversions(settings, {}, [](const std::string&) { return true; });
        if (!planned) return std::unexpected(planned.error());
        return std::move(planned->plan.rows);
      });
  if (!request) return std::unexpected(request.error());
  const Json& settings = request->settings;
  const std::string& output_dir = request->output_dir;
  std::vector<PlanRow>& rows = request->rows;
  std::vector<RunItem> items;
  items.reserve(rows.size());
  for (auto& row : rows) {
    RunItem item;
    item.row = std::move(row);
    // A row that names a file outside the output folder, or a format this
    // module does not write, is refused on its own.
    const PictureFormat* format = find_format(item.row.output_format);
    // Marking the row "invalid" is what keeps it out of the queue, since run() takes up "convert"
    // rows alone. Its failed status and text still reach the results.
    if (item.row.output_file.empty() || item.row.output_file.front() != '/' ||
        !inside(item.row.output_file, output_dir) || item.row.input_path().front() != '/') {
      item.status = "failed";
      item.detail = "The output path leaves the output folder, so nothing was written.";
      item.row.decision = "invalid";
    } else if (!format || format->writer == Writer::None) {
      item.status = "failed";
      item.detail = "Output format not found: no encoder writes " + item.row.output_format + " in this build.";
      item.row.decision = "invalid";
    }
    items.push_back(std::move(item));
  }
  RunOptions options;
  options.settings = settings;
  options.dry_run = flag_of(settings, "dryRun", false) || flag_of(payload, "dryRun", false);
  // A missing or non-numeric setting reads as 0, which means one worker per processor.
  // hardware_concurrency may itself return 0, hence the floor of 1 below.
  double workers =
      settings.value("maxConcurrentEncoders", Json(0)).is_number() ? settings.value("maxConcurrentEncoders", 0.0) : 0.0;
  std::size_t cpus = std::max(1u, std::thread::hardware_concurrency());
  options.workers = workers >= 1 ? static_cast<std::size_t>(std::min(64.0, std::round(workers))) : cpus;
  double threads = settings.value("ffmpegThreadsPerEncoder", Json(0)).is_number()
                       ? settings.value("ffmpegThreadsPerEncoder", 0.0)
                       : 0.0;
  // Counted after the refusals above, so invalid rows do not ask for workers. With nothing to run
  // there is still one worker, which finds the queue empty and returns; it also keeps the division
  // below from dividing by zero.
  std::size_t runnable =
      std::count_if(items.begin(), items.end(), [](const RunItem& i) { return i.row.decision == "convert"; });
  options.workers = std::max<std::size_t>(1, std::min(options.workers, runnable));
  // Large batches give each file one thread; a batch of one or two shares
  // the idle processors between its files.
  int per_encoder = threads >= 1 ? static_cast<int>(std::min(64.0, std::round(threads)))
                                 : static_cast<int>(std::max<std::size_t>(1, cpus / options.workers));
  // Has to be set before run() starts the workers, because they encode with it.
  set_encoder_threads(per_encoder);
  return run(items, options, [&](const std::string& event, const Json& body) { context.emit(event, body); });
}

// The items are changed in place and reported in their original order, whatever order the workers
// finish in. The caller must pass at least one worker, as the calling thread converts nothing
// itself.
Json ConversionEngine::run(std::vector<RunItem>& items, const RunOptions& options,
                           const std::function<void(const std::string&, const Json&)>& emit) {
  // The pictures being written, one per worker (nullptr while idle); a
  // cancel stops each where it is.
  std::vector<VipsImage*> in_flight(options.workers, nullptr);
  auto active = control_.replace();
  // The handler refers to in_flight, a local of this call, so it must not be invoked once run()
  // has returned.
  active->on_cancel = [&in_flight] {
    for (VipsImage* image : in_flight) {
      if (image) vips_image_set_kill(image, TRUE);
    }
  };
  sidecar::RunScope scope(control_, active);
  std::vector<std::size_t> queue;
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto& item = items[i];
    std::error_code error;
    // Sizes are read for every item, including ones that will not run, so that the results can
    // show them. On error file_size gives a huge value, which is reset to 0.
    item.input_bytes = fs::file_size(item.row.input_path(), error);
    if (error) item.input_bytes = 0;
    if (item.row.decision == "convert") {
      queue.push_back(i);
    } else if (item.row.decision == "pending") {
      item.detail = "Output exists; skipped because the conflict was not resolved.";
    } else if (item.row.decision == "skip") {
      item.detail = item.row.detail.empty() ? "Output exists; skipped." : item.row.detail;
    }
  }
  const std::size_t total = queue.size();
  RenderOptions render = read_render_options(options.settings);
  const bool strip_all = render.metadata == "strip-all";
  std::mutex progress_mutex;
  std::size_t next = 0, done = 0, failed_count = 0;
  std::vector<std::string> slot_files(options.workers);
  std::vector<std::string> slot_formats(options.workers);
  // Reads the counters and slot names, so the caller must hold progress_mutex. A slot is busy
  // while its file name is non-empty, which is why a worker clears the name when it finishes.
  auto stats = [&]() {  // under progress_mutex
    Json slots = Json::array();
    std::size_t busy = 0;
    for (std::size_t s = 0; s < slot_files.size(); ++s) {
      bool working = !slot_files[s].empty();
      busy += working;
      Json slot{{"slot", s},
                {"pid", working ? Json(::getpid()) : Json()},
                {"currentFile", working ? Json(slot_files[s]) : Json()}};
      if (working) slot["currentOutputFormat"] = slot_formats[s];
      slots.push_back(slot);
    }
    const bool paused = active->is_paused();
    emit("worker-stats", {{"activeWorkerCount", busy},
                          {"workerCount", slot_files.size()},
                          {"completed", done},
                          {"failed", failed_count},
                          {"total", total},
                          {"paused", paused},
                          {"slots", slots}});
  };
  auto worker = [&](std::size_t slot) {
    for (;;) {
      // Waits before taking an index, so a pause lets files already started finish and no row is
      // claimed while paused.
      active->wait_while_paused();
      std::size_t index;
      {
        std::lock_guard lock(progress_mutex);
        // Checked under the lock together with the increment below, so two workers cannot claim
        // the same row, and after a cancel the rows from next onwards are known to be untouched.
        if (next >= queue.size() || active->cancelled) return;
        index = queue[next++];
        slot_files[slot] = items[index].row.input_path();
        slot_formats[slot] = items[index].row.output_format;
        stats();
      }
      // Each index is handed out once, so the worker may change its item without the lock.
      RunItem& item = items[index];
      auto started = std::chrono::steady_clock::now();
      const fs::path output(item.row.output_file);
      std::error_code error;
      auto finish = [&](const std::string& status, const std::string& detail) {
        item.status = status;
        item.detail = detail;
      };
      // A dry run counts as completed but does not look at the source file, create folders or
      // write output.
      if (options.dry_run) {
        finish("completed", "Dry run: nothing was written.");
      } else if (!fs::is_regular_file(item.row.input_path(), error)) {
        finish("failed",
               "Could not decode " + output.filename().string() + ": the source file is missing (invalid data).");
      } else if (fs::create_directories(output.parent_path(), error); error) {
        finish("failed",
               "Failed to create output directory: " + output.parent_path().string() + ": " + error.message());
      } else {
        auto image = render_picture(item.row.input_path(), render);
        if (!image) {
          finish("failed", image.error());
        } else {
          const PictureFormat* format = find_format(item.row.output_format);
          // The ".norvo-tmp" mark lets the next process remove the file when
          // this one is killed while writing it; the extension stays last for
          // the encoders that go by it.
          fs::path temp = sidecar::TempNames::instance().beside(output, std::string(".norvo-tmp.") + format->extension);
          // The cancelled check under the lock covers a cancel that came before the picture was
          // put in its slot: the cancel handler could not see it then, so it is killed here.
          auto track = [&](VipsImage* image_in_flight) {
            std::lock_guard lock(active->mutex);
            in_flight[slot] = image_in_flight;
            if (image_in_flight && active->cancelled) vips_image_set_kill(image_in_flight, TRUE);
          };
          auto saved = save_picture(image->get(), item.row.output_format, encoding_for(item.row, options.settings),
                                    temp, strip_all, track);
          // A cancel is looked at even when the save succeeded, so a file finished just as the run
          // was cancelled is discarded and not committed.
          if (!saved || active->cancelled) {
            sidecar::TempNames::instance().discard(temp);
            // Tested before the error text is used: a killed write also comes back as a failure,
            // and after a successful save there is no error to read.
            if (active->cancelled) {
              finish("skipped", "Cancelled while converting; no file was written.");
            } else {
              // The libvips error text is one buffer for every thread, so
              // another row's failure may have taken the reading side's
              // words: a failed write whose source does not decode is
              // reported as the decoding failure it is.
              const fs::path source = item.row.input_path();
              finish("failed",
                     read_failure(saved.error()) || !decodes_whole(source)
                         ? "Could not decode " + source.filename().string() + " (invalid data): " + saved.error()
                         : saved.error());
            }
          } else {
            // The callback offers another name when the target is taken. Without it, and without
            // leave to replace, a taken name comes back as EEXIST.
            auto commit = sidecar::commit_output(
                temp, output, item.row.may_replace,
                item.row.rename_on_conflict ? std::function<fs::path(const fs::path&)>([](const fs::path& taken) {
                  return fs::path(next_free_copy_path(taken.string()));
                })
                                            : nullptr);
            if (commit.error != 0) {
              sidecar::TempNames::instance().discard(temp);
              finish("failed", commit.error == EEXIST ? "Output exists; skipped."
                                                      : "Failed to commit output: " + errno_text(commit.error));
              // finish() has just set "failed"; an existing output is a skip, and changing the
              // status here keeps it out of failed_count below.
              if (commit.error == EEXIST) item.status = "skipped";
            } else {
              sidecar::TempNames::instance().release(temp);
              // The commit may have settled on another name, so the row takes the real path before
              // it is reported.
              item.row.output_file = commit.output.string();
              item.output_bytes = fs::file_size(commit.output, error);
              item.written = true;
              finish("completed", "");
            }
          }
        }
      }
      item.duration_ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
      // Counters, slot and both events change under one lock, so listeners see the completed count
      // rise one by one and in order.
      std::lock_guard lock(progress_mutex);
      slot_files[slot].clear();
      ++done;
      if (item.status == "failed") ++failed_count;
      emit("convert-progress", {{"completed", done},
                                {"total", total},
                                {"currentInput", item.row.input_path()},
                                {"currentOutput", item.row.output_file},
                                {"item", item.to_json()}});
      stats();
    }
  };
  emit("convert-progress", {{"completed", 0}, {"total", total}});
  std::vector<std::thread> threads;
  for (std::size_t slot = 0; slot < options.workers; ++slot) threads.emplace_back(worker, slot);
  // After the joins no worker is left, so next and the items can be read without the lock.
  for (auto& thread : threads) thread.join();
  // Rows remain here only after a cancel; otherwise the workers leave once next reaches the end of
  // the queue.
  for (std::size_t i = next; i < queue.size(); ++i) {
    items[queue[i]].status = "skipped";
    items[queue[i]].detail = "Cancelled before start";
  }
  std::size_t completed = 0, failed = 0, skipped = 0;
  std::uintmax_t bytes_in = 0, bytes_out = 0;
  Json results = Json::array();
  for (const auto& item : items) {
    if (item.status == "completed") {
      ++completed;
      // Both totals cover completed items only, so that the two sizes can be compared; failed and
      // skipped sources add nothing.
      bytes_in += item.input_bytes;
      bytes_out += item.output_bytes;
    } else if (item.status == "failed") {
      ++failed;
    } else {
      ++skipped;
    }
    results.push_back(item.to_json());
  }
  Json answer{{"completed", completed}, {"failed", failed},         {"skipped", skipped},
              {"results", results},     {"totalBytesIn", bytes_in}, {"totalBytesOut", bytes_out}};
  if (options.dry_run) answer["dryRun"] = true;
  if (active->cancelled) answer["cancelled"] = true;
  return answer;
}

// The control state is shared with the run in progress: the cancel handler installed by run() and
// the checks in its workers are what act on it.
CommandResult ConversionEngine::cancel() { return control_.cancel(); }

CommandResult ConversionEngine::pause() { return control_.pause(); }

CommandResult ConversionEngine::resume() { return control_.resume(); }

}  // namespace norvo::picture_module
