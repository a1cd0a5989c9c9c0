#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>
#include <string>
#include <thread>

#include "norvo/ai_connection/child_process.hpp"
#include "support/test_paths.hpp"

extern char** environ;

namespace {

using namespace norvo::ai_connection;

// Runs the launch probe, which starts the automation-API stand-in and then
// ends as told; returns the stand-in's process id.
pid_t run_probe(const char* ending) {
  int out[2];
  EXPECT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const char* argv[] = {test_paths::launch_probe, ending, test_paths::api_stand_in, nullptr};
  pid_t probe = 0;
  EXPECT_EQ(posix_spawn(&probe, argv[0], &actions, nullptr, const_cast<char**>(argv), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  char buffer[64];
  ssize_t n;
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(probe, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return text.empty() ? -1 : static_cast<pid_t>(std::stol(text));
}

// As a subreaper this test inherits the orphaned stand-in and can see how
// it ended. A stand-in left running is killed here so it never lingers; the
// bound only keeps a broken build from hanging the suite.
int termination_signal(pid_t pid) {
  for (int i = 0; i < 1000; ++i) {
    int status = 0;
    pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

class ChildProcesses : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
};

TEST_F(ChildProcesses, AreKilledWhenTheHostExitsNormally) {
  pid_t child = run_probe("exit");
  ASSERT_GT(child, 0);
  EXPECT_EQ(termination_signal(child), SIGKILL);
}

TEST_F(ChildProcesses, AreKilledWhenTheHostEndsWithoutExitHandlers) {
  pid_t child = run_probe("crash");
  ASSERT_GT(child, 0);
  EXPECT_EQ(termination_signal(child), SIGKILL);
}

TEST(ChildProcess, KillAfterTheProcessWasReapedSignalsNothing) {
  LaunchSpec spec{"/bin/true", {}, {}};
  auto child = launch(spec);
  ASSERT_TRUE(child) << child.error();
  (*child)->wait();
  EXPECT_TRUE((*child)->reaped());
  (*child)->kill();  // must not reach whatever now holds that id
  (*child)->wait();
}

TEST(ChildProcess, ReportsAProgramThatCannotBeExecuted) {
  LaunchSpec spec{"/nonexistent/norvo-audio-sidecar", {"--api"}, {}};
  auto child = launch(spec);
  ASSERT_FALSE(child);
  EXPECT_FALSE(child.error().empty());
}

TEST(ChildProcess, GetsTheAddedEnvironmentAndNoStrayDescriptors) {
  // A pipe opened without close-on-exec: its end must not reach the child.
  int leaked[2];
  ASSERT_EQ(::pipe(leaked), 0);
  const std::string leaked_target = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(leaked[0]));
  ::setenv("NORVO_AUTOMATION_TRUSTED_APP_BRIDGE", "0", 1);
  LaunchSpec spec{"/bin/sleep", {"30"}, {{"NORVO_AUTOMATION_TRUSTED_APP_BRIDGE", "1"}}};
  auto child = launch(spec);
  ::unsetenv("NORVO_AUTOMATION_TRUSTED_APP_BRIDGE");
  ASSERT_TRUE(child) << child.error();

  // `launch` returns once the program has replaced the child's image, so
  // the descriptors and environment seen now are the program's own. The
  // program's loader may still hold a library open for a moment, so the
  // descriptors are told apart by what they point to, not by their count.
  const std::string proc = "/proc/" + std::to_string((*child)->pid());
  std::set<std::string> targets;
  for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd")) {
    std::error_code gone;
    targets.insert(std::filesystem::read_symlink(entry.path(), gone).string());
  }
  ::close(leaked[0]);
  ::close(leaked[1]);
  EXPECT_FALSE(targets.contains(leaked_target));

  std::ifstream environ_file(proc + "/environ", std::ios::binary);
  std::string entry;
  std::vector<std::string> bridge_entries;
  while (std::getline(environ_file, entry, '\0')) {
    if (entry.starts_with("NORVO_AUTOMATION_TRUSTED_APP_BRIDGE=")) bridge_entries.push_back(entry);
  }
  EXPECT_EQ(bridge_entries, (std::vector<std::string>{"NORVO_AUTOMATION_TRUSTED_APP_BRIDGE=1"}));

  (*child)->kill();
  (*child)->wait();
  EXPECT_TRUE((*child)->reaped());
}

}  // namespace
