/*
 * Runs the shell plugin against a real child program and checks what reaches the front end's
 * channels: output, termination and errors. A test spawns the child through the plugin, waits
 * until the channel's messages satisfy a predicate, then examines them all. Further tests drive
 * the parts beneath the plugin directly: sidecar lookup, the assembly of lines and UTF-8
 * characters, and the tie between a child's life and its host's. Process checks use real pids and
 * pidfds, so they depend on Linux.
 */
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "child_process.hpp"
#include "fake_app.hpp"
#include "spawn_args.hpp"
#include "utf8_lines.hpp"
#include "webshell/plugins.hpp"
#include "support/test_paths.hpp"

namespace webshell {
namespace {

using testing::call;
using testing::expect_error;
using testing::expect_json;
using testing::FakeApp;

const std::string kProgram = std::string("binaries/") + TEST_CHILD_NAME;

// Builds a scope with a single sidecar entry whose argument list is fixed. Passing the same list
// to `spawn_args` gives a call that is allowed; passing a different one gives a refusal.
CommandScopes scope_for(Json args) {
  CommandScopes scopes;
  scopes.command.push_back({{"name", kProgram}, {"sidecar", true}, {"args", std::move(args)}});
  return scopes;
}

// The channel travels as text, so channel 14 becomes `__CHANNEL__:14`, and messages are later
// looked up under that number.
Json spawn_args(std::uint32_t channel, Json args, Json env = Json::object()) {
  return {{"program", kProgram},
          {"args", args},
          {"options", {{"sidecar", true}, {"env", std::move(env)}}},
          {"onEvent", "__CHANNEL__:" + std::to_string(channel)}};
}

// Predicate for `wait_channel`. The empty check must come first, because `back()` on an empty
// vector is undefined and the wait may begin before the first message.
bool terminated(const std::vector<Json>& messages) {
  return !messages.empty() && messages.back()["event"] == "Terminated";
}

// Joins the payloads of one event kind in arrival order, which makes the result independent of how
// the output was cut into messages. Use it only for events with string payloads:
// `get<std::string>()` throws on the object that `Terminated` carries.
std::string joined(const std::vector<Json>& messages, const char* event) {
  std::string out;
  for (const auto& m : messages) {
    if (m["event"] == event) out += m["payload"].get<std::string>();
  }
  return out;
}

class ShellPluginTest : public ::testing::Test {
 protected:
  // Spawns the test child with `args` (the scope grants exactly those).
  pid_t spawn(std::uint32_t channel, Json args, Json env = Json::object()) {
    // `args` serves both the call and the scope, so it is copied into each and must not be moved
    // into the first.
    Json answer = expect_json(call(*plugin, app, "spawn", spawn_args(channel, args, env), scope_for(args)));
    // The -1 keeps a failed spawn apart from a real pid; tests that go on to use the pid as a
    // target should check it is positive.
    return answer.is_number() ? answer.get<pid_t>() : -1;
  }

  FakeApp app;
  std::unique_ptr<Plugin> plugin = shell_plugin();
};

TEST_F(ShellPluginTest, DeliversEveryLineInOrderBeforeTerminated) {
  spawn(1, {"lines", "2000"});
  auto messages = app.wait_channel(1, terminated);
  // The two streams are compared separately because they are separate pipes, and no order between
  // a `line` and an `err` message is promised.
  std::string expected_out, expected_err;
  for (int i = 0; i < 2000; ++i) {
    expected_out += "line " + std::to_string(i) + "\n";
    expected_err += "err " + std::to_string(i) + "\n";
  }
  EXPECT_EQ(joined(messages, "Stdout"), expected_out);
  EXPECT_EQ(joined(messages, "Stderr"), expected_err);
  // Exactly one Terminated, and it is last.
  int ends = 0;
  for (const auto& m : messages) ends += m["event"] == "Terminated";
  EXPECT_EQ(ends, 1);
  // The code 3 is what the child returns in `lines` mode; `signal` is null because it exited by
  // itself.
  EXPECT_EQ(messages.back()["payload"], Json({{"code", 3}, {"signal", nullptr}}));
  // Every chunk holds whole lines.
  for (const auto& m : messages) {
    if (m["event"] == "Stdout") {
      EXPECT_TRUE(m["payload"].get<std::string>().ends_with("\n"));
    }
  }
}

TEST_F(ShellPluginTest, CharactersSplitAcrossReadsArriveWhole) {
  spawn(2, {"split-utf8"});
  auto messages = app.wait_channel(2, terminated);
  // The child writes each byte separately with a pause between, so the two, three and four byte
  // characters here are all cut apart on the way.
  EXPECT_EQ(joined(messages, "Stdout"), "h\xC3\xA9llo w\xC3\xB6rld \xE2\x9C\x93 \xF0\x9F\x98\x80\n");
}

TEST_F(ShellPluginTest, AFloodArrivesInSeveralPiecesOfWholeLinesAndCharacters) {
  constexpr int kLines = 40000;  // about 1.2 MB
  spawn(6, {"flood", std::to_string(kLines)});
  auto messages = app.wait_channel(6, terminated);
  std::string expected;
  for (int i = 0; i < kLines; ++i) expected += std::to_string(i) + " h\xC3\xA9llo \xE2\x9C\x93 \xF0\x9F\x98\x80\n";
  // Compared by hand: a failed comparison of two megabytes would have the
  // test framework print their difference for minutes.
  std::string got = joined(messages, "Stdout");
  // The four-iterator form stops at the end of the shorter string. The offset is therefore at most
  // either size, which keeps both `substr` calls below in range even when output is missing.
  auto [at, unused] = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
  auto offset = static_cast<std::size_t>(at - got.begin());
  EXPECT_TRUE(got == expected) << got.size() << " bytes instead of " << expected.size() << ", first difference at "
                               << offset << ": \"" << got.substr(offset, 80) << "\" instead of \""
                               << expected.substr(offset, 80) << "\"";
  int pieces = 0;
  for (const auto& m : messages) {
    if (m["event"] != "Stdout") continue;
    ++pieces;
    EXPECT_TRUE(m["payload"].get<std::string>().ends_with("\n"));
  }
  // The output streams: it is handed on while the child is still writing,
  // not held until it ends.
  EXPECT_GT(pieces, 1);
  EXPECT_EQ(joined(messages, "Stderr"), "");
}

TEST_F(ShellPluginTest, OutputWithoutFinalNewlineIsStillDelivered) {
  spawn(3, {"no-newline"});
  auto messages = app.wait_channel(3, terminated);
  EXPECT_EQ(joined(messages, "Stdout"), "partial");
  EXPECT_EQ(messages.back()["payload"]["code"], 0);
}

TEST_F(ShellPluginTest, StdinWritesArriveWholeAndInOrder) {
  pid_t pid = spawn(4, {"echo"});
  ASSERT_GT(pid, 0);
  // This entry has no `args`; the commands that act on a running child are matched by program, not
  // by the arguments it was started with.
  CommandScopes target;
  target.command.push_back({{"name", kProgram}, {"sidecar", true}});
  // The writes are issued back to back; each answer comes after its write.
  std::string expected;
  // 200000 bytes exceed the usual 64 KiB capacity of a Linux pipe, so message 25 can't go through
  // in one piece and tests that a partial write is continued before message 26 starts.
  std::string big(200000, 'z');
  for (int i = 0; i < 50; ++i) {
    std::string line = "msg " + std::to_string(i) + (i == 25 ? big : "") + "\n";
    expected += "got " + line;
    expect_json(call(*plugin, app, "stdin_write", {{"pid", pid}, {"buffer", line}}, target));
  }
  // The echo child runs until its input closes, so waiting for `Terminated` would hang here. The
  // wait counts bytes instead, and the next line compares the content.
  app.wait_channel(4, [&](const std::vector<Json>& m) { return joined(m, "Stdout").size() >= expected.size(); });
  EXPECT_EQ(joined(app.channel(4), "Stdout"), expected);
  expect_json(call(*plugin, app, "kill", {{"cmd", "killChild"}, {"pid", pid}}, target));
  auto messages = app.wait_channel(4, terminated);
  EXPECT_EQ(messages.back()["payload"]["signal"], SIGKILL);
}

TEST_F(ShellPluginTest, ChildThatEndedIsNoLongerTracked) {
  pid_t pid = spawn(5, {"lines", "1"});
  // Waiting for `Terminated` first is what makes the two refusals below certain; before that the
  // child may still count as running.
  app.wait_channel(5, terminated);
  CommandScopes target;
  target.command.push_back({{"name", kProgram}, {"sidecar", true}});
  EXPECT_NE(expect_error(call(*plugin, app, "stdin_write", {{"pid", pid}, {"buffer", "x"}}, target))
                .find("no running child process"),
            std::string::npos);
  EXPECT_NE(expect_error(call(*plugin, app, "kill", {{"cmd", "killChild"}, {"pid", pid}}, target))
                .find("no running child process"),
            std::string::npos);
}

TEST_F(ShellPluginTest, KillOfAProcessItDidNotStartIsRefused) {
  // A process of our own that the shell never started.
  pid_t stranger = ::fork();
  ASSERT_GE(stranger, 0);
  if (stranger == 0) {
    ::pause();
    ::_exit(0);
  }
  CommandScopes target;
  target.command.push_back({{"name", kProgram}, {"sidecar", true}});
  // The three targets are an unrelated child, the test process itself and pid 1. Were the pid
  // passed on unchecked, the second would end the test run.
  for (pid_t pid : {stranger, ::getpid(), pid_t{1}}) {
    EXPECT_NE(expect_error(call(*plugin, app, "kill", {{"cmd", "killChild"}, {"pid", pid}}, target))
                  .find("no running child process"),
              std::string::npos);
  }
  int status = 0;
  // With `WNOHANG`, `waitpid` returns 0 while the child has not changed state, and its pid once it
  // has died.
  EXPECT_EQ(::waitpid(stranger, &status, WNOHANG), 0) << "the untracked process must still run";
  ::kill(stranger, SIGKILL);
  ::waitpid(stranger, &status, 0);
}

TEST_F(ShellPluginTest, SpawnsOutsideTheScopeAreRefused) {
  struct Case {
    const char* what;
    Json args;
    CommandScopes scopes;
  };
  // The scope grants exactly one argument, `--gui`. The cases then vary one thing each: another
  // value, none, one too many, no sidecar option, another program, and finally no scope at all.
  CommandScopes gui = scope_for({"--gui"});
  std::vector<Case> cases = {
      {"other arguments", spawn_args(9, {"--api"}), gui},
      {"no arguments", spawn_args(9, Json::array()), gui},
      {"extra argument", spawn_args(9, {"--gui", "--presets"}), gui},
      {"not a sidecar", {{"program", kProgram}, {"args", {"--gui"}}, {"onEvent", "__CHANNEL__:9"}}, gui},
      {"another program",
       {{"program", "binaries/sh"},
        {"args", {"--gui"}},
        {"options", {{"sidecar", true}}},
        {"onEvent", "__CHANNEL__:9"}},
       gui},
      {"no scope", spawn_args(9, {"--gui"}), CommandScopes{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NE(expect_error(call(*plugin, app, "spawn", c.args, c.scopes)).find("not allowed"), std::string::npos);
  }
  // The cases share channel 9, so one look at the end shows that no refused spawn delivered
  // anything.
  EXPECT_TRUE(app.channel(9).empty());
}

TEST_F(ShellPluginTest, OnlyTheFrontEndsVariablesReachTheEnvironment) {
  // In `env` mode the child prints the named variable's value, so `abc` proves that it arrived in
  // the child's environment.
  spawn(10, {"env", "NORVO_POSTHOG_DISTINCT_ID"}, {{"NORVO_POSTHOG_DISTINCT_ID", "abc"}});
  EXPECT_EQ(joined(app.wait_channel(10, terminated), "Stdout"), "abc\n");

  // NORVO_MOCK_CD is a developer build's alone; this build refuses it like any other name.
  for (const char* name :
       {"LD_PRELOAD", "PATH", "NORVO_POSTHOG_", "NORVO_POSTHOG_key", "NORVO_RELEASE_CHANNEL", "NORVO_MOCK_CD"}) {
    SCOPED_TRACE(name);
    Json args = {"env", "PATH"};
    auto error = expect_error(call(*plugin, app, "spawn", spawn_args(11, args, {{name, "x"}}), scope_for(args)));
    // The scope allows these arguments, so the refusal has to come from the variable, and the
    // message must name it.
    EXPECT_NE(error.find(name), std::string::npos);
  }
}

TEST(SpawnArgs, ResolvesOnlyNamesBesideTheHost) {
  EXPECT_TRUE(plugins::resolve_sidecar(test_paths::child_dir, kProgram));
  // The refused names cover an empty name, parent directories, a missing `binaries/` prefix, an
  // absolute path, and a well-formed name with no file behind it.
  for (const char* program : {"binaries/", "binaries/..", "binaries/../bin/sh", "sh", "/bin/sh", "binaries/missing"}) {
    SCOPED_TRACE(program);
    EXPECT_FALSE(plugins::resolve_sidecar(test_paths::child_dir, program));
  }
}

TEST(Utf8Lines, HoldsIncompleteLinesAndCharactersBack) {
  // The limit of 8 is small so that the overlong line below passes it.
  plugins::LineAssembler lines(8);
  EXPECT_EQ(lines.push("ab"), "");
  // The newline releases `abc`, including the `ab` held from the first push. The `d` and two of
  // the three bytes of a check mark wait for the next push.
  EXPECT_EQ(lines.push("c\nd\xE2\x9C"), "abc\n");
  EXPECT_EQ(lines.push("\x93\n"), "d\xE2\x9C\x93\n");
  // A long line without a newline is released at a character boundary.
  EXPECT_EQ(lines.push("123456789\xE2\x9C"), "123456789");
  // At the end nothing can complete the two held bytes, so together they become a single U+FFFD.
  EXPECT_EQ(lines.finish(), "\xEF\xBF\xBD");
  // A stray 0xFF gives one replacement character. The three bytes of an encoded surrogate also
  // give one, not one per byte.
  EXPECT_EQ(plugins::utf8_lossy("a\xFF"
                                "b\xED\xA0\x80"
                                "c"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD"
            "c");
  // Plain text is checked in blocks of sixteen bytes: a broken byte is
  // found wherever it sits in one, and valid text is left as it is.
  const std::string plain = "0123456789abcdefghijklmnopqrstuvwxyz0123";
  // `plain` has 40 characters, so positions 0 to 40 cover two full blocks, the shorter tail and
  // the very end. The lone 0xC3 is broken everywhere, because an ASCII byte or nothing follows it.
  for (std::size_t at = 0; at <= plain.size(); ++at) {
    std::string text = plain.substr(0, at) + "\xC3" + plain.substr(at);
    std::string repaired = plain.substr(0, at) + "\xEF\xBF\xBD" + plain.substr(at);
    EXPECT_EQ(plugins::utf8_lossy(text), repaired) << at;
    plugins::make_utf8_lossy(text);
    EXPECT_EQ(text, repaired) << at;
  }
  std::string valid = plain + "\xC3\xA9" + plain + "\xF0\x9F\x98\x80";
  std::string copy = valid;
  plugins::make_utf8_lossy(copy);
  EXPECT_EQ(copy, valid);
}

// The reader fills the buffer in place: text read a byte at a time, or in
// reads that cut characters anywhere, comes out whole and in order.
TEST(Utf8Lines, FilledInPlaceAcrossReadsOfAnySize) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "line " + std::to_string(i) + " caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80\n";
  // The steps range from single bytes, through 16 and 17 around the block size, to 4096, which
  // takes in several lines at once.
  for (std::size_t step : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{16},
                           std::size_t{17}, std::size_t{4096}}) {
    plugins::LineAssembler lines;
    std::string out;
    std::size_t at = 0;
    for (;;) {
      // Acts like `read`: it copies at most `room` bytes, returns the count, and returns 0 once
      // the text is used up, which ends the loop.
      long n = lines.fill(step, [&](char* into, std::size_t room) {
        std::size_t take = std::min(room, text.size() - at);
        std::copy_n(text.data() + at, take, into);
        at += take;
        return static_cast<long>(take);
      });
      if (n <= 0) break;
      out += lines.take();
    }
    out += lines.finish();
    EXPECT_EQ(out, text) << "reads of " << step;
  }
  // A failed read adds nothing.
  plugins::LineAssembler lines;
  lines.append("kept");
  EXPECT_EQ(lines.fill(64, [](char*, std::size_t) { return -1L; }), -1);
  // Only the four bytes of `kept` are pending: the room of 64 offered to the failed read must not
  // be counted as text.
  EXPECT_EQ(lines.pending(), 4u);
}

// The host dies without running any exit code: its children must die too.
TEST(ChildProcess, ChildrenDieWithTheHost) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  pid_t host = ::fork();
  ASSERT_GE(host, 0);
  // The forked process plays the host. It reports its child's pid through the pipe, or -1 if the
  // spawn failed, then pauses forever so that no destructor or exit handler can end the child.
  if (host == 0) {
    auto child = plugins::ChildProcess::spawn(
        {std::filesystem::path(test_paths::child_dir) / TEST_CHILD_NAME, {"sleep"}, {}}, [](plugins::ChildEvent) {});
    pid_t pid = child ? (*child)->pid() : -1;
    [[maybe_unused]] auto n = ::write(report[1], &pid, sizeof pid);
    for (;;) ::pause();
  }
  ::close(report[1]);
  pid_t grandchild = -1;
  ASSERT_EQ(::read(report[0], &grandchild, sizeof grandchild), static_cast<ssize_t>(sizeof grandchild));
  ::close(report[0]);
  ASSERT_GT(grandchild, 0);
  // The pidfd is opened while the host still lives. It keeps referring to this very process even
  // if the pid is reused, and `waitpid` is no option because the process is a grandchild.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, grandchild, 0));
  ASSERT_GE(pidfd, 0);

  ::kill(host, SIGKILL);
  ::waitpid(host, nullptr, 0);
  // A pidfd becomes readable when its process ends, so a result of 1 means it died and 0 means the
  // 30 seconds ran out.
  pollfd fd{pidfd, POLLIN, 0};
  EXPECT_EQ(::poll(&fd, 1, 30000), 1) << "the child outlived its host";
  ::close(pidfd);
}

// True once the process has ended, waiting up to the hang guard.
bool ends(pid_t pid) {
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  // `ESRCH` means no such process exists any more, which counts as ended; another error leaves the
  // question open and gives false.
  if (pidfd < 0) return errno == ESRCH;
  pollfd fd{pidfd, POLLIN, 0};
  bool ended = ::poll(&fd, 1, static_cast<int>(std::chrono::milliseconds(testing::kHangGuard).count())) == 1;
  ::close(pidfd);
  return ended;
}

bool running(pid_t pid) {
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return false;
  pollfd fd{pidfd, POLLIN, 0};
  // A timeout of 0 only samples the state. A process that exited but was not yet reaped already
  // makes the pidfd readable, so it counts as not running.
  bool ended = ::poll(&fd, 1, 0) == 1;
  ::close(pidfd);
  return !ended;
}

TEST_F(ShellPluginTest, ReplacedPageEndsTheChildrenItStartedAndHearsNoMoreOfThem) {
  pid_t first = spawn(14, {"sleep"});
  pid_t second = spawn(15, {"sleep"});
  Json sleep = {"sleep"};
  // This child is spawned for another web view, so it must survive when the page in `main` is
  // replaced.
  Json other = expect_json(call(*plugin, app, "spawn", spawn_args(16, sleep), scope_for(sleep), "second-view"));
  ASSERT_TRUE(first > 0 && second > 0 && other.is_number());

  plugin->on_page_replaced(app, "main");
  EXPECT_TRUE(ends(first));
  EXPECT_TRUE(ends(second));
  EXPECT_TRUE(running(other.get<pid_t>())) << "another web view's child is not the replaced page's";

  // Once the shell has seen them end, they are no longer tracked (until
  // then a kill finds them running or already exited)...
  CommandScopes target;
  target.command.push_back({{"name", kProgram}, {"sidecar", true}});
  auto untracked = [](const std::string& error) { return error.find("no running child process") != std::string::npos; };
  for (pid_t pid : {first, second}) {
    std::string refused;
    // `ends` shows that the processes died, but the plugin may notice later. The kill is therefore
    // repeated until the refusal appears or the hang guard expires; earlier answers may be
    // successes and are ignored.
    for (auto until = std::chrono::steady_clock::now() + testing::kHangGuard;
         !untracked(refused) && std::chrono::steady_clock::now() < until;) {
      auto answer = call(*plugin, app, "kill", {{"cmd", "killChild"}, {"pid", pid}}, target);
      if (auto* error = std::get_if<CommandError>(&answer)) refused = error->message;
    }
    EXPECT_TRUE(untracked(refused)) << refused;
  }
  // ...and nothing of theirs reaches the next page, whose channels may
  // carry the same ids.
  EXPECT_TRUE(app.channel(14).empty());
  EXPECT_TRUE(app.channel(15).empty());
  // The exit ends the other view's child as well. Its `Terminated` message still arrives, unlike
  // those of the replaced page.
  plugin->on_exit(app);
  EXPECT_EQ(app.wait_channel(16, terminated).back()["payload"]["signal"], SIGKILL);
}

TEST_F(ShellPluginTest, ExitKillsEveryChild) {
  spawn(12, {"sleep"});
  spawn(13, {"sleep"});
  // Both children sleep forever, so a `Terminated` with SIGKILL can only result from this call.
  plugin->on_exit(app);
  EXPECT_EQ(app.wait_channel(12, terminated).back()["payload"]["signal"], SIGKILL);
  EXPECT_EQ(app.wait_channel(13, terminated).back()["payload"]["signal"], SIGKILL);
}

}  // namespace
}  // namespace webshell
