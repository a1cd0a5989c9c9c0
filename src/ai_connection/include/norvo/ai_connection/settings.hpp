#pragma once
// What the AI connection takes from the build (and, in tests, from the test).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace norvo::ai_connection {

// Wall-clock milliseconds since the Unix epoch; empty before the epoch.
using WallClock = std::function<std::optional<std::uint64_t>()>;

struct ConnectionSettings {
  // The service origin constant as written (validated by `origin`).
  std::string service_origin;
  // A PEM file of trust anchors for the service; empty uses the system store.
  // TLS verification itself is never switched off.
  std::string service_ca_file;
  // Total time of one service call, body included.
  std::chrono::milliseconds service_timeout{35'000};
  // Where the module executables live; empty means beside the host.
  std::filesystem::path module_dir;
  WallClock clock;

  // The shipped settings: the build's origin, the system trust store, the
  // executables beside the host and the system clock.
  static ConnectionSettings from_build();
};

}  // namespace norvo::ai_connection
