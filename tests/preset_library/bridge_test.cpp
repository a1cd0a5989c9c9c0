/*
 * Runs the preset bridge against a stub process and checks replies, error sentences, the output
 * limit, the deadline and what becomes of the child. The fixture steers the stub through
 * environment variables that the child inherits, so mode has to be called before run. The stub
 * leaves its process id and the request it read as files in the fixture's directory, where the
 * tests look them up. The last test goes through the whole command, including the choice of the
 * program.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "fake_app.hpp"
#include "norvo/preset_library/bridge.hpp"
#include "temp_dir.hpp"
#include "support/test_paths.hpp"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace pl = norvo::preset_library;

// Generous for answers that come at once; short where the test waits for the
// deadline on purpose.
constexpr auto kPrompt = 10s;
constexpr auto kShort = 300ms;

class PresetBridge : public ::testing::Test {
 protected:
  // The environment belongs to the whole test process, so values left by an earlier test are
  // replaced or cleared here.
  void SetUp() override {
    ::setenv("PRESET_STUB_RECORD", (dir_ / "record").c_str(), 1);
    ::unsetenv("PRESET_STUB_REPLY");
    ::unsetenv("PRESET_STUB_SIZE");
    ::setenv("PRESET_STUB_PID_FILE", (dir_ / "pid").c_str(), 1);
  }
  void TearDown() override { ::unsetenv("PRESET_STUB_MODE"); }

  // Sets the reply even when none is given, which clears the text of an earlier mode in the same
  // test.
  static void mode(const char* name, const std::string& reply = "") {
    ::setenv("PRESET_STUB_MODE", name, 1);
    ::setenv("PRESET_STUB_REPLY", reply.c_str(), 1);
  }

  pid_t stub_pid() const {
    std::ifstream in(dir_ / "pid");
    // Stays -1 if the file cannot be opened. Callers must check for a positive id before using
    // kill, where -1 addresses every process the user may signal.
    pid_t pid = -1;
    in >> pid;
    return pid;
  }

  std::string recorded() const {
    std::ifstream in(dir_ / "record");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static std::expected<json, std::string> run(const std::string& line = R"({"action":"list"})",
                                              std::chrono::milliseconds deadline = kPrompt) {
    return pl::exchange(test_paths::preset_service_stub, line, deadline);
  }

  norvo::testing::TempDir dir_;
};

TEST_F(PresetBridge, SendsOneCompactLineAndReturnsTheData) {
  mode("reply-and-stay", R"({"ok":true,"data":{"presets":[{"id":"p1"}]}})"
                         "\n");
  auto result = run();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (json{{"presets", {{{"id", "p1"}}}}}));
  // The stub records what getline returned, so the newline that ends the request is not in the
  // file.
  EXPECT_EQ(recorded(), R"({"action":"list"})");
}

TEST_F(PresetBridge, ReplySpreadOverLinesCountsWhenItsLastLineArrives) {
  // The stub writes the document in four parts 20 ms apart and then stays alive, so the end of the
  // reply has to be found in the text, not in the end of the output.
  mode("indented");
  auto result = run();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (json{{"presets", json::array()}}));
}

// True once the process is gone or only a zombie waiting for its parent.
bool ended(pid_t pid) {
  // Polls for about ten seconds (1000 times 10 ms), as the process may vanish a little after the
  // host.
  for (int i = 0; i < 1000; ++i) {
    // Signal 0 delivers nothing and only tests whether the process exists.
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The program name stands in parentheses and may contain one itself, so the last is taken. In
    // "12 (stub) Z 1" the state letter is two places after it.
    auto close = line.rfind(')');
    if (close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z') return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST_F(PresetBridge, ChildIsReapedWhenTheCallReturns) {
  mode("reply-and-stay", R"({"ok":true})"
                         "\n");
  ASSERT_TRUE(run());
  pid_t pid = stub_pid();
  ASSERT_GT(pid, 0);
  // Reaped by the bridge itself, so not even a zombie is left.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST_F(PresetBridge, ChildStillWaitingIsKilledWhenTheHostExits) {
  // The forked child shares this test's directory, where the stub leaves
  // its process id.
  GTEST_FLAG_SET(death_test_style, "fast");
  // This stub never answers or exits, and the 60 s deadline outlasts the wait in ended, so only
  // the exit of the host can explain its end.
  mode("no-read");
  EXPECT_EXIT(
      {
        std::thread([] { (void)pl::exchange(test_paths::preset_service_stub, "{}", 60s); }).detach();
        while (!std::filesystem::exists(dir_ / "pid")) std::this_thread::sleep_for(5ms);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  pid_t pid = stub_pid();
  ASSERT_GT(pid, 0);
  bool gone = ended(pid);
  EXPECT_TRUE(gone);
  // Keeps a surviving stub from sleeping on after the test run.
  if (!gone) ::kill(pid, SIGKILL);
}

struct ReplyCase {
  const char* name;
  const char* reply;
  std::expected<json, std::string> expected;
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class PresetReplies : public PresetBridge, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(PresetReplies, AreReadAsDataOrError) {
  mode("reply-and-stay", GetParam().reply);
  EXPECT_EQ(run(), GetParam().expected);
}

// Only the boolean true means success, and missing data becomes null. An error text is passed on
// unchanged, even when empty, while an error of another type or a reply that is no object gives
// the general sentence.
INSTANTIATE_TEST_SUITE_P(
    Cases, PresetReplies,
    ::testing::Values(ReplyCase{"OkWithoutData", "{\"ok\":true}\n", json(nullptr)},
                      ReplyCase{"OkAsString", "{\"ok\":\"true\",\"data\":1}\n",
                                std::unexpected(std::string("Preset service failed."))},
                      ReplyCase{"ErrorNumber", "{\"ok\":false,\"error\":5}\n",
                                std::unexpected(std::string("Preset service failed."))},
                      ReplyCase{"ErrorEmpty", "{\"ok\":false,\"error\":\"\"}\n", std::unexpected(std::string())},
                      ReplyCase{"ErrorText", "{\"ok\":false,\"error\":\"Preset name is taken.\"}\n",
                                std::unexpected(std::string("Preset name is taken."))},
                      ReplyCase{"NotAnObject", "[true]\n", std::unexpected(std::string("Preset service failed."))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PresetBridge, EveryFailureHasItsSentence) {
  const std::string exited = "Preset service exited without a valid response.";
  const std::string timed_out = "Preset service timed out. Check the preset library before retrying a save.";

  mode("exit-silent");
  EXPECT_EQ(run().error(), exited);

  // The log line keeps the output from ever being one document. Here the end of the process
  // settles the matter; in the next case the stub stays, so the deadline does.
  mode("reply-and-exit", "starting up\n{\"ok\":true}\n");
  EXPECT_EQ(run().error(), exited);

  mode("reply-and-stay", "starting up\n{\"ok\":true}\n");
  EXPECT_EQ(run(R"({"action":"list"})", kShort).error(), timed_out);

  mode("stderr-only");
  EXPECT_EQ(run(R"({"action":"list"})", kShort).error(), timed_out);

  // A service that never reads cannot hold the host on a full input pipe.
  mode("no-read");
  // 131072 bytes are twice the usual 64 KiB of a Linux pipe, so the write cannot finish while
  // nobody reads.
  EXPECT_EQ(run(std::string(131'072, ' '), kShort).error(), "Preset service input failed.");

  EXPECT_EQ(pl::exchange(dir_ / "missing-service", "{}", kShort).error(), "Preset service could not start.");
}

TEST_F(PresetBridge, OutputMayReachTheCapButNotPassIt) {
  mode("padded");
  ::setenv("PRESET_STUB_SIZE", "2097152", 1);
  auto at_cap = run();
  ASSERT_TRUE(at_cap) << at_cap.error();
  // The stub wraps the text in 19 bytes before and 2 after, which leaves 2097131 of the 2097152
  // bytes for the data.
  EXPECT_EQ(at_cap->get_ref<const std::string&>().size(), 2'097'152u - 21u);

  ::setenv("PRESET_STUB_SIZE", "2097153", 1);
  EXPECT_EQ(run().error(), "Preset response is too large.");
}

TEST_F(PresetBridge, CommandFindsTheFirstConfiguredServiceBesideTheHost) {
  norvo::testing::FakeApp app;
  // The program is sought in the host's directory, so the app has to claim the stub's directory as
  // its own.
  app.paths_.executable_dir = std::filesystem::path(test_paths::preset_service_stub).parent_path();
  app.context_.external_bin = {"binaries/preset_service_stub", "binaries/other"};
  mode("reply-and-stay", "{\"ok\":true,\"data\":[1]}\n");
  EXPECT_EQ(pl::preset_library(app, json{{"action", "schema"}}, kPrompt), json::array({1}));

  // Refusals before a process would start.
  EXPECT_EQ(pl::preset_library(app, json{{"action", "List"}}).error(), "Unsupported preset action.");
  app.context_.external_bin.clear();
  EXPECT_EQ(pl::preset_library(app, json{{"action", "list"}}).error(), "Preset service is not installed.");
  // A configured but absent program fails at the start, unlike the empty list above, which counts
  // as not installed.
  app.context_.external_bin = {"binaries/not-there"};
  EXPECT_EQ(pl::preset_library(app, json{{"action", "list"}}).error(), "Preset service could not start.");
}

}  // namespace
