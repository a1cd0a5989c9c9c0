/*
 * Starts a program in a child process with pipes on its standard input and output and trades JSON
 * envelopes with it, one per line. Output bytes collect in buffer_, from which read_line cuts
 * whole lines. response_to and next_event draw on that same stream, so each parks the responses it
 * passes over in held_responses_, where a later response_to finds them. Closing the input asks the
 * child to end, and either wait or the destructor then reaps it.
 */
#include "sidecar_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include "support/test_paths.hpp"

extern char** environ;

namespace norvo::test {

std::string binary_path(const std::string& name) { return std::string(test_paths::binaries_dir) + "/" + name; }

TempDir::TempDir() {
  // mkdtemp writes the final name over the X characters in place, so it needs a writable buffer,
  // and pattern holds the real path afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "norvo-sidecar-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps a filesystem error from being thrown out of the destructor.
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

SidecarProcess::SidecarProcess(const std::string& program, const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& env, const std::string& stderr_file) {
  int in_pipe[2], out_pipe[2];
  // Without O_CLOEXEC the program would inherit the write end of its own input and never see that
  // input end. The copies dup2 makes do not carry the flag, so streams 0 and 1 survive the exec.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    auto eq = text.find('=');
    if (eq != std::string::npos) merged[text.substr(0, eq)] = text.substr(eq + 1);
  }
  // Assigning second lets the caller win: an inherited A=1 with A=2 in env leaves the single entry
  // A=2.
  for (const auto& [key, value] : env) merged[key] = value;
  std::vector<std::string> env_text;
  for (const auto& [key, value] : merged) env_text.push_back(key + "=" + value);
  std::vector<std::string> argv_text = {program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  // These arrays point into argv_text and env_text, which must not change from here on. execve
  // needs the null pointer at the end of both.
  std::vector<char*> argv, envp;
  for (auto& item : argv_text) argv.push_back(item.data());
  argv.push_back(nullptr);
  for (auto& item : env_text) envp.push_back(item.data());
  envp.push_back(nullptr);
  // The child never returns from the branch below: it becomes the program, or leaves with status
  // 127 when execve fails.
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    if (!stderr_file.empty()) {
      int log_fd = ::open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (log_fd >= 0) ::dup2(log_fd, 2);
    } else {
      int null_fd = ::open("/dev/null", O_WRONLY);
      if (null_fd >= 0 && !getenv("NORVO_TEST_SHOW_STDERR")) ::dup2(null_fd, 2);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  in_ = in_pipe[1];
  out_ = out_pipe[0];
}

SidecarProcess::~SidecarProcess() {
  if (in_ >= 0) ::close(in_);
  if (out_ >= 0) ::close(out_);
  // Once wait has reaped the child, its pid may belong to another process, so it must be neither
  // waited for nor killed.
  if (!exited_ && pid_ > 0) {
    // The closed input asks the module to shut down, which removes its
    // temporary files; a module that does not end within a few seconds is
    // killed, as the host would.
    for (int waited_ms = 0; waited_ms < 5000; waited_ms += 20) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      ::usleep(20 * 1000);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void SidecarProcess::write_line(const std::string& line) {
  std::string text = line + "\n";
  std::size_t written = 0;
  // A pipe may take only part of the text in one write, so the loop goes on from the first
  // unwritten byte.
  while (written < text.size()) {
    ssize_t n = ::write(in_, text.data() + written, text.size() - written);
    if (n <= 0) throw std::runtime_error("write to module failed");
    written += static_cast<std::size_t>(n);
  }
}

void SidecarProcess::command(const std::string& id, const std::string& name, const Json& payload) {
  send(Json{{"type", "command"}, {"requestId", id}, {"command", name}, {"payload", payload}});
}

std::optional<std::string> SidecarProcess::read_line() {
  for (;;) {
    auto end = buffer_.find('\n');
    if (end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return line;
    }
    char chunk[65536];
    ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // An unfinished last line is not returned here; it stays in buffer_, where read_all still
    // finds it.
    if (n <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

std::string SidecarProcess::read_all() {
  // Earlier read_line calls may have fetched more than one line, so those bytes come first.
  std::string all = buffer_;
  buffer_.clear();
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    all.append(chunk, static_cast<std::size_t>(n));
  }
  return all;
}

Json SidecarProcess::response_to(const std::string& id, std::vector<Json>* seen) {
  if (auto held = held_responses_.find(id); held != held_responses_.end()) {
    Json envelope = std::move(held->second);
    held_responses_.erase(held);
    return envelope;
  }
  while (auto line = read_line()) {
    Json envelope = Json::parse(*line);
    if (seen) seen->push_back(envelope);
    if (envelope.value("type", "") != "response") continue;
    if (envelope.value("requestId", "") == id) return envelope;
    // An answer to another request, met on the way, waits for its own call.
    held_responses_[envelope.value("requestId", "")] = envelope;
  }
  throw std::runtime_error("module output ended before the response to " + id);
}

std::optional<Json> SidecarProcess::next_event() {
  while (auto line = read_line()) {
    Json envelope = Json::parse(*line);
    if (envelope.value("type", "") != "response") return envelope;
    held_responses_[envelope.value("requestId", "")] = envelope;
  }
  return std::nullopt;
}

void SidecarProcess::close_input() {
  if (in_ >= 0) ::close(in_);
  // The -1 keeps the destructor from closing a descriptor number that may be in use again.
  in_ = -1;
}

int SidecarProcess::wait() {
  int status = 0;
  ::waitpid(pid_, &status, 0);
  exited_ = true;
  // An exit with 3 gives 3, while death by SIGKILL, signal 9, gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace norvo::test
