#pragma once
// The picture executable in "--gui" mode for a test, in a private home with
// an input and an output folder; every line it writes is held to the
// picture module's contract. Pictures are made at test time with
// ImageMagick's command-line tools.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "contract_lines.hpp"
#include "sidecar_process.hpp"

namespace norvo::test {

inline const ModuleContract& picture_contract() {
  static const ModuleContract loaded("picture-module.schema.json");
  return loaded;
}

// `convert` with its arguments (ImageMagick 6).
inline void magick(const std::vector<std::string>& args) {
  std::vector<std::string> command = {"convert"};
  command.insert(command.end(), args.begin(), args.end());
  run_capture(command);
}

class PictureSession : public ::testing::Test {
 protected:
  TempDir dir;
  std::filesystem::path in = dir.path() / "in";
  std::filesystem::path out = dir.path() / "out";
  SidecarProcess module{binary_path("norvo-picture-sidecar"), {"--gui"},
                        {{"HOME", dir.path().string()}, {"XDG_DATA_HOME", (dir.path() / "data").string()}}};
  std::vector<Json> events;
  int next_id = 0;

  void SetUp() override {
    std::filesystem::create_directories(in);
    std::filesystem::create_directories(out);
    auto ready = module.read_line();
    ASSERT_TRUE(ready);
    check(Json::parse(*ready));
  }

  void check(const Json& line) {
    auto problems = picture_contract().problems(line);
    std::string listed;
    for (const auto& problem : problems) listed += "\n  " + problem;
    EXPECT_TRUE(problems.empty()) << line.dump().substr(0, 600) << listed;
    if (line.value("type", "") == "event") events.push_back(line);
  }

  std::string send(const std::string& command, const Json& payload) {
    std::string id = "request-" + std::to_string(++next_id);
    module.command(id, command, payload);
    return id;
  }

  // Reads up to the answer to `id`, checking every line on the way.
  Json answer(const std::string& id) {
    std::vector<Json> seen;
    Json response = module.response_to(id, &seen);
    for (const auto& line : seen) check(line);
    check(response);
    return response;
  }

  Json call(const std::string& command, const Json& payload) { return answer(send(command, payload)); }

  Json ok(const std::string& command, const Json& payload) {
    Json response = call(command, payload);
    EXPECT_EQ(response["ok"], true) << command << ": " << response.dump().substr(0, 600);
    return response.value("payload", Json());
  }

  std::string refusal(const std::string& command, const Json& payload) {
    Json response = call(command, payload);
    EXPECT_EQ(response["ok"], false) << command << ": " << response.dump().substr(0, 600);
    return response.value("error", "");
  }

  Json scan(const std::vector<std::string>& paths) {
    return ok("scan_images", {{"paths", paths}, {"recursive", true}})["files"];
  }

  std::vector<Json> events_named(const std::string& name) const {
    std::vector<Json> found;
    for (const auto& line : events) {
      if (line["event"] == name) found.push_back(line["payload"]);
    }
    return found;
  }
};

}  // namespace norvo::test
