/*
 * Pins the exact JSON text of the shell registration report for each release channel, and checks
 * that asking for a change leaves that report as it was.
 */
#include <gtest/gtest.h>

#include "norvo/explorer_convert/registration.hpp"

namespace {

using norvo::explorer_convert::registration_for_channel;
using norvo::explorer_convert::to_ordered_json;

// The whole text is compared, not parsed values, because a JSON object that sorts its keys would
// hold the same data in a different order.
TEST(RegistrationReport, BytesPerChannelKeepDeclarationOrder) {
  EXPECT_EQ(to_ordered_json(registration_for_channel("stable")).dump(),
            R"({"status":"unavailable","enabled":false,"convertEnabled":false,"catalogEnabled":false,)"
            R"("packageRegistered":false,"classicRegistered":false,)"
            R"("detail":"File Explorer Convert to is a Windows-only command."})");
  const char* other =
      R"({"status":"unavailable","enabled":false,"convertEnabled":false,"catalogEnabled":false,)"
      R"("packageRegistered":false,"classicRegistered":false,)"
      R"("detail":"File Explorer shortcuts belong to the Norvo Suite release; staging and dev builds do not add or remove them."})";
  EXPECT_EQ(to_ordered_json(registration_for_channel("staging")).dump(), other);
  EXPECT_EQ(to_ordered_json(registration_for_channel("dev")).dump(), other);
}

// Both flag pairs, all on and all off, return the unchanged report, and a later status query gives
// it again, so the setter keeps nothing from its arguments here.
TEST(RegistrationReport, SettingChangesNothingInAStableProcess) {
  std::string before = norvo::explorer_convert::explorer_convert_registration_status();
  EXPECT_EQ(before, to_ordered_json(registration_for_channel("stable")).dump());
  EXPECT_EQ(norvo::explorer_convert::explorer_convert_set_registration(true, true), before);
  EXPECT_EQ(norvo::explorer_convert::explorer_convert_set_registration(false, false), before);
  EXPECT_EQ(norvo::explorer_convert::explorer_convert_registration_status(), before);
}

}  // namespace
