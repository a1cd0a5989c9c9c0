/*
 * Asks the access check whether a command key may run for a given window and page origin, and
 * looks at the scopes or the error it returns. The check() helper fills in the main window and a
 * local origin, so a test names only what it varies. It runs against the context compiled for this
 * test build, while the fixture context stands for a release without the end-to-end hooks. Both
 * are built once and only read afterwards, so the tests do not depend on their order.
 */
#include <gtest/gtest.h>

#include "norvo/context/generate_context.hpp"
#include "webshell/acl.hpp"

namespace fixture_context {
webshell::Context generate_context();
}

namespace {

const webshell::Context& context() {
  static const webshell::Context built = norvo::context::generate_context();
  return built;
}

// The defaults describe the one caller that is granted anything here, so a refusal with them is
// due to the key itself.
std::expected<webshell::CommandScopes, std::string> check(std::string_view key, std::string_view window = "main",
                                                          bool local = true) {
  return webshell::check_access(context().acl, {.key = key, .window = window, .local_origin = local});
}

TEST(AccessCheck, GrantsTheSuiteAndPluginCommandsToTheMainPage) {
  for (const char* key : {"preset_library", "watchdog_bridge_reply", "ai_connection_confirmation_consume",
                          "plugin:fs|read_text_file", "plugin:window|start_dragging", "plugin:updater|check",
                          "plugin:app|version", "plugin:event|listen"}) {
    EXPECT_TRUE(check(key).has_value()) << key;
  }
}

TEST(AccessCheck, ReleaseRefusesTheEndToEndHooksThatATestBuildGrants) {
  // Asked directly, because check() looks only at the test build's list. The same three keys must
  // be refused here and granted there, and even there a foreign origin gets nothing.
  static const webshell::Context release = fixture_context::generate_context();
  for (const char* key : {"e2e_watchdog_base", "e2e_import_source_paths", "e2e_set_convert_output_path"}) {
    const auto refused = webshell::check_access(release.acl, {.key = key, .window = "main", .local_origin = true});
    ASSERT_FALSE(refused.has_value()) << key;
    EXPECT_NE(refused.error().find(key), std::string::npos) << refused.error();
    EXPECT_TRUE(check(key).has_value()) << key;
    EXPECT_FALSE(check(key, "main", false).has_value()) << key;
  }
}

TEST(AccessCheck, RefusesCommandsThatAreNotGranted) {
  // The log plugin is not granted at all; unknown keys are refused like
  // ungranted ones.
  for (const char* key : {"plugin:log|log", "plugin:fs|write_file", "plugin:shell|execute", "no_such_command",
                          "plugin:fs", "plugin:|exists"}) {
    const auto result = check(key);
    ASSERT_FALSE(result.has_value()) << key;
    EXPECT_NE(result.error().find(key), std::string::npos) << result.error();
  }
}

TEST(AccessCheck, RefusesOtherWindowsAndForeignOrigins) {
  EXPECT_FALSE(check("preset_library", "settings").has_value());
  // An empty window label must not act as a wildcard.
  EXPECT_FALSE(check("preset_library", "").has_value());
  EXPECT_FALSE(check("preset_library", "main", false).has_value());
  EXPECT_FALSE(check("plugin:fs|exists", "main", false).has_value());
}

// Scopes arrive in two lists: those of the command's own grant and those shared by its plugin. The
// three keys cover a global scope alone, grant scopes alone, and neither.
TEST(AccessCheck, HandsOverTheGrantsScopesAndThePluginsGlobalScopes) {
  const auto fs = check("plugin:fs|read_dir");
  ASSERT_TRUE(fs.has_value());
  EXPECT_TRUE(fs->command.empty());
  ASSERT_EQ(fs->global.size(), 1u);
  EXPECT_EQ(fs->global[0], (webshell::Json{{"path", "**"}}));

  const auto spawn = check("plugin:shell|spawn");
  ASSERT_TRUE(spawn.has_value());
  EXPECT_EQ(spawn->command.size(), 4u);
  EXPECT_TRUE(spawn->global.empty());

  const auto own = check("tamsel_credential_get");
  ASSERT_TRUE(own.has_value());
  EXPECT_TRUE(own->command.empty());
  EXPECT_TRUE(own->global.empty());
}

}  // namespace
