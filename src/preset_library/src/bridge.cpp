/*
 * Carries one preset request to a freshly started service process and brings back its answer. The
 * request is turned into a line and the executable located first, so a refused request never
 * starts a process. The line then goes to the child's input, a poll loop gathers its output until
 * one JSON document is complete, and the envelope of that document is opened. The child serves a
 * single exchange and is killed afterwards, whatever the outcome. Each failure comes back as a
 * sentence.
 */
#include "norvo/preset_library/bridge.hpp"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "norvo/preset_library/child_process.hpp"
#include "norvo/preset_library/reply_scanner.hpp"
#include "norvo/preset_library/request.hpp"
#include "webshell/context.hpp"

namespace norvo::preset_library {

namespace {

using Clock = std::chrono::steady_clock;

std::unexpected<std::string> fail(const char* sentence) { return std::unexpected(std::string(sentence)); }

// Rounds up, so 0.3 ms left waits 1 ms instead of spinning on zero waits. A deadline already past
// gives 0, which lets poll look once without blocking.
int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

enum class ReadResult { Data, Closed };

// Replaces `chunk` with what one read returns. Callers come here only after poll has reported the
// descriptor, and a read error counts as the end of the stream.
ReadResult read_chunk(int fd, std::string& chunk) {
  std::array<char, 65536> buffer;
  for (;;) {
    ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return ReadResult::Closed;
    chunk.assign(buffer.data(), static_cast<std::size_t>(got));
    return ReadResult::Data;
  }
}

// Waits for the reply; the caller kills the child on every outcome.
std::expected<nlohmann::json, std::string> await_reply(ChildProcess& child, Clock::time_point deadline) {
  constexpr const char* kExited = "Preset service exited without a valid response.";
  ReplyScanner reply;
  std::string chunk;
  for (;;) {
    std::array<pollfd, 2> fds{{{child.stdout_fd(), POLLIN, 0}, {child.stderr_fd(), POLLIN, 0}}};
    int ready = ::poll(fds.data(), fds.size(), remaining_ms(deadline));
    if (ready < 0) {
      // The wait is worked out again from the fixed deadline, so repeated signals cannot stretch
      // it.
      if (errno == EINTR) continue;
      return fail(kExited);
    }
    if (ready == 0) return fail("Preset service timed out. Check the preset library before retrying a save.");

    // Error output is drained so the child never stalls on it, and dropped.
    if (fds[1].revents != 0 && read_chunk(child.stderr_fd(), chunk) == ReadResult::Closed) child.close_stderr();
    if (fds[0].revents == 0) continue;
    // A finished document would have returned in an earlier round, so end of output here means the
    // reply is missing or cut short.
    if (read_chunk(child.stdout_fd(), chunk) == ReadResult::Closed) return fail(kExited);
    reply.append(chunk);
    // Checked before the document is looked at, so an oversized reply is refused even when it is
    // well formed.
    if (reply.size() > kReplyCap) return fail("Preset response is too large.");
    if (auto document = reply.complete()) return read_reply(*document);
  }
}

}  // namespace

// Only a boolean true in "ok" counts as success: {"ok":true,"data":5} gives 5 and {"ok":true}
// gives null. Otherwise a string "error" becomes the failure text, and {"ok":1} gets the general
// sentence.
std::expected<nlohmann::json, std::string> read_reply(const nlohmann::json& reply) {
  if (reply.is_object()) {
    auto ok = reply.find("ok");
    if (ok != reply.end() && ok->is_boolean() && ok->get<bool>()) {
      auto data = reply.find("data");
      return data == reply.end() ? nlohmann::json(nullptr) : *data;
    }
    auto error = reply.find("error");
    if (error != reply.end() && error->is_string()) return std::unexpected(error->get<std::string>());
  }
  return fail("Preset service failed.");
}

std::expected<nlohmann::json, std::string> exchange(const std::filesystem::path& program, const std::string& line,
                                                    std::chrono::milliseconds deadline) {
  auto child = ChildProcess::spawn(program, {"--presets"});
  if (!child) return fail("Preset service could not start.");
  // A service that never reads its input must not hold the host's thread on
  // a full pipe, so the write shares the deadline's length as its own bound.
  if (!child->write_stdin(line + "\n", Clock::now() + deadline)) {
    child->kill();
    return fail("Preset service input failed.");
  }
  // The reply gets a fresh period of the same length, so a 10 s deadline can hold the caller for
  // about 20 s in all. The child's input is still open here, so the newline is what ends the
  // request, not end of file.
  auto result = await_reply(*child, Clock::now() + deadline);
  child->kill();
  return result;
}

std::expected<nlohmann::json, std::string> preset_library(const webshell::AppHandle& app, const nlohmann::json& request,
                                                          std::chrono::milliseconds deadline) {
  auto line = request_line(request);
  if (!line) return std::unexpected(line.error());
  auto program = preset_program(app.context().external_bin, app.paths().executable_dir);
  if (!program) return std::unexpected(program.error());
  return exchange(*program, *line, deadline);
}

}  // namespace norvo::preset_library
