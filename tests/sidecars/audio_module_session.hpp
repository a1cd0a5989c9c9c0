#pragma once
// One audio executable in "--gui" mode for a test, in a private home with an
// input and an output folder, and the two ways tests call its commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "sidecar_process.hpp"

namespace norvo::test {

class AudioModuleSession : public ::testing::Test {
 protected:
  using Environment = std::map<std::string, std::string>;

  // Further environment, made from the test's private folder (e.g. where the
  // module finds its resources).
  explicit AudioModuleSession(const std::function<Environment(const std::filesystem::path&)>& extra_env = {})
      : module(binary_path("norvo-audio-sidecar"), {"--gui"}, environment(extra_env)) {}

  void SetUp() override {
    std::filesystem::create_directories(in);
    std::filesystem::create_directories(out);
  }

  Json call(const std::string& command, const Json& payload) {
    std::string id = "request-" + std::to_string(++next_id);
    module.command(id, command, payload);
    return module.response_to(id);
  }

  // The answer's payload, after checking the command succeeded.
  Json ok(const std::string& command, const Json& payload) {
    Json response = call(command, payload);
    EXPECT_EQ(response["ok"], true) << command << ": " << response.dump();
    return response["payload"];
  }

  TempDir dir;
  std::filesystem::path in = dir.path() / "in";
  std::filesystem::path out = dir.path() / "out";
  SidecarProcess module;
  int next_id = 0;

 private:
  Environment environment(const std::function<Environment(const std::filesystem::path&)>& extra_env) const {
    Environment env = extra_env ? extra_env(dir.path()) : Environment{};
    env.emplace("HOME", dir.path().string());
    env.emplace("XDG_DATA_HOME", (dir.path() / "data").string());
    return env;
  }
};

}  // namespace norvo::test
