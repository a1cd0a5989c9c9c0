// Starting tools from a module: what a tool finds when it starts (signals,
// standard input), what comes back from it, and many tools started at once
// from several threads of one process. Each holds for a tool the module
// starts itself and for one that a server of the tool starts.
#include "norvo/sidecar/tool_runner.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "norvo/sidecar/tool_server.hpp"
#include "support/test_paths.hpp"

namespace norvo::sidecar {
namespace {

std::string tool(const std::string& name) {
  auto path = find_tool(name);
  EXPECT_TRUE(path.has_value()) << name << " is not installed";
  return path.value_or("/bin/false");
}

// The value of one "Name:\tvalue" line of /proc/<pid>/status output.
std::string status_field(const std::string& status, const std::string& name) {
  std::istringstream lines(status);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(name + ":")) return line.substr(line.find_first_not_of(" \t", name.size() + 1));
  }
  return "(missing)";
}

void do_nothing(int) {}

struct Case {
  std::string program;
  std::vector<std::string> args;
  int exit_code;
  int signal;
  std::string err_tail;
};

const std::string kServerLibrary = std::string(test_paths::binaries_dir) + "/lib/norvo-tool-server.so";

// Runs tools as the module does (the parameter false), or through a server
// of each tool, started once per test (true).
class ToolRunner : public ::testing::TestWithParam<bool> {
 protected:
  std::expected<ToolRun, std::string> run(const std::string& program, const std::vector<std::string>& args,
                                          ToolOptions options = {}) {
    if (GetParam()) {
      std::lock_guard lock(mutex_);
      auto& server = servers_[program];
      if (!server) server = ToolServer::start(program, kServerLibrary, false);
      EXPECT_NE(server, nullptr) << "no server of " << program;
      options.server = server.get();
    }
    return run_tool(program, args, options);
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<ToolServer>> servers_;
};

INSTANTIATE_TEST_SUITE_P(Started, ToolRunner, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ByAServer" : "Directly"; });

TEST_P(ToolRunner, AToolStartsWithDefaultSignalsNothingBlockedAndNoInput) {
  // A module ignores SIGPIPE, handles its stop signals, and a thread may
  // block some; none of that may reach the tool.
  struct sigaction ignore {
  }, handle{}, old_pipe{}, old_usr1{};
  ignore.sa_handler = SIG_IGN;
  handle.sa_handler = do_nothing;
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &old_pipe), 0);
  ASSERT_EQ(::sigaction(SIGUSR1, &handle, &old_usr1), 0);
  sigset_t blocked, old_mask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGHUP);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &old_mask), 0);

  auto status = run(tool("cat"), {"/proc/self/status"});
  auto input = run(tool("readlink"), {"/proc/self/fd/0"});

  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGPIPE, &old_pipe, nullptr);
  ::sigaction(SIGUSR1, &old_usr1, nullptr);
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_EQ(status->exit_code, 0);
  EXPECT_EQ(status_field(status->out, "SigBlk"), "0000000000000000");
  EXPECT_EQ(status_field(status->out, "SigIgn"), "0000000000000000");
  ASSERT_TRUE(input.has_value()) << input.error();
  EXPECT_EQ(input->out, "/dev/null\n");
}

TEST_P(ToolRunner, GivesBackOutputLinesFedInputAndHowTheToolEnded) {
  std::vector<std::string> lines;
  ToolOptions feeding;
  feeding.feed_input = [](int fd) {
    std::string text = "first\nsecond\nno newline";
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  };
  feeding.on_stdout_line = [&](std::string_view line) { lines.emplace_back(line); };
  auto fed = run(tool("cat"), {}, feeding);
  ASSERT_TRUE(fed.has_value()) << fed.error();
  EXPECT_EQ(fed->exit_code, 0);
  EXPECT_EQ(fed->out, "first\nsecond\nno newline");
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "second", "no newline"}));

  const std::vector<Case> cases = {
      {tool("sh"), {"-c", "echo why >&2; exit 3"}, 3, 0, "why\n"},
      {tool("sh"), {"-c", "kill -TERM $$"}, -1, SIGTERM, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program + " " + (c.args.empty() ? "" : c.args.back()));
    auto ran = run(c.program, c.args);
    ASSERT_TRUE(ran.has_value()) << ran.error();
    EXPECT_EQ(ran->exit_code, c.exit_code);
    EXPECT_EQ(ran->signal, c.signal);
    EXPECT_EQ(ran->err_tail, c.err_tail);
  }
}

TEST(ToolRunnerDirectly, AProgramThatCannotBeExecutedEndsLikeACommandAShellCouldNotRun) {
  auto run = run_tool("/nonexistent/tool", {});
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->exit_code, 127);
  EXPECT_EQ(run->signal, 0);
}

TEST_P(ToolRunner, ABackgroundToolRunsBelowItsCallerAndNeverAbove) {
  // `nice` with no arguments prints the niceness it runs at.
  auto niceness_of_tool = [&](bool background) {
    ToolOptions options;
    options.background = background;
    auto ran = run(tool("nice"), {}, options);
    EXPECT_TRUE(ran.has_value() && ran->exit_code == 0);
    return ran ? std::atoi(ran->out.c_str()) : -100;
  };
  int own = ::getpriority(PRIO_PROCESS, 0);
  EXPECT_EQ(niceness_of_tool(false), own);
  EXPECT_EQ(niceness_of_tool(true), std::max(own, kBackgroundNice));
  // A caller already further down keeps its own niceness for the tool. On
  // Linux niceness is per thread, so one thread can be lowered alone.
  std::thread([&] {
    ASSERT_EQ(::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kBackgroundNice + 5), 0);
    EXPECT_EQ(niceness_of_tool(true), kBackgroundNice + 5);
    EXPECT_EQ(niceness_of_tool(false), kBackgroundNice + 5);
  }).join();
}

TEST_P(ToolRunner, AGroupStopsItsToolsAndTellsThemApart) {
  ProcessGroup group;
  ToolOptions options;
  options.group = &group;
  std::atomic<pid_t> started{0};
  options.on_started = [&](pid_t pid) {
    started = pid;
    EXPECT_EQ(group.members(), std::vector<pid_t>{pid});
    group.kill_all();
  };
  auto ran = run(tool("sleep"), {"600"}, options);
  ASSERT_TRUE(ran.has_value()) << ran.error();
  EXPECT_NE(started.load(), 0);
  EXPECT_EQ(ran->signal, SIGKILL);
  EXPECT_TRUE(ran->killed_by_group);
  EXPECT_TRUE(group.members().empty());
}

TEST_P(ToolRunner, ManyThreadsStartToolsAtOnce) {
  // Each child runs on a stack of its own in the parent's memory until it
  // calls exec; starts from many threads must neither mix up their
  // arguments nor lose a child.
  constexpr int kThreads = 8;
  constexpr int kRunsPerThread = 40;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  const std::string echo = tool("echo");
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRunsPerThread; ++i) {
        std::string word = std::to_string(t) + "-" + std::to_string(i);
        auto ran = run(echo, {word});
        if (!ran || ran->exit_code != 0 || ran->out != word + "\n") ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace norvo::sidecar
