/*
 * Tests the context generator from two sides. The first tests call the generate_context functions
 * linked into this program and compare their assets, settings, grants and policy with the
 * configuration and dist files. The GeneratorRun tests instead start the generator program through
 * the shell on a private copy of those files, often after one edit, and judge it by its exit code,
 * its stderr text and the source it writes. In these, files must be edited before run(), and
 * stderr_text() belongs to the latest run.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "norvo/context/generate_context.hpp"
#include "test_support.hpp"
#include "support/test_paths.hpp"

namespace fixture_context {
webshell::Context generate_context();
}
namespace dev_profile_context {
webshell::Context generate_context();
}

namespace {

namespace fs = std::filesystem;
using webshell::Json;

TEST(GeneratedFixture, EmbedsEveryDistFileByteForByte) {
  const webshell::Context fixture = fixture_context::generate_context();
  std::map<std::string, std::string> expected;
  for (const auto& entry : fs::recursive_directory_iterator(test_paths::fixture_dist)) {
    const fs::path relative = fs::relative(entry.path(), test_paths::fixture_dist);
    // Folders are skipped, and so is each entry whose path relative to the dist root begins with a
    // dot. A dot file further down, such as assets/.x, is still expected in the table.
    if (!entry.is_regular_file() || relative.string().starts_with('.')) continue;
    // Assets are keyed by request path, so assets/a.js on disk is looked for as /assets/a.js.
    expected["/" + relative.generic_string()] = test_support::read_file(entry.path().string());
  }
  std::map<std::string, std::string> embedded;
  for (const webshell::EmbeddedAsset& asset : fixture.assets) {
    const std::vector<std::uint8_t> bytes = test_support::decode(asset);
    embedded[std::string(asset.path)] = std::string(bytes.begin(), bytes.end());
  }
  // Comparing the whole maps catches a file that is missing, one that should not be there and one
  // whose bytes differ.
  EXPECT_EQ(embedded, expected);
}

TEST(GeneratedFixture, CarriesTheConfigurationUnchanged) {
  const webshell::Context fixture = fixture_context::generate_context();
  Json app = Json::parse(test_support::read_file(std::string(test_paths::config_dir) + "/app.json"));
  // The updater's key is a build setting (a test build trusts the test feed).
  Json settings = fixture.plugin_settings;
  settings["updater"].erase("pubkey");
  app["plugins"]["updater"].erase("pubkey");
  EXPECT_EQ(settings, app["plugins"]);
  EXPECT_EQ(fixture.product_name, app["productName"]);
  EXPECT_EQ(fixture.identifier, app["identifier"]);

  // Same configuration, other front end: the tables must be the same, but
  // for the end-to-end hooks this test build grants on top.
  const webshell::Context real = norvo::context::generate_context();
  EXPECT_EQ(fixture.csp, real.csp);
  // The real context must hold exactly three grants more than the fixture. The loop below skips
  // keys that begin with e2e_ and wants the others in both tables with equal scopes. Adding or
  // dropping such a hook means changing the 3.
  ASSERT_EQ(fixture.acl.grants.size() + 3, real.acl.grants.size());
  for (const auto& [key, grant] : real.acl.grants) {
    if (key.starts_with("e2e_")) continue;
    // Ends the test before at() on the next line could throw for a key the fixture lacks.
    ASSERT_TRUE(fixture.acl.grants.contains(key)) << key;
    EXPECT_EQ(fixture.acl.grants.at(key).scopes, grant.scopes) << key;
  }
  EXPECT_EQ(fixture.acl.global_scopes, real.acl.global_scopes);
}

TEST(GeneratedFixture, TakesProductChannelAndNamespaceFromTheBuildProfile) {
  const webshell::Context dev = dev_profile_context::generate_context();
  const Json app = Json::parse(test_support::read_file(std::string(test_paths::config_dir) + "/app.json"));
  // The whole object is compared, so an additional field in this section fails the test as well.
  EXPECT_EQ(dev.plugin_settings["norvoSuite"], (Json{{"channel", "dev"}, {"appDataNamespace", "Norvo-Suite-Dev"}}));
  EXPECT_EQ(dev.product_name, "Norvo Suite Dev");
  EXPECT_EQ(dev.package.name, "Norvo Suite Dev");
  EXPECT_EQ(dev.identifier, "app.norvo.suite.dev");
  // The rest of the plugin settings still come from the configuration (the
  // updater's key aside, which a test build replaces with the test feed's).
  Json updater = dev.plugin_settings["updater"];
  Json configured = app["plugins"]["updater"];
  updater.erase("pubkey");
  configured.erase("pubkey");
  EXPECT_EQ(updater, configured);
  EXPECT_EQ(dev.version, app["version"]);
}

// Runs the generator on a copy of the configuration after `edit` changed it.
class GeneratorRun : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep the folders of tests that run side by side apart. A
    // folder left by an earlier process with the same id is removed first, because fs::copy
    // reports an error for a file that already exists.
    work_ = fs::temp_directory_path() / ("gen_context_test_" + std::to_string(::getpid()) + "_" +
                                         testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(work_);
    fs::create_directories(work_);
    fs::copy(test_paths::config_dir, work_ / "config", fs::copy_options::recursive);
    fs::copy(test_paths::fixture_dist, work_ / "dist", fs::copy_options::recursive);
  }
  void TearDown() override { fs::remove_all(work_); }

  // Returns the generator's exit code as the shell passes it on, or -1 when the shell itself did
  // not exit normally. The paths are put in single quotes here, but `extra` is pasted in as it
  // stands, so callers must quote what the shell would split or expand. The redirection empties
  // the stderr file on each run, so messages of an earlier run cannot satisfy a later check.
  int run(const fs::path& dist, const std::string& extra = "") {
    const std::string command = std::string("'") + test_paths::gen_context + "' --config '" +
                                (work_ / "config").string() + "' --dist '" + dist.string() + "' --out '" +
                                (work_ / "out.cpp").string() + "' " + extra + " 2>'" + (work_ / "stderr").string() +
                                "'";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string stderr_text() { return test_support::read_file((work_ / "stderr").string()); }
  // Reads the file completely before opening it for writing, which truncates it. The output stream
  // is a temporary that closes at the end of its statement, so a run() that follows finds the
  // finished file.
  void rewrite(const fs::path& file, const std::function<void(Json&)>& edit) {
    Json doc = Json::parse(test_support::read_file(file.string()));
    edit(doc);
    std::ofstream(file) << doc.dump(2);
  }

  fs::path work_;
};

TEST_F(GeneratorRun, UsesAPlaceholderPageOnlyWhenThereIsNoDist) {
  // A dist folder that does not exist is accepted: the run succeeds with a stand-alone index page
  // and says so on stderr. With a real folder the run must be silent. Both runs write the same
  // out.cpp, so each check has to read it before the next run.
  ASSERT_EQ(run(work_ / "no-such-dist"), 0);
  EXPECT_NE(stderr_text().find("placeholder"), std::string::npos);
  EXPECT_NE(test_support::read_file((work_ / "out.cpp").string()).find("\"/index.html\""), std::string::npos);

  ASSERT_EQ(run(work_ / "dist"), 0);
  EXPECT_EQ(stderr_text(), "");
  EXPECT_NE(test_support::read_file((work_ / "out.cpp").string()).find("\"/assets/index-Bq3x9.js\""),
            std::string::npos);
}

TEST_F(GeneratorRun, FailsOnADistWithoutIndexPage) {
  // A folder that exists but has no index page is an error, unlike a folder that is absent.
  fs::remove(work_ / "dist" / "index.html");
  EXPECT_EQ(run(work_ / "dist"), 1);
  EXPECT_NE(stderr_text().find("index.html"), std::string::npos);
}

TEST_F(GeneratorRun, FailsOnAGrantOfACommandThePluginLacks) {
  // Looking for the command's name in the message makes sure that the run failed for this edit and
  // not for some other reason that also exits with 1.
  rewrite(work_ / "config" / "capabilities" / "main.json",
          [](Json& doc) { doc["plugins"]["fs"].push_back("format_disk"); });
  EXPECT_EQ(run(work_ / "dist"), 1);
  EXPECT_NE(stderr_text().find("format_disk"), std::string::npos);
}

TEST_F(GeneratorRun, FailsOnAScopeForACommandThatIsNotGranted) {
  rewrite(work_ / "config" / "capabilities" / "main.json", [](Json& doc) {
    // Adds only the scope and no grant for the command, so the scope would otherwise have nothing
    // to apply to.
    doc["scopes"]["fs|remove_all"] = Json::array({Json{{"path", "**"}}});
  });
  EXPECT_EQ(run(work_ / "dist"), 1);
  EXPECT_NE(stderr_text().find("fs|remove_all"), std::string::npos);
}

TEST_F(GeneratorRun, FailsOnAnUnknownPermission) {
  rewrite(work_ / "config" / "capabilities" / "main.json",
          [](Json& doc) { doc["permissions"].push_back("allow-everything"); });
  EXPECT_EQ(run(work_ / "dist"), 1);
  EXPECT_NE(stderr_text().find("allow-everything"), std::string::npos);
}

TEST_F(GeneratorRun, FailsOnAnUpdaterKeyThatIsNotAMinisignKey) {
  rewrite(work_ / "config" / "app.json", [](Json& doc) { doc["plugins"]["updater"]["pubkey"] = "bm90IGEga2V5"; });
  EXPECT_EQ(run(work_ / "dist"), 1);
  EXPECT_NE(stderr_text().find("public key"), std::string::npos);
}

TEST_F(GeneratorRun, FailsOnAWindowIconOfTheWrongSize) {
  // Only the declared width changes. The pixel file stays as it is and no longer fits the declared
  // size, and the message has to name that file.
  rewrite(work_ / "config" / "app.json", [](Json& doc) { doc["bundle"]["windowIcon"]["width"] = 16; });
  EXPECT_EQ(run(work_ / "dist"), 1);
  EXPECT_NE(stderr_text().find("32x32.rgba"), std::string::npos);
}

TEST_F(GeneratorRun, FailsOnABuildProfileWithoutItsFields) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The profiles are, in order, empty text, a wrong top-level type, a missing field, an empty
  // field and a number where a string belongs. Each message names the field or the kind of fault,
  // so a case cannot pass because of another one's error.
  const Case cases[] = {
      {"", "is not valid JSON"},
      {"[]", "must be a JSON object"},
      {R"({"productName":"Norvo Suite","identifier":"app.norvo.suite","appDataNamespace":"Norvo-Suite"})",
       "\"channel\" must be a non-empty string"},
      {R"({"productName":"Norvo Suite","identifier":"app.norvo.suite","channel":"dev","appDataNamespace":""})",
       "\"appDataNamespace\" must be a non-empty string"},
      {R"({"productName":7,"identifier":"app.norvo.suite","channel":"dev","appDataNamespace":"Norvo-Suite-Dev"})",
       "\"productName\" must be a non-empty string"},
  };
  for (const Case& c : cases) {
    std::ofstream(work_ / "profile.json") << c.text;
    EXPECT_EQ(run(work_ / "dist", "--profile '" + (work_ / "profile.json").string() + "'"), 1) << c.text;
    EXPECT_NE(stderr_text().find(c.message), std::string::npos) << c.text << "\n" << stderr_text();
  }
  // No case wrote a file of this name, so the option points at nothing. That must be an error and
  // not count as a run without a profile.
  EXPECT_EQ(run(work_ / "dist", "--profile '" + (work_ / "missing.json").string() + "'"), 1);
  EXPECT_NE(stderr_text().find("cannot be read"), std::string::npos);
}

// The page's policy as the generated source spells it.
std::string connect_sources(const std::string& source) {
  const std::size_t start = source.find("connect-src ");
  if (start == std::string::npos) return "";
  // Ends at the next semicolon or quote, whichever comes first: "connect-src 'self' ipc:; img-src
  // *" gives "connect-src 'self' ipc:". If neither follows, the count exceeds what is left and
  // substr takes the text up to its end.
  return source.substr(start, source.find_first_of(";\"", start) - start);
}

TEST_F(GeneratorRun, AdmitsTheFeedbackOriginAndLoopbackOnlyWhenAsked) {
  ASSERT_EQ(run(work_ / "dist"), 0) << stderr_text();
  const std::string plain = connect_sources(test_support::read_file((work_ / "out.cpp").string()));
  // An empty result would make the comparisons below meaningless, so the test stops here if the
  // policy was not found.
  ASSERT_NE(plain, "");
  EXPECT_EQ(plain.find("127.0.0.1"), std::string::npos);

  ASSERT_EQ(run(work_ / "dist", "--feedback-origin https://feedback.example.org:8443 --loopback-connect"), 0)
      << stderr_text();
  const std::string source = test_support::read_file((work_ / "out.cpp").string());
  // The texts must be equal, which also fixes the order: the configured sources, then the feedback
  // origin, then loopback.
  EXPECT_EQ(connect_sources(source), plain + " https://feedback.example.org:8443 http://127.0.0.1:*");
  // The development policy too, after its own sources.
  EXPECT_NE(source.find("ws://localhost:41239 https://feedback.example.org:8443 http://127.0.0.1:*"),
            std::string::npos);

  // The shell turns '' into an empty argument. It has to act like an option that was not given, so
  // a build may pass it without a value.
  ASSERT_EQ(run(work_ / "dist", "--feedback-origin ''"), 0) << stderr_text();
  EXPECT_EQ(connect_sources(test_support::read_file((work_ / "out.cpp").string())), plain);
}

TEST_F(GeneratorRun, FailsOnAFeedbackOriginThatIsNotAPlainHttpsOrigin) {
  // The origins are off in turn by their scheme, a path, added policy text, no host, a port above
  // 65535, an empty port, a user name and a wildcard. The double quotes added in the call keep the
  // semicolon, the spaces and the stars from the shell, so the generator receives each one as a
  // single argument.
  for (const char* origin :
       {"http://feedback.example.org", "https://feedback.example.org/api", "'https://x.org; script-src *'", "https://",
        "https://x.org:99999", "https://x.org:", "https://user@x.org", "https://*.example.org"}) {
    EXPECT_EQ(run(work_ / "dist", std::string("--feedback-origin \"") + origin + "\""), 1) << origin;
    EXPECT_NE(stderr_text().find("feedback origin"), std::string::npos) << origin << "\n" << stderr_text();
  }
}

}  // namespace
