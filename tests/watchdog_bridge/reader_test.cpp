// How the outcome of each read maps onto the answer, with a scripted source in
// place of the socket.
#include <gtest/gtest.h>

#include "norvo/watchdog_bridge/request.hpp"

namespace {

namespace wb = norvo::watchdog_bridge;
using Kind = wb::ReadResult::Kind;

// Hands out `bytes` one read at a time, then answers every read with `last`.
class ScriptedSource final : public wb::RequestSource {
 public:
  ScriptedSource(std::string bytes, Kind last) : bytes_(std::move(bytes)), last_(last) {}
  wb::ReadResult read(char* into, std::size_t size) override {
    if (pos_ == bytes_.size()) return {last_};
    std::size_t n = std::min(size, bytes_.size() - pos_);
    bytes_.copy(into, n, pos_);
    pos_ += n;
    reads_ += 1;
    return {Kind::Data, n};
  }
  std::size_t reads() const { return reads_; }

 private:
  std::string bytes_;
  Kind last_;
  std::size_t pos_ = 0;
  std::size_t reads_ = 0;
};

const std::string kHead =
    "POST /api/v1/service/health HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer t\r\n"
    "Content-Type: application/json\r\nContent-Length: 4\r\n\r\n";

TEST(BridgeReader, ReadOutcomesDuringHeadAndBodyGiveTheirStatus) {
  struct Case {
    std::string sent;
    Kind last;
    std::uint16_t status;
  } cases[] = {
      {"POST /api", Kind::DeadlineReached, 408}, {kHead + "[1", Kind::DeadlineReached, 408},
      {"POST /api", Kind::TimeoutUnset, 500},    {kHead + "[1", Kind::TimeoutUnset, 500},
      {"POST /api", Kind::Failed, 400},          {kHead + "[1", Kind::Failed, 400},
      {"POST /api", Kind::End, 400},             {kHead + "[1", Kind::End, 400},
      {"", Kind::End, 400},
  };
  for (const auto& c : cases) {
    ScriptedSource source(c.sent, c.last);
    auto result = wb::read_raw_request(source, "t");
    ASSERT_TRUE(std::holds_alternative<wb::Rejection>(result)) << c.sent;
    EXPECT_EQ(std::get<wb::Rejection>(result).status, c.status) << c.sent;
  }
}

TEST(BridgeReader, HeadIsReadOneByteAtATimeAndNothingPastTheBody) {
  ScriptedSource source(kHead + "[12]" + "trailing bytes", Kind::End);
  auto result = wb::read_raw_request(source, "t");
  ASSERT_TRUE(std::holds_alternative<wb::RawRequest>(result));
  const auto& request = std::get<wb::RawRequest>(result);
  EXPECT_EQ(request.body, "[12]");
  EXPECT_EQ(request.action, "health");
  EXPECT_EQ(request.target, "/api/v1/service/health");
  EXPECT_FALSE(request.approval);
  // One read per head byte, then a single read for the whole body.
  EXPECT_EQ(source.reads(), kHead.size() + 1);
}

}  // namespace
