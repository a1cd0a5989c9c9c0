#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "norvo/ai_connection/service_client.hpp"
#include "stand_in_service.hpp"

namespace {

using namespace norvo::ai_connection;
using norvo::ai_connection::testing::ScriptedAnswer;
using norvo::ai_connection::testing::StandInService;

// A JSON string of exactly `size` bytes.
std::string json_of_size(std::size_t size) { return "\"" + std::string(size - 2, 'x') + "\""; }

TEST(ServiceOrigin, AcceptsOnlyAPlainHttpsOrigin) {
  struct Case {
    const char* constant;
    const char* expected;  // null: not configured
  };
  const std::vector<Case> cases = {
      {"https://ai.example.com", "https://ai.example.com"},
      {"https://ai.example.com/", "https://ai.example.com"},
      {"https://ai.example.com:8443//", nullptr},
      {"https://ai.example.com:8443/", "https://ai.example.com:8443"},
      {"http://ai.example.com", nullptr},
      {"https://ai.example.com/api", nullptr},
      {"https://ai.example.com/?x=1", nullptr},
      {"https://ai.example.com/?", nullptr},
      {"https://ai.example.com/#top", nullptr},
      {"https://user@ai.example.com", nullptr},
      {"https://user:secret@ai.example.com", nullptr},
      {"https://ai.example.com/a/..", nullptr},
      {"", nullptr},
      {"not a url", nullptr},
  };
  for (const auto& c : cases) {
    auto result = origin(c.constant);
    if (c.expected == nullptr) {
      ASSERT_FALSE(result) << c.constant;
      EXPECT_EQ(result.error(), "AI_SERVICE_NOT_CONFIGURED") << c.constant;
    } else {
      ASSERT_TRUE(result) << c.constant;
      EXPECT_EQ(*result, c.expected);
    }
  }
}

TEST(ServiceInfo, ReportsConfigurationAndConnectorAddress) {
  ConnectionSettings settings = ConnectionSettings::from_build();
  settings.service_origin = "https://ai.example.com/";
  AiConnectionState configured(settings);
  EXPECT_EQ(ai_connection_info(configured),
            (Json{{"configured", true}, {"connected", false}, {"connectorUrl", "https://ai.example.com/mcp"}}));

  settings.service_origin = "http://ai.example.com";
  AiConnectionState unconfigured(settings);
  EXPECT_EQ(ai_connection_info(unconfigured),
            (Json{{"configured", false}, {"connected", false}, {"connectorUrl", nullptr}}));
}

TEST(ServiceInfo, AnUnusableDeviceLockReadsAsNotConnected) {
  AiConnectionState state;
  state.device.poison_for_test();
  EXPECT_EQ(ai_connection_info(state)["connected"], false);
}

TEST(RelayableCodes, OnlyCapitalsAndUnderscores) {
  EXPECT_TRUE(is_relayable_code("DEVICE_UNAUTHORIZED"));
  EXPECT_TRUE(is_relayable_code(""));
  EXPECT_FALSE(is_relayable_code("Device"));
  EXPECT_FALSE(is_relayable_code("CODE 1"));
  EXPECT_FALSE(is_relayable_code("CODE1"));
  EXPECT_FALSE(is_relayable_code("CODE\xC3\x84"));
}

// Every answer form the service can give, through the real client over TLS.
TEST(Remote, TurnsEveryAnswerFormIntoAValueOrOneCode) {
  StandInService service;
  struct Case {
    const char* name;
    ScriptedAnswer answer;
    std::optional<Json> value;  // expected success value
    std::string error;          // expected error otherwise
  };
  std::vector<Case> cases = {
      {"null", {200, "null"}, Json(nullptr), ""},
      {"empty array", {200, "[]"}, Json::array(), ""},
      {"bare number", {201, "42"}, Json(42), ""},
      {"object", {299, R"({"b":1,"a":[true]})"}, Json{{"a", {true}}, {"b", 1}}, ""},
      {"empty body", {200, ""}, std::nullopt, "AI_RESPONSE_INVALID"},
      {"plain text", {200, "hello"}, std::nullopt, "AI_RESPONSE_INVALID"},
      {"500 not json", {500, "<html>"}, std::nullopt, "AI_RESPONSE_INVALID"},
      {"too deep", {200, std::string(200, '[') + std::string(200, ']')}, std::nullopt, "AI_RESPONSE_INVALID"},
      {"401 code", {401, R"({"error":"DEVICE_UNAUTHORIZED"})"}, std::nullopt, "DEVICE_UNAUTHORIZED"},
      {"lower-case code", {401, R"({"error":"Device_unauthorized"})"}, std::nullopt, "AI_CONNECTION_FAILED"},
      {"code with blank", {400, R"({"error":"BAD CODE"})"}, std::nullopt, "AI_CONNECTION_FAILED"},
      {"code with digit", {400, R"({"error":"CODE2"})"}, std::nullopt, "AI_CONNECTION_FAILED"},
      {"numeric error", {400, R"({"error":7})"}, std::nullopt, "AI_CONNECTION_FAILED"},
      {"no error member", {400, R"({"message":"no"})"}, std::nullopt, "AI_CONNECTION_FAILED"},
      {"array body", {400, R"(["ERROR"])"}, std::nullopt, "AI_CONNECTION_FAILED"},
      {"empty code", {400, R"({"error":""})"}, std::nullopt, ""},
      {"chunked at the cap", {200, json_of_size(1'048'576), {}, true}, Json(std::string(1'048'574, 'x')), ""},
      {"chunked over the cap", {200, json_of_size(1'048'577), {}, true}, std::nullopt, "AI_RESPONSE_TOO_LARGE"},
      {"announced over the cap", {200, "", {}, false, 1'048'577}, std::nullopt, "AI_RESPONSE_TOO_LARGE"},
  };
  for (auto& c : cases) {
    service.script("/device/poll", c.answer);
    auto result = remote(service.settings(), "/device/poll", Json{{"deviceId", "d"}});
    if (c.value) {
      ASSERT_TRUE(result) << c.name << ": " << result.error();
      EXPECT_EQ(*result, *c.value) << c.name;
    } else {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), c.error) << c.name;
    }
  }
}

TEST(Remote, PostsCompactSortedJsonWithTheJsonContentType) {
  StandInService service;
  auto result = remote(service.settings(), "/device/reply", Json{{"z", 1}, {"a", Json{{"y", 2}, {"b", 3}}}});
  ASSERT_FALSE(result);  // the stand-in does not know this device
  auto calls = service.calls("/device/reply");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].raw_body, R"({"a":{"b":3,"y":2},"z":1})");
  EXPECT_EQ(calls[0].content_type, "application/json");
}

TEST(Remote, DoesNotFollowARedirect) {
  StandInService service;
  service.script("/pair/review", {302, R"({"error":"MOVED"})", {{"Location", service.origin() + "/pair/approve"}}});
  auto result = remote(service.settings(), "/pair/review", Json{{"code", "x"}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "MOVED");
  EXPECT_TRUE(service.calls("/pair/approve").empty());

  service.script("/pair/review", {301, "", {{"Location", service.origin() + "/pair/approve"}}});
  result = remote(service.settings(), "/pair/review", Json{{"code", "x"}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "AI_RESPONSE_INVALID");
  EXPECT_TRUE(service.calls("/pair/approve").empty());
}

TEST(Remote, RefusesAServiceWhoseCertificateIsNotTrusted) {
  StandInService service;
  ConnectionSettings settings = service.settings();
  settings.service_ca_file.clear();  // the system store knows nothing of the test authority
  auto result = remote(settings, "/device/poll", Json::object());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "AI_CONNECTION_UNAVAILABLE");
  EXPECT_EQ(service.call_count(), 0u);
}

TEST(Remote, UnreachableOrSilentServiceIsUnavailable) {
  ConnectionSettings settings = ConnectionSettings::from_build();
  {
    StandInService service;
    settings = service.settings();
  }
  auto closed = remote(settings, "/device/poll", Json::object());
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error(), "AI_CONNECTION_UNAVAILABLE");

  StandInService silent;
  silent.script("/device/poll", ScriptedAnswer{.silent = true});
  settings = silent.settings();
  settings.service_timeout = std::chrono::milliseconds(300);
  auto timed_out = remote(settings, "/device/poll", Json::object());
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error(), "AI_CONNECTION_UNAVAILABLE");
}

TEST(Remote, NotConfiguredMakesNoCall) {
  StandInService service;
  ConnectionSettings settings = service.settings();
  settings.service_origin = "http" + service.origin().substr(5);  // same server, plain http
  auto result = remote(settings, "/device/poll", Json::object());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "AI_SERVICE_NOT_CONFIGURED");
  EXPECT_EQ(service.call_count(), 0u);
}

}  // namespace
