// Raw request bytes against a bridge on a real loopback socket, answered by a
// stand-in front end that replies at once with what it received.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "harness.hpp"
#include "norvo/automation_approval/signature.hpp"

namespace {

using namespace bridge_test;
namespace aa = norvo::automation_approval;

// The approve callback in table_config and the signatures built by signed_apply both use this one
// key, so a signed request fails verification only when the signed bytes differ from the sent
// ones.
const aa::ApprovalKey kKey = *aa::parse_key("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

// The approve callback runs the real signature check rather than a canned answer, so the outcome
// of the apply cases depends on the method, path and body the bridge passes to it.
BridgeConfig table_config() {
  BridgeConfig config;
  config.accept_poll = std::chrono::milliseconds(5);
  config.approve = [](const std::optional<std::string>& header, std::string_view method, std::string_view path,
                      std::string_view body) { return aa::signature_matches(kKey, header, method, path, body); };
  return config;
}

// Returns the parsed body rather than the raw text, so a response also shows how the bridge read
// the JSON. It never returns an empty optional, so a request that reaches it always has an answer.
std::optional<Json> echo(const Json& event) { return Json{{"action", event["action"]}, {"body", event["body"]}}; }

// The expected text goes through the same parse and dump as the real answer, so spacing and key
// order in body_json do not matter. A request body of {"b":1,"a":2} therefore compares equal to an
// expectation written as {"a":2,"b":1}.
std::string echoed(std::string_view action, const char* body_json) {
  return Json{{"action", action}, {"body", Json::parse(body_json)}}.dump();
}

// The refusals share this body whatever their status, so the status alone tells them apart. It is
// 37 bytes long, the Content-Length that the fixed-format test spells out.
const std::string kRejected = R"({"error":{"code":"REQUEST_REJECTED"}})";

// Gives a case full control of the request line and headers, where post() supplies its own. Each
// line in headers must end in CRLF, the last one too, because Content-Length is written straight
// after it. The length is computed from the body, so cases about a wrong length have to build
// their text by hand.
std::string head_with(std::string_view request_line, std::string_view headers, std::string_view body) {
  return std::string(request_line) + "\r\n" + std::string(headers) + "Content-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// A set that passes the host, token and content type checks, so a case using it can fail only for
// what it changes elsewhere. The token is written out and has to stay equal to the one the bridge
// is run with. The trailing CRLF lets further header lines be appended directly.
constexpr std::string_view kGoodHeaders =
    "Host: 127.0.0.1\r\nAuthorization: Bearer s3cret-token\r\nContent-Type: application/json\r\n";

// A request whose head, final blank line included, is exactly `size` bytes.
std::string head_of_size(std::size_t size) {
  // X-Pad comes last and unfinished, so the filler becomes its value and lengthens the head
  // without touching another header. The length of 2 belongs to the "{}" body, which follows the
  // head and is not part of size.
  std::string start = "POST /api/v1/service/health HTTP/1.1\r\n" + std::string(kGoodHeaders) +
                      "Content-Length: 2\r\nX-Pad: ";
  // These four bytes end the X-Pad line and add the blank line, and both count towards the head.
  // For 8192 the start takes 149 bytes, leaving 8039 filler characters: 149 + 8039 + 4 = 8192. A
  // size below 153 would make the unsigned subtraction wrap around.
  std::string end = "\r\n\r\n";
  return start + std::string(size - start.size() - end.size(), 'p') + end + "{}";
}

// Takes the sent and the signed body separately, so a case can sign {"x":2} and send {"x":1}. The
// path built here must match the one post() writes for the same action, since the signature covers
// method, path and body together.
std::string signed_apply(std::string_view action, std::string_view body, std::string_view sign_body) {
  std::string path = "/api/v1/service/" + std::string(action);
  std::string signature = aa::request_signature(kKey, "POST", path, sign_body);
  return post(action, body, kToken, "X-Norvo-Approval: " + signature + "\r\n");
}

// The request holds the complete bytes to send, and body is compared exactly, so an expectation
// must match the bridge's serialised form. The name appears only in failure messages.
struct Case {
  const char* name;
  std::string request;
  int status;
  std::string body;
};

// A single bridge answers the whole table in turn, so a refused request must also leave it able to
// serve the cases that follow.
TEST(BridgeRequests, RawRequestsGetTheirStatusAndBody) {
  RunningBridge bridge(table_config(), echo);
  // The two quotes bring 65534 letters to 65536 bytes, the largest body accepted. Appending a
  // space gives 65537 bytes that are still valid JSON, so the 413 can come only from the size.
  const std::string big_string = "\"" + std::string(65534, 'a') + "\"";
  // Several rows fix which check decides. An unsigned apply request with an empty body gets 403,
  // so the approval counts before the body is looked at, while a correctly signed "nope" gets past
  // it and fails as JSON with 400. An Origin header is refused even with no value, and "Host :"
  // gets the same 403 as a missing Host. Content-Length accepts "+2" as 2 but not a negative or
  // overflowing number. The bytes C0 AF are never valid UTF-8, so that head gets 400.
  const Case cases[] = {
      {"plain", post("health", R"({"b":1,"a":2})", kToken), 200, echoed("health", R"({"a":2,"b":1})")},
      {"tabs in request line", head_with("POST\t/api/v1/service/health\tHTTP/1.1", kGoodHeaders, "[]"), 200,
       echoed("health", "[]")},
      {"two fields", head_with("POST /api/v1/service/health", kGoodHeaders, "[]"), 404, kRejected},
      {"GET", head_with("GET /api/v1/service/health HTTP/1.1", kGoodHeaders, "[]"), 404, kRejected},
      {"HTTP/1.0", head_with("POST /api/v1/service/health HTTP/1.0", kGoodHeaders, "[]"), 404, kRejected},
      {"outside prefix", head_with("POST /api/v2/service/health HTTP/1.1", kGoodHeaders, "[]"), 404, kRejected},
      {"prefix alone", head_with("POST /api/v1/service/ HTTP/1.1", kGoodHeaders, "[]"), 400, kRejected},
      {"upper case action", post("Health", "[]", kToken), 400, kRejected},
      {"query", post("health?x=1", "[]", kToken), 400, kRejected},
      {"slash", post("run/2", "[]", kToken), 400, kRejected},
      {"repeated prefix", post("/api/v1/service/health", "1", kToken), 200, echoed("health", "1")},
      {"host with port 1", head_with("POST /api/v1/service/health HTTP/1.1",
                                     "Host: 127.0.0.1:1\r\nAuthorization: Bearer s3cret-token\r\n"
                                     "Content-Type: application/json\r\n", "1"),
       200, echoed("health", "1")},
      {"host localhost", head_with("POST /api/v1/service/health HTTP/1.1",
                                   "Host: localhost:47835\r\nAuthorization: Bearer s3cret-token\r\n"
                                   "Content-Type: application/json\r\n", "1"),
       403, kRejected},
      {"host ipv6", head_with("POST /api/v1/service/health HTTP/1.1",
                              "Host: [::1]:47835\r\nAuthorization: Bearer s3cret-token\r\n"
                              "Content-Type: application/json\r\n", "1"),
       403, kRejected},
      {"space before colon", head_with("POST /api/v1/service/health HTTP/1.1",
                                       "Host : 127.0.0.1\r\nAuthorization: Bearer s3cret-token\r\n"
                                       "Content-Type: application/json\r\n", "1"),
       403, kRejected},
      {"no host", head_with("POST /api/v1/service/health HTTP/1.1",
                            "Authorization: Bearer s3cret-token\r\nContent-Type: application/json\r\n", "1"),
       403, kRejected},
      {"duplicate header", post("health", "1", kToken, "content-type: application/json\r\n"), 400, kRejected},
      {"line without colon", post("health", "1", kToken, "Broken line\r\n"), 400, kRejected},
      {"empty origin", post("health", "1", kToken, "Origin:\r\n"), 403, kRejected},
      {"transfer encoding", post("health", "1", kToken, "Transfer-Encoding: chunked\r\n"), 403, kRejected},
      {"lower-case scheme", head_with("POST /api/v1/service/health HTTP/1.1",
                                      "Host: 127.0.0.1\r\nAuthorization: bearer s3cret-token\r\n"
                                      "Content-Type: application/json\r\n", "1"),
       401, kRejected},
      {"spaces around value", head_with("POST /api/v1/service/health HTTP/1.1",
                                        "Host: 127.0.0.1\r\nAuthorization:   Bearer s3cret-token  \r\n"
                                        "Content-Type: application/json\r\n", "1"),
       200, echoed("health", "1")},
      {"two spaces after scheme", head_with("POST /api/v1/service/health HTTP/1.1",
                                            "Host: 127.0.0.1\r\nAuthorization: Bearer  s3cret-token\r\n"
                                            "Content-Type: application/json\r\n", "1"),
       401, kRejected},
      {"wrong token", post("health", "1", "s3cret-tokem"), 401, kRejected},
      {"longer token", post("health", "1", "s3cret-token2"), 401, kRejected},
      {"no authorization", head_with("POST /api/v1/service/health HTTP/1.1",
                                     "Host: 127.0.0.1\r\nContent-Type: application/json\r\n", "1"),
       401, kRejected},
      {"charset", head_with("POST /api/v1/service/health HTTP/1.1",
                            "Host: 127.0.0.1\r\nAuthorization: Bearer s3cret-token\r\n"
                            "Content-Type: application/json; charset=utf-8\r\n", "1"),
       400, kRejected},
      {"no content type", head_with("POST /api/v1/service/health HTTP/1.1",
                                    "Host: 127.0.0.1\r\nAuthorization: Bearer s3cret-token\r\n", "1"),
       400, kRejected},
      {"empty body", post("health", "", kToken), 400, kRejected},
      {"empty apply body unsigned", post("apply-rules", "", kToken), 403, kRejected},
      {"signed apply", signed_apply("apply-rules", R"({"x":1})", R"({"x":1})"), 200,
       echoed("apply-rules", R"({"x":1})")},
      {"apply signed for another body", signed_apply("apply-rules", R"({"x":1})", R"({"x":2})"), 403, kRejected},
      {"signed apply, body not JSON", signed_apply("apply-rules", "nope", "nope"), 400, kRejected},
      {"plus length", "POST /api/v1/service/health HTTP/1.1\r\n" + std::string(kGoodHeaders) +
                          "Content-Length: +2\r\n\r\n{}", 200, echoed("health", "{}")},
      {"negative length", "POST /api/v1/service/health HTTP/1.1\r\n" + std::string(kGoodHeaders) +
                              "Content-Length: -1\r\n\r\n", 400, kRejected},
      {"overflowing length", "POST /api/v1/service/health HTTP/1.1\r\n" + std::string(kGoodHeaders) +
                                 "Content-Length: 99999999999999999999999\r\n\r\n", 400, kRejected},
      {"no length", "POST /api/v1/service/health HTTP/1.1\r\n" + std::string(kGoodHeaders) + "\r\n{}", 400,
       kRejected},
      {"bytes after body ignored", post("health", "[1]", kToken) + "garbage", 200, echoed("health", "[1]")},
      {"not JSON", post("health", "{", kToken), 400, kRejected},
      {"head not UTF-8", post("health", "1", kToken, "X-Name: \xC0\xAF\r\n"), 400, kRejected},
      {"head of 8192 bytes", head_of_size(8192), 200, echoed("health", "{}")},
      {"head of 8193 bytes", head_of_size(8193), 413, kRejected},
      {"body of 65536 bytes", post("health", big_string, kToken), 200,
       Json{{"action", "health"}, {"body", std::string(65534, 'a')}}.dump()},
      {"body of 65537 bytes", post("health", big_string + " ", kToken), 413, kRejected},
  };
  // The checks inside are EXPECT rather than ASSERT, so one wrong row does not hide the results of
  // those after it.
  for (const auto& c : cases) {
    Response response = round_trip(bridge.port(), c.request);
    EXPECT_EQ(response.status, c.status) << c.name;
    EXPECT_EQ(response.body, c.body) << c.name;
  }
}

TEST(BridgeRequests, DeeplyNestedBodyIsRefusedAndTheBridgeKeepsServing) {
  RunningBridge bridge(table_config(), echo);
  // The brackets balance and come to 64000 bytes, below the 65536 limit, so neither syntax nor
  // size explains the 400 and only the depth is left. The second request shows that the nesting
  // did not bring the bridge down.
  std::string deep = std::string(32000, '[') + std::string(32000, ']');
  EXPECT_EQ(round_trip(bridge.port(), post("health", deep, kToken)).status, 400);
  EXPECT_EQ(round_trip(bridge.port(), post("health", "7", kToken)).status, 200);
}

// Compares the raw stream instead of a parsed response, so the header order, the reason phrase
// "Response" and the absence of extra bytes are fixed too.
TEST(BridgeRequests, ResponseIsTheExactFixedFormat) {
  RunningBridge bridge(table_config(), echo);
  Client client(bridge.port());
  client.send(post("health", "1", "wrong"));
  EXPECT_EQ(client.read_all(),
            "HTTP/1.1 401 Response\r\nContent-Type: application/json\r\nContent-Length: 37\r\n"
            "Connection: close\r\n\r\n" + kRejected);
}

// The bridge refuses these after the head, with the body still unread. A
// client that writes its body only after reading the answer must find the
// connection ended in order: a reset would fail its next write.
TEST(BridgeRequests, RefusalAfterTheHeadEndsWithoutAReset) {
  RunningBridge bridge(table_config(), echo);
  // Exactly at the size limit, so the first two cases are refused for their token or origin and
  // only the third, one byte longer, for its length. The spaces are never parsed, because each
  // refusal comes from the head.
  const std::string body(65536, ' ');
  // Keeps everything up to and including the blank line; the 4 is the length of that terminator.
  // The head still announces the full Content-Length although no body goes with it.
  auto head_of = [](const std::string& request) { return request.substr(0, request.find("\r\n\r\n") + 4); };
  const struct {
    const char* name;
    std::string head;
    int status;
  } cases[] = {
      {"wrong token", head_of(post("health", body, "wrong")), 401},
      {"origin", head_of(post("health", body, kToken, "Origin: http://example.test\r\n")), 403},
      {"body too long", head_of(post("health", body + " ", kToken)), 413},
  };
  for (const auto& c : cases) {
    Client client(bridge.port());
    ASSERT_TRUE(client.send(c.head)) << c.name;
    // Everything up to the end of the bridge's side, before any body byte.
    EXPECT_EQ(parse_response(client.read_all()).status, c.status) << c.name;
    // Sixteen writes of 4096 bytes cover the 65536. Several are needed because a write to a
    // connection the peer has dropped can still succeed locally, and the reset shows only on a
    // later one.
    for (std::size_t sent = 0; sent < body.size(); sent += 4096) {
      ASSERT_TRUE(client.send(std::string_view(body).substr(sent, 4096))) << c.name << ": write at byte " << sent;
    }
    client.half_close();
  }
}

TEST(BridgeRequests, ShortBodyFollowedByEndOfStreamIsRefused) {
  RunningBridge bridge(table_config(), echo);
  Client client(bridge.port());
  std::string request = post("health", "[1,2,3]", kToken);
  // The head announces 7 bytes for [1,2,3], but only the 5 bytes "[1,2," are sent.
  client.send(request.substr(0, request.size() - 2));
  // Ending the client's sending side tells the bridge that the two missing bytes will not come,
  // while the answer can still be read.
  client.half_close();
  Response response = parse_response(client.read_all());
  EXPECT_EQ(response.status, 400);
  // The cut-off body must not leave an event behind for the front end.
  EXPECT_EQ(bridge.app().events_waiting(), 0u);
}

}  // namespace
