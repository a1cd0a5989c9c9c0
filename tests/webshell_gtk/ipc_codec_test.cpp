/*
 * Checks the two roads by which a page's call becomes a command call and its result goes back: a
 * custom-scheme request, read by `read_ipc_request` and answered by `encode_result`, and a single
 * text message, read by `read_invoke_message` and answered by `encode_reply`. The helpers build
 * input that is valid by default, so a test changes just the part it is about. Some tests run both
 * roads on the same input and compare the words they give. Origin parsing and comparison are
 * covered at the end.
 */
#include <gtest/gtest.h>

#include "bridge/ipc_codec.hpp"
#include "bridge/origin.hpp"

namespace webshell::bridge {
namespace {

// Has 64 characters like a generated key, and differs from the all-`d` key of the refusal cases in
// content but not in length.
const std::string kKey(64, 'c');
const std::string kOrigin = "app://localhost";

// The header order matters: tests reach the origin as `headers[0]` and the key as `headers[1]`, so
// a new header belongs at the end.
SchemeRequest request(std::string uri, std::string body = "{}", std::string type = "application/json") {
  SchemeRequest r;
  r.method = "POST";
  r.uri = std::move(uri);
  r.headers = {{"origin", kOrigin}, {"webshell-invoke-key", kKey}, {"content-type", type}, {"x-extra", "1"}};
  r.body = Bytes(body.begin(), body.end());
  return r;
}

std::string body_text(const SchemeResponse& response) {
  return std::string(response.body.begin(), response.body.end());
}

// Names are compared with their case, and a missing header reads as an empty string, so a check
// against a non-empty value also proves that the header is present.
std::string header(const SchemeResponse& response, std::string_view name) {
  for (const auto& [k, v] : response.headers) {
    if (k == name) return v;
  }
  return {};
}

TEST(IpcRequest, ReadsNameArgumentsAndHeaders) {
  auto key = InvokeKey::from_text(kKey);
  // The name travels percent-encoded: `%3A` is the colon and `%7C` the bar, which gives
  // `plugin:event|listen`.
  auto call =
      read_ipc_request(request("ipc://localhost/plugin%3Aevent%7Clisten", R"({"event":"x","n":1})"), key, kOrigin);
  ASSERT_TRUE(call) << body_text(call.error());
  EXPECT_EQ(call->name, "plugin:event|listen");
  EXPECT_EQ(call->args, (Json{{"event", "x"}, {"n", 1}}));
  EXPECT_TRUE(call->raw_body.empty());
  for (const auto& [name, value] : call->headers) EXPECT_NE(name, "webshell-invoke-key") << "the key must not leak";
}

TEST(IpcRequest, RawBytesBecomeTheRawBody) {
  auto key = InvokeKey::from_text(kKey);
  // The explicit length of 4 keeps the leading zero byte, where the literal alone would make an
  // empty string. The closing `{` is not valid JSON, so a successful call shows that the body was
  // not parsed.
  std::string bytes("\x00\x01\xff{", 4);
  auto call = read_ipc_request(request("ipc://localhost/upload", bytes, "application/octet-stream"), key, kOrigin);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->raw_body, Bytes(bytes.begin(), bytes.end()));
  EXPECT_EQ(call->args, Json::object());
}

TEST(IpcRequest, EmptyOrNullBodyMeansNoArguments) {
  auto key = InvokeKey::from_text(kKey);
  for (const char* body : {"", "null"}) {
    auto call = read_ipc_request(request("ipc://localhost/ping", body), key, kOrigin);
    ASSERT_TRUE(call) << body;
    // Nothing must become an empty object and not a JSON null, the same value a raw body leaves in
    // `args`.
    EXPECT_EQ(call->args, Json::object());
  }
}

// Each case breaks one part of a valid request, and the status tells which check refused it: 405
// for the method, 403 for the origin or key, 400 for the name or arguments.
TEST(IpcRequest, RefusesWhatIsNotAValidCallFromTheApp) {
  auto key = InvokeKey::from_text(kKey);
  struct Case {
    const char* why;
    SchemeRequest req;
    int status;
  };
  std::vector<Case> cases;
  auto get = request("ipc://localhost/ping");
  get.method = "GET";
  cases.push_back({"not a POST", get, 405});
  auto no_origin = request("ipc://localhost/ping");
  no_origin.headers.erase(no_origin.headers.begin());
  cases.push_back({"no origin", no_origin, 403});
  auto foreign = request("ipc://localhost/ping");
  foreign.headers[0].second = "https://example.org";
  cases.push_back({"foreign origin", foreign, 403});
  auto lookalike = request("ipc://localhost/ping");
  // The app's own origin is a prefix of this one, so a comparison by prefix would accept it.
  lookalike.headers[0].second = "app://localhost.evil";
  cases.push_back({"look-alike origin", lookalike, 403});
  auto no_key = request("ipc://localhost/ping");
  no_key.headers.erase(no_key.headers.begin() + 1);
  cases.push_back({"no key", no_key, 403});
  auto wrong_key = request("ipc://localhost/ping");
  wrong_key.headers[1].second = std::string(64, 'd');
  cases.push_back({"wrong key", wrong_key, 403});
  cases.push_back({"bad escape", request("ipc://localhost/pi%zzng"), 400});
  cases.push_back({"empty name", request("ipc://localhost/"), 400});
  // `%0A` decodes to a newline. The encoded text holds no control character, so the name has to be
  // checked after decoding.
  cases.push_back({"control character", request("ipc://localhost/a%0Ab"), 400});
  cases.push_back({"not JSON", request("ipc://localhost/ping", "{oops"), 400});
  cases.push_back({"not an object", request("ipc://localhost/ping", "[1,2]"), 400});
  // The brackets balance, so this is well-formed JSON, 5000 levels deep. A reader that recurses
  // once per level could exhaust its stack before it got to refuse it.
  cases.push_back(
      {"nested too deep", request("ipc://localhost/ping", std::string(5000, '[') + std::string(5000, ']')), 400});
  for (const auto& c : cases) {
    auto call = read_ipc_request(c.req, key, kOrigin);
    ASSERT_FALSE(call) << c.why;
    EXPECT_EQ(call.error().status, c.status) << c.why;
    // Even a refusal names the app as the allowed origin, also when the request came from a
    // foreign one. Without this header the browser's cross-origin rules would keep the error text
    // from the page.
    EXPECT_EQ(header(call.error(), "Access-Control-Allow-Origin"), kOrigin) << c.why;
    // The page rejects with this text, so it must be one JSON string.
    EXPECT_TRUE(Json::parse(body_text(call.error())).is_string()) << c.why;
  }
}

TEST(IpcRequest, ArgumentErrorNamesTheCommandNotTheValue) {
  auto key = InvokeKey::from_text(kKey);
  // An array is valid JSON but no argument object, so the refusal comes when the value has already
  // been parsed and could end up in the message.
  auto call = read_ipc_request(request("ipc://localhost/save", "[\"secret-token\"]"), key, kOrigin);
  ASSERT_FALSE(call);
  auto text = Json::parse(body_text(call.error())).get<std::string>();
  EXPECT_NE(text.find("save"), std::string::npos);
  EXPECT_EQ(text.find("secret-token"), std::string::npos);
}

TEST(IpcResponse, EncodesEachKindOfResult) {
  auto json = encode_result(Json{{"a", 1}}, kOrigin);
  EXPECT_EQ(json.status, 200);
  EXPECT_EQ(header(json, "Content-Type"), "application/json");
  EXPECT_EQ(body_text(json), R"({"a":1})");

  // Written text keeps its member order, which a `Json` value would sort.
  auto text = encode_result(JsonText{R"({"z":1,"a":[true]})"}, kOrigin);
  EXPECT_EQ(text.status, 200);
  EXPECT_EQ(header(text, "Content-Type"), "application/json");
  EXPECT_EQ(body_text(text), R"({"z":1,"a":[true]})");

  // The trailing zero byte shows that the body is carried by its length and not cut at a
  // terminator.
  auto bytes = encode_result(Bytes{1, 2, 0}, kOrigin);
  EXPECT_EQ(bytes.status, 200);
  EXPECT_EQ(header(bytes, "Content-Type"), "application/octet-stream");
  EXPECT_EQ(bytes.body, (Bytes{1, 2, 0}));

  auto error = encode_result(CommandError{"AI_NOT_CONNECTED"}, kOrigin);
  // Just the class of the status is fixed here, while the body has to be exactly the message as a
  // quoted JSON string.
  EXPECT_GE(error.status, 400);
  EXPECT_EQ(body_text(error), "\"AI_NOT_CONNECTED\"");
  EXPECT_EQ(header(error, "Access-Control-Allow-Origin"), kOrigin);
}

// Frames a call as key, encoded name and arguments. The first two newlines are the separators,
// which works because neither a hex key nor a percent-encoded name holds a raw newline.
std::string message(std::string_view key, std::string_view encoded_name, std::string_view args) {
  return std::string(key) + "\n" + std::string(encoded_name) + "\n" + std::string(args);
}

TEST(InvokeMessage, ReadsNameAndArgumentsWithoutHeaders) {
  auto key = InvokeKey::from_text(kKey);
  auto call = read_invoke_message(message(kKey, "plugin%3Aevent%7Clisten", R"({"event":"x","n":1})"), key);
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->name, "plugin:event|listen");
  EXPECT_EQ(call->args, (Json{{"event", "x"}, {"n", 1}}));
  EXPECT_TRUE(call->headers.empty());
  EXPECT_TRUE(call->raw_body.empty());
  // A newline inside the arguments belongs to them, not to the framing.
  auto multiline = read_invoke_message(message(kKey, "ping", "{\n\"a\":\n2}"), key);
  ASSERT_TRUE(multiline) << multiline.error();
  EXPECT_EQ(multiline->args, (Json{{"a", 2}}));
  for (const char* none : {"", "null"}) {
    auto empty = read_invoke_message(message(kKey, "ping", none), key);
    ASSERT_TRUE(empty) << none;
    EXPECT_EQ(empty->args, Json::object());
  }
}

// Both roads make the same checks of key, name and arguments: a bad call is
// refused with the same words whichever road it took, and the message road
// has nothing like the request road's headers to lean on instead.
TEST(InvokeMessage, RefusesTheSameBadCallsAsTheRequestRoadWithTheSameWords) {
  auto key = InvokeKey::from_text(kKey);
  struct Case {
    const char* why;
    std::optional<std::string> key;  // none: no key at all
    std::string name;
    std::string args;
  } cases[] = {
      {"no key", std::nullopt, "ping", "{}"},
      {"empty key", "", "ping", "{}"},
      {"wrong key", std::string(64, 'd'), "ping", "{}"},
      {"key prefix", kKey.substr(0, 63), "ping", "{}"},
      {"bad escape", kKey, "pi%zzng", "{}"},
      {"empty name", kKey, "", "{}"},
      {"control character", kKey, "a%0Ab", "{}"},
      {"over-long name", kKey, std::string(300, 'a'), "{}"},
      {"not JSON", kKey, "ping", "{oops"},
      {"not an object", kKey, "ping", "[1,2]"},
      {"a string", kKey, "save", "\"secret-token\""},
      {"nested too deep", kKey, "ping", std::string(5000, '[') + std::string(5000, ']')},
  };
  for (const auto& c : cases) {
    // Begins with the valid key, which is then removed or replaced so that both roads are given
    // the same one.
    auto by_request = request("ipc://localhost/" + c.name, c.args);
    if (!c.key) {
      // Erasing the header differs from setting it to an empty text, which is the separate "empty
      // key" case.
      std::erase_if(by_request.headers, [](const auto& h) { return h.first == kInvokeKeyHeader; });
    } else {
      for (auto& h : by_request.headers) {
        if (h.first == kInvokeKeyHeader) h.second = *c.key;
      }
    }
    auto refused = read_ipc_request(by_request, key, kOrigin);
    ASSERT_FALSE(refused) << c.why;
    // This road wraps its words in a JSON string and the message road returns them plain, so the
    // quoting is parsed away before the two are compared.
    std::string request_words = Json::parse(body_text(refused.error())).get<std::string>();

    // Without a key the message has no framing at all: only the name and
    // arguments.
    std::string text = c.key ? message(*c.key, c.name, c.args) : c.name + c.args;
    auto by_message = read_invoke_message(text, key);
    ASSERT_FALSE(by_message) << c.why;
    EXPECT_EQ(by_message.error(), request_words) << c.why;
    EXPECT_EQ(by_message.error().find("secret-token"), std::string::npos) << c.why;
  }
  // A name without the newline that ends it is cut short, not taken whole.
  auto unframed = read_invoke_message(kKey + "\nping", key);
  ASSERT_FALSE(unframed);
  EXPECT_EQ(unframed.error(), "the command name is missing or malformed");
}

// The first character of a reply tells its kind: `0` is an error as a JSON string, `1` is JSON
// text and `2` is bytes in base64. The byte cases cover each padding: one byte ends in `==`, two
// in `=`, three in none, and four start over with `==`. `/w==` and `+g==` hold the two signs in
// which the standard alphabet differs from the URL-safe one.
TEST(InvokeMessage, RepliesCarryEachKindOfResult) {
  struct Case {
    const char* why;
    CommandResult result;
    std::string reply;
  } cases[] = {
      {"json", Json{{"a", 1}, {"b", "\u00e9"}}, "1{\"a\":1,\"b\":\"\u00e9\"}"},
      {"null", Json(nullptr), "1null"},
      {"written text keeps its order", JsonText{R"({"z":1,"a":[true]})"}, R"(1{"z":1,"a":[true]})"},
      {"no bytes", Bytes{}, "2"},
      {"one byte", Bytes{0xFF}, "2/w=="},
      {"two bytes", Bytes{0x00, 0xFB}, "2APs="},
      {"three bytes", Bytes{'M', 'a', 'n'}, "2TWFu"},
      {"four bytes", Bytes{1, 2, 3, 250}, "2AQID+g=="},
      {"error", CommandError{"AI_NOT_CONNECTED"}, "0\"AI_NOT_CONNECTED\""},
      {"error with quotes", CommandError{"bad \"x\"\n"}, "0\"bad \\\"x\\\"\\n\""},
  };
  for (const auto& c : cases) EXPECT_EQ(encode_reply(c.result), c.reply) << c.why;
  // An error the page reads is the same text the request road's body holds.
  for (const char* text : {"plain", "with \"quotes\"", "bad utf-8 \xff"}) {
    auto reply = encode_reply(CommandError{text});
    // `substr(1)` drops the kind digit. The last text is not valid UTF-8, which a strict JSON
    // writer would reject, yet both roads must still answer, and with the same bytes.
    EXPECT_EQ(reply.substr(1), body_text(encode_result(CommandError{text}, kOrigin))) << text;
  }
}

TEST(IpcResponse, PreflightOnlyForTheAppOrigin) {
  auto ok = request("ipc://localhost/ping");
  ok.method = "OPTIONS";
  EXPECT_EQ(preflight_response(ok, kOrigin).status, 204);
  // The origin is all that changes between the two requests, so the 403 can have no other cause.
  ok.headers[0].second = "https://example.org";
  EXPECT_EQ(preflight_response(ok, kOrigin).status, 403);
}

TEST(Origin, ComparesSchemeHostAndPort) {
  struct Case {
    const char* uri;
    std::optional<std::string> origin;
  } cases[] = {
      {"app://localhost/index.html", "app://localhost"},
      {"APP://LocalHost/x?y#z", "app://localhost"},
      {"app://localhost", "app://localhost"},
      {"app://evil@localhost/", "app://localhost"},
      {"app://localhost@evil/", "app://evil"},
      {"http://localhost:41239/", "http://localhost:41239"},
      {"https://example.org:443/a", "https://example.org"},
      {"about:blank", std::nullopt},
      {"data:text/html,hi", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(origin_of(c.uri), c.origin) << c.uri;
  EXPECT_TRUE(same_origin("app://localhost/settings", "app://localhost"));
  EXPECT_FALSE(same_origin("app://localhost.evil/", "app://localhost"));
  // A URI without an origin must count as different from the app, not as a value to be skipped.
  EXPECT_FALSE(same_origin("about:blank", "app://localhost"));
  // The scheme is matched whatever its case, and having a scheme is not enough, as the next two
  // lines show.
  EXPECT_TRUE(is_web_uri("HTTPS://example.org"));
  EXPECT_FALSE(is_web_uri("file:///etc/passwd"));
  EXPECT_FALSE(is_web_uri("javascript:alert(1)"));
}

}  // namespace
}  // namespace webshell::bridge
