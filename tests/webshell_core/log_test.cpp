// The log facility's file target. The file is installed once per process, so
// this is the only test here that installs it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "webshell/log.hpp"

namespace {

namespace fs = std::filesystem;

// The start-up's first steps run before the log file exists; what they log
// must still reach the file.
TEST(Log, RecordsWrittenBeforeTheFileExistsReachItOnceInstalled) {
  std::string pattern = (fs::temp_directory_path() / "norvo-log-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;

  webshell::log::warn("early", "written before the file existed");
  webshell::log::write(webshell::log::Level::Debug, "early", "below the level");
  webshell::log::Options options;
  options.directory = dir / "logs";
  options.file_name = "test.log";
  std::string error;
  ASSERT_TRUE(webshell::log::install(options, &error)) << error;
  webshell::log::info("late", "written after");

  std::ifstream in(dir / "logs" / "test.log");
  std::stringstream text;
  text << in.rdbuf();
  const std::string log = text.str();
  auto early = log.find("[early][WARN] written before the file existed\n");
  auto late = log.find("[late][INFO] written after\n");
  EXPECT_NE(early, std::string::npos) << log;
  EXPECT_NE(late, std::string::npos) << log;
  EXPECT_LT(early, late) << log;
  EXPECT_EQ(log.find("below the level"), std::string::npos) << log;
  fs::remove_all(dir);
}

}  // namespace
