/*
 * Checks how dragged data becomes local paths and how a drag becomes events for the page.
 * `FileDropTracker` keeps the last position and the paths between calls, because the pointer moves
 * before the data is known. Each call returns the events to raise, and an empty list means there
 * is nothing to tell. A drop or a leave ends the drag.
 */
#include <gtest/gtest.h>

#include "core_plugins/file_drop.hpp"

namespace webshell::plugins {
namespace {

TEST(FileDrop, UriListGivesLocalPathsOnly) {
  struct Case {
    const char* list;
    std::vector<std::string> paths;
  };
  // The fragment is cut off before escapes are decoded: in `/a%23b#frag` the raw `#` ends the path
  // and `%23` then becomes a `#` that stays, giving `/a#b`. The other order would leave `/a`. One
  // bad entry is skipped without harming the rest.
  const Case cases[] = {
      {"file:///home/u/a.flac\r\nfile:///home/u/Music%20Library/\r\n", {"/home/u/a.flac", "/home/u/Music Library/"}},
      {"file://localhost/tmp/%C3%A9t%C3%A9.wav\n", {"/tmp/été.wav"}},
      {"# a comment\nFILE:///x\n\n", {"/x"}},
      // Remote hosts, other schemes and broken escapes are no local files.
      {"file://server/share/a.wav\nhttps://example.org/a.wav\nfile:///bad%2\nfile:///nul%00x\n", {}},
      {"file:///a%23b#frag\nfile:relative\n", {"/a#b"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(paths_from_uri_list(c.list), c.paths) << c.list;
}

std::vector<std::string> names(const std::vector<DropEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.emplace_back(e.name);
  return out;
}

TEST(FileDrop, FileDragEntersMovesAndDropsWithItsPaths) {
  FileDropTracker tracker;
  // Nothing is raised yet, since it is not known whether the drag holds files. The position is
  // kept, and the enter event below reports it.
  EXPECT_TRUE(tracker.motion({10, 20}).empty());
  auto enter = tracker.data({"/a.flac", "/b"});
  ASSERT_EQ(names(enter), std::vector<std::string>{"webshell://drag-enter"});
  EXPECT_EQ(enter[0].payload, (Json{{"paths", {"/a.flac", "/b"}}, {"position", {{"x", 10}, {"y", 20}}}}));
  // Data asked for again during the same drag enters nothing new.
  EXPECT_TRUE(tracker.data({"/a.flac", "/b"}).empty());
  // A move sends only the position; the paths went out with the enter event and come again with
  // the drop.
  auto over = tracker.motion({11, 21});
  ASSERT_EQ(names(over), std::vector<std::string>{"webshell://drag-over"});
  EXPECT_EQ(over[0].payload, (Json{{"position", {{"x", 11}, {"y", 21}}}}));
  auto drop = tracker.drop({12, 22});
  ASSERT_EQ(names(drop), std::vector<std::string>{"webshell://drag-drop"});
  EXPECT_EQ(drop[0].payload, (Json{{"paths", {"/a.flac", "/b"}}, {"position", {{"x", 12}, {"y", 22}}}}));
  // The drag is over: a late leave says nothing.
  EXPECT_TRUE(tracker.leave().empty());
}

TEST(FileDrop, DragWithoutFilesRaisesNothingAndALeaveEndsAFileDrag) {
  FileDropTracker tracker;
  tracker.motion({1, 1});
  // Empty data marks a drag without files, such as selected text, so its later moves and its drop
  // stay silent.
  EXPECT_TRUE(tracker.data({}).empty());
  EXPECT_TRUE(tracker.motion({2, 2}).empty());
  EXPECT_TRUE(tracker.drop({2, 2}).empty());

  // The same tracker is used again, so nothing of the ended drag may leak into this one.
  tracker.motion({1, 1});
  tracker.data({"/a"});
  EXPECT_EQ(names(tracker.leave()), std::vector<std::string>{"webshell://drag-leave"});
  // The leave has cleared the paths: a new move is silent until data arrives, and that data raises
  // an enter event again.
  EXPECT_TRUE(tracker.motion({3, 3}).empty());
  EXPECT_EQ(names(tracker.data({"/a"})), std::vector<std::string>{"webshell://drag-enter"});
}

}  // namespace
}  // namespace webshell::plugins
