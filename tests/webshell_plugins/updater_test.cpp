/*
 * Exercises updating from the bottom up: version ordering, choosing a release from the feed,
 * signature checks, replacing the bundle on disk, and at last the plugin's own commands against a
 * loopback https server. The plugin fixture extends the bundle fixture, so its tests install into
 * the same kind of temporary folder and reuse the same file checks. Archives are built and signed
 * at run time, and the matching public key reaches the code through its settings. In the plugin
 * tests "check" must come first, because it returns the rid that the download and install commands
 * take.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "bundle_install.hpp"
#include "fake_app.hpp"
#include "minisign.hpp"
#include "semver.hpp"
#include "support/permissions.hpp"
#include "update_feed.hpp"
#include "update_fixtures.hpp"
#include "webshell/plugins.hpp"

namespace webshell {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;
using testing::TestSigner;

// Neighbours are compared in both directions, so an inconsistent comparison fails too. The pair
// beta.6 and beta.10 catches comparing numeric parts as text, where "10" would sort before "6";
// 1.2.0 and 1.10.0 do the same for the main numbers.
TEST(Semver, OrdersVersionsByPrecedence) {
  // Each version precedes the next one.
  const char* ordered[] = {"0.9.9",         "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                           "1.0.0-beta.2",  "1.0.0-beta.6", "1.0.0-beta.10", "1.0.0-beta.11",    "1.0.0-rc.1",
                           "1.0.0",         "1.0.1",        "1.2.0",         "1.10.0",           "2.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    SCOPED_TRACE(std::string(ordered[i]) + " < " + ordered[i + 1]);
    auto a = plugins::parse_semver(ordered[i]), b = plugins::parse_semver(ordered[i + 1]);
    // The comparisons below dereference both results, so a parse failure has to end the test here.
    ASSERT_TRUE(a && b);
    EXPECT_LT(plugins::compare_semver(*a, *b), 0);
    EXPECT_GT(plugins::compare_semver(*b, *a), 0);
  }
  // A leading "v" is accepted, and build metadata plays no part in precedence.
  EXPECT_EQ(plugins::compare_semver(*plugins::parse_semver("v1.0.0+build.5"), *plugins::parse_semver("1.0.0")), 0);
  // The near misses matter most: "01.0.0" and "1.0.0-01" have leading zeros in numeric parts,
  // "1.0.0-" and "1.0.0-beta..1" contain empty identifiers, and "$" is outside the allowed
  // characters.
  for (const char* bad : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.0.0-", "1.0.0-beta..1", "1.0.0-01", "1.x.0", "1.0.0-b$"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(plugins::parse_semver(bad));
  }
}

// The result has two layers. An equal or older version is a success that holds no update, hence
// value() in the first four checks; a missing platform, an unreadable version or a plain http
// address makes the result itself a failure.
TEST(UpdateFeed, OffersOnlyAStrictlyNewerRelease) {
  // The signature is only a filler: picking a release takes no key, so it cannot verify anything.
  auto feed = [](const char* version) {
    return Json{{"version", version},
                {"platforms", {{"linux-x86_64", {{"url", "https://example.invalid/a.tar.gz"}, {"signature", "c2ln"}}}}}};
  };
  EXPECT_TRUE(plugins::pick_update(feed("1.0.0-beta.10"), "1.0.0-beta.6", "linux-x86_64").value());
  EXPECT_TRUE(plugins::pick_update(feed("1.0.0"), "1.0.0-beta.6", "linux-x86_64").value());
  EXPECT_FALSE(plugins::pick_update(feed("1.0.0-beta.6"), "1.0.0-beta.6", "linux-x86_64").value());
  EXPECT_FALSE(plugins::pick_update(feed("1.0.0-beta.5"), "1.0.0-beta.6", "linux-x86_64").value());
  // The feed lists one platform, and a target it lacks is an error instead of "no update".
  EXPECT_FALSE(plugins::pick_update(feed("1.0.0"), "1.0.0-beta.6", "linux-aarch64"));
  EXPECT_FALSE(plugins::pick_update(feed("latest"), "1.0.0-beta.6", "linux-x86_64"));
  // 2.0.0 is newer than 1.0.0, so only the address scheme can cause this refusal.
  Json plain_http = feed("2.0.0");
  plain_http["platforms"]["linux-x86_64"]["url"] = "http://example.invalid/a.tar.gz";
  EXPECT_FALSE(plugins::pick_update(plain_http, "1.0.0", "linux-x86_64"));
}

class MinisignTest : public ::testing::Test {
 protected:
  // Parses afresh and returns a copy, so a test may alter its key without affecting later calls.
  // EXPECT is used because ASSERT macros return without a value and do not compile in a function
  // that returns one.
  plugins::MinisignKey key() {
    // Build settings carry the key file as base64.
    auto parsed = plugins::parse_minisign_key(plugins::base64_encode(bytes_of(signer.public_key_file())));
    EXPECT_TRUE(parsed) << parsed.error();
    return *parsed;
  }

  TestSigner signer;
  Bytes data = bytes_of("the release archive");
};

// Minisign signs either the file itself (legacy) or its BLAKE2b hash (prehashed); both forms must
// verify and hand back the trusted comment unchanged.
TEST_F(MinisignTest, AcceptsBothSignatureForms) {
  for (bool prehashed : {false, true}) {
    SCOPED_TRACE(prehashed ? "prehashed" : "legacy");
    auto text = signer.sign(data, prehashed, "timestamp:1 file:a.tar.gz");
    auto verified = plugins::verify_minisign(key(), text, data);
    ASSERT_TRUE(verified) << verified.error();
    EXPECT_EQ(verified->trusted_comment, "timestamp:1 file:a.tar.gz");
    // The feed carries the signature file as base64.
    EXPECT_TRUE(plugins::verify_minisign(key(), plugins::base64_encode(bytes_of(text)), data));
  }
  // The key file's own text and the bare key line read the same.
  EXPECT_TRUE(plugins::parse_minisign_key(signer.public_key_file()));
  // Cutting after the first newline drops the comment line and leaves the bare key line.
  EXPECT_EQ(plugins::parse_minisign_key(signer.public_key_file().substr(signer.public_key_file().find('\n') + 1))
                ->public_key,
            key().public_key);
}

// Each case changes one thing about a good signature, key or file, and most check the message as
// well, so that a refusal for a different reason does not pass.
TEST_F(MinisignTest, RefusesTamperedFilesKeysAndComments) {
  std::string good = signer.sign(data, true, "timestamp:1");

  Bytes tampered = data;
  // Flips the lowest bit of the first byte, turning "t" into "u": a single changed bit must be
  // enough.
  tampered[0] ^= 1;
  EXPECT_NE(plugins::verify_minisign(key(), good, tampered).error().find("does not match"), std::string::npos);

  // The key bytes stay correct and only the id differs, so the error has to come from comparing
  // ids.
  plugins::MinisignKey other_id = key();
  other_id.key_id[0] ^= 1;
  EXPECT_NE(plugins::verify_minisign(other_id, good, data).error().find("key id"), std::string::npos);

  // Same key id, different key: the signature itself fails.
  TestSigner impostor;
  EXPECT_FALSE(plugins::verify_minisign(key(), impostor.sign(data, true, "timestamp:1"), data));

  // Both comments are 11 characters long, so the layout is intact and the archive's signature
  // still matches. What fails is the second signature, which covers the trusted comment.
  std::string altered = good;
  altered.replace(altered.find("timestamp:1"), 11, "timestamp:2");
  EXPECT_NE(plugins::verify_minisign(key(), altered, data).error().find("trusted comment"), std::string::npos);

  for (std::string broken : {std::string("garbage"), good.substr(0, good.find("trusted")), std::string()}) {
    EXPECT_FALSE(plugins::verify_minisign(key(), broken, data));
  }
  // The comment line is well formed, but four base64 characters give only 3 bytes, far short of a
  // 42-byte minisign key.
  EXPECT_FALSE(plugins::parse_minisign_key("untrusted comment: x\nAAAA\n"));
}

// Gives each test its own temporary root with one installed bundle in it. The bundle is a
// subfolder so that anything an install leaves beside it shows up in the root's listing.
class BundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this buffer, so it must be an array and not a pointer to
    // a literal.
    char pattern[] = "/tmp/bundle-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
    bundle = root / "Norvo Suite";
    fs::create_directories(bundle);
    write(bundle / "Norvo-Suite", "old host", 0755);
    write(bundle / "norvo-audio-sidecar", "old module", 0755);
  }
  void TearDown() override { fs::remove_all(root); }

  static void write(const fs::path& path, const std::string& content, int mode) {
    // The stream is a temporary that closes at the end of this statement, so the content is on
    // disk before the mode is set. Using chmod gives the exact mode whatever the umask is.
    std::ofstream(path) << content;
    ::chmod(path.c_str(), static_cast<mode_t>(mode));
  }
  // A file that cannot be opened reads as an empty string, which then fails the caller's
  // comparison.
  static std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Only the bundle itself is left beside it: no staging folders.
  void expect_nothing_beside_bundle() {
    std::vector<std::string> names;
    // The iteration order is unspecified, which does no harm here because the expected list has a
    // single name.
    for (const auto& e : fs::directory_iterator(root)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Norvo Suite"});
  }

  fs::path root, bundle;
};

// An archive may hold its files at the top or inside one folder, and both must end up as the same
// layout. The second round installs over the result of the first.
TEST_F(BundleTest, SwapsInTheNewBundle) {
  for (bool wrapped : {false, true}) {
    SCOPED_TRACE(wrapped ? "wrapped in a top folder" : "files at the top");
    std::string top = wrapped ? "Norvo Suite/" : "";
    std::vector<testing::TarFile> files = {{top + "Norvo-Suite", "new host", 0755},
                                           {top + "norvo-audio-sidecar", "new module", 0755},
                                           {top + "resources/readme.txt", "docs", 0644}};
    // A tar archive lists a folder ahead of its contents, so this entry goes first.
    if (wrapped) files.insert(files.begin(), {"Norvo Suite", "", 0755, true});
    auto installed = plugins::install_bundle(testing::make_tar_gz(files), bundle, "Norvo-Suite");
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(read(bundle / "Norvo-Suite"), "new host");
    EXPECT_EQ(read(bundle / "resources/readme.txt"), "docs");
    // The executable bit has to survive unpacking, or the module could not be started.
    EXPECT_EQ(::access((bundle / "norvo-audio-sidecar").c_str(), X_OK), 0);
    expect_nothing_beside_bundle();
  }
}

// The two escape cases include a proper host file, so only the bad name can cause the refusal.
// After each one the old host must still be in place.
TEST_F(BundleTest, RefusesArchivesThatWouldEscapeOrLackTheHost) {
  struct Case {
    const char* what;
    std::vector<testing::TarFile> files;
  };
  std::vector<Case> cases = {
      {"parent escape", {{"Norvo-Suite", "new", 0755}, {"../outside", "x", 0644}}},
      {"absolute name", {{"Norvo-Suite", "new", 0755}, {"/tmp/abs-escape", "x", 0644}}},
      {"no host", {{"norvo-audio-sidecar", "new", 0755}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(plugins::install_bundle(testing::make_tar_gz(c.files), bundle, "Norvo-Suite"));
    EXPECT_EQ(read(bundle / "Norvo-Suite"), "old host");
    // This is where "../outside" would land if the archive were unpacked in a folder directly
    // under the root.
    EXPECT_FALSE(fs::exists(root / "outside"));
    expect_nothing_beside_bundle();
  }
  EXPECT_FALSE(fs::exists("/tmp/abs-escape"));
  EXPECT_FALSE(plugins::install_bundle(bytes_of("not an archive"), bundle, "Norvo-Suite"));
  EXPECT_EQ(read(bundle / "Norvo-Suite"), "old host");
}

// The archive itself is valid, so the refusal depends on the location alone, and the message must
// point to the package manager.
TEST_F(BundleTest, SystemInstallationsAreLeftToThePackageManager) {
  auto archive = testing::make_tar_gz({{"Norvo-Suite", "new", 0755}});
  auto refused = plugins::install_bundle(archive, "/usr/bin", "Norvo-Suite");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("package manager"), std::string::npos);
}

TEST_F(BundleTest, AnUnwritableLocationFailsClearly) {
  // A process that bypasses permission bits could write to the folder anyway, and the test would
  // prove nothing.
  if (norvo::test::bypasses_file_permissions()) GTEST_SKIP() << norvo::test::kRunsWithoutRootOverride;
  ::chmod(root.c_str(), 0555);
  // Mode 0555 on the root stops entries being created or renamed beside the bundle, while the
  // bundle itself stays writable. The mode is restored before the assertions, because an early
  // return would otherwise leave TearDown unable to delete the folder.
  auto refused = plugins::install_bundle(testing::make_tar_gz({{"Norvo-Suite", "new", 0755}}), bundle, "Norvo-Suite");
  ::chmod(root.c_str(), 0755);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("not writable"), std::string::npos);
}

// The whole road: a loopback https feed, a signed archive, and the install
// into a temporary bundle.
class UpdaterPluginTest : public BundleTest {
 protected:
  // The base runs first because the certificate path is derived from the root it creates.
  void SetUp() override {
    BundleTest::SetUp();
    // The certificate goes next to the root and not inside it, for example bundle-abc123-cert
    // beside bundle-abc123, so expect_nothing_beside_bundle still finds just the bundle.
    server = std::make_unique<testing::HttpsServer>(root.parent_path() / (root.filename().string() + "-cert"));
    app.context_.version = "1.0.0-beta.6";
    app.context_.main_binary_name = "Norvo-Suite";
    archive = testing::make_tar_gz({{"Norvo-Suite", "new host", 0755}, {"norvo-audio-sidecar", "new module", 0755}});
    std::string archive_text(archive.begin(), archive.end());
    server->route("/downloads/suite.tar.gz", {200, archive_text, {}});
    publish("1.0.0-beta.10", signer.sign(archive, true, "timestamp:1 file:suite.tar.gz"));
  }
  // The certificate folder is looked up through the server, so it is removed before the server is
  // released.
  void TearDown() override {
    fs::remove_all(server->certificate().parent_path());
    server.reset();
    BundleTest::TearDown();
  }

  // Publishing again replaces the feed, which is how tests bring out a later release. The
  // signature is passed separately from the archive so that a test can publish one that does not
  // fit. The platform name must equal the target set in make_plugin.
  void publish(const std::string& version, const std::string& signature) {
    Json feed = {{"version", version},
                 {"notes", "Faster conversions."},
                 {"pub_date", "2026-01-02T03:04:05Z"},
                 {"platforms",
                  {{"linux-test",
                    {{"url", server->url("/downloads/suite.tar.gz")},
                     {"signature", plugins::base64_encode(bytes_of(signature))}}}}}};
    server->route("/updates/latest.json", {200, feed.dump(), {}});
  }

  // An empty endpoint stands for the fixture's own feed. The fixed target keeps the tests
  // independent of the machine's architecture.
  std::unique_ptr<Plugin> make_plugin(bool trust_loopback = true, std::string endpoint = "") {
    UpdaterOptions options;
    if (trust_loopback) options.ca_file = server->certificate();
    options.bundle_dir = bundle;
    options.target = "linux-test";
    auto plugin = updater_plugin(options);
    Json settings = {{"active", true},
                     {"endpoints", {endpoint.empty() ? server->url("/updates/latest.json") : endpoint}},
                     {"pubkey", plugins::base64_encode(bytes_of(signer.public_key_file()))}};
    // Initialization is expected to succeed even with an http endpoint; the refusal comes later,
    // from "check".
    EXPECT_TRUE(plugin->initialize(app, settings));
    return plugin;
  }

  // A pointer, because the server can be built only after SetUp has created the root.
  std::unique_ptr<testing::HttpsServer> server;
  testing::FakeApp app;
  TestSigner signer;
  Bytes archive;
};

TEST_F(UpdaterPluginTest, ANewerSignedReleaseInstalls) {
  auto plugin = make_plugin();
  Json update = testing::expect_json(testing::call(*plugin, app, "check", Json::object()));
  ASSERT_TRUE(update.is_object());
  EXPECT_EQ(update["version"], "1.0.0-beta.10");
  EXPECT_EQ(update["currentVersion"], "1.0.0-beta.6");
  EXPECT_EQ(update["body"], "Faster conversions.");
  testing::expect_json(testing::call(*plugin, app, "download_and_install",
                                     {{"rid", update["rid"]}, {"onEvent", "__CHANNEL__:21"}}));
  EXPECT_EQ(read(bundle / "Norvo-Suite"), "new host");
  expect_nothing_beside_bundle();
  auto events = app.channel(21);
  // Started, Finished and at least one event between them; the assertion also guards front() and
  // back() below.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front()["event"], "Started");
  EXPECT_EQ(events.front()["data"]["contentLength"], archive.size());
  EXPECT_EQ(events.back()["event"], "Finished");
}

// Installing before downloading is an error, and downloading alone leaves the installed host
// untouched.
TEST_F(UpdaterPluginTest, DownloadThenInstallAreSeparateSteps) {
  auto plugin = make_plugin();
  Json update = testing::expect_json(testing::call(*plugin, app, "check", Json::object()));
  EXPECT_FALSE(testing::expect_error(testing::call(*plugin, app, "install", {{"rid", update["rid"]}})).empty());
  testing::expect_json(testing::call(*plugin, app, "download", {{"rid", update["rid"]}}));
  EXPECT_EQ(read(bundle / "Norvo-Suite"), "old host");
  testing::expect_json(testing::call(*plugin, app, "install", {{"rid", update["rid"]}}));
  EXPECT_EQ(read(bundle / "Norvo-Suite"), "new host");
}

// The quiet check at start-up and the person's own can overlap: an install
// started from either answer finds the release. A different release found
// later replaces the kept one.
TEST_F(UpdaterPluginTest, OverlappingChecksOfOneReleaseShareIt) {
  auto plugin = make_plugin();
  Json first = testing::expect_json(testing::call(*plugin, app, "check", Json::object()));
  Json second = testing::expect_json(testing::call(*plugin, app, "check", Json::object()));
  // The second check returns the same rid, so the first answer remains usable.
  EXPECT_EQ(first["rid"], second["rid"]);
  testing::expect_json(testing::call(*plugin, app, "download_and_install", {{"rid", first["rid"]}}));
  EXPECT_EQ(read(bundle / "Norvo-Suite"), "new host");

  // The archive is the same; only the version and the signature's comment change. The app's
  // context still reports beta.6, so beta.11 counts as newer.
  publish("1.0.0-beta.11", signer.sign(archive, true, "timestamp:2 file:suite.tar.gz"));
  Json newer = testing::expect_json(testing::call(*plugin, app, "check", Json::object()));
  EXPECT_NE(newer["rid"], first["rid"]);
  // Once a different release has been found, the earlier rid no longer works.
  EXPECT_FALSE(testing::expect_error(testing::call(*plugin, app, "download", {{"rid", first["rid"]}})).empty());
  testing::expect_json(testing::call(*plugin, app, "download", {{"rid", newer["rid"]}}));
}

TEST_F(UpdaterPluginTest, ABadSignatureChangesNothing) {
  Bytes other = bytes_of("some other archive");
  // The signature is genuine and made with the right key, but over other bytes. The check
  // therefore still succeeds, and the mismatch shows only once the archive is downloaded.
  publish("1.0.0-beta.10", signer.sign(other, true, "timestamp:1"));
  auto plugin = make_plugin();
  Json update = testing::expect_json(testing::call(*plugin, app, "check", Json::object()));
  auto error = testing::expect_error(testing::call(*plugin, app, "download_and_install", {{"rid", update["rid"]}}));
  EXPECT_NE(error.find("signature"), std::string::npos);
  EXPECT_EQ(read(bundle / "Norvo-Suite"), "old host");
  expect_nothing_beside_bundle();
}

// Having nothing newer is reported as null, not as an error. One plugin serves all rounds, so each
// check must read the feed again.
TEST_F(UpdaterPluginTest, TheSameOrAnOlderVersionIsNoUpdate) {
  auto plugin = make_plugin();
  for (const char* version : {"1.0.0-beta.6", "1.0.0-beta.5", "0.9.0"}) {
    SCOPED_TRACE(version);
    publish(version, signer.sign(archive, true, "t"));
    EXPECT_TRUE(testing::expect_json(testing::call(*plugin, app, "check", Json::object())).is_null());
  }
}

TEST_F(UpdaterPluginTest, FeedFailuresAreReported) {
  auto plugin = make_plugin();
  server->route("/updates/latest.json", {404, "missing", {}});
  EXPECT_NE(testing::expect_error(testing::call(*plugin, app, "check", Json::object())).find("404"), std::string::npos);

  // The redirect's target exists and answers with JSON, so following it would produce a different
  // message from the one expected.
  server->route("/updates/latest.json", {302, "", {{"Location", server->url("/elsewhere.json")}}});
  server->route("/elsewhere.json", {200, "{}", {}});
  EXPECT_NE(testing::expect_error(testing::call(*plugin, app, "check", Json::object())).find("redirect"),
            std::string::npos);

  server->route("/updates/latest.json", {200, "not json", {}});
  EXPECT_NE(testing::expect_error(testing::call(*plugin, app, "check", Json::object())).find("valid release JSON"),
            std::string::npos);
}

TEST_F(UpdaterPluginTest, AnUntrustedCertificateIsRefused) {
  // Without the test's own authority the self-signed loopback certificate
  // fails verification: nothing switches it off.
  auto plugin = make_plugin(false);
  EXPECT_FALSE(testing::expect_error(testing::call(*plugin, app, "check", Json::object())).empty());
}

TEST_F(UpdaterPluginTest, OnlyHttpsEndpointsAreUsed) {
  // The message must mention https, which tells a refusal by scheme from a failed connection.
  auto plugin = make_plugin(true, "http://127.0.0.1:1/updates/latest.json");
  EXPECT_NE(testing::expect_error(testing::call(*plugin, app, "check", Json::object())).find("https"),
            std::string::npos);
}

}  // namespace
}  // namespace webshell
