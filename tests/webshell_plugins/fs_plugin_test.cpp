/*
 * Runs file commands by name against a real temporary directory and checks both their answers and
 * what is left on disk. The fixture's `run` uses a scope that allows every path, so the scope test
 * passes its own scopes to `call`. Opening a file or starting a watch gives an id that later
 * commands present, until closing or unwatching makes it invalid. Change reports arrive apart from
 * the answers, on a channel that the fake app collects.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "fake_app.hpp"
#include "fs_ops.hpp"
#include "webshell/plugins.hpp"

namespace webshell {
namespace {

namespace fs = std::filesystem;
using testing::call;
using testing::expect_error;
using testing::expect_json;
using testing::FakeApp;

class FsPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/fs-plugin-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
    // This entry is needed because an empty scope permits nothing.
    everywhere.global.push_back({{"path", "**"}});
  }
  void TearDown() override { fs::remove_all(dir); }

  CommandResult run(const std::string& command, Json args) { return call(*plugin, app, command, args, everywhere); }
  std::string at(const std::string& name) const { return (dir / name).string(); }

  fs::path dir;
  FakeApp app;
  CommandScopes everywhere;
  // The plugin and the app are new for each test. Being declared after `app`, the plugin is
  // destroyed before it.
  std::unique_ptr<Plugin> plugin = fs_plugin();
};

TEST_F(FsPluginTest, StatCarriesTheFileIdentity) {
  std::ofstream(at("a.txt")) << "hello";
  fs::create_symlink(at("a.txt"), at("link"));
  struct stat st {};
  ASSERT_EQ(::stat(at("a.txt").c_str(), &st), 0);

  Json info = expect_json(run("stat", {{"path", at("a.txt")}}));
  EXPECT_EQ(info["size"], 5);
  EXPECT_EQ(info["isFile"], true);
  EXPECT_EQ(info["isDirectory"], false);
  EXPECT_EQ(info["isSymlink"], false);
  // Device and inode numbers depend on the machine, so they are compared with what the system
  // itself reports.
  EXPECT_EQ(info["dev"].get<std::uint64_t>(), static_cast<std::uint64_t>(st.st_dev));
  EXPECT_EQ(info["ino"].get<std::uint64_t>(), static_cast<std::uint64_t>(st.st_ino));
  // Milliseconds since the epoch, with the rest cut off and not rounded: 2 s and 345678901 ns give
  // 2345.
  EXPECT_EQ(info["mtime"].get<std::int64_t>(), st.st_mtim.tv_sec * 1000 + st.st_mtim.tv_nsec / 1000000);
  // The birth time is a number where the file system keeps one, else null.
  EXPECT_TRUE(info["birthtime"].is_null() || info["birthtime"].is_number_integer());

  Json link = expect_json(run("stat", {{"path", at("link")}}));
  // This flag describes the path itself, while the inode below is that of the file it leads to.
  EXPECT_EQ(link["isSymlink"], true);
  EXPECT_EQ(link["ino"], info["ino"]);  // described by its target

  EXPECT_EQ(expect_json(run("stat", {{"path", dir.string()}}))["isDirectory"], true);
  EXPECT_NE(expect_error(run("stat", {{"path", at("missing")}})).find("missing"), std::string::npos);
}

TEST_F(FsPluginTest, WritesReadsRenamesAndRemoves) {
  expect_json(run("write_text_file", {{"path", at("w.json.tmp")}, {"contents", "{\"a\":1}"}}));
  std::ofstream(at("w.json")) << "old and longer";
  // The old target is longer than the new text, so bytes left over from it would show in the read
  // that follows.
  expect_json(run("rename", {{"oldPath", at("w.json.tmp")}, {"newPath", at("w.json")}}));
  EXPECT_EQ(expect_json(run("read_text_file", {{"path", at("w.json")}})), "{\"a\":1}");
  EXPECT_EQ(expect_json(run("exists", {{"path", at("w.json.tmp")}})), false);

  // The append has to keep the seven bytes already there and add one.
  expect_json(run("write_text_file", {{"path", at("w.json")}, {"contents", "+"}, {"options", {{"append", true}}}}));
  auto bytes = run("read_file", {{"path", at("w.json")}});
  // `read_file` answers raw bytes where `read_text_file` answers a JSON string, so the kind is
  // checked before `std::get`, which throws on the wrong one.
  ASSERT_TRUE(std::holds_alternative<Bytes>(bytes));
  EXPECT_EQ(std::string(std::get<Bytes>(bytes).begin(), std::get<Bytes>(bytes).end()), "{\"a\":1}+");

  expect_json(run("mkdir", {{"path", at("x/y/z")}, {"options", {{"recursive", true}}}}));
  std::ofstream(at("x/y/z/f")) << "f";
  Json listing = expect_json(run("read_dir", {{"path", at("x/y")}}));
  // The exact match also shows that a listing covers direct children alone: the file `f` lies one
  // level further down and is absent.
  EXPECT_EQ(listing, Json::parse(R"([{"name":"z","isDirectory":true,"isFile":false,"isSymlink":false}])"));
  EXPECT_FALSE(expect_error(run("remove", {{"path", at("x")}})).empty());  // not empty, not recursive
  expect_json(run("remove", {{"path", at("x")}, {"options", {{"recursive", true}}}}));
  EXPECT_FALSE(fs::exists(at("x")));
}

TEST_F(FsPluginTest, RenameWithoutReplacingKeepsAnExistingTarget) {
  std::ofstream(at("a.mp3")) << "source";
  std::ofstream(at("b.mp3")) << "already there";
  std::string error = expect_error(
      run("rename", {{"oldPath", at("a.mp3")}, {"newPath", at("b.mp3")}, {"options", {{"noReplace", true}}}}));
  EXPECT_NE(error.find("already exists"), std::string::npos) << error;
  // A refused rename must leave both files as they were, so the target and the source are each
  // read again.
  EXPECT_EQ(expect_json(run("read_text_file", {{"path", at("b.mp3")}})), "already there");
  EXPECT_EQ(expect_json(run("read_text_file", {{"path", at("a.mp3")}})), "source");

  // With a free target name the option changes nothing, and the rename goes through.
  expect_json(run("rename", {{"oldPath", at("a.mp3")}, {"newPath", at("c.mp3")}, {"options", {{"noReplace", true}}}}));
  EXPECT_EQ(expect_json(run("read_text_file", {{"path", at("c.mp3")}})), "source");
  EXPECT_FALSE(fs::exists(at("a.mp3")));
}

TEST_F(FsPluginTest, FifosAndDevicesAreRefusedWithoutBlocking) {
  ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
  // Nobody ever opens the other end: a blocking open would hang here.
  EXPECT_NE(expect_error(run("read_file", {{"path", at("pipe")}})).find("not a regular file"), std::string::npos);
  EXPECT_NE(expect_error(run("read_text_file", {{"path", at("pipe")}})).find("not a regular file"), std::string::npos);
  // Opening a pipe for writing can block as well, until a reader comes, so the write commands need
  // the same care.
  EXPECT_FALSE(expect_error(run("write_text_file", {{"path", at("pipe")}, {"contents", "x"}})).empty());
  EXPECT_FALSE(expect_error(run("open", {{"path", at("pipe")}})).empty());
  // `/dev/zero` has no end, so an attempt to read the whole of it would not finish.
  EXPECT_NE(expect_error(run("read_file", {{"path", "/dev/zero"}})).find("not a regular file"), std::string::npos);
  EXPECT_NE(expect_error(run("write_text_file", {{"path", "/dev/null"}, {"contents", "x"}})).find("not a regular file"),
            std::string::npos);
}

TEST_F(FsPluginTest, PathsOutsideTheScopeOrRelativeAreRefused) {
  CommandScopes narrow;
  narrow.global.push_back({{"path", dir.string() + "/allowed/**"}});
  fs::create_directories(at("allowed"));
  std::ofstream(at("secret")) << "s";
  // As text, the second path begins with the allowed folder but leads out of it, so the scope has
  // to be applied to where the path ends up. The third does not say which directory it starts
  // from.
  for (const std::string& path : {at("secret"), at("allowed/../secret"), std::string("relative/file")}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(expect_error(call(*plugin, app, "read_text_file", {{"path", path}}, narrow)).empty());
  }
  // A scope without entries refuses everything; it does not mean that no limit was set.
  EXPECT_FALSE(expect_error(call(*plugin, app, "read_text_file", {{"path", at("secret")}}, CommandScopes{})).empty());
  // Shows that the narrow scope still lets its own folder through, here for a file that does not
  // exist yet.
  expect_json(call(*plugin, app, "write_text_file", {{"path", at("allowed/ok")}, {"contents", "y"}}, narrow));
}

TEST_F(FsPluginTest, OpenReadsTheFirstBytes) {
  std::ofstream(at("clip.ts")) << std::string(800, '\x47');
  Json rid = expect_json(run("open", {{"path", at("clip.ts")}, {"options", {{"read", true}}}}));
  // The file holds 800 bytes, so the read has to stop at the 752 asked for and not at the end of
  // the file.
  auto first = run("read", {{"rid", rid}, {"len", 752}});
  ASSERT_TRUE(std::holds_alternative<Bytes>(first));
  EXPECT_EQ(std::get<Bytes>(first).size(), 752u);
  expect_json(run("close", {{"rid", rid}}));
  // A closed id must not be usable again, even though the file itself is still there.
  EXPECT_FALSE(expect_error(run("read", {{"rid", rid}, {"len", 1}})).empty());
}

// Looks through all messages and all their paths, because one message can list several paths and
// the test does not fix how changes are grouped.
bool saw(const std::vector<Json>& messages, const std::string& path) {
  for (const auto& m : messages) {
    for (const auto& p : m["paths"]) {
      if (p == path) return true;
    }
  }
  return false;
}

TEST_F(FsPluginTest, RecursiveWatchFollowsNewSubfolders) {
  fs::create_directories(at("existing"));
  // The number in `__CHANNEL__:7` is the id under which the fake app files the messages, so the
  // waits below use 7.
  Json rid = expect_json(run("watch", {{"paths", {dir.string()}},
                                       {"options", {{"recursive", true}, {"delayMs", 50}}},
                                       {"onEvent", "__CHANNEL__:7"}}));
  ASSERT_TRUE(rid.is_number());

  std::ofstream(at("existing/one.wav")) << "1";
  // Messages pile up and are not cleared between waits. Each step therefore uses a new file name,
  // which an earlier message cannot satisfy.
  app.wait_channel(7, [&](const auto& m) { return saw(m, at("existing/one.wav")); });

  // A folder tree made after the watch began: files inside it are reported,
  // including one written right after its folder appeared.
  fs::create_directories(at("new/deeper"));
  std::ofstream(at("new/deeper/two.wav")) << "2";
  // This file may be written before its folder is being watched, so a watcher also has to look at
  // what a new folder already contains.
  app.wait_channel(7, [&](const auto& m) { return saw(m, at("new/deeper/two.wav")); });
  // The report about `two.wav` shows that the new folder was noticed; this file checks that later
  // changes in it are followed too.
  std::ofstream(at("new/deeper/three.wav")) << "3";
  app.wait_channel(7, [&](const auto& m) { return saw(m, at("new/deeper/three.wav")); });

  expect_json(run("unwatch", {{"rid", rid}}));
  // The first call gave up the id, so a second one has nothing to stop and must say so.
  EXPECT_FALSE(expect_error(run("unwatch", {{"rid", rid}})).empty());
}

}  // namespace
}  // namespace webshell
