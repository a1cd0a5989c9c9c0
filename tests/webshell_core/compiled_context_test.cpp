/*
 * Checks the context that the build generated from the application's configuration: identity,
 * window, plugin settings, policies, access grants and embedded files. Most tests read the context
 * of this test build, while release_context() gives the one made from the configuration alone.
 * Comparing the two shows that a test build differs in its grants by the three end-to-end hooks.
 * Values that can be derived, such as digests and the feed origin, are recomputed here rather than
 * written out.
 */
#include <gtest/gtest.h>

#include <set>

#include "norvo/context/generate_context.hpp"
#include "test_support.hpp"
#include "webshell/csp.hpp"
#include "support/test_paths.hpp"

namespace fixture_context {
webshell::Context generate_context();
}

namespace {

using webshell::Json;

const webshell::Context& context() {
  static const webshell::Context built = norvo::context::generate_context();
  return built;
}

// The version is stored whole and in parts, and both must agree: "1.0.0-beta.6" splits into 1, 0,
// 0 and "beta.6".
TEST(CompiledContext, HoldsTheConfiguredApplication) {
  const auto& c = context();
  EXPECT_EQ(c.product_name, "Norvo Suite");
  EXPECT_EQ(c.main_binary_name, "Norvo-Suite");
  EXPECT_EQ(c.version, "1.0.0-beta.6");
  EXPECT_EQ(c.dev_url, "http://localhost:41239/");
  EXPECT_EQ(c.external_bin,
            (std::vector<std::string>{"binaries/norvo-audio-sidecar", "binaries/norvo-picture-sidecar",
                                      "binaries/norvo-video-sidecar", "binaries/norvo-organize-sidecar"}));
  EXPECT_EQ(c.bundle_icons.size(), 5u);
  EXPECT_EQ(c.asset_scope, (Json{{"allow", {"**"}}, {"deny", Json::array()}}));
  EXPECT_EQ(c.package.crate_name, "norvo-suite-shell");
  EXPECT_EQ(c.package.version_major, 1u);
  EXPECT_EQ(c.package.version_minor, 0u);
  EXPECT_EQ(c.package.version_patch, 0u);
  EXPECT_EQ(c.package.version_pre, "beta.6");
  EXPECT_EQ(c.default_icon.width, 32u);
  EXPECT_EQ(c.default_icon.height, 32u);
  // Four bytes for each pixel of a 32 by 32 icon: 32 * 32 * 4 = 4096.
  EXPECT_EQ(c.default_icon.rgba.size(), 4096u);
}

TEST(CompiledContext, HasTheUndecoratedMainWindow) {
  // Asserted rather than expected, because the next line indexes the list.
  ASSERT_EQ(context().windows.size(), 1u);
  const webshell::WindowConfig& w = context().windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Norvo Suite");
  EXPECT_EQ(w.width, 1180);
  EXPECT_EQ(w.height, 1000);
  EXPECT_EQ(w.min_width, 800);
  EXPECT_EQ(w.min_height, 560);
  // A maximum width that is not configured stays empty instead of becoming a number.
  EXPECT_FALSE(w.max_width.has_value());
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.devtools);
  EXPECT_TRUE(w.resizable);
  EXPECT_FALSE(w.center);
  EXPECT_FALSE(w.use_https_scheme);
}

TEST(CompiledContext, ReadsPluginSettingsForChannelAndUpdater) {
  const Json& settings = context().plugin_settings;
  EXPECT_EQ(settings["norvoSuite"], (Json{{"channel", "stable"}, {"appDataNamespace", "Norvo-Suite"}}));
  const Json& updater = settings["updater"];
  EXPECT_EQ(updater["active"], true);
  EXPECT_EQ(updater["dialog"], false);
  ASSERT_EQ(updater["endpoints"].size(), 1u);
  EXPECT_TRUE(updater["endpoints"][0].get<std::string>().ends_with("/updates/latest.json"));
  EXPECT_EQ(updater["pubkey"].get<std::string>().size(), 152u);
}

// Only test builds, where the tests sign updates with the committed secret,
// may trust the test feed's key; the configuration's own key is another.
TEST(CompiledContext, TestBuildTrustsTheTestFeedKeyInsteadOfTheConfiguredOne) {
  const std::string key_file = test_support::read_file(test_paths::feed_pubkey_file);
  // The setting holds the whole key file in base64, so it has to be decoded before it can be
  // compared with the file's text.
  const std::string trusted = context().plugin_settings["updater"]["pubkey"];
  const std::vector<std::uint8_t> decoded = test_support::base64_decode(trusted);
  EXPECT_EQ(std::string(decoded.begin(), decoded.end()), key_file);
  // Reads the configuration as it stands on disk. Its key must differ from the trusted one, or the
  // match above would not show that the test build replaced it.
  const Json app = Json::parse(test_support::read_file(std::string(test_paths::config_dir) + "/app.json"));
  EXPECT_NE(app["plugins"]["updater"]["pubkey"].get<std::string>(), trusted);
}

TEST(CompiledContext, ProductionPolicyAdmitsNoInlineScriptAndNamesTheFeedOrigin) {
  const std::string& csp = context().csp;
  // Including the start of the next directive in the search proves that 'self' is the only source.
  // Script digests are not part of this stored policy; they are added when a page is served.
  EXPECT_NE(csp.find("; script-src 'self'; worker-src"), std::string::npos);
  const std::string endpoint = context().plugin_settings["updater"]["endpoints"][0];
  const std::string origin = endpoint.substr(0, endpoint.find('/', std::string("https://").size()));
  EXPECT_NE(csp.find("blob: " + origin +
                     " https://us.i.posthog.com https://eu.i.posthog.com "
                     "https://us-assets.i.posthog.com https://eu-assets.i.posthog.com"),
            std::string::npos);
  // The development policy differs by 'unsafe-eval' and the development server's address, which
  // the lines below also look for in the style and connection sources.
  EXPECT_NE(context().dev_csp.find("; script-src 'self' 'unsafe-eval' http://localhost:41239; "), std::string::npos);
  EXPECT_NE(context().dev_csp.find("; style-src 'self' 'unsafe-inline' http://localhost:41239; img-src"),
            std::string::npos);
  EXPECT_NE(context().dev_csp.find("https://eu-assets.i.posthog.com http://localhost:41239 ws://localhost:41239"),
            std::string::npos);
  // A test build also lets the page reach its loopback stand-ins (the
  // generator's own tests show that only the test flag adds this source).
  EXPECT_TRUE(context().csp.ends_with(" http://127.0.0.1:*"));
}

// The context generated from the configuration alone, as a release build
// compiles it; the compiled one of this (test) build adds the test hooks.
const webshell::Context& release_context() {
  static const webshell::Context built = fixture_context::generate_context();
  return built;
}

// Compared as a whole set with the keys a test build adds, so another hook has to be listed here
// before the test passes.
const std::set<std::string> kEndToEndHooks = {"e2e_import_source_paths", "e2e_set_convert_output_path",
                                              "e2e_watchdog_base"};

TEST(CompiledContext, ReleaseGrantsExactly144KeysToTheMainWindowOnly) {
  const webshell::Acl& acl = release_context().acl;
  EXPECT_EQ(acl.grants.size(), 144u);
  std::map<std::string, int> per_plugin;
  for (const auto& [key, grant] : acl.grants) {
    // The key is stored both as the map's key and inside the grant, and the two must not drift
    // apart.
    EXPECT_EQ(grant.key, key);
    EXPECT_EQ(grant.windows, std::vector<std::string>{"main"}) << key;
    EXPECT_TRUE(grant.local) << key;
    // The plugin name lies between the 7 characters of "plugin:" and the bar. In
    // "plugin:fs|read_dir" the bar is at index 9, so 9 - 7 = 2 characters give "fs". Keys without
    // the prefix are the application's own commands.
    const std::string plugin = key.starts_with("plugin:") ? key.substr(7, key.find('|') - 7) : "own";
    ++per_plugin[plugin];
  }
  // These counts add up to the 144 above. A newly granted command therefore has to change both the
  // total and the entry of its plugin.
  const std::map<std::string, int> expected{{"own", 21},    {"app", 8},       {"dialog", 2}, {"event", 4},
                                            {"fs", 12},     {"image", 5},     {"menu", 22},  {"opener", 3},
                                            {"path", 8},    {"resources", 1}, {"shell", 4},  {"tray", 12},
                                            {"updater", 4}, {"webview", 4},   {"window", 34}};
  EXPECT_EQ(per_plugin, expected);
}

TEST(CompiledContext, TestBuildGrantsTheReleaseKeysAndTheThreeEndToEndHooksOnly) {
  const webshell::Acl& release = release_context().acl;
  const webshell::Acl& compiled = context().acl;
  std::set<std::string> added;
  for (const auto& [key, grant] : compiled.grants) {
    // Collects what the test build has on top of the release; the windows are checked for those
    // keys as well.
    if (!release.grants.contains(key)) added.insert(key);
    EXPECT_EQ(grant.windows, std::vector<std::string>{"main"}) << key;
  }
  EXPECT_EQ(added, kEndToEndHooks);
  // The other direction: no release key may be missing from the test build. Together the two
  // directions make it the 144 keys plus the 3 hooks.
  for (const auto& [key, grant] : release.grants) EXPECT_TRUE(compiled.grants.contains(key)) << key;
}

// Manifests list the permissions that exist, and grants the commands actually allowed. A
// permission can therefore be known and still give nothing in a release, which is the case for the
// end-to-end one.
TEST(CompiledContext, HostPermissionsAreTheSixWithTheEndToEndOneUngranted) {
  const webshell::Acl& acl = release_context().acl;
  const std::set<std::string> manifest_keys = [&] {
    std::set<std::string> keys;
    for (const auto& [key, permissions] : acl.manifests) keys.insert(key);
    return keys;
  }();
  EXPECT_EQ(manifest_keys,
            (std::set<std::string>{"__app-acl__", "core", "core:app", "core:event", "core:image", "core:menu",
                                   "core:path", "core:resources", "core:tray", "core:webview", "core:window", "dialog",
                                   "fs", "log", "opener", "shell", "updater"}));
  const auto& own = acl.manifests.at("__app-acl__");
  ASSERT_EQ(own.size(), 6u);
  std::size_t granted_commands = 0;
  for (const webshell::Permission& permission : own) {
    const bool e2e = permission.identifier == "allow-e2e-import-source-paths";
    for (const std::string& command : permission.commands) {
      // Demands a grant for each command of the other five permissions and none for those of the
      // end-to-end one.
      EXPECT_EQ(acl.grants.contains(command), !e2e) << command;
      if (!e2e) ++granted_commands;
    }
  }
  // Matches the 21 keys counted as "own" in the release grants, so those five permissions account
  // for the application's commands.
  EXPECT_EQ(granted_commands, 21u);
}

TEST(CompiledContext, ScopesAreThoseOfTheModulesAndTheGlobalOnes) {
  const webshell::Acl& acl = context().acl;
  std::size_t scoped = 0;
  // Counts the grants that carry any scope, so a scope that turns up on a further command changes
  // the total.
  for (const auto& [key, grant] : acl.grants) scoped += grant.scopes.empty() ? 0 : 1;
  EXPECT_EQ(scoped, 4u);
  EXPECT_EQ(acl.grants.at("plugin:opener|open_path").scopes, (std::vector<Json>{Json{{"path", "**"}}}));
  const auto& spawn = acl.grants.at("plugin:shell|spawn").scopes;
  ASSERT_EQ(spawn.size(), 4u);
  // The position matters as well as the content: the picture sidecar must be second. A spawn scope
  // also fixes the arguments, which the kill scope below does not have.
  EXPECT_EQ(spawn[1], (Json{{"name", "binaries/norvo-picture-sidecar"}, {"sidecar", true}, {"args", {"--gui"}}}));
  EXPECT_EQ(acl.grants.at("plugin:shell|kill").scopes[3],
            (Json{{"name", "binaries/norvo-organize-sidecar"}, {"sidecar", true}}));
  EXPECT_EQ(acl.global_scopes.size(), 2u);
  EXPECT_EQ(
      acl.global_scopes.at("opener"),
      (std::vector<Json>{{{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}}));
}

// Recomputes the digests from the decoded files. A digest that did not match its file's bytes
// would make the browser refuse that script.
TEST(CompiledContext, DigestsAreThoseOfTheEmbeddedBytes) {
  const webshell::Context& c = context();
  ASSERT_FALSE(c.assets.empty());
  std::vector<std::string> expected_scripts;
  for (const webshell::EmbeddedAsset& asset : c.assets) {
    // Undoes the stored form first, because digests cover the bytes a page receives and not those
    // held in the program.
    const std::vector<std::uint8_t> bytes = test_support::decode(asset);
    EXPECT_EQ(bytes.size(), asset.decoded_size) << asset.path;
    if (asset.path.ends_with(".js") || asset.path.ends_with(".mjs")) {
      expected_scripts.push_back(test_support::expected_hash_source(bytes));
    }
    if (asset.path == "/index.html") {
      const std::string html(bytes.begin(), bytes.end());
      std::vector<std::string> expected_page;
      // The scripts are found with the library's own parser, but their digests come from the test
      // helper, so the hashing is checked independently.
      for (const std::string& script : webshell::inline_scripts(html)) {
        expected_page.push_back(test_support::expected_hash_source(script));
      }
      EXPECT_EQ(c.page_hashes.at("/index.html"), expected_page);
    }
  }
  // Compared as lists, so the digests must also be in the order of the embedded files.
  EXPECT_EQ(c.script_hashes, expected_scripts);
}

}  // namespace
