/*
 * Checks how a connection state reacts to installing a device, reading it back and disconnecting.
 * Each state test builds its own state, drives it through install_device, device or stop_local,
 * then looks at the generation counter or the lock-guarded slots. Some locks are made unusable on
 * purpose, to pin down how far a disconnect gets and which error callers see. The last test covers
 * contained, which needs no state.
 */
#include <gtest/gtest.h>

#include "norvo/ai_connection/state.hpp"

namespace {

using namespace norvo::ai_connection;

TEST(ConnectionState, StopLocalOnAFreshStateOnlyRaisesTheGeneration) {
  AiConnectionState state;
  auto first = stop_local(state);
  // The outer result says whether the disconnect worked; the inner value is the device it removed,
  // which is empty here because none was installed.
  ASSERT_TRUE(first);
  EXPECT_FALSE(*first);
  EXPECT_EQ(state.generation.load(), 1u);
  ASSERT_TRUE(stop_local(state));
  EXPECT_EQ(state.generation.load(), 2u);
}

TEST(ConnectionState, InstallDeviceHonoursTheGeneration) {
  AiConnectionState state;
  EXPECT_EQ(device(state).error(), "AI_NOT_CONNECTED");
  // Comparing with true, rather than testing the result, tells a stored device apart from a
  // refused one: a refusal is also a successful result, but holds false.
  EXPECT_EQ(install_device(state, 0, Device{"id-1", "token-1"}), true);
  auto copy = device(state);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->deviceId, "id-1");
  EXPECT_EQ(copy->deviceToken, "token-1");

  // A later install replaces the device; a copy taken earlier is unaffected
  // by a disconnect.
  EXPECT_EQ(install_device(state, 0, Device{"id-2", "token-2"}), true);
  auto taken = stop_local(state);
  ASSERT_TRUE(taken && *taken);
  EXPECT_EQ((*taken)->deviceId, "id-2");
  EXPECT_EQ(copy->deviceId, "id-1");

  // The generation read before that disconnect no longer stores anything.
  EXPECT_EQ(install_device(state, 0, Device{"id-3", "token-3"}), false);
  EXPECT_EQ(device(state).error(), "AI_NOT_CONNECTED");
}

// What a disconnect leaves behind when it meets an unusable lock part-way.
TEST(ConnectionState, StopLocalKeepsWhatItDidBeforeAnUnusableLock) {
  struct Case {
    const char* part;
    std::uint64_t generation;
    bool device_kept;
    bool pairing_kept;
    bool confirmations_kept;
  };
  // The rows follow the order in which stop_local works: op_lock, generation, device, pairing,
  // confirmations, apis. With pairing unusable, for example, the generation is already 1 and the
  // device is gone, while the confirmations are untouched.
  const Case cases[] = {
      {"op_lock", 0, true, true, true},
      {"device", 1, true, true, true},
      {"pairing", 1, false, true, true},
      {"confirmations", 1, false, false, true},
      {"apis", 1, false, false, false},
  };
  for (const auto& c : cases) {
    AiConnectionState state;
    ASSERT_TRUE(install_device(state, 0, Device{"id", "token"}));
    state.pairing.with([](std::optional<Pairing>& slot) { slot = Pairing{"code", "claim"}; });
    state.confirmations.with([](Confirmations& open) { open.entries["c"] = PendingConfirmation{}; });

    // A std::string makes the comparisons below look at the text and not at pointers.
    std::string part = c.part;
    if (part == "op_lock") state.op_lock.poison_for_test();
    if (part == "device") state.device.poison_for_test();
    if (part == "pairing") state.pairing.poison_for_test();
    if (part == "confirmations") state.confirmations.poison_for_test();
    if (part == "apis") state.apis->poison_for_test();

    auto result = stop_local(state);
    ASSERT_FALSE(result) << part;
    EXPECT_EQ(result.error(), "AI_CONNECTION_FAILED") << part;
    EXPECT_EQ(state.generation.load(), c.generation) << part;
    // The unusable part itself can't be inspected, since reading it would fail too, so its column
    // in the table goes unchecked.
    if (part != "device") {
      EXPECT_EQ(device(state).has_value(), c.device_kept) << part;
    }
    if (part != "pairing") {
      bool kept = false;
      state.pairing.with([&](std::optional<Pairing>& slot) { kept = slot.has_value(); });
      EXPECT_EQ(kept, c.pairing_kept) << part;
    }
    if (part != "confirmations") {
      std::size_t open = 0;
      state.confirmations.with([&](Confirmations& all) { open = all.entries.size(); });
      EXPECT_EQ(open == 1, c.confirmations_kept) << part;
    }
  }
}

TEST(ConnectionState, AHolderThatFailsMakesTheLockUnusableForGood) {
  AiConnectionState state;
  ASSERT_TRUE(install_device(state, 0, Device{"id", "token"}));
  // The exception still reaches the caller of with; the lock is left unusable as a side effect,
  // and later reads and installs report an error.
  EXPECT_THROW(state.device.with([](std::optional<Device>&) { throw std::bad_alloc(); }), std::bad_alloc);
  EXPECT_EQ(device(state).error(), "AI_CONNECTION_FAILED");
  EXPECT_EQ(install_device(state, 0, Device{"id", "token"}).error(), "AI_CONNECTION_FAILED");
  EXPECT_EQ(device(state).error(), "AI_CONNECTION_FAILED");
}

TEST(ConnectionState, ContainedTurnsAFailureIntoConnectionFailed) {
  auto result = contained([]() -> Result<int> { throw std::runtime_error("boom"); });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "AI_CONNECTION_FAILED");
}

}  // namespace
