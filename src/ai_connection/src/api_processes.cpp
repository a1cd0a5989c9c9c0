#include "norvo/ai_connection/api_processes.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <utility>

#include "norvo/common/hex.hpp"
#include "norvo/common/random.hpp"
#include "webshell/paths.hpp"
#include "webshell/runtime.hpp"

namespace norvo::ai_connection {

namespace {

constexpr const char* kStartFailed = "API_START_FAILED";

// A port that is free on 127.0.0.1 right now. The listener is closed again
// before the module binds the port itself, which leaves a short window in
// which another local program could take it.
std::optional<std::uint16_t> free_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  std::optional<std::uint16_t> port;
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

std::optional<std::string> random_hex_32() {
  auto bytes = random_bytes(32);
  if (!bytes) return std::nullopt;
  return hex(*bytes);
}

std::optional<std::filesystem::path> module_directory(const ConnectionSettings& settings) {
  if (!settings.module_dir.empty()) return settings.module_dir;
  auto dir = webshell::executable_dir();
  if (!dir) return std::nullopt;
  return *dir;
}

Result<AutomationApiProcess> start_process(AiConnectionState& state, const std::string& mediaType,
                                           const std::string& program) {
  auto port = free_loopback_port();
  if (!port) return std::unexpected(std::string(kStartFailed));
  auto token = random_hex_32();
  if (!token) return std::unexpected(std::string(kStartFailed));
  auto key = random_hex_32();
  if (!key) return std::unexpected(std::string(kStartFailed));

  auto dir = module_directory(state.settings());
  if (!dir) return std::unexpected(std::string("API_NOT_INSTALLED"));

  LaunchSpec spec;
  spec.program = *dir / program;
  spec.args = {"--api", "--port=" + std::to_string(*port)};
  spec.env = {{"NORVO_AUTOMATION_API_TOKEN", *token},
              {"NORVO_AUTOMATION_APP_APPROVAL_KEY", *key},
              {"NORVO_AUTOMATION_TRUSTED_APP_BRIDGE", "1"}};
  auto child = launch(spec);
  if (!child) return std::unexpected(std::string(kStartFailed));

  webshell::task_runtime().spawn_blocking(
      [apis = std::weak_ptr(state.apis), mediaType, watched = *child] { watch_api_process(apis, mediaType, watched); });
  return AutomationApiProcess{*port, std::move(*token), std::move(*key), std::move(*child)};
}

}  // namespace

Result<std::string> module_binary(std::string_view mediaType) {
  if (mediaType == "audio") return std::string("norvo-audio-sidecar");
  if (mediaType == "image") return std::string("norvo-picture-sidecar");
  if (mediaType == "video") return std::string("norvo-video-sidecar");
  if (mediaType == "cleanup") return std::string("norvo-organize-sidecar");
  return std::unexpected(std::string("UNSUPPORTED_ENGINE"));
}

Result<ApiEndpoint> ensure_api(AiConnectionState& state, const std::string& mediaType, const std::string& program,
                               std::uint64_t generation) {
  return with_part(state.op_lock, [&](std::monostate&) -> Result<ApiEndpoint> {
    // The generation comes first: a call cut short by a disconnect says that
    // it was cancelled, not that nothing is paired.
    if (state.generation.load() != generation) return std::unexpected(std::string(kCancelled));
    auto paired = device(state);
    if (!paired) return std::unexpected(paired.error());
    return with_part(*state.apis, [&](ApiProcesses& processes) -> Result<ApiEndpoint> {
      auto entry = processes.find(mediaType);
      if (entry == processes.end()) {
        auto started = start_process(state, mediaType, program);
        if (!started) return std::unexpected(started.error());
        entry = processes.emplace(mediaType, std::move(*started)).first;
      }
      return ApiEndpoint{entry->second.port, entry->second.token, entry->second.approvalKey};
    });
  });
}

void watch_api_process(const std::weak_ptr<Guarded<ApiProcesses>>& apis, std::string mediaType,
                       std::shared_ptr<ChildProcess> child) {
  child->wait();
  auto record = apis.lock();
  if (!record) return;
  try {
    record->with([&](ApiProcesses& processes) {
      auto entry = processes.find(mediaType);
      // A process started later for the same media type is another handle and
      // keeps its entry. Handles are compared rather than process ids, which
      // the system may already have given to a new process.
      if (entry != processes.end() && entry->second.child == child) {
        processes.erase(entry);
      }
    });
  } catch (...) {
  }
}

}  // namespace norvo::ai_connection
