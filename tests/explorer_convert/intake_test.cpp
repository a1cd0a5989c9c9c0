/*
 * Runs the intake of convert requests against a temporary directory and a fake application. A
 * request file is named on the command line or found in the request directory, checked for place,
 * type, size and content, then deleted and its request queued in the state object. The page side
 * later drains the queue or acknowledges one id, and both also delete leftover files that carry a
 * handled id. Each test gets a fresh directory, application and queue from the fixture, so what it
 * sees comes from its own calls. Main-window focus, the unusable queue lock and the command-line
 * search are tested at the end.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_app.hpp"
#include "norvo/explorer_convert/intake.hpp"
#include "norvo/common/text.hpp"
#include "norvo/explorer_convert/request_files.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace ec = norvo::explorer_convert;
using nlohmann::json;

// Builds a request that passes every check, so a test that expects a refusal has to cause it by
// other means. The braces around the path make a one-element array, the form the parser requires.
std::string request_text(const std::string& id, const std::string& path = "/music/a.wav") {
  return json{{"version", 1},
              {"requestId", id},
              {"action", "explorer-convert"},
              {"module", "audio"},
              {"output", {{"kind", "audio-format"}, {"id", "flac"}}},
              {"paths", {path}}}
      .dump();
}

// Returns the ids in queue order, so comparing the result also checks which request went in first.
std::vector<std::string> queued_ids(ec::ExplorerConvertState& state) {
  std::vector<std::string> ids;
  for (const auto& r : ec::take_all(state)) ids.push_back(r.request_id);
  return ids;
}

class Intake : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.paths_.app_local_data_dir = root_ / "local";
    // The path is spelled out here and not taken from request_dir, which gives the test of
    // request_dir an independent value to compare with.
    dir_ = root_.path() / "local" / "NorvoSuite" / "explorer-requests";
    fs::create_directories(dir_);
  }

  fs::path write(const std::string& name, const std::string& content) {
    auto file = dir_ / name;
    norvo::testing::TempDir::write_file(file, content);
    return file;
  }

  // Declared first and so destroyed last, which keeps the directory in place while the other
  // members are torn down.
  norvo::testing::TempDir root_;
  norvo::testing::FakeApp app_;
  fs::path dir_;
  ec::ExplorerConvertState state_;
};

TEST_F(Intake, RequestDirectoryIsUnderTheCompactNamespace) {
  EXPECT_EQ(ec::request_dir(app_), dir_);
  // With no local data directory set there is nothing to build the path on, and the result is
  // empty.
  norvo::testing::FakeApp unknown;
  EXPECT_FALSE(ec::request_dir(unknown));
}

// Two requests are queued but one event is raised: a file found by the directory pass waits in the
// queue without a signal, while the one named on the command line announces itself.
TEST_F(Intake, StartupQueuesTheCommandLineRequestFirstAndOnlyItRaisesTheEvent) {
  fs::remove_all(dir_);  // the start-up pass creates it
  fs::create_directories(dir_);
  write("b-dir.json", request_text("from-dir"));
  auto named = write("a-cli.json", request_text("from-cli"));
  write("ignored.JSON", request_text("upper-case"));
  // The standard library treats a name that is just a leading dot and letters as having no
  // extension, so this file does not match. The upper-case ending above does not match either.
  write(".json", request_text("no-extension"));

  ec::ingest_startup_files(app_, state_, {"Norvo-Suite", "--norvo-request-file", named.string()});

  EXPECT_EQ(queued_ids(state_), (std::vector<std::string>{"from-cli", "from-dir"}));
  ASSERT_EQ(app_.events().size(), 1u);
  EXPECT_EQ(app_.events()[0].name, "explorer-convert://requests");
  EXPECT_TRUE(app_.events()[0].payload.is_null());
  EXPECT_FALSE(fs::exists(named));
  EXPECT_FALSE(fs::exists(dir_ / "b-dir.json"));
  EXPECT_TRUE(fs::exists(dir_ / "ignored.JSON"));
  EXPECT_TRUE(fs::exists(dir_ / ".json"));
}

TEST_F(Intake, StartupCreatesAMissingRequestDirectory) {
  // Removes the parent folders too, so the start-up pass has to create the whole chain and not
  // just the last level.
  fs::remove_all(root_ / "local");
  ec::ingest_startup_files(app_, state_, {"Norvo-Suite"});
  EXPECT_TRUE(fs::is_directory(dir_));
}

TEST_F(Intake, UnknownLocalDataDirectoryTakesNothingIn) {
  auto named = write("a.json", request_text("a"));
  // This application has no local data directory, so there is no request directory to check the
  // named file against. The file is left in place, and drain and acknowledge still answer
  // normally, with an empty list and null.
  norvo::testing::FakeApp unknown;
  ec::ingest_startup_files(unknown, state_, {"x", "--norvo-request-file=" + named.string()});
  EXPECT_TRUE(queued_ids(state_).empty());
  EXPECT_TRUE(fs::exists(named));
  EXPECT_EQ(ec::explorer_convert_drain_requests(unknown, state_), "[]");
  EXPECT_TRUE(ec::explorer_convert_ack_request(unknown, state_, "a").is_null());
}

TEST_F(Intake, InvalidFilesStayAndOversizedOnesAreDeleted) {
  auto invalid = write("invalid.json", "{\"version\":2}");
  auto not_utf8 = write("latin1.json", "{\"requestId\":\"caf\xE9\"}");
  auto at_cap_text = request_text("at-cap");
  // The text goes in before the closing brace. The opening part of the pad member is 8 bytes and
  // its closing quote 1, so taking 9 and the present size from the cap makes the total exactly
  // 1,048,576.
  at_cap_text.insert(at_cap_text.size() - 1, ",\"pad\":\"" + std::string(1'048'576 - at_cap_text.size() - 9, 'x') + "\"");
  ASSERT_EQ(at_cap_text.size(), 1'048'576u);
  auto at_cap = write("at-cap.json", at_cap_text);
  // One byte over the cap. Size is reported before content, since blanks alone would otherwise
  // fail as invalid JSON.
  auto over = write("over.json", std::string(1'048'577, ' '));

  EXPECT_EQ(ec::ingest_request_file(invalid, dir_).error(), "Explorer convert request version is not supported.");
  EXPECT_EQ(ec::ingest_request_file(not_utf8, dir_).error(), "Explorer convert request file could not be read.");
  EXPECT_TRUE(ec::ingest_request_file(at_cap, dir_));
  EXPECT_EQ(ec::ingest_request_file(over, dir_).error(), "Explorer convert request exceeds the size cap.");
  EXPECT_TRUE(fs::exists(invalid));
  EXPECT_TRUE(fs::exists(not_utf8));
  EXPECT_FALSE(fs::exists(at_cap));
  EXPECT_FALSE(fs::exists(over));
  EXPECT_EQ(ec::ingest_request_file(dir_ / "gone.json", dir_).error(), "Explorer convert request file is missing.");
}

TEST_F(Intake, PathsOutsideTheDirectoryAreRefusedAndLeftAlone) {
  norvo::testing::TempDir elsewhere;
  auto outside = elsewhere.write("outside.json", request_text("outside"));
  // The link itself sits inside the directory, so only following it to its target shows that the
  // request lies elsewhere.
  fs::create_symlink(outside, dir_ / "link.json");
  // This name begins with the full name of the request directory, so comparing paths as plain text
  // prefixes would wrongly accept it. The comparison has to go by whole path components.
  auto sibling_dir = dir_.parent_path() / "explorer-requests-old";
  fs::create_directories(sibling_dir);
  auto sibling = sibling_dir / "s.json";
  norvo::testing::TempDir::write_file(sibling, request_text("sibling"));
  auto inside = write("inside.json", request_text("inside"));

  const char* sentence = "Explorer convert request is outside the request directory.";
  EXPECT_EQ(ec::ingest_request_file(dir_ / "link.json", dir_).error(), sentence);
  EXPECT_EQ(ec::ingest_request_file(sibling, dir_).error(), sentence);
  // A ".." that climbs out and back in is refused whether or not the file
  // exists, so the lexical fallback cannot be walked around.
  EXPECT_EQ(ec::ingest_request_file(dir_ / ".." / "explorer-requests" / "nothing.json", dir_).error(), sentence);
  EXPECT_EQ(ec::ingest_request_file(dir_ / ".." / "x" / "nothing.json", dir_).error(), sentence);
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.json"));
  EXPECT_TRUE(fs::exists(sibling));
  EXPECT_TRUE(fs::exists(inside));
}

TEST_F(Intake, SpecialFilesInTheDirectoryAreSkippedWithoutBlocking) {
  // Opening a pipe for reading normally waits for a writer, and none exists in this test.
  ASSERT_EQ(::mkfifo((dir_ / "pipe.json").c_str(), 0600), 0);
  fs::create_directories(dir_ / "folder.json");
  write("ok.json", request_text("ok"));
  // A blocking open or an unbounded read would hang here.
  ec::ingest_startup_files(app_, state_, {"x"});
  EXPECT_EQ(queued_ids(state_), (std::vector<std::string>{"ok"}));
  EXPECT_EQ(ec::ingest_request_file(dir_ / "pipe.json", dir_).error(),
            "Explorer convert request file could not be read.");
  EXPECT_EQ(ec::ingest_request_file(dir_ / "folder.json", dir_).error(),
            "Explorer convert request file could not be read.");
  // Deleting by id has to look into the files to find their ids, so it meets the same pipe and
  // must pass over it as well.
  ec::remove_request_files_for_id(dir_, "ok");
  EXPECT_TRUE(fs::exists(dir_ / "pipe.json"));
}

TEST_F(Intake, EachRefusedFileIsLoggedOnceWithItsRuleAndNeverItsContents) {
  const std::string secret = "SECRET-CONTENT";
  // The closing brace is absent, which makes this invalid JSON. The marker text is planted in
  // several files so that one search of the log can show whether any of it leaked.
  auto malformed = write("malformed.json", "{\"requestId\":\"" + secret + "\"");
  write("latin1.json", "{\"requestId\":\"" + secret + "\xE9\"}");
  write("big.json", std::string(1'048'577, 'S'));
  ASSERT_EQ(::mkfifo((dir_ / "pipe.json").c_str(), 0600), 0);
  fs::create_directories(dir_ / "folder.json");
  norvo::testing::TempDir elsewhere;
  // The target holds a valid request with the marker as its id, so following the link and queueing
  // it would show in the queue check as well.
  fs::create_symlink(elsewhere.write("outside.json", request_text(secret)), dir_ / "link.json");
  write("good.json", request_text("good"));
  const fs::path climbing = dir_ / ".." / "elsewhere" / "request.json";

  ::testing::internal::CaptureStdout();
  // The command line names the malformed file, which the directory pass of
  // the same start-up tries again.
  ec::ingest_startup_files(app_, state_, {"x", "--norvo-request-file", malformed.string()});
  ec::ingest_argv(app_, state_, {"x", "--norvo-request-file=" + climbing.string()});
  const std::string log = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(queued_ids(state_), std::vector<std::string>{"good"});
  const struct {
    fs::path file;
    std::string rule;
  } refusals[] = {
      {malformed, "its request is invalid: Explorer convert request is not valid JSON."},
      {dir_ / "latin1.json", "it is not UTF-8 text"},
      {dir_ / "big.json", "it is larger than 1048576 bytes; it was deleted"},
      {dir_ / "pipe.json", "it is not a regular file"},
      {dir_ / "folder.json", "it is not a regular file"},
      {dir_ / "link.json", "it is a link that leads outside the request directory"},
      {climbing, "it lies outside the request directory"},
  };
  std::vector<std::string> lines;
  // Cuts the captured output at newlines. Text after the last newline would not be collected, so
  // each log entry must end its line.
  for (std::size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(log.substr(start, end - start));
  }
  for (const auto& refusal : refusals) {
    const std::string expected =
        "[app_lib::explorer_convert][WARN] refused the request file " + norvo::quoted_for_log(refusal.file.string()) +
        ": " + refusal.rule;
    // Compares only the end of the line, which leaves room for whatever the logger puts in front
    // of the tag.
    auto matching = std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.ends_with(expected);
    });
    EXPECT_EQ(matching, 1) << expected << "\nin:\n" << log;
  }
  // Seven refusals must give seven lines in all. This also catches a stray line for the good file
  // or a second one for the malformed file, which is tried twice.
  EXPECT_EQ(lines.size(), std::size(refusals)) << log;
  EXPECT_EQ(log.find(secret), std::string::npos) << "a file's contents reached the log";
}

// The first request with an id wins and its path stays in the queue. The second file is still
// consumed and still raises an event, so the page may be signalled without a new entry to fetch.
TEST_F(Intake, DuplicateIdIsDeletedAtIntakeButNotQueued) {
  auto first = write("1.json", request_text("same", "/first"));
  auto second = write("2.json", request_text("same", "/second"));
  ec::ingest_argv(app_, state_, {"x", "--norvo-request-file=" + first.string()});
  ec::ingest_argv(app_, state_, {"x", "--norvo-request-file=" + second.string()});
  auto queued = ec::take_all(state_);
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].paths, std::vector<std::string>{"/first"});
  EXPECT_FALSE(fs::exists(second));
  EXPECT_EQ(app_.events().size(), 2u);
}

TEST_F(Intake, InvalidCommandLineRequestRaisesNoEvent) {
  // An object without a version is refused, and a command line without the flag names no file at
  // all, so neither call has anything to announce.
  auto bad = write("bad.json", "{}");
  ec::ingest_argv(app_, state_, {"x", "--norvo-request-file", bad.string()});
  ec::ingest_argv(app_, state_, {"x"});
  EXPECT_TRUE(app_.events().empty());
  EXPECT_TRUE(queued_ids(state_).empty());
}

TEST_F(Intake, DrainHandsOverTheQueueAndDeletesFilesWithTheTrimmedId) {
  ASSERT_TRUE(ec::push_request(state_, *ec::parse_request_json(request_text("r-1"))));
  ASSERT_TRUE(ec::push_request(state_, *ec::parse_request_json(request_text("r-2"))));
  // The id in the file is trimmed before it is compared, so this one matches the queued r-1 and
  // the file goes. A file with another id, or one that cannot be parsed, stays.
  auto leftover = write("left.json", request_text("  r-1  "));
  auto unrelated = write("other.json", request_text("r-3"));
  auto broken = write("broken.json", "{");

  // The page receives these bytes, each record's keys in declaration order.
  const std::string record =
      R"({"version":1,"requestId":"ID","action":"explorer-convert","module":"audio",)"
      R"("output":{"kind":"audio-format","id":"flac"},"paths":["/music/a.wav"],)"
      R"("receivedAt":"1970-01-01T00:00:00.000Z"})";
  auto with_id = [&](const std::string& id) {
    // The search is case-sensitive, so it skips the "Id" inside requestId and finds the two-letter
    // placeholder.
    std::string out = record;
    return out.replace(out.find("ID"), 2, id);
  };
  EXPECT_EQ(ec::explorer_convert_drain_requests(app_, state_), "[" + with_id("r-1") + "," + with_id("r-2") + "]");
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_TRUE(fs::exists(unrelated));
  EXPECT_TRUE(fs::exists(broken));
  // The first drain emptied the queue, so a request is handed over once.
  EXPECT_EQ(ec::explorer_convert_drain_requests(app_, state_), "[]");
}

TEST_F(Intake, AckRemovesTheExactIdFromQueueAndDirectory) {
  ASSERT_TRUE(ec::push_request(state_, *ec::parse_request_json(request_text("keep"))));
  ASSERT_TRUE(ec::push_request(state_, *ec::parse_request_json(request_text("done"))));
  auto file = write("done.json", request_text(" done"));
  // Null comes back whether or not something matched, so the answer does not tell the caller if
  // the id was known. The queue and the directory have to be checked for that.
  EXPECT_TRUE(ec::explorer_convert_ack_request(app_, state_, " done ").is_null());
  EXPECT_TRUE(fs::exists(file));  // the argument is not trimmed
  EXPECT_TRUE(ec::explorer_convert_ack_request(app_, state_, "done").is_null());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(ec::explorer_convert_ack_request(app_, state_, "unknown").is_null());
  EXPECT_EQ(queued_ids(state_), std::vector<std::string>{"keep"});
}

TEST_F(Intake, SecondLaunchFocusesTheMainWindowOnTheMainThread) {
  auto& window = app_.add_window("main");
  // Each window call reports failure, yet all three must still be made in this order: a failed
  // unminimize does not cancel show or set_focus.
  window.fail_every_request = true;
  ec::focus_main_window(app_);
  EXPECT_TRUE(window.calls.empty());  // nothing runs until the main thread does
  app_.pump_main();
  EXPECT_EQ(window.calls, (std::vector<std::string>{"unminimize", "show", "set_focus"}));

  // Without a main window the queued task must simply do nothing.
  norvo::testing::FakeApp windowless;
  ec::focus_main_window(windowless);
  windowless.pump_main();
}

TEST(QueueLock, UnusableQueueStopsTheProcess) {
  ec::ExplorerConvertState state;
  state.requests.poison_for_test();
  // The death test runs the statement in a child process and matches the text against its error
  // output, so the test program itself survives.
  EXPECT_DEATH(ec::take_all(state), "explorer convert mutex");
}

struct ArgsCase {
  const char* name;
  std::vector<std::string> argv;
  std::optional<std::string> path;
};

// Makes the test framework print the case name instead of the raw bytes of the structure.
void PrintTo(const ArgsCase& c, std::ostream* os) { *os << c.name; }

class RequestArgs : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(RequestArgs, FindTheFirstUsablePath) {
  EXPECT_EQ(ec::request_path_from_args(GetParam().argv), GetParam().path);
}

// The search runs from left to right, starting with the first element. A joined flag counts if its
// value is not empty. A bare flag takes the next argument and uses it up even when it cannot serve
// as a path: after a bare flag, "-x" is dropped and a later joined flag is found, but a joined
// flag directly behind the bare one is itself swallowed, which leaves no path.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestArgs,
    ::testing::Values(
        ArgsCase{"Joined", {"app", "--norvo-request-file=/r/a.json"}, "/r/a.json"},
        ArgsCase{"Separate", {"app", "--norvo-request-file", "/r/a.json"}, "/r/a.json"},
        ArgsCase{"EmptyJoinedThenBareThenPath",
                 {"app", "--norvo-request-file=", "--norvo-request-file", "/r/v.json"},
                 "/r/v.json"},
        ArgsCase{"DashArgumentSkipped",
                 {"app", "--norvo-request-file", "-x", "--norvo-request-file=/r/j.json"},
                 "/r/j.json"},
        ArgsCase{"BareFlagFollowedByJoinedFlag", {"app", "--norvo-request-file", "--norvo-request-file=/r/j.json"},
                 std::nullopt},
        ArgsCase{"BareFlagLast", {"app", "--norvo-request-file"}, std::nullopt},
        ArgsCase{"BareFlagThenEmpty", {"app", "--norvo-request-file", "", "/r/x.json"}, std::nullopt},
        ArgsCase{"FirstOfTwo", {"app", "--norvo-request-file=/r/1.json", "--norvo-request-file=/r/2.json"},
                 "/r/1.json"},
        ArgsCase{"JoinedKeepsTheRestUnchanged", {"--norvo-request-file==a b"}, "=a b"},
        ArgsCase{"SimilarFlag", {"app", "--norvo-request-files=/r/a.json"}, std::nullopt},
        ArgsCase{"Nothing", {}, std::nullopt}));

}  // namespace
