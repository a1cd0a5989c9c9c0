#pragma once
// The update feed: one JSON document naming the latest release and, per
// platform, its archive and signature:
//   {"version": "1.0.1", "notes": "...", "pub_date": "2026-01-02T03:04:05Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<base64 of the .minisig file>"}}}
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "webshell/command.hpp"

namespace webshell::plugins {

struct FeedRelease {
  std::string version;
  std::string notes;
  std::string pub_date;
  std::string url;
  std::string signature;
};

// The release the feed offers for `target` when it is strictly newer than
// `current`; empty when it is not. An error for a feed that cannot be read
// or has no entry for the platform.
std::expected<std::optional<FeedRelease>, std::string> pick_update(const Json& feed, std::string_view current,
                                                                   std::string_view target);

// This machine's platform key, e.g. "linux-x86_64".
std::string current_target();

}  // namespace webshell::plugins
