/*
 * Runs one module process per test and exchanges JSON lines with it. SetUp makes the folders and
 * consumes the process's first line before a test sends anything. After that, send writes a
 * request under a fresh id and answer reads until that id is answered; call, ok and refusal build
 * on the pair. Lines read this way go through check, which also collects events, so events_named
 * sees only what has been read so far. A test that reads from module directly must call check
 * itself.
 */
#pragma once
// One module executable in "--gui" mode for a test, in a private home with an
// input and an output folder; every line it writes is held to the module's
// contract. The picture and video sessions build on it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "contract_lines.hpp"
#include "sidecar_process.hpp"

namespace norvo::test {

class ModuleSession : public ::testing::Test {
 protected:
  ModuleSession(const std::string& binary, const ModuleContract& contract,
                const std::map<std::string, std::string>& extra_env = {})
      : contract_(contract), module{binary_path(binary), {"--gui"}, environment(extra_env)} {}

  // Must stay declared before module: environment() uses dir while module is being constructed,
  // and members are destroyed in reverse, so module goes first.
  TempDir dir;
  std::filesystem::path in = dir.path() / "in";
  std::filesystem::path out = dir.path() / "out";

 private:
  // Only a reference is kept, so the contract must outlive the fixture.
  const ModuleContract& contract_;

  std::map<std::string, std::string> environment(std::map<std::string, std::string> extra) const {
    // emplace leaves an existing key alone, so a HOME given by the derived fixture wins over this
    // one.
    extra.emplace("HOME", dir.path().string());
    extra.emplace("XDG_DATA_HOME", (dir.path() / "data").string());
    return extra;
  }

 protected:
  SidecarProcess module;
  std::vector<Json> events;
  int next_id = 0;

  void SetUp() override {
    std::filesystem::create_directories(in);
    std::filesystem::create_directories(out);
    auto ready = module.read_line();
    // Stops the test here if no line came, since the next line dereferences it.
    ASSERT_TRUE(ready);
    check(Json::parse(*ready));
  }

  void check(const Json& line) {
    auto problems = contract_.problems(line);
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
    EXPECT_EQ(response["ok"], true) << command << ": " << response.dump().substr(0, 800);
    // An answer without a payload yields null.
    return response.value("payload", Json());
  }

  std::string refusal(const std::string& command, const Json& payload) {
    Json response = call(command, payload);
    EXPECT_EQ(response["ok"], false) << command << ": " << response.dump().substr(0, 600);
    return response.value("error", "");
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
