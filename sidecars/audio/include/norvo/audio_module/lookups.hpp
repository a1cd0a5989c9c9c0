#pragma once
// Online release lookups: text searches of MusicBrainz and audio
// identification through AcoustID fingerprints. The services' origins are
// fixed when the module is built; a build without them refuses both
// commands with the sentence that lookups are not available.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "norvo/sidecar/command.hpp"

namespace norvo::audio_module {

struct LookupSettings {
  std::string musicbrainz_origin;  // empty: no MusicBrainz
  std::string acoustid_origin;     // empty: no AcoustID
  std::string acoustid_key;        // used when a request carries no `apiKey`
  std::string user_agent;          // used when a request carries no `userAgent`
  std::string ca_file;             // empty: the system's certificate authorities
  long request_timeout_ms = 20000;

  // This build's settings (and, in test builds, the environment's).
  static LookupSettings from_build();
};

class OnlineLookups {
 public:
  explicit OnlineLookups(LookupSettings settings) : settings_(std::move(settings)) {}

  sidecar::CommandResult lookup_musicbrainz(const nlohmann::json& payload);
  sidecar::CommandResult fingerprint_acoustid(const nlohmann::json& payload);
  // Stops every request in flight and every wait for the rate limit.
  void shutdown();

 private:
  // Waits until a request to the service may go out; false once shut down.
  bool wait_turn(std::chrono::steady_clock::time_point& last, std::chrono::milliseconds gap);

  LookupSettings settings_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable stopped_;
  // One request at a time to each service, spaced as each asks.
  std::mutex musicbrainz_turn_;
  std::mutex acoustid_turn_;
  std::chrono::steady_clock::time_point last_musicbrainz_{};
  std::chrono::steady_clock::time_point last_acoustid_{};
};

}  // namespace norvo::audio_module
