// Two measurements of the display-free plugins, each next to the plain way of
// doing the same work in the same run, so the ratio says what the plugin's
// own handling costs on this machine:
//
// 1. Child output: a child writes 200 MB of 100-byte lines. The shell plugin
//    reads, splits and decodes them and hands each message to the page as
//    the script the window runs to deliver it; a plain reader reads the
//    same child's pipe in 64 KiB blocks and only counts.
// 2. Asset scheme: a 256 MiB file read front to back, four times a round, in
//    the ranges a media element asks for ("bytes=N-", answered 16 MiB at a
//    time) through the scheme handler and its blocking pool, against pread
//    of the same ranges into one buffer that is reused. Each range is read
//    both ways back to back, the side that goes first taking turns, so a
//    busy moment of the machine falls on both sides rather than on one.
//    A streamed answer is read through its file slice in the window's pieces.
//
// Usage: plugins_bench [megabytes of child output, default 200]
// (The benchmark starts itself with "--flood N" as the child.)
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/page_script.hpp"
#include "webshell/app_handle.hpp"
#include "webshell/context.hpp"
#include "webshell/plugins.hpp"
#include "webshell/runtime.hpp"

namespace {

using Clock = std::chrono::steady_clock;
// Each asset round reads its file this many times, and each output round
// runs each side this many times in turns, so a round lasts long enough that
// one scheduling hiccup does not decide it (a plain read of 200 MB from a
// pipe takes well under a tenth of a second).
constexpr int kAssetPasses = 4;
constexpr int kOutputRepeats = 8;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

int flood(long megabytes) {
  std::string line(99, 'x');
  line += '\n';
  std::string block;
  while (block.size() < (1 << 16)) block += line;
  long total = megabytes * 1000000L, written = 0;
  while (written < total) {
    long n = std::min<long>(static_cast<long>(block.size()), total - written);
    if (std::fwrite(block.data(), 1, static_cast<std::size_t>(n), stdout) != static_cast<std::size_t>(n)) return 1;
    written += n;
  }
  return 0;
}

class BenchApp : public webshell::AppHandle {
 public:
  BenchApp() {
    paths_.executable_dir = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    context_.asset_scope = {{"allow", {"**"}}, {"deny", webshell::Json::array()}};
  }
  void emit(std::string_view, webshell::Json) override {}
  void deliver_callback(std::string_view, std::uint64_t id, webshell::Json payload) override {
    // What the window does before it hands the message to the page.
    std::string wire = webshell::bridge::callback_script(id, payload);
    const webshell::Json& message = payload["message"];
    std::lock_guard lock(mutex_);
    bytes_ += wire.size();
    if (message["event"] == "Terminated") {
      done_ = true;
      changed_.notify_all();
    }
  }
  void run_on_main(std::function<void()> fn) override { fn(); }
  webshell::Window* window(std::string_view) override { return nullptr; }
  webshell::StateRegistry& state() override { return state_; }
  const webshell::AppPaths& paths() const override { return paths_; }
  const webshell::Context& context() const override { return context_; }
  webshell::TaskRuntime& runtime() override { return webshell::task_runtime(); }
  void exit(int) override {}

  std::size_t wait_until_terminated() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return done_; });
    return bytes_;
  }

 private:
  webshell::AppPaths paths_;
  webshell::Context context_;
  webshell::StateRegistry state_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t bytes_ = 0;
  bool done_ = false;
};

double through_plugin(long megabytes) {
  BenchApp app;
  auto plugin = webshell::shell_plugin();
  std::string self = "binaries/" + std::filesystem::read_symlink("/proc/self/exe").filename().string();
  std::vector<std::string> args = {"--flood", std::to_string(megabytes)};
  webshell::CommandScopes scopes;
  scopes.command.push_back({{"name", self}, {"sidecar", true}, {"args", args}});
  webshell::CommandCall call;
  call.name = "plugin:shell|spawn";
  call.args = {{"program", self}, {"args", args}, {"options", {{"sidecar", true}}}, {"onEvent", "__CHANNEL__:1"}};
  std::promise<void> spawned;
  call.responder = webshell::Responder([&](const webshell::CommandResult&) { spawned.set_value(); });
  auto start = Clock::now();
  plugin->handle(app, "spawn", call, scopes);
  spawned.get_future().wait();
  (void)app.wait_until_terminated();
  return seconds_since(start);
}

double through_pipe(long megabytes) {
  int out[2];
  if (::pipe(out) != 0) return 0;
  auto start = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    std::string count = std::to_string(megabytes);
    ::execl("/proc/self/exe", "plugins_bench", "--flood", count.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  std::vector<char> buffer(1 << 16);
  std::size_t total = 0;
  ssize_t n;
  while ((n = ::read(out[0], buffer.data(), buffer.size())) > 0) total += static_cast<std::size_t>(n);
  ::close(out[0]);
  ::waitpid(pid, nullptr, 0);
  double elapsed = seconds_since(start);
  if (total != static_cast<std::size_t>(megabytes) * 1000000U) {
    std::printf("  plain pipe reader: %zu bytes, not %ld MB\n", total, megabytes);
    std::abort();
  }
  return elapsed;
}

struct AssetRound {
  double scheme = 0;
  double pread = 0;
};

// One range through the scheme handler, read whole as the window reads it;
// its length, or 0 when the answer was not the expected one.
std::uint64_t asset_range(BenchApp& app, const std::string& uri, std::uint64_t offset, std::vector<std::uint8_t>& piece) {
  webshell::SchemeRequest request;
  request.method = "GET";
  request.uri = uri;
  request.headers = {{"range", "bytes=" + std::to_string(offset) + "-"}};
  std::promise<webshell::SchemeResponse> answer;
  webshell::asset_scheme_handler(
      app, std::move(request),
      webshell::SchemeResponder([&](webshell::SchemeResponse r) { answer.set_value(std::move(r)); }));
  auto response = answer.get_future().get();
  if (response.status != 206 || (response.body.empty() && !response.file)) return 0;
  if (!response.file) return response.body.size();
  std::uint64_t at = 0;
  while (at < response.file->length()) {
    auto got = response.file->read(at, piece.data(), piece.size());
    if (!got || *got == 0) return 0;
    at += *got;
  }
  return at;
}

// The file read `kAssetPasses` times in open-ended ranges, each range through
// the scheme and with pread into one buffer that is reused (written once
// before the clock starts: the baseline is the copy from the page cache
// alone, with no allocation and no page faults).
AssetRound asset_round(const std::string& path, std::uint64_t size) {
  BenchApp app;
  std::string uri = "asset://localhost/";
  for (unsigned char c : path) {
    char escaped[4];
    std::snprintf(escaped, sizeof escaped, "%%%02X", c);
    uri += escaped;
  }
  const std::uint64_t chunk = std::uint64_t{16} << 20;
  std::vector<std::uint8_t> piece(webshell::kFileSliceReadPiece, 1);
  std::vector<std::uint8_t> body(chunk, 1);
  int fd = ::open(path.c_str(), O_RDONLY);
  AssetRound round;
  std::uint64_t index = 0;
  for (int pass = 0; pass < kAssetPasses; ++pass) {
    for (std::uint64_t offset = 0; offset < size; offset += chunk, ++index) {
      std::uint64_t want = std::min(chunk, size - offset);
      auto scheme = [&] {
        auto start = Clock::now();
        if (asset_range(app, uri, offset, piece) != want) {
          std::printf("  asset scheme: unexpected answer at %llu\n", static_cast<unsigned long long>(offset));
          std::abort();
        }
        round.scheme += seconds_since(start);
      };
      auto plain = [&] {
        auto start = Clock::now();
        if (::pread(fd, body.data(), want, static_cast<off_t>(offset)) != static_cast<ssize_t>(want)) std::abort();
        round.pread += seconds_since(start);
      };
      if (index % 2 == 0) {
        scheme();
        plain();
      } else {
        plain();
        scheme();
      }
    }
  }
  ::close(fd);
  double megabytes = kAssetPasses * static_cast<double>(size) / 1e6;
  std::printf("  asset scheme %.3f s, %.0f MB/s; pread %.3f s, %.0f MB/s\n", round.scheme, megabytes / round.scheme,
              round.pread, megabytes / round.pread);
  return round;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--flood") return flood(std::atol(argv[2]));
  long megabytes = argc > 1 ? std::atol(argv[1]) : 200;
  // Each road alternates with its baseline for several rounds, and the
  // median of the rounds' ratios is reported, so a busy moment of the
  // machine lands on one round rather than on one side.
  const int rounds = std::max(1, std::atoi(std::getenv("BENCH_ROUNDS") != nullptr ? std::getenv("BENCH_ROUNDS") : "5"));

  std::printf("Child output, %ld MB of 100-byte lines, each side %d times a round in turns, %d rounds:\n", megabytes,
              kOutputRepeats, rounds);
  std::vector<double> output_ratios;
  for (int round = 0; round < rounds; ++round) {
    double plain = 0, plugin = 0;
    for (int repeat = 0; repeat < kOutputRepeats; ++repeat) {
      if (repeat % 2 == 0) {
        plain += through_pipe(megabytes);
        plugin += through_plugin(megabytes);
      } else {
        plugin += through_plugin(megabytes);
        plain += through_pipe(megabytes);
      }
    }
    double total = static_cast<double>(megabytes) * kOutputRepeats;
    std::printf("  round %d: shell plugin %.2f s (%.0f MB/s), plain pipe reader %.2f s (%.0f MB/s), ratio %.2f\n",
                round + 1, plugin, total / plugin, plain, total / plain, plugin / plain);
    output_ratios.push_back(plugin / plain);
  }
  double output_ratio = median(output_ratios);
  std::printf("  median ratio (plugin time / plain time): %.2f (goal <= 2)\n\n", output_ratio);

  const std::uint64_t size = std::uint64_t{256} << 20;
  std::string path =
      (std::filesystem::temp_directory_path() / ("plugins-bench-asset-" + std::to_string(::getpid()) + ".bin"))
          .string();
  {
    std::vector<char> block(1 << 20, 'a');
    FILE* f = std::fopen(path.c_str(), "wb");
    for (std::uint64_t i = 0; i < size / block.size(); ++i) std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
  }
  std::printf("Asset scheme, 256 MiB in open-ended ranges, %d passes a round (file in the page cache), %d rounds:\n",
              kAssetPasses, rounds);
  asset_round(path, size);  // warms the page cache for both
  std::vector<double> asset_ratios;
  for (int round = 0; round < rounds; ++round) {
    AssetRound times = asset_round(path, size);
    asset_ratios.push_back(times.pread / times.scheme);
  }
  double asset_ratio = median(asset_ratios);
  std::printf("  median ratio (scheme throughput / pread throughput): %.2f (goal >= 0.9)\n", asset_ratio);
  std::filesystem::remove(path);
  std::printf("SUMMARY|child output, %ld MB vs a plain pipe|%.2fx the time|<= 2x|%s\n", megabytes, output_ratio,
              output_ratio <= 2 ? "yes" : "no");
  std::printf("SUMMARY|asset scheme ranges vs pread|%.2f|>= 0.9|%s\n", asset_ratio, asset_ratio >= 0.9 ? "yes" : "no");
  return 0;
}
