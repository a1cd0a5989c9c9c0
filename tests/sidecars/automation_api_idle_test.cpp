// The automation API beside clients that connect and then send nothing, or
// drip a head that never ends: they must not keep a person's authenticated
// request from being answered, and they are dropped after a short while.
#include <gtest/gtest.h>

#include <vector>

#include "api_process.hpp"

namespace norvo::test {
namespace {

// Reads until the server closes the connection; what it sent, if anything.
std::string read_until_closed(int fd) {
  std::string all;
  char chunk[4096];
  for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) all.append(chunk, static_cast<std::size_t>(n));
  return all;
}

TEST(AutomationApiIdleClients, AnAuthenticatedRequestIsAnsweredBesideFortyIdleAndDrippingConnections) {
  TempDir dir;
  ApiProcess api("norvo-audio-sidecar", dir.path());
  std::vector<int> idle;
  for (int i = 0; i < 40; ++i) {
    int fd = connect_loopback(api.port());
    ASSERT_GE(fd, 0);
    // Half say nothing at all; the other half start a head and stop.
    if (i % 2 == 1) {
      const std::string start = "GET /api/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n";
      ASSERT_EQ(::send(fd, start.data(), start.size(), MSG_NOSIGNAL), static_cast<ssize_t>(start.size()));
    }
    idle.push_back(fd);
  }

  for (int round = 0; round < 3; ++round) {
    Reply reply = api.call("GET", "/health");
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json()["status"], "ok");
  }
  // A client that ends its side right after the head is still answered.
  int once = connect_loopback(api.port());
  const std::string head = "GET /api/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + kToken + "\r\n\r\n";
  ASSERT_EQ(::send(once, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
  ::shutdown(once, SHUT_WR);
  EXPECT_TRUE(read_until_closed(once).starts_with("HTTP/1.1 200 "));
  ::close(once);
  // A client without the token is refused as soon as its head is in, idle
  // neighbours or not.
  Reply refused = send_raw(api.port(), "GET /api/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(refused.status, 401);

  // The idle ones are not kept forever: each is answered "too slow" and
  // closed (the read below ends when the server closes).
  for (std::size_t i = 0; i < idle.size(); ++i) {
    std::string answer = read_until_closed(idle[i]);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 408 ")) << "connection " << i << ": " << answer.substr(0, 80);
    ::close(idle[i]);
  }
}

}  // namespace
}  // namespace norvo::test
