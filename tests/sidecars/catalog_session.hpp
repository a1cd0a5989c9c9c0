#pragma once
// One catalog executable in "--gui" mode for a test, in a private home, with
// every line it writes held to contracts/catalog-module.schema.json, and
// the library database read back with the sqlite3 program.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "contract_lines.hpp"
#include "sidecar_process.hpp"
#include "support/audio_files.hpp"

namespace norvo::test {

inline const ModuleContract& catalog_contract() {
  static const ModuleContract loaded("catalog-module.schema.json");
  return loaded;
}

// Commands answered with ok true and events seen, across every session of
// the test program, for the coverage check.
inline std::set<std::string>& catalog_commands_answered() {
  static std::set<std::string> answered;
  return answered;
}
inline std::set<std::string>& catalog_events_seen() {
  static std::set<std::string> seen;
  return seen;
}

inline void write_bytes(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

class CatalogModule {
 public:
  // `extra_env` is added to the private home's environment (e.g.
  // NORVO_RESOURCE_DIR for stand-in tools); `stderr_file`
  // keeps what the module writes to its standard error.
  explicit CatalogModule(const std::filesystem::path& home, const std::map<std::string, std::string>& extra_env = {},
                         const std::string& stderr_file = "")
      : home_(home),
        process_(std::make_unique<SidecarProcess>(binary_path("norvo-organize-sidecar"),
                                                  std::vector<std::string>{"--gui"}, environment(home, extra_env),
                                                  stderr_file)) {
    auto ready = process_->read_line();
    EXPECT_TRUE(ready.has_value());
    if (ready) check(Json::parse(*ready));
  }

  void check(const Json& line) {
    auto problems = catalog_contract().problems(line);
    std::string listed;
    for (const auto& problem : problems) listed += "\n  " + problem;
    EXPECT_TRUE(problems.empty()) << line.dump().substr(0, 600) << listed;
    if (line.value("type", "") == "event") {
      catalog_events_seen().insert(line["event"].get<std::string>());
      events.push_back(line);
    }
    if (line.value("type", "") == "response" && line.value("ok", false)) {
      catalog_commands_answered().insert(line["command"].get<std::string>());
    }
  }

  std::string send(const std::string& command, const Json& payload) {
    std::string id = "request-" + std::to_string(++next_id_);
    process_->command(id, command, payload);
    return id;
  }

  // Reads (checking every line) up to the answer to `id`.
  Json answer(const std::string& id) {
    std::vector<Json> seen;
    Json response = process_->response_to(id, &seen);
    for (const auto& line : seen) check(line);
    check(response);
    return response;
  }

  // The next line, checked; empty at the end of output.
  std::optional<Json> next_line() {
    auto line = process_->read_line();
    if (!line) return std::nullopt;
    Json parsed = Json::parse(*line);
    check(parsed);
    return parsed;
  }

  Json call(const std::string& command, const Json& payload) { return answer(send(command, payload)); }

  Json ok(const std::string& command, const Json& payload) {
    Json response = call(command, payload);
    EXPECT_EQ(response["ok"], true) << command << ": " << response.dump();
    return response.value("payload", Json());
  }

  void kill_now() { ::kill(process_->pid(), SIGKILL); process_->wait(); }

  std::filesystem::path database() const { return home_ / "data" / "norvo-suite" / "cleanup" / "library.sqlite3"; }

  // One value (first column of the first row) of a query, through sqlite3.
  std::string sql(const std::string& query) const {
    std::string out = run_capture({"sqlite3", "-readonly", database().string(), query});
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }

  std::vector<Json> events;

 private:
  static std::map<std::string, std::string> environment(const std::filesystem::path& home,
                                                        const std::map<std::string, std::string>& extra) {
    std::map<std::string, std::string> env = {{"HOME", home.string()}, {"XDG_DATA_HOME", (home / "data").string()}};
    for (const auto& [key, value] : extra) env[key] = value;
    return env;
  }

  std::filesystem::path home_;
  std::unique_ptr<SidecarProcess> process_;
  int next_id_ = 0;
};

}  // namespace norvo::test
