#pragma once
// Starts a module executable with pipes on its standard streams, the way the
// front end and the host do, so tests talk to the real program.
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/audio_files.hpp"

namespace norvo::test {

using Json = nlohmann::json;

std::string binary_path(const std::string& name);

// A private folder for one test, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class SidecarProcess {
 public:
  // `stderr_file`, when not empty, receives the program's standard error
  // (otherwise it is discarded unless NORVO_TEST_SHOW_STDERR is set).
  SidecarProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env = {}, const std::string& stderr_file = "");
  ~SidecarProcess();

  void write_line(const std::string& line);
  void send(const Json& envelope) { write_line(envelope.dump()); }
  void command(const std::string& id, const std::string& name, const Json& payload);
  // The next whole line of standard output; empty at its end.
  std::optional<std::string> read_line();
  // Every standard output byte until it closes.
  std::string read_all();
  // Reads envelopes until the response to `id` arrives; the lines read on
  // the way are kept in `seen`; answers to other requests met on the way
  // are held for their own call.
  Json response_to(const std::string& id, std::vector<Json>* seen = nullptr);
  // The next line that is not a response; responses met on the way are held
  // for response_to. Empty when the output ends.
  std::optional<Json> next_event();
  void close_input();
  // Waits for the process to end and gives its exit status.
  int wait();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
  bool exited_ = false;
  std::map<std::string, Json> held_responses_;
};

}  // namespace norvo::test
