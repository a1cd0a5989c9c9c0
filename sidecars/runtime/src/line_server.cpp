/*
 * Serves a module's commands over a pair of file descriptors, one message per line. serve_lines
 * polls the input, cuts it into lines and dispatches each one: heavy commands go to a bounded
 * pool, other commands get a thread of their own, and both end in run_command, which looks up the
 * handler and writes the response. The threads share one LineWriter, whose lock keeps lines whole.
 * End of input, a stop request or a stop signal leaves the loop, after which work is stopped and
 * threads are joined before the shared objects go out of scope.
 */
#include "norvo/sidecar/line_server.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <list>
#include <memory>
#include <thread>

#include "norvo/common/hex.hpp"
#include "norvo/common/random.hpp"
#include "norvo/sidecar/envelope.hpp"
#include "norvo/sidecar/temp_names.hpp"
#include "norvo/sidecar/tool_runner.hpp"
#include "norvo/sidecar/work_pool.hpp"
#include "norvo/sidecar/stop_signals.hpp"

namespace norvo::sidecar {

namespace {

class LineCommandContext final : public CommandContext {
 public:
  LineCommandContext(LineWriter& writer, std::string request_id)
      : writer_(writer), request_id_(std::move(request_id)) {}
  void emit(const std::string& event, const Json& payload) override { writer_.write_line(event_line(event, payload)); }
  const std::string& request_id() const override { return request_id_; }
  std::function<void(const std::string&, const Json&)> lasting_emitter() override {
    // The lambda holds the writer's address and not this context, because the context ends with
    // run_command while the emitter may be kept longer. It must not be used after serve_lines
    // returns, since the writer lives on that stack.
    LineWriter* writer = &writer_;
    return [writer](const std::string& event, const Json& payload) { writer->write_line(event_line(event, payload)); };
  }

 private:
  LineWriter& writer_;
  std::string request_id_;
};

// A command thread and the flag it sets as its last act. The flag is shared because the thread and
// the list entry both need it, and neither should depend on the other's lifetime.
struct RunningCommand {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> done;
};

std::string new_instance_id() {
  auto bytes = norvo::random_bytes(8);
  // Without random bytes a fixed word is used, so the ready line can still be sent.
  return bytes ? norvo::hex(*bytes) : std::string("instance");
}

constexpr int kPipeBytes = 1 << 20;

void log_line(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

void run_command(const Module& module, LineWriter& writer, const CommandEnvelope& envelope) {
  LineCommandContext context(writer, envelope.request_id);
  // Starts as an error so that the result has a defined value before either branch sets it.
  CommandResult result = std::unexpected(std::string());
  auto handler = module.commands.find(envelope.command);
  if (handler == module.commands.end()) {
    // The name comes from the request, so only its first 80 bytes are echoed back.
    result = std::unexpected("The " + module.display_name + " module does not offer the action \"" +
                             envelope.command.substr(0, 80) + "\".");
  } else {
    try {
      // An exception that left a thread's function would end the whole process, so standard
      // exceptions become an ordinary error response. The details go to the log and the reader
      // gets a general sentence.
      result = handler->second(envelope.payload, context);
    } catch (const std::exception& error) {
      log_line("command " + envelope.command + " failed: " + error.what());
      result = std::unexpected(std::string("The action stopped because of an unexpected problem. Try again."));
    }
  }
  if (result) {
    writer.write_line(response_line(envelope.request_id, envelope.command, std::move(*result), ""));
  } else {
    writer.write_line(response_line(envelope.request_id, envelope.command, std::nullopt, result.error()));
  }
}

// Joins only threads whose flag is set, so the dispatcher hardly waits. Erasing an entry without
// the join would destroy a joinable std::thread, which terminates the process.
void reap_finished(std::list<RunningCommand>& running) {
  for (auto it = running.begin(); it != running.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = running.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace

// Writes the text and its newline under one lock, looping because a pipe may take only part of it.
// After a failed write broken_ stays set: the reader may hold half a line, and anything added
// would be joined to it.
bool LineWriter::write_line(std::string text) {
  text.push_back('\n');
  std::lock_guard lock(mutex_);
  if (broken_) return false;
  std::size_t written = 0;
  while (written < text.size()) {
    ssize_t n = ::write(fd_, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      broken_ = true;
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return true;
}

int serve_lines(const Module& module, int input_fd, int output_fd) {
  // A reply of a few megabytes (a scan's file list) then goes through a
  // pipe in a few writes instead of sixteen handovers per megabyte between
  // this process and the reader. Anything but a pipe refuses it, harmlessly.
  ::fcntl(output_fd, F_SETPIPE_SZ, kPipeBytes);
  LineWriter writer(output_fd);
  writer.write_line(ready_line(new_instance_id()));

  std::list<RunningCommand> running;
  WorkPool pool(heavy_work_slots());
  bool stop_requested = false;
  auto dispatch = [&](std::string_view line) {
    // One read can hold several lines, and the splitter keeps delivering them after the stop line.
    if (stop_requested) return;  // nothing after a stop is started
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;
    IncomingLine incoming = read_incoming_line(line);
    if (auto* command = std::get_if<CommandEnvelope>(&incoming)) {
      if (module.heavy_commands.contains(command->command)) {
        pool.submit([&module, &writer, envelope = std::move(*command)] { run_command(module, writer, envelope); });
        return;
      }
      // Finished threads are collected here, when the next light command arrives; those left at
      // the end are joined during shutdown.
      reap_finished(running);
      auto done = std::make_shared<std::atomic<bool>>(false);
      std::thread thread([&module, &writer, envelope = std::move(*command), done] {
        run_command(module, writer, envelope);
        done->store(true);
      });
      running.push_back({std::move(thread), done});
    } else if (std::holds_alternative<StopRequest>(incoming)) {
      stop_requested = true;
    } else if (auto* unanswerable = std::get_if<UnanswerableCommand>(&incoming)) {
      writer.write_line(response_line(unanswerable->request_id, "", std::nullopt, unanswerable->reason));
    } else if (auto* policy = std::get_if<AnalyticsPolicy>(&incoming)) {
      // Nothing here reports analytics; the line is accepted and noted.
      log_line(std::string("analytics policy: excluded=") + (policy->excluded ? "1" : "0") +
               " enabled=" + (policy->enabled ? "1" : "0"));
    } else {
      log_line(std::get<IgnoredLine>(incoming).reason);
    }
  };
  auto refuse_oversized = [&](std::string_view head) {
    log_line("refused a line over the size limit");
    // Only the start of the line was kept. If it holds no request id, the refusal goes out with an
    // empty one.
    auto id = top_level_string(head, "requestId");
    writer.write_line(response_line(
        id.value_or(""), "", std::nullopt,
        "The request is larger than " + std::to_string(kMaxLineBytes >> 20) + " MiB, so it was not read."));
  };

  LineSplitter splitter(kMaxLineBytes);
  int wake[2] = {-1, -1};
  // If the pipe cannot be made, wake[0] stays -1 and the loop watches standard input alone.
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) install_stop_signals(wake[1]);
  char chunk[65536];
  for (;;) {
    // A stop signal (the session ending, the host closing the suite) ends
    // the process the same way as the end of standard input does: runs are
    // stopped and their temporary files removed.
    pollfd watched[2] = {{input_fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
    int ready = ::poll(watched, wake[0] >= 0 ? 2 : 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (wake[0] >= 0 && watched[1].revents != 0)) break;
    ssize_t n = ::read(input_fd, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    splitter.feed(std::string_view(chunk, static_cast<std::size_t>(n)), dispatch, refuse_oversized);
    if (stop_requested) break;
  }

  // Standard input closed or a stop asked for: the front end is going, so stop everything that is
  // still working and leave no tool process behind.
  if (module.on_shutdown) module.on_shutdown();
  // Tools are killed before the joins, because a command thread may be waiting for one. Temporary
  // names are removed last, when the command threads have been joined and the pool stopped.
  ChildRegistry::instance().kill_all();
  for (auto& command : running) command.thread.join();
  pool.stop();
  TempNames::instance().remove_own();
  return 0;
}

}  // namespace norvo::sidecar
