#pragma once
// Whether this process reads and writes past file permissions, for the tests
// that check what the product does with a file or folder it may not use.
#include <linux/capability.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace norvo::test {

// True while the effective capabilities hold CAP_DAC_OVERRIDE or
// CAP_DAC_READ_SEARCH, as root's do: such a process opens a file or lists a
// folder whatever its mode says. The user id alone does not tell, since root
// with both capabilities dropped is held to the mode like anyone else.
inline bool bypasses_file_permissions() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("CapEff:", 0) != 0) continue;
    std::uint64_t effective = std::stoull(line.substr(7), nullptr, 16);
    return (effective & ((std::uint64_t{1} << CAP_DAC_OVERRIDE) | (std::uint64_t{1} << CAP_DAC_READ_SEARCH))) != 0;
  }
  // Without /proc the user id is the best guess there is.
  return ::geteuid() == 0;
}

// Why a permission test skips; the WithoutRootOverride ctest entries run it
// again with the two capabilities dropped (tests/support/without-root-override).
inline constexpr const char* kRunsWithoutRootOverride =
    "this process bypasses file permissions (CAP_DAC_OVERRIDE or CAP_DAC_READ_SEARCH); as root, ctest runs this test "
    "again through tests/support/without-root-override, which drops both";

}  // namespace norvo::test
