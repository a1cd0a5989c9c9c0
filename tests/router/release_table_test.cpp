#include <gtest/gtest.h>

#include <set>
#include <string>

#include "norvo/lib/router.hpp"
#include "test_build_routes.hpp"

namespace {

// Built from the router's sources without the test hooks, as a release
// build compiles them.
TEST(ReleaseRouterTable, RoutesTheTwentyOneHostCommandsAndNoTestHook) {
  EXPECT_FALSE(norvo::lib::has_test_build_routes());
  std::set<std::string> names;
  for (const auto& route : norvo::lib::routes()) names.insert(std::string(route.name));
  EXPECT_EQ(names.size(), 21u);
  for (const char* hook : {"e2e_import_source_paths", "e2e_set_convert_output_path", "e2e_watchdog_base"}) {
    EXPECT_FALSE(names.contains(hook)) << hook;
  }
}

}  // namespace
