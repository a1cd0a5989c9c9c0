/*
 * Sends a timed run of progress events so that event throughput can be measured. The payload is
 * read into a count and a rate, both kept within limits, and the run then emits numbered events
 * until the count is reached and reports the time taken. The command is registered only when an
 * environment variable turns it on.
 */
#include "norvo/sidecar/bench_commands.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "norvo/common/env.hpp"

namespace norvo::sidecar {

namespace {

constexpr std::int64_t kMaxCount = 10'000'000;
constexpr std::int64_t kMaxRate = 1'000'000;
// Events are written in small bursts on a 1 ms grid, which keeps the rate
// steady without a sleep per event.
constexpr auto kTick = std::chrono::milliseconds(1);

std::int64_t clamped_member(const Json& payload, const char* name, std::int64_t fallback, std::int64_t max) {
  auto it = payload.find(name);
  if (it == payload.end() || !it->is_number()) return fallback;
  double value = it->get<double>();
  // Written as a negation so that NaN, which fails every comparison, ends up as 0 along with
  // negative values.
  if (!(value >= 0)) return 0;
  return static_cast<std::int64_t>(std::min(value, static_cast<double>(max)));
}

}  // namespace

ProgressStream read_progress_stream(const Json& payload) {
  if (!payload.is_object()) return {};
  return {clamped_member(payload, "count", 0, kMaxCount), clamped_member(payload, "rate", 10'000, kMaxRate)};
}

// A rate of 0 sends everything in one burst. The time returned includes the sleep that follows the
// last burst.
CommandResult run_progress_stream(const ProgressStream& stream, CommandContext& context) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  std::int64_t written = 0;
  auto tick = start;
  while (written < stream.count) {
    // How many events should be out by now; a late tick catches up.
    auto elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    // The extra 1 makes the first event due at once: at 10,000 a second, 1 is due at the start and
    // 11 after one millisecond.
    auto due = stream.rate <= 0
                   ? stream.count
                   : std::min(stream.count, static_cast<std::int64_t>(elapsed * static_cast<double>(stream.rate)) + 1);
    for (; written < due; ++written) {
      context.emit("convert-progress", Json{{"completed", written + 1}, {"total", stream.count}});
    }
    // Each wake-up time is computed from the last planned one, so delays do not add up.
    tick += kTick;
    std::this_thread::sleep_until(tick);
  }
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  return Json{{"emitted", written}, {"elapsedMs", ms}};
}

void add_bench_commands(Module& module) {
  if (norvo::env_var("NORVO_BENCH_COMMANDS").value_or("") != "1") return;
  module.commands["bench_progress_stream"] = [](const Json& payload, CommandContext& context) {
    return run_progress_stream(read_progress_stream(payload), context);
  };
}

}  // namespace norvo::sidecar
