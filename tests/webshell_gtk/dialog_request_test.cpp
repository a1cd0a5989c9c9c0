/*
 * Checks how the arguments of a file dialog command become a checked request, how a start path
 * splits into folder and name, and how the chosen paths become the JSON answer. Each test passes
 * plain values to one function and compares what comes back. Reading the options gives either a
 * request or an error text, so the tests look at which one they hold before they use it.
 */
#include <gtest/gtest.h>

#include "core_plugins/dialog_request.hpp"

namespace webshell::plugins {
namespace {

// The name stays the same for save cases too: the flag passed next to the call is what tells the
// two kinds apart.
CommandCall call_with(Json args) {
  CommandCall call;
  call.name = "plugin:dialog|open";
  call.args = std::move(args);
  return call;
}

TEST(DialogRequest, ReadsEveryOption) {
  auto request = read_dialog_request(
      call_with({{"title", "Select source files"},
                 {"multiple", true},
                 {"filters", {{{"name", "Audio"}, {"extensions", {"mp3", ".FLAC"}}}, {{"name", "All"}, {"extensions", {"*"}}}}},
                 {"defaultPath", "/home/u/Music"}}),
      false);
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request->title, "Select source files");
  EXPECT_TRUE(request->multiple);
  EXPECT_FALSE(request->directory);
  ASSERT_EQ(request->filters.size(), 2u);
  // A letter turns into a bracket with both cases, a digit stays as it is and a leading dot is
  // dropped, so `.FLAC` matches `a.flac` and `A.Flac` alike. A lone `*` passes through unchanged.
  EXPECT_EQ(request->filters[0].patterns, (std::vector<std::string>{"*.[mM][pP]3", "*.[fF][lL][aA][cC]"}));
  EXPECT_EQ(request->filters[1].patterns, (std::vector<std::string>{"*"}));
  EXPECT_EQ(request->default_path, "/home/u/Music");

  auto bare = read_dialog_request(call_with(Json::object()), true);
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->filters.empty());
  EXPECT_FALSE(bare->default_path);
}

TEST(DialogRequest, RefusesMalformedOptionsNamingTheKey) {
  struct Case {
    Json args;
    bool save;
    const char* key;
  };
  // An extension has to be a bare ending or `*`: a glob such as `*.mp3` or a path is refused, and
  // so is an empty list. `multiple` set to true is accepted in the test above, so in the last row
  // it is the save flag alone that makes it an error.
  const Case cases[] = {
      {{{"multiple", "yes"}}, false, "multiple"},
      {{{"title", 3}}, false, "title"},
      {{{"filters", {{{"name", "Bad"}, {"extensions", {"*.mp3"}}}}}}, false, "filters"},
      {{{"filters", {{{"name", "Bad"}, {"extensions", {"../x"}}}}}}, false, "filters"},
      {{{"filters", {{{"name", "Empty"}, {"extensions", Json::array()}}}}}, false, "filters"},
      {{{"filters", {{{"extensions", {"mp3"}}}}}}, false, "filters"},
      {{{"directory", true}}, true, "directory"},
      {{{"multiple", true}}, true, "multiple"},
  };
  for (const auto& c : cases) {
    auto request = read_dialog_request(call_with(c.args), c.save);
    ASSERT_FALSE(request) << c.args.dump();
    EXPECT_NE(request.error().find(std::string("`") + c.key + "`"), std::string::npos) << request.error();
  }
}

TEST(DialogRequest, StartLocationSplitsFolderAndName) {
  struct Case {
    const char* path;
    bool is_folder;
    const char* folder;
    const char* name;
  };
  // An empty folder means that none is suggested, so a file directly under the root must give `/`
  // and not an empty string.
  const Case cases[] = {
      {"/home/u/Music", true, "/home/u/Music", ""},
      {"/home/u/out/song.mp3", false, "/home/u/out", "song.mp3"},
      {"/song.mp3", false, "/", "song.mp3"},
      {"song.mp3", false, "", "song.mp3"},
      // A relative folder would depend on the host's working directory.
      {"out/song.mp3", false, "", "song.mp3"},
  };
  for (const auto& c : cases) {
    auto start = start_location(c.path, c.is_folder);
    EXPECT_EQ(start.folder, c.folder) << c.path;
    EXPECT_EQ(start.name, c.name) << c.path;
  }
}

TEST(DialogRequest, AnswerIsNullOnCancelAndAListOnlyForMultiple) {
  EXPECT_TRUE(dialog_answer({}, false).is_null());
  // Cancelling gives null even when a list was asked for, so an empty list never stands for it.
  // One path with `multiple` set is still a list of one.
  EXPECT_TRUE(dialog_answer({}, true).is_null());
  EXPECT_EQ(dialog_answer({"/a"}, false), Json("/a"));
  EXPECT_EQ(dialog_answer({"/a"}, true), Json::array({"/a"}));
  EXPECT_EQ(dialog_answer({"/a", "/b"}, true), Json::array({"/a", "/b"}));
}

}  // namespace
}  // namespace webshell::plugins
