// A tool server: its runs are forks of it with the caller's environment,
// they end with it however it ends, and programs it cannot serve get none.
// (What a served run finds and gives back is in tool_runner_test.cpp.)
#include "norvo/sidecar/tool_server.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "norvo/sidecar/tool_runner.hpp"
#include "support/audio_files.hpp"
#include "support/processes.hpp"
#include "sidecar_process.hpp"
#include "support/test_paths.hpp"

namespace norvo::sidecar {
namespace {

namespace fs = std::filesystem;

// ToolServer::start takes this library for the program to preload; the cases further down that
// swap it for a missing or broken file get no server.
const std::string kLibrary = std::string(test_paths::binaries_dir) + "/lib/norvo-tool-server.so";

// A missing tool is recorded as a failure and replaced by /bin/false, so the caller gets a program
// that exits with 1 instead of reading an empty optional. ASSERT_TRUE cannot be used here because
// it returns without a value.
std::string tool(const std::string& name) {
  auto path = find_tool(name);
  EXPECT_TRUE(path.has_value()) << name << " is not installed";
  return path.value_or("/bin/false");
}

// Sorted because the order of environment entries carries no meaning and may differ between two
// runs that see the same variables.
std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST(ToolServer, ARunIsAForkOfTheServerAndSeesTheEnvironmentADirectRunSees) {
  auto server = ToolServer::start(tool("sh"), kLibrary, false);
  ASSERT_NE(server, nullptr);
  ToolOptions served;
  served.server = server.get();
  // The shell expands $PPID to the process that created it, so printing the server's pid shows
  // that the run was forked from the server and not from this test.
  auto parent = run_tool(tool("sh"), {"-c", "echo $PPID"}, served);
  ASSERT_TRUE(parent.has_value()) << parent.error();
  EXPECT_EQ(parent->out, std::to_string(server->pid()) + "\n");

  // The server's own start-up settings stay behind.
  auto environment = run_tool(tool("sh"), {"-c", "env"}, served);
  auto direct = run_tool(tool("sh"), {"-c", "env"});
  ASSERT_TRUE(environment.has_value() && direct.has_value());
  EXPECT_EQ(sorted_lines(environment->out), sorted_lines(direct->out));
  // The comparison above would also pass if both runs carried these names, so each is looked for
  // by itself, as a variable name or inside a value.
  EXPECT_EQ(environment->out.find("LD_PRELOAD"), std::string::npos);
  EXPECT_EQ(environment->out.find("NORVO_TOOL_SERVER"), std::string::npos);
}

TEST(ToolServer, ARunStillGoingEndsWithTheServerAndLaterRunsStartDirectly) {
  enum class End { Destroyed, KilledHard };
  // Each round needs a server of its own, since both ways of ending it use it up.
  for (End end : {End::Destroyed, End::KilledHard}) {
    SCOPED_TRACE(end == End::Destroyed ? "destroyed" : "killed hard");
    auto server = ToolServer::start(tool("sleep"), kLibrary, false);
    ASSERT_NE(server, nullptr);
    // Kept aside because the server object is gone by the time the last check asks about its
    // process.
    pid_t server_pid = server->pid();
    std::atomic<pid_t> started{0};
    ToolOptions options;
    options.server = server.get();
    options.on_started = [&](pid_t pid) { started = pid; };
    std::expected<ToolRun, std::string> run;
    // run_tool returns only when the tool has ended, so it needs a thread of its own while this
    // one ends the server. Sleeping for 600 seconds keeps the tool from finishing by itself first.
    std::thread runner([&] { run = run_tool(tool("sleep"), {"600"}, options); });
    while (started.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Started directly, the tool would show two entries, its name and "600". A fork that never
    // calls exec keeps the single entry the server was started with.
    EXPECT_EQ(test::command_line(started).size(), 1u) << "a served run shows the server's command line";
    if (end == End::Destroyed) {
      server.reset();
    } else {
      ::kill(server_pid, SIGKILL);
    }
    // The result is written by the other thread, so it may be read only after the join.
    runner.join();
    ASSERT_TRUE(run.has_value()) << run.error();
    EXPECT_EQ(run->signal, SIGKILL);
    EXPECT_TRUE(test::command_line(started).empty()) << "run " << started << " outlived its server";
    // Only the killed-hard round still holds a server object here. The options still point to it,
    // so the next run is offered a server whose process is dead.
    if (server) {
      // A server that is gone makes no more runs; the tool starts directly.
      auto later = run_tool(tool("sleep"), {"0"}, options);
      ASSERT_TRUE(later.has_value()) << later.error();
      EXPECT_EQ(later->exit_code, 0);
      server.reset();
    }
    EXPECT_TRUE(test::command_line(server_pid).empty()) << "the server was not reaped";
  }
}

TEST(ToolServer, FfmpegServedWritesTheBytesFfmpegStartedDirectlyWrites) {
  test::TempDir dir;
  fs::path source = dir.path() / "tone.wav";
  test::make_sine(source, 2);
  auto ffmpeg = find_tool("ffmpeg");
  ASSERT_TRUE(ffmpeg.has_value());
  auto server = ToolServer::start(*ffmpeg, kLibrary, true);
  ASSERT_NE(server, nullptr);
  const std::vector<std::vector<std::string>> encoders = {
      {"-c:a", "libmp3lame", "-q:a", "4", "-f", "mp3"},
      {"-c:a", "flac", "-f", "flac"},
      {"-c:a", "libopus", "-b:a", "96k", "-f", "ogg"},
      {"-c:a", "aac", "-b:a", "128k", "-f", "ipod"},
  };
  for (const auto& encoder : encoders) {
    SCOPED_TRACE(encoder[1]);
    // Keyed by whether the run was served: false holds the direct output, true the served one.
    std::map<bool, std::string> written;
    for (bool served : {false, true}) {
      fs::path output = dir.path() / (served ? "served" : "direct");
      // Dropping the source's metadata and asking for bitexact output keeps version strings and
      // the like out of the files. The two output names are reused for each encoder, so -y is
      // needed from the second one on.
      std::vector<std::string> args = {"-hide_banner",  "-nostdin", "-y",      "-i",       "file:" + source.string(),
                                       "-map_metadata", "-1",       "-fflags", "+bitexact"};
      args.insert(args.end(), encoder.begin(), encoder.end());
      args.insert(args.end(), {"-progress", "pipe:1", "file:" + output.string()});
      ToolOptions options;
      options.background = true;
      if (served) options.server = server.get();
      auto run = run_tool(*ffmpeg, args, options);
      ASSERT_TRUE(run.has_value()) << run.error();
      EXPECT_EQ(run->exit_code, 0) << run->err_tail;
      // With -progress pipe:1 the report goes to standard output and the file's description to
      // standard error, so these two checks cover both streams. The duration is that of the
      // two-second tone.
      EXPECT_NE(run->out.find("progress=end"), std::string::npos);
      EXPECT_NE(run->err_tail.find("Duration: 00:00:02.00"), std::string::npos);
      std::ifstream file(output, std::ios::binary);
      written[served] = {std::istreambuf_iterator<char>(file), {}};
    }
    // Two empty files would compare equal, so the direct output must hold something before the
    // comparison means anything.
    EXPECT_FALSE(written[false].empty());
    // A plain comparison inside EXPECT_TRUE keeps a mismatch from printing whole audio files.
    EXPECT_TRUE(written[false] == written[true]) << "the served output differs";
  }
}

TEST(ToolServer, ProgramsItCannotServeGetNone) {
  test::TempDir dir;
  fs::path script = dir.path() / "tool";
  std::ofstream(script) << "#!/bin/sh\necho script\n";
  // The script has to be executable, or it could be turned down for its permissions instead of for
  // being a script.
  fs::permissions(script, fs::perms::owner_all);
  // A script's interpreter would be handed the script's arguments.
  EXPECT_EQ(ToolServer::start(script.string(), kLibrary, false), nullptr);
  EXPECT_EQ(ToolServer::start(tool("sh"), (dir.path() / "missing.so").string(), false), nullptr);
  EXPECT_EQ(ToolServer::start((dir.path() / "missing").string(), kLibrary, false), nullptr);
  // A file that cannot be preloaded: the program starts as itself, never
  // says it is ready, and is not left running.
  fs::path other = dir.path() / "other.so";
  std::ofstream(other) << "not a library";
  EXPECT_EQ(ToolServer::start(tool("true"), other.string(), false), nullptr);
}

TEST(ToolServer, ABackgroundServersRunsStayBelowTheCaller) {
  auto server = ToolServer::start(tool("nice"), kLibrary, true);
  ASSERT_NE(server, nullptr);
  // Niceness grows as priority falls, so the larger value wins: a caller already above
  // kBackgroundNice passes its own on to the server.
  EXPECT_EQ(test::niceness(server->pid()), std::max(::getpriority(PRIO_PROCESS, 0), kBackgroundNice));
  ToolOptions options;
  options.server = server.get();
  // A run that is not a background one cannot be raised above its server.
  auto run = run_tool(tool("nice"), {}, options);
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(std::atoi(run->out.c_str()), test::niceness(server->pid()));
}

}  // namespace
}  // namespace norvo::sidecar
