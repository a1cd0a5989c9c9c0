#include <gtest/gtest.h>

#include <set>
#include <string>

#include "norvo/lib/router.hpp"

namespace {

// The front end may call exactly these host commands; a row added or lost
// here is a change of the command interface.
TEST(RouterTable, HoldsExactlyTheTwentyOneHostCommands) {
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
  std::set<std::string> names;
  std::size_t rows = 0;
  for (const auto& route : norvo::lib::routes()) {
    names.insert(std::string(route.name));
    ++rows;
  }
  EXPECT_EQ(names, expected);
  EXPECT_EQ(rows, expected.size()) << "a command is routed twice";
}

}  // namespace
