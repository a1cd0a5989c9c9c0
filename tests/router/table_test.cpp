#include <gtest/gtest.h>

#include <set>
#include <string>

#include "norvo/lib/router.hpp"
#include "test_build_routes.hpp"

namespace {

// The front end may call exactly these host commands; a row added or lost
// here is a change of the command interface. A test build adds the three
// end-to-end hooks; the release table is checked by release_table_test.
TEST(RouterTable, HoldsTheTwentyOneHostCommandsAndTheTestBuildHooks) {
  const std::set<std::string> expected = {
      "explorer_convert_registration_status", "explorer_convert_set_registration",
      "explorer_convert_ack_request",         "explorer_convert_drain_requests",
      "watchdog_bridge_start",                "watchdog_bridge_stop",
      "watchdog_bridge_reply",                "tamsel_credential_get",
      "tamsel_credential_set",                "tamsel_credential_delete",
      "ai_connection_info",                   "ai_connection_review",
      "ai_connection_approve",                "ai_connection_disconnect",
      "ai_connection_poll",                   "ai_connection_reply",
      "ai_connection_api",                    "ai_connection_confirmation_open",
      "ai_connection_confirmation_cancel",    "ai_connection_confirmation_consume",
      "preset_library",
  };
  std::set<std::string> expected_here = expected;
  if (norvo::lib::has_test_build_routes()) {
    expected_here.insert({"e2e_import_source_paths", "e2e_set_convert_output_path", "e2e_watchdog_base"});
  }
  std::set<std::string> names;
  std::size_t rows = 0;
  for (const auto& route : norvo::lib::routes()) {
    names.insert(std::string(route.name));
    ++rows;
  }
  EXPECT_EQ(expected.size(), 21u);
  EXPECT_EQ(names, expected_here);
  EXPECT_EQ(rows, expected_here.size()) << "a command is routed twice";
}

}  // namespace
