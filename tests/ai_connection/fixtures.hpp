#pragma once
// Shared pieces of the AI connection tests: a folder of module executables
// backed by the automation-API stand-in, pairing a state for real, relay
// requests and the record of module processes, and overlapping calls.
#include <barrier>
#include <cstddef>
#include <filesystem>
#include <future>
#include <string>
#include <utility>

#include "norvo/ai_connection/settings.hpp"
#include "norvo/ai_connection/state.hpp"
#include "stand_in_service.hpp"

namespace norvo::ai_connection::testing {

// A temporary folder holding module executables: small scripts that start
// the automation-API stand-in with extra flags.
class ModuleDir {
 public:
  ModuleDir();
  ~ModuleDir();
  ModuleDir(const ModuleDir&) = delete;
  ModuleDir& operator=(const ModuleDir&) = delete;

  const std::filesystem::path& path() const { return dir_; }
  // Installs `name` (for example "norvo-audio-sidecar"); `flags` go before
  // the host's own arguments.
  void install(const std::string& name, const std::string& flags = "");
  // Installs all four module executables.
  void install_all(const std::string& flags = "");

 private:
  std::filesystem::path dir_;
};

// A pairing code of 64 hexadecimal digits made of one repeated digit.
std::string pairing_code(char digit = 'a');

// Reviews and approves a pairing with the stand-in service; fails the
// current test when either step fails.
void pair_device(AiConnectionState& state, const std::string& code = pairing_code());

// A request for the relay to send to the module process of `media`.
Json request(const std::string& method, const std::string& path, const std::string& media = "audio");

// How many module processes the state has on record.
std::size_t api_process_count(AiConnectionState& state);

// Runs the two calls on threads of their own that start them at the same
// moment, and gives both results, the first call's first.
template <class First, class Second>
auto at_once(First first, Second second) {
  std::barrier start(2);
  auto a = std::async(std::launch::async, [&] {
    start.arrive_and_wait();
    return first();
  });
  auto b = std::async(std::launch::async, [&] {
    start.arrive_and_wait();
    return second();
  });
  return std::pair{a.get(), b.get()};
}

// A clock that the test sets.
struct TestClock {
  std::shared_ptr<std::optional<std::uint64_t>> now = std::make_shared<std::optional<std::uint64_t>>(1'000'000);
  WallClock clock() const {
    return [now = now] { return *now; };
  }
  void set(std::optional<std::uint64_t> value) const { *now = value; }
};

}  // namespace norvo::ai_connection::testing
