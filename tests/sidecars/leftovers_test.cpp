// What a run leaves in the output folder when the module process ends in
// the middle of it: killed outright, closed by the host, or stopped by a
// signal. No hidden partial file may stay, and the job record says which
// outputs were finished. A stand-in encoder makes the timing certain: it
// writes a small valid file at once for most sources and, for a source whose
// name says "slow", starts its output and then waits until it is killed.
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "audio_module_session.hpp"
#include "norvo/sidecar/tool_runner.hpp"
#include "support/audio_files.hpp"
#include "support/processes.hpp"

namespace norvo::test {
namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::string>;

constexpr const char* kStandInEncoder = R"(#!/bin/sh
# Stand-in encoder: the last argument is "file:<output>", the one after -i the
# source.
for last; do :; done
out="${last#file:}"
case "$*" in
  *slow*) printf 'RIFF\000\000\000\000WAVEfmt partial' > "$out"; exec sleep 600 ;;
  *crash*) echo '    encoder         : Lavc59.37.100 libmp3lame' >&2; kill -9 $$ ;;
esac
printf 'RIFF\000\000\000\000WAVEfmt done' > "$out"
)";

std::vector<fs::path> partial_files(const fs::path& folder, const std::string& start = ".") {
  std::vector<fs::path> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with(start) && name.ends_with(".norvo-partial")) found.push_back(entry.path());
  }
  return found;
}

// Waits (bounded) until the encoder has started writing the slow file.
bool wait_for_partial(const fs::path& folder) {
  for (int attempt = 0; attempt < 3000; ++attempt) {
    if (!partial_files(folder, ".slow.").empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class ModuleLeftovers : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(in);
    fs::create_directories(out);
    fs::create_directories(tools);
    std::ofstream(tools / "ffmpeg") << kStandInEncoder;
    fs::permissions(tools / "ffmpeg", fs::perms::owner_all);
    for (const char* name : {"first.wav", "second.wav", "slow.wav", "crash.wav"}) std::ofstream(in / name) << "RIFF";
  }

  Env environment(bool stand_in = true) const {
    Env env{{"HOME", dir.path().string()}, {"XDG_DATA_HOME", (dir.path() / "data").string()}};
    if (stand_in) env["NORVO_RESOURCE_DIR"] = tools.string();
    return env;
  }

  std::unique_ptr<SidecarProcess> start(bool stand_in = true) {
    auto module = std::make_unique<SidecarProcess>(binary_path("norvo-audio-sidecar"), std::vector<std::string>{"--gui"},
                                                   environment(stand_in));
    EXPECT_TRUE(module->read_line().has_value());  // ready
    return module;
  }

  Json item(const std::string& source, const fs::path& output_folder) const {
    fs::path output = output_folder / (fs::path(source).stem().string() + ".out.wav");
    return {{"inputFile", (in / source).string()}, {"outputFile", output.string()}, {"outputFormat", "wav"}};
  }

  // Starts a one-worker run whose last file never finishes.
  void start_run_that_hangs(SidecarProcess& module) {
    module.command("run", "run_conversion",
                   {{"conversionItems", {item("first.wav", out), item("second.wav", out), item("slow.wav", out)}},
                    {"convertWorkerCpuPercent", 10}, {"attemptId", "hangs"}});
    ASSERT_TRUE(wait_for_partial(out)) << "the stand-in encoder never started its output";
  }

  // The stand-in encoder replaces its shell with "sleep 600" for the slow
  // file, so that is the module's one child while a hanging run waits; 0
  // when none appears.
  pid_t slow_encoder(SidecarProcess& module) {
    for (int attempt = 0; attempt < 500; ++attempt) {
      std::vector<pid_t> encoders;
      for (pid_t child : children_of(module.pid())) {
        if (command_line(child) == std::vector<std::string>{"sleep", "600"}) encoders.push_back(child);
      }
      if (encoders.size() == 1) return encoders.front();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
  }

  Json only_job(SidecarProcess& module) {
    module.command("jobs", "list_jobs", Json::object());
    Json jobs = module.response_to("jobs")["payload"]["jobs"];
    EXPECT_EQ(jobs.size(), 1u) << jobs.dump();
    return jobs.empty() ? Json::object() : jobs[0];
  }

  TempDir dir;
  fs::path in = dir.path() / "in";
  fs::path out = dir.path() / "out";
  fs::path tools = dir.path() / "tools";
};

TEST_F(ModuleLeftovers, AKilledModulesPartialFileIsRemovedAtTheNextStart) {
  auto module = start();
  start_run_that_hangs(*module);
  ::kill(module->pid(), SIGKILL);
  module->wait();
  ASSERT_FALSE(partial_files(out).empty()) << "a killed process cannot clean up after itself";

  auto restarted = start();
  EXPECT_EQ(partial_files(out), std::vector<fs::path>());
  Json job = only_job(*restarted);
  EXPECT_EQ(job["state"], "interrupted");
  EXPECT_EQ(job["interruptedReason"], "exit");
  EXPECT_EQ(job["completedOutputs"], Json::array({(out / "first.out.wav").string(), (out / "second.out.wav").string()}));
  EXPECT_TRUE(fs::exists(out / "first.out.wav"));
}

TEST_F(ModuleLeftovers, AnEncoderDoesNotOutliveAModuleKilledHard) {
  auto module = start();
  start_run_that_hangs(*module);
  pid_t encoder = slow_encoder(*module);
  ASSERT_NE(encoder, 0) << "the slow encoder is not running under the module";

  ::kill(module->pid(), SIGKILL);
  module->wait();
  // The encoder is killed as its parent dies; a zombie that nobody has
  // reaped yet has no command line either.
  bool gone = false;
  for (int attempt = 0; attempt < 500 && !gone; ++attempt) {
    gone = command_line(encoder).empty();
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!gone) ::kill(encoder, SIGKILL);
  EXPECT_TRUE(gone) << "encoder " << encoder << " still runs after its module was killed";
}

TEST_F(ModuleLeftovers, EncodersRunBelowTheModulesOwnPriority) {
  // A run keeps every processor busy; its encoders must leave the window
  // (which runs at the module's priority) the time it needs to draw.
  auto module = start();
  start_run_that_hangs(*module);
  pid_t encoder = slow_encoder(*module);
  ASSERT_NE(encoder, 0) << "the slow encoder is not running under the module";
  int own = niceness(::getpid());
  EXPECT_EQ(niceness(module->pid()), own);
  EXPECT_EQ(niceness(encoder), std::max(own, sidecar::kBackgroundNice));
}

TEST_F(ModuleLeftovers, OnlyNamesOfTheShapeTheModuleMakesAreRemovedFromTheLedgerOfAGoneProcess) {
  // Ledger entries as a process that no longer runs would have left them:
  // one for a partial file, one that points at an ordinary file (as a
  // damaged or planted ledger might).
  fs::path ledger = dir.path() / "data" / "norvo-suite" / "audio" / "temp-names";
  fs::create_directories(ledger);
  fs::path partial = out / ".song.mp3.0123456789ab.norvo-partial";
  fs::path ordinary = out / "song.mp3";
  std::ofstream(partial) << "half";
  std::ofstream(ordinary) << "whole";
  std::ofstream(ledger / "999999999-1-aa.json")
      << Json{{"path", partial.string()}, {"folder", false}, {"owner", ""}, {"process", "999999999-1"}}.dump();
  std::ofstream(ledger / "999999999-1-bb.json")
      << Json{{"path", ordinary.string()}, {"folder", false}, {"owner", ""}, {"process", "999999999-1"}}.dump();

  auto module = start();
  EXPECT_FALSE(fs::exists(partial));
  EXPECT_TRUE(fs::exists(ordinary));
  EXPECT_TRUE(fs::is_empty(ledger));
}

TEST_F(ModuleLeftovers, ClosingOrStoppingTheModuleDuringARunRemovesItsPartialFilesAndRecordsTheTruth) {
  for (const char* how : {"end of input", "stop line", "SIGTERM", "SIGHUP"}) {
    SCOPED_TRACE(how);
    fs::remove_all(dir.path() / "data");
    fs::remove_all(out);
    fs::create_directories(out);
    auto module = start();
    start_run_that_hangs(*module);
    if (std::string(how) == "end of input") {
      module->close_input();
    } else if (std::string(how) == "stop line") {
      // Input stays open, as it does while the page still holds the process;
      // a command after the stop is not started.
      module->write_line(R"({"type":"shutdown"})" "\n" R"({"type":"command","requestId":"late","command":"list_jobs"})");
    } else {
      ::kill(module->pid(), std::string(how) == "SIGTERM" ? SIGTERM : SIGHUP);
    }
    EXPECT_EQ(module->wait(), 0);
    EXPECT_EQ(partial_files(out), std::vector<fs::path>()) << "left behind at shutdown";
    while (auto line = module->read_line()) EXPECT_EQ(line->find("\"late\""), std::string::npos) << *line;

    auto restarted = start();
    Json job = only_job(*restarted);
    EXPECT_EQ(job["state"], "interrupted");
    EXPECT_EQ(job["interruptedReason"], "shutdown");
    EXPECT_EQ(job["summary"]["completed"], 2);
    EXPECT_EQ(job["completedOutputs"].size(), 2u);
  }
}

TEST_F(ModuleLeftovers, AKilledEncoderAndAFolderInTheOutputsPlaceGiveTheirOwnSentences) {
  auto module = start();
  fs::create_directories(out / "first.out.wav");
  module->command("run", "run_conversion",
                  {{"conversionItems", {item("crash.wav", out), item("first.wav", out)}}, {"attemptId", "reasons"}});
  Json rows = module->response_to("run")["payload"]["rows"];
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["detail"], "The encoder stopped unexpectedly (signal 9).");
  EXPECT_EQ(rows[1]["detail"],
            "The output path is an existing folder: " + (out / "first.out.wav").string() + ". Choose another name for the file.");
  EXPECT_EQ(partial_files(out), std::vector<fs::path>());
}

TEST_F(ModuleLeftovers, AFullDiskSaysSoAndLeavesNothing) {
  fs::path small = dir.path() / "small";
  fs::create_directories(small);
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "mounting a 1 MiB tmpfs was refused (" << std::strerror(errno)
                 << "); the full-disk case needs root or a user namespace";
  }
  struct Unmount {
    fs::path path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{small};
  make_sine(in / "long.wav", 20);  // about 3.4 MB as 16-bit stereo WAV
  auto module = start(false);      // the real encoder
  module->command("run", "run_conversion", {{"conversionItems", {item("long.wav", small)}}, {"attemptId", "full"}});
  Json rows = module->response_to("run")["payload"]["rows"];
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["status"], "failed");
  EXPECT_EQ(rows[0]["detail"], "The disk is full: " + small.string() + ".");
  EXPECT_EQ(partial_files(small), std::vector<fs::path>());
}

}  // namespace
}  // namespace norvo::test
