#pragma once
// Semantic versions and their precedence: "1.0.0-beta.6" < "1.0.0-beta.10"
// < "1.0.0". Build metadata is read but takes no part in the order.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace webshell::plugins {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // pre-release identifiers; empty for a release
};

// Parses "MAJOR.MINOR.PATCH[-pre][+build]", with an optional leading "v".
std::optional<SemVer> parse_semver(std::string_view text);

// Negative, zero or positive as `a` precedes, equals or follows `b`.
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace webshell::plugins
