/*
 * Checks what travels from the native side to the page: scripts with JSON embedded in them, events
 * and numbered channel messages. The script builders must write text that is plain ASCII and reads
 * back as the same payload. The event hub picks the listeners that match an emit and returns one
 * delivery for each; the event plugin puts the page's listen, emit and unlisten calls on top of it
 * and hands the deliveries to the app handle, where `FakeApp` records them. A channel sends
 * through the same handle, under a callback id read from a string argument, and adds an index to
 * each message.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "bridge/event_hub.hpp"
#include "bridge/page_script.hpp"
#include "fake_app.hpp"
#include "core_plugins/core_plugins.hpp"
#include "webshell/channel.hpp"

namespace webshell {
namespace {

using testing::error_of;
using testing::FakeApp;
using testing::json_of;
using testing::make_call;

// The JSON text inside "…callback(<id>,<json>);})();".
std::string embedded_json(const std::string& script) {
  auto start = script.find(".callback(");
  start = script.find(',', start) + 1;
  // Searched from the back, because the payload may contain the same characters inside a string.
  // The id before it is only digits, so the first comma is certain to end it.
  auto end = script.rfind(");})();");
  return script.substr(start, end - start);
}

TEST(PageScript, CallbackPayloadIsSafeToEvaluate) {
  // U+2028 and U+2029 may stand raw in JSON, but older JavaScript engines read them as line ends,
  // which would break a string literal in the script.
  Json payload = {{"text", "line\u2028sep\u2029 </script><script>alert(1)</script> \"quoted\" \\ 'single'"},
                  {"emoji", "\xF0\x9F\x8E\xB5"},
                  {"newline", "a\nb"}};
  std::string script = bridge::callback_script(7, payload);
  // The loop variable is unsigned on purpose: where `char` is signed, a byte such as 0xE2 would be
  // negative and pass the comparison.
  for (unsigned char c : script) {
    EXPECT_LT(c, 0x80) << "non-ASCII byte in the script";
    EXPECT_NE(c, '\n');
  }
  EXPECT_NE(script.find(".callback(7,"), std::string::npos);
  EXPECT_EQ(Json::parse(embedded_json(script)), payload);
}

TEST(PageScript, InvalidUtf8IsReplacedNotThrown) {
  std::string script;
  // 0xC3 opens a two-byte sequence and 0x28, a plain `(`, cannot continue it. Only the first byte
  // is replaced by U+FFFD and the bracket survives. By default the JSON library throws on such
  // text when it writes it out.
  EXPECT_NO_THROW(script = bridge::callback_script(1, Json("bad \xC3\x28 byte")));
  EXPECT_EQ(Json::parse(embedded_json(script)).get<std::string>(), "bad \xEF\xBF\xBD( byte");
}

// The literal writer escapes runs of plain text in bulk; whatever it meets,
// it must write what the JSON library writes with every non-ASCII character
// escaped.
TEST(PageScript, LiteralsMatchTheJsonLibrarysAsciiOutput) {
  std::string controls;
  // Appended one by one because the first is NUL, which would end a string built from a literal.
  for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
  const Json cases[] = {
      Json(""),
      Json(std::string(100000, 'x') + "\n" + std::string(5, 'y')),
      Json(controls + "\x7F \" \\ / '"),
      Json("caf\xC3\xA9 \xE2\x9C\x93 \xEF\xBF\xBF \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF end"),
      Json("\xE2\x80\xA8\xE2\x80\xA9"),
      Json({{"index", 3}, {"message", {{"event", "Stdout"}, {"payload", "line \xC3\xA9\n"}}}}),
      Json::array({1, -2.5, true, nullptr, "a\tb", Json::object(), Json::array(), 18446744073709551615ull}),
      Json({{"k\xC3\xA9y \"q\"", {{"nested", {"x", {{"y", "\x01"}}}}}}}),
      // Not UTF-8: the library's replacement, in a string and in a key.
      Json("bad \xC3\x28 and \xED\xA0\x80 and \xF0\x9F\x98"),
      Json({{"\xFF", 1}}),
  };
  // Every special byte at every place of a sixteen-byte block, and in the
  // bytes after the last whole block.
  std::vector<Json> placed;
  // Space and `~` are the first and last printable ASCII characters, next to 0x1F and 0x7F, which
  // must be escaped. They catch a range check that is off by one.
  for (char special : {'\x00', '\x1F', '"', '\\', '\x7F', '\x80', '\xC3', '\xFF', ' ', '~'}) {
    // Forty bytes make two whole blocks and a rest of eight. The place stops at 38 because the
    // two-byte character below also needs the byte after it.
    for (std::size_t at = 0; at < 39; ++at) {
      std::string text(40, 'a');
      text[at] = special;
      // The second byte makes this a valid `é`. At places 15 and 31 the character lies across a
      // block border.
      if (special == '\xC3') text[at + 1] = '\xA9';
      placed.emplace_back(text);
    }
  }
  for (const Json& value : placed) {
    // The arguments ask for no indentation, ASCII output and replacement of invalid bytes, since
    // the default is to throw.
    EXPECT_EQ(bridge::js_literal(value), value.dump(-1, ' ', true, Json::error_handler_t::replace));
  }
  for (const Json& value : cases) {
    std::string expected = value.dump(-1, ' ', true, Json::error_handler_t::replace);
    // The message is cut because one of the cases is over 100000 characters long.
    EXPECT_EQ(bridge::js_literal(value), expected) << expected.substr(0, 200);
  }
}

TEST(PageScript, BridgeKeepsTheKeyInsideAndChecksTheOrigin) {
  std::string key(64, 'e');
  std::string script = bridge::bridge_script(key, "app://localhost", "ma\"in");
  EXPECT_NE(script.find("\"" + key + "\""), std::string::npos);
  EXPECT_EQ(script.find(key), script.rfind(key)) << "the key appears once, in the closure";
  EXPECT_NE(script.find("window.location.origin !== \"app://localhost\""), std::string::npos);
  EXPECT_NE(script.find("\"ma\\\"in\""), std::string::npos) << "labels are JSON-escaped";
  // None of the three inputs contains an `@`, so one found here could only come from the template.
  EXPECT_EQ(script.find('@'), std::string::npos) << "every placeholder is filled";
}

TEST(EventNames, OnlyPlainCharacters) {
  for (const char* ok : {"explorer-convert://requests", "norvo-watchdog-api", "a_b:c/d"}) {
    EXPECT_TRUE(bridge::valid_event_name(ok)) << ok;
  }
  for (const char* bad : {"", "has space", "quote\"", "semi;colon", "new\nline"}) {
    EXPECT_FALSE(bridge::valid_event_name(bad)) << bad;
  }
}

TEST(EventHub, ChoosesListenersByEventAndTarget) {
  bridge::EventHub hub;
  // The arguments are the event, the label of the listening page, an optional target and the
  // page's callback id. The returned id is a separate number, used to unlisten.
  auto all = hub.listen("tick", "main", std::nullopt, 10);
  auto aimed = hub.listen("tick", "main", std::string("panel"), 11);
  hub.listen("other", "main", std::nullopt, 12);
  hub.listen("tick", "second", std::nullopt, 13);

  // An emit without a target reaches handlers 10, 11 and 13, whatever target they chose; 12
  // listens to another event. The listener registered first comes first.
  auto everyone = hub.deliveries("tick", std::nullopt, Json(5));
  ASSERT_EQ(everyone.size(), 3u);
  EXPECT_EQ(everyone[0].payload, (Json{{"event", "tick"}, {"id", all}, {"payload", 5}}));

  // A listener without a target answers to the label of its own page, so `main` reaches 10 but not
  // 13. Handler 11 sits in the same page but chose `panel`, and answers to that name instead.
  auto to_main = hub.deliveries("tick", std::string("main"), Json());
  ASSERT_EQ(to_main.size(), 1u);
  EXPECT_EQ(to_main[0].handler, 10u);
  auto to_panel = hub.deliveries("tick", std::string("panel"), Json());
  ASSERT_EQ(to_panel.size(), 1u);
  EXPECT_EQ(to_panel[0].handler, 11u);

  EXPECT_FALSE(hub.unlisten("tick", aimed, "second")) << "a page removes only its own listeners";
  EXPECT_TRUE(hub.unlisten("tick", aimed, "main"));
  // Handler 11 is already gone, so this drops what `main` still has, 10 among them, and leaves 13
  // in `second`.
  hub.forget_webview("main");
  auto left = hub.deliveries("tick", std::nullopt, Json());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].webview_label, "second");
}

TEST(EventPlugin, ListenEmitAndUnlistenFromThePage) {
  bridge::EventHub hub;
  auto plugin = plugins::make_event_plugin(hub);
  FakeApp app;
  std::optional<CommandResult> result;

  auto listen = make_call("plugin:event|listen", {{"event", "ping"}, {"target", nullptr}, {"handler", 4}}, result);
  ASSERT_TRUE(plugin->handle(app, "listen", listen, {}));
  // Taken out now because later calls share `result` and their answers would overwrite it.
  Json id = json_of(result);
  ASSERT_TRUE(id.is_number_unsigned());

  auto emit = make_call("plugin:event|emit", {{"event", "ping"}, {"payload", {{"n", 1}}}}, result);
  plugin->handle(app, "emit", emit, {});
  ASSERT_EQ(app.deliveries.size(), 1u);
  EXPECT_EQ(app.deliveries[0].callback_id, 4u);
  // The handler number given to `listen` selects the callback, while the id it answered with
  // travels inside the payload. That id is what `unlisten` expects as `eventId`.
  EXPECT_EQ(app.deliveries[0].payload, (Json{{"event", "ping"}, {"id", id}, {"payload", {{"n", 1}}}}));

  auto unlisten = make_call("plugin:event|unlisten", {{"event", "ping"}, {"eventId", id}}, result);
  plugin->handle(app, "unlisten", unlisten, {});
  auto again = make_call("plugin:event|emit", {{"event", "ping"}}, result);
  plugin->handle(app, "emit", again, {});
  EXPECT_EQ(app.deliveries.size(), 1u);
}

TEST(EventPlugin, ArgumentErrorsNameTheKey) {
  bridge::EventHub hub;
  auto plugin = plugins::make_event_plugin(hub);
  FakeApp app;
  // `emit_to` needs a target although `emit` runs without one, and a negative handler is refused
  // because callback ids are unsigned.
  struct Case {
    const char* command;
    Json args;
    const char* key;
  } cases[] = {
      {"listen", {{"event", "bad name"}, {"handler", 1}}, "`event`"},
      {"listen", {{"event", "ok"}}, "`handler`"},
      {"listen", {{"event", "ok"}, {"handler", -1}}, "`handler`"},
      {"emit_to", {{"event", "ok"}}, "`target`"},
      {"unlisten", {{"event", "ok"}, {"eventId", "x"}}, "`eventId`"},
  };
  for (const auto& c : cases) {
    std::optional<CommandResult> result;
    auto call = make_call(std::string("plugin:event|") + c.command, c.args, result);
    plugin->handle(app, c.command, call, {});
    EXPECT_NE(error_of(result).find(c.key), std::string::npos) << c.command << " " << c.args.dump();
  }
}

TEST(Channel, ReadsTheReferenceTheBridgeSends) {
  EXPECT_EQ(parse_channel_ref("__CHANNEL__:17"), 17u);
  // The prefix has to match and the rest must be digits to the end, at least one. So `1x` is not
  // cut down to 1, and `-1` does not wrap round to a huge id.
  for (const char* bad : {"__CHANNEL__:", "__CHANNEL__:1x", "__CHANNEL__:-1", "CHANNEL:1", "17"}) {
    EXPECT_FALSE(parse_channel_ref(bad)) << bad;
  }
}

TEST(Channel, NumbersMessagesInSendOrderAcrossThreads) {
  FakeApp app;
  std::optional<CommandResult> result;
  auto call = make_call("stream", {{"onEvent", "__CHANNEL__:9"}}, result);
  auto channel = arg_channel(app, call, "onEvent");
  ASSERT_TRUE(channel);
  // Copies share one counter, as a command hands copies to its threads.
  Channel copy = *channel;
  // `FakeApp` appends to its list without a lock, so this relies on the channel numbering and
  // delivering a message as one guarded step. If only the numbering were guarded, message 5 could
  // be stored before message 4.
  std::thread a([&] { for (int i = 0; i < 200; ++i) channel->send(i); });
  std::thread b([&] { for (int i = 0; i < 200; ++i) copy.send(i); });
  a.join();
  b.join();
  ASSERT_EQ(app.deliveries.size(), 400u);
  for (std::size_t i = 0; i < app.deliveries.size(); ++i) {
    EXPECT_EQ(app.deliveries[i].callback_id, 9u);
    // The indexes run from 0 to 399 over both senders, with no gap and no restart for the copy.
    EXPECT_EQ(app.deliveries[i].payload["index"], i) << "delivery order must match the numbering";
  }
  auto wrong = make_call("stream", {{"onEvent", "not a channel"}}, result);
  EXPECT_FALSE(arg_channel(app, wrong, "onEvent"));
}

}  // namespace
}  // namespace webshell
