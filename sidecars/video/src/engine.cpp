/*
 * Runs a batch of planned conversions through ffmpeg. `convert` reads the request, settles the
 * rows that need no encoding, and lets worker threads take the rest in order. Each worker owns one
 * slot and carries a row from probe to temporary file to final commit. The slots, the counters,
 * the next row and the disk-full flag are shared between workers under one mutex. Cancel, pause
 * and resume reach the active run through `control_`, so they work while `convert` is still
 * blocking its caller.
 */
#include "norvo/video_module/engine.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include "norvo/common/error_text.hpp"
#include "norvo/sidecar/output_files.hpp"
#include "norvo/sidecar/temp_names.hpp"
#include "norvo/video_module/codecs.hpp"
#include "norvo/video_module/media.hpp"

namespace norvo::video_module {

namespace fs = std::filesystem;

namespace {

// One planned row together with its outcome. The status starts as "skipped", so a row that never
// reaches the encoder needs only a detail. `done` marks a settled row, which the workers pass
// over.
struct RunItem {
  PlanRow row;
  Json target;
  std::string status = "skipped";
  std::string detail;
  long long duration_ms = 0;
  Json outputs = Json::array();
  bool done = false;

  Json to_json() const {
    Json item{{"input", row.input_path()},
              {"targetId", row.target_id},
              {"outputs", outputs},
              {"status", status},
              {"durationMs", duration_ms}};
    if (!detail.empty()) item["detail"] = detail;
    // The fallback `Json(0)` is a signed integer, so a row without a byte count fails the unsigned
    // test and `inputBytes` is left out instead of being reported as 0.
    if (row.input.is_object() && row.input.value("bytes", Json(0)).is_number_unsigned()) {
      item["inputBytes"] = row.input["bytes"];
    }
    return item;
  }
};

// What one worker is doing now. An empty `file` means the slot is idle, and `pid` stays 0 until
// the tool has started.
struct Slot {
  pid_t pid = 0;
  std::string file;
  std::string container;
  double progress = 0;
  std::chrono::steady_clock::time_point started;
};

// Compares whole path components after folding "..", so with folder /out the file /out/a/b.mp4 is
// inside, while /outer/b.mp4 and /out/../b.mp4 are not. The second test covers a folder written as
// "/out/", whose last component is empty.
bool inside(const fs::path& file, const fs::path& folder) {
  fs::path f = file.lexically_normal(), d = folder.lexically_normal();
  auto [end, _] = std::mismatch(d.begin(), d.end(), f.begin(), f.end());
  return end == d.end() || (std::next(end) == d.end() && end->empty());
}

// One worker per four CPUs, rounded up and held to 1 to 4: 6 CPUs give (6 + 3) / 4 = 2, and 32
// give 8, cut to 4. An unknown CPU count, reported as 0, is taken as 1.
std::size_t recommended_workers() {
  auto cpus = std::max(1u, std::thread::hardware_concurrency());
  return std::min<std::size_t>(4, std::max<std::size_t>(1, (cpus + 3) / 4));
}

}  // namespace

// A bad request, a bad target or a run already in progress fails the whole call. Trouble with a
// single row is reported in that row's result instead. The call returns only after every worker
// has ended.
CommandResult ConversionEngine::convert(PlanStore& plans, const Json& payload, CommandContext& context) {
  auto request = sidecar::read_run_request<PlanRow>(
      plans, payload, [](const Json& settings) -> std::expected<std::vector<PlanRow>, std::string> {
        auto planned = plan_conversions(settings, {});
        if (!planned) return std::unexpected(planned.error());
        return std::move(planned->plan.rows);
      });
  if (!request) return std::unexpected(request.error());
  const Json& settings = request->settings;
  const std::string& output_dir = request->output_dir;
  std::vector<PlanRow>& rows = request->rows;
  std::map<std::string, Json> targets;
  for (const auto& target : settings.value("targets", Json::array())) {
    if (auto problem = check_target(target)) return std::unexpected(*problem);
    // `emplace` keeps the first of two targets with the same id. A target without an id is stored
    // as "target-1".
    targets.emplace(text_of(target, "id", "target-1"), target);
  }
  const bool dry_run = flag_of(settings, "dryRun", false) || flag_of(payload, "dryRun", false);
  double workers_asked = number_of(settings, "maxConcurrentEncoders", 0);
  double threads_asked = number_of(settings, "ffmpegThreadsPerEncoder", 0);
  // A request below 1 counts as not given. Others are rounded, then held to 1 to 64, so 2.5
  // becomes 3 and 100 becomes 64.
  std::size_t workers = workers_asked >= 1 ? static_cast<std::size_t>(std::clamp(std::lround(workers_asked), 1L, 64L))
                                           : recommended_workers();
  int threads = threads_asked >= 1 ? static_cast<int>(std::clamp(std::lround(threads_asked), 1L, 64L)) : 0;

  std::vector<RunItem> items;
  items.reserve(rows.size());
  for (auto& row : rows) {
    RunItem item;
    item.row = std::move(row);
    auto target = targets.find(item.row.target_id);
    // With a single target there is no doubt which one is meant, so a row with an unknown target
    // id still gets it.
    if (target == targets.end() && targets.size() == 1) target = targets.begin();
    if (target != targets.end()) item.target = target->second;
    // The first matching case decides, and each one sets `done`. The skip and pending cases leave
    // the status at "skipped".
    if (item.row.decision == "skip") {
      item.detail = item.row.detail.empty() ? "Output exists; skipped." : item.row.detail;
      item.done = true;
    } else if (item.row.decision == "pending") {
      item.detail = "The conflict for this file was not decided, so it was skipped.";
      item.done = true;
    } else if (item.row.output_files.empty() || !inside(item.row.output_files.front(), output_dir) ||
               !item.row.input_path().starts_with("/")) {
      item.status = "failed";
      item.detail = "Argument assembly failed: the output path leaves the output folder.";
      item.done = true;
    } else if (item.target.is_null()) {
      item.status = "failed";
      item.detail = "Argument assembly failed: the row's target profile is missing.";
      item.done = true;
    } else if (auto refusal = pair_refusal(text_of(item.target, "outputContainer"), codec_of_target(item.target))) {
      // Only this row: the batch's other rows still run.
      item.status = "failed";
      item.detail = *refusal;
      item.done = true;
    } else if (dry_run) {
      // Tested last, so a dry run still reports the rows that would have failed the checks above.
      item.detail = "Dry run: nothing was written.";
      item.done = true;
    }
    items.push_back(std::move(item));
  }

  auto run = control_.begin();
  if (!run) return std::unexpected(std::string("A conversion is already running. Wait for it or cancel it."));
  sidecar::RunScope scope(control_, run);

  const auto ffmpeg = ffmpeg_path();
  std::mutex state_mutex;
  // No more slots than rows, since extra workers would find nothing: 8 workers and 3 rows give 3
  // slots. At least one is kept because the calling thread uses slot 0 even for an empty batch.
  std::vector<Slot> slots(std::max<std::size_t>(1, std::min(workers, items.size())));
  std::size_t finished = 0, completed = 0, failed = 0;
  bool disk_full = false;
  std::size_t next = 0;
  // Set one second back so that the 250 ms limit does not hold back the first report.
  auto last_stats = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  // Callers hold state_mutex.
  auto stats_payload = [&] {
    Json list = Json::array();
    std::size_t busy = 0;
    for (std::size_t i = 0; i < slots.size(); ++i) {
      const Slot& slot = slots[i];
      Json entry{{"slot", i}, {"pid", Json()}, {"currentFile", Json()}};
      if (!slot.file.empty()) {
        ++busy;
        if (slot.pid > 0) entry["pid"] = slot.pid;
        entry["currentFile"] = slot.file;
        if (find_container(slot.container)) entry["currentOutputFormat"] = slot.container;
        entry["progress"] = std::clamp(slot.progress, 0.0, 1.0);
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - slot.started).count();
        // Assumes the rest goes at the pace so far: 30 s spent at 0.25 gives 30 * 0.75 / 0.25 = 90
        // s. Up to 1% the estimate is null, as the division would give wild values.
        entry["etaSeconds"] = slot.progress > 0.01 ? Json(elapsed * (1 - slot.progress) / slot.progress) : Json();
      }
      list.push_back(entry);
    }
    const bool paused = run->is_paused();
    return Json{{"activeWorkerCount", busy},
                {"workerCount", slots.size()},
                {"completed", completed},
                {"failed", failed},
                {"total", items.size()},
                {"paused", paused},
                {"slots", list}};
  };
  // Unforced calls come with ffmpeg's progress lines and are thinned to one per 250 ms. A start or
  // the end of the batch is forced so that it is not lost to the limit.
  auto emit_stats = [&](bool force) {
    auto now = std::chrono::steady_clock::now();
    if (!force && now - last_stats < std::chrono::milliseconds(250)) return;
    last_stats = now;
    context.emit("worker-stats", stats_payload());
  };
  // Called once per row, whatever its outcome. It takes `state_mutex` itself, so the caller must
  // not hold it. The "completed" sent here counts all finished rows, failed and skipped ones
  // included, unlike the counter in the worker stats.
  auto finish = [&](RunItem& item) {
    std::lock_guard lock(state_mutex);
    ++finished;
    if (item.status == "completed") ++completed;
    if (item.status == "failed") ++failed;
    Json progress{{"completed", finished}, {"total", items.size()}, {"item", item.to_json()}};
    progress["currentInput"] = item.row.input_path();
    context.emit("convert-progress", progress);
  };
  // Rows settled above are reported before any worker starts, so the progress count begins with
  // them included.
  for (auto& item : items) {
    if (item.done) finish(item);
  }

  // Takes one row from input to committed output and leaves the outcome in the item. The item
  // belongs to the worker that claimed it and is written without the lock; `slots` and `disk_full`
  // are shared and need it.
  auto encode = [&](std::size_t slot_index, RunItem& item) {
    auto started = std::chrono::steady_clock::now();
    const std::string output = item.row.output_files.front();
    if (!ffmpeg) {
      item.status = "failed";
      item.detail = "ffmpeg not found";
      return;
    }
    // The input is probed again here, so a file that vanished after planning fails with the
    // probe's own message.
    Json input = probe_video(item.row.input_path());
    if (input.contains("error")) {
      item.status = "failed";
      item.detail = input["error"].get<std::string>();
      return;
    }
    auto& names = sidecar::TempNames::instance();
    std::error_code error;
    fs::create_directories(fs::path(output).parent_path(), error);
    const ContainerInfo* box = find_container(text_of(item.target, "outputContainer"));
    fs::path temp = names.beside(output, std::string(".") + (box ? box->extension : "tmp"));
    // Stays armed through every early return below. `keep` is called only once the commit has
    // succeeded.
    sidecar::TempGuard discard{temp};
    EncodeRequest request{input, item.target, temp.string(), threads};
    fs::path pass_folder;
    const std::string codec = codec_of_target(item.target);
    const auto encoder = capabilities().encoder_for(codec);
    // Two passes need both the target's wish and one of these three encoders. With another encoder
    // the wish is passed over and one pass is run.
    const bool two_pass = flag_of(item.target.value("videoCodec", Json::object()), "twoPass", false) && encoder &&
                          (*encoder == "libx264" || *encoder == "libvpx-vp9" || *encoder == "libvpx");
    if (two_pass) {
      std::string pattern = (fs::temp_directory_path(error) / "norvo-video-pass-XXXXXX").string();
      // `mkdtemp` writes the final name into the pattern itself. If it fails, the pass log stays
      // empty and the encode falls back to a single pass.
      if (::mkdtemp(pattern.data())) {
        pass_folder = pattern;
        names.record(pass_folder, true);
        request.pass_log = (pass_folder / "pass").string();
      }
    }
    const sidecar::TempGuard discard_folder{pass_folder};
    // Pass 0 stands for a plain single run; 1 and 2 are the halves of a two-pass encode.
    std::vector<int> passes = request.pass_log.empty() ? std::vector<int>{0} : std::vector<int>{1, 2};
    for (int pass : passes) {
      request.pass = pass;
      auto args = build_encode_args(request);
      if (!args) {
        item.status = "failed";
        item.detail = "Argument assembly failed: " + args.error();
        return;
      }
      ProgressReader reader;
      reader.duration = args->duration;
      sidecar::ToolOptions options;
      options.group = &run->group;
      options.background = true;
      options.max_stdout_bytes = 4096;
      // Runs once for each pass, so in a two-pass encode the second process id replaces the first.
      options.on_started = [&](pid_t pid) {
        std::lock_guard lock(state_mutex);
        slots[slot_index].pid = pid;
        emit_stats(true);
      };
      options.on_stdout_line = [&](std::string_view line) {
        reader.feed(line);
        // ffmpeg ends each block of progress values with a "progress=" line, so the slot is
        // updated once per block, when the reader has the whole of it.
        if (!line.starts_with("progress=")) return;
        std::lock_guard lock(state_mutex);
        // Each of two passes fills half of the bar: half way through pass 1 shows 0.25, half way
        // through pass 2 shows 0.5 + 0.5 * 0.5 = 0.75.
        double share = passes.size() == 2 ? 0.5 : 1.0;
        slots[slot_index].progress = (pass == 2 ? 0.5 : 0.0) + share * reader.fraction();
        emit_stats(false);
      };
      auto result = sidecar::run_tool(*ffmpeg, args->args, options);
      if (!result) {
        item.status = "failed";
        item.detail = "ffmpeg not found";
        return;
      }
      // Comes before the exit code check, because a killed ffmpeg also ends with an error and
      // would be counted as failed.
      if (result->killed_by_group || run->cancelled) {
        item.status = "skipped";
        item.detail = "Cancelled";
        return;
      }
      if (result->exit_code != 0) {
        item.status = "failed";
        item.detail = ffmpeg_failure(*result);
        // A full disk would fail the following rows too. The flag stops workers from starting new
        // ones, while encodes already running go on to their own end.
        if (result->err_tail.find("No space left on device") != std::string::npos) {
          std::lock_guard lock(state_mutex);
          disk_full = true;
        }
        return;
      }
    }
    const std::string policy = text_of(item.target, "conflict", "rename");
    // The output name may have been taken since planning. Unless the row may replace it or the
    // policy is "skip", the callback supplies the next free copy name.
    auto commit = sidecar::commit_output(
        temp, output, item.row.may_replace,
        item.row.may_replace || policy == "skip"
            ? std::function<fs::path(const fs::path&)>()
            : [](const fs::path& taken) { return fs::path(next_free_copy_path(taken.string())); });
    // Under the "skip" policy a file that appeared during the encode is an expected outcome, so
    // the row is skipped, not failed.
    if (commit.error == EEXIST && policy == "skip" && !item.row.may_replace) {
      item.status = "skipped";
      item.detail = "Output exists; skipped.";
      return;
    }
    if (commit.error != 0) {
      item.status = "failed";
      item.detail = "Failed to commit output: " + norvo::error_text(commit.error);
      return;
    }
    discard.keep();
    // Uses `commit.output`, not `output`, as the commit may have picked another name. If the size
    // cannot be read, 0 is reported and the row still counts as completed.
    auto bytes = fs::file_size(commit.output, error);
    item.outputs.push_back(
        {{"path", commit.output.string()}, {"container", box ? box->id : "mp4"}, {"bytes", error ? 0 : bytes}});
    item.status = "completed";
    item.duration_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  };

  auto worker = [&](std::size_t slot_index) {
    for (;;) {
      // Waits before claiming a row and without the lock, so a paused worker neither holds a row
      // back nor blocks the others.
      run->wait_while_paused();
      RunItem* item = nullptr;
      {
        // `next` moves only under this lock, so no row goes to two workers. The scan looks at rows
        // from `next` on, which no worker owns yet, so a worker may set `done` on its own row
        // unlocked.
        std::lock_guard lock(state_mutex);
        while (next < items.size() && items[next].done) ++next;
        if (next >= items.size()) return;
        item = &items[next++];
        // After a cancel or a full disk the remaining rows still pass through here, each with its
        // reason, so the finished count reaches the total.
        if (run->cancelled || disk_full) {
          item->detail = run->cancelled ? "Cancelled" : "Not converted: the output drive is full.";
          item->done = true;
        } else {
          slots[slot_index] = Slot{0, item->row.input_path(), text_of(item->target, "outputContainer"), 0,
                                   std::chrono::steady_clock::now()};
          emit_stats(true);
        }
      }
      if (!item->done) {
        auto started = std::chrono::steady_clock::now();
        encode(slot_index, *item);
        // Early returns from `encode` leave the duration at 0; it is filled in here so that failed
        // and cancelled rows show their time too.
        if (item->duration_ms == 0) {
          item->duration_ms =
              std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
        }
        item->done = true;
        // This lock ends with the block, before `finish` takes the same mutex; holding it longer
        // would deadlock.
        std::lock_guard lock(state_mutex);
        slots[slot_index] = Slot{};
      }
      finish(*item);
    }
  };
  std::vector<std::thread> threads_list;
  // The calling thread serves slot 0, so only the other slots need a thread. All are joined before
  // the locals they capture by reference go away.
  for (std::size_t i = 1; i < slots.size(); ++i) threads_list.emplace_back(worker, i);
  worker(0);
  for (auto& thread : threads_list) thread.join();
  {
    std::lock_guard lock(state_mutex);
    // Every slot is empty by now, so this last report shows all workers idle with the final
    // counts.
    emit_stats(true);
  }

  Json results = Json::array();
  std::size_t skipped = 0;
  for (const auto& item : items) {
    results.push_back(item.to_json());
    if (item.status == "skipped") ++skipped;
  }
  Json answer{{"completed", completed}, {"failed", failed}, {"skipped", skipped}, {"results", results}};
  if (dry_run) answer["dryRun"] = true;
  // A cancel takes precedence when the disk filled up in the same run.
  if (run->cancelled) {
    answer["interruptedReason"] = "cancel";
  } else if (disk_full) {
    answer["interruptedReason"] = "disk-space";
  }
  return answer;
}

// These three act on the same `control_` that `convert` starts its run from. As `convert` blocks,
// they must come from another thread to affect a run.
CommandResult ConversionEngine::cancel() { return control_.cancel(); }

CommandResult ConversionEngine::pause() { return control_.pause(); }

CommandResult ConversionEngine::resume() { return control_.resume(); }

}  // namespace norvo::video_module
