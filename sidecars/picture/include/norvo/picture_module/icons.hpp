#pragma once
// Icon sets: one source picture, rendered once, padded to a square and
// scaled down to every size each platform target names.
#include <atomic>
#include <mutex>
#include <string>

#include "norvo/sidecar/command.hpp"

namespace norvo::picture_module {

using sidecar::CommandContext;
using sidecar::CommandResult;
using Json = nlohmann::json;

// "#RRGGBB" or "#RRGGBBAA"; nothing else.
bool valid_hex_colour(const std::string& text);

// A valid "#RRGGBBAA" colour as Android's colour resources write it,
// "#AARRGGBB"; "#RRGGBB" is the same in both.
std::string android_colour(const std::string& rgba);

class IconMaker {
 public:
  CommandResult preview(const Json& payload);
  CommandResult make(const Json& payload, CommandContext& context);
  CommandResult cancel();

 private:
  std::mutex run_mutex_;  // one icon set at a time
  std::atomic<bool> cancelled_ = false;
  std::atomic<bool> running_ = false;
};

}  // namespace norvo::picture_module
