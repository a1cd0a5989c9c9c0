/*
 * Checks path functions that work on text, and the step that joins a named app directory with a
 * relative path. Where a part does not exist, such as the parent of `/`, the functions return no
 * value instead of an empty text.
 */
#include <gtest/gtest.h>

#include "core_plugins/path_ops.hpp"

namespace webshell::plugins {
namespace {

TEST(PathText, NormalizeJoinResolve) {
  EXPECT_EQ(normalize_path("/a//b/./c/../d/"), "/a/b/d");
  EXPECT_EQ(normalize_path(""), ".");
  EXPECT_EQ(normalize_path("/"), "/");
  EXPECT_EQ(join_paths({"/data", "", "x/../y", "z.txt"}), "/data/y/z.txt");
  EXPECT_EQ(resolve_paths("/home/u", {"docs", "../music"}), "/home/u/music");
  // An absolute part starts the path over and discards what came before it.
  EXPECT_EQ(resolve_paths("/home/u", {"docs", "/tmp/x"}), "/tmp/x");
}

TEST(PathText, NameParts) {
  EXPECT_EQ(path_basename("/a/b/song.flac", std::nullopt).value(), "song.flac");
  EXPECT_EQ(path_basename("/a/b/song.flac", ".flac").value(), "song");
  EXPECT_EQ(path_basename("/a/b/", std::nullopt).value(), "b");
  EXPECT_FALSE(path_basename("/", std::nullopt));
  EXPECT_EQ(path_dirname("/a/b/c").value(), "/a/b");
  EXPECT_EQ(path_dirname("c").value(), ".");
  EXPECT_FALSE(path_dirname("/"));
  EXPECT_EQ(path_extname("x/a.tar.gz").value(), "gz");
  EXPECT_FALSE(path_extname("x/Makefile"));
  // A leading dot marks a hidden file and does not begin an extension.
  EXPECT_FALSE(path_extname("x/.hidden"));
}

TEST(ResolveDirectory, StaysInsideTheBaseDirectory) {
  AppPaths paths;
  paths.app_data_dir = "/home/u/.local/share/app.id";
  paths.app_log_dir = "/home/u/.local/share/app.id/logs";
  paths.resource_dir = "/opt/app";
  EXPECT_EQ(resolve_directory(paths, "appData", std::nullopt).value(), paths.app_data_dir);
  EXPECT_EQ(resolve_directory(paths, "appLog", "a/b.log").value(), "/home/u/.local/share/app.id/logs/a/b.log");
  EXPECT_EQ(resolve_directory(paths, "resource", "x/../y").value(), "/opt/app/y");
  // Parent steps are accepted while the result stays inside, as with `x/../y` above.
  // `a/../../other` goes down one level and up two, so looking at its first part alone would miss
  // that it leaves.
  for (const char* escape : {"../other", "a/../../other", "/etc/passwd"}) {
    EXPECT_FALSE(resolve_directory(paths, "appData", escape)) << escape;
  }
  EXPECT_FALSE(resolve_directory(paths, "nowhere", std::nullopt));
  EXPECT_FALSE(resolve_directory(AppPaths{}, "appData", std::nullopt)) << "an unresolved directory is an error";
}

}  // namespace
}  // namespace webshell::plugins
