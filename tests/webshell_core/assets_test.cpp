/*
 * Looks up request paths among the front-end files embedded in a context and checks which file
 * answers, with what bytes, media type and content security policy. The expected bytes and digests
 * are computed from the fixture build on disk, from which the fixture context is generated. Tests
 * that need another state copy the shared context and change the copy, so the shared one stays the
 * same for the rest. The last groups call the policy and media type functions directly, without a
 * lookup.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "test_support.hpp"
#include "webshell/assets.hpp"
#include "support/test_paths.hpp"

namespace fixture_context {
webshell::Context generate_context();
}

namespace {

const webshell::Context& context() {
  static const webshell::Context built = fixture_context::generate_context();
  return built;
}

// Reads the file from disk, independently of the embedded copy, so comparing the two shows that
// embedding and decoding lose nothing.
std::string fixture(const std::string& relative) {
  return test_support::read_file(std::string(test_paths::fixture_dist) + "/" + relative);
}

std::string body_of(const webshell::ServedAsset& served) { return {served.body.begin(), served.body.end()}; }

// A plus sign stays a plus, as this is path decoding and not form decoding. An escape needs two
// hex digits after the percent sign, so "%%41" fails at its first one even though "%41" alone
// would be valid.
TEST(PercentDecode, DecodesEscapesAndRefusesMalformedOnes) {
  EXPECT_EQ(webshell::percent_decode("/a%20b/%C3%A9"), "/a b/\xC3\xA9");
  EXPECT_EQ(webshell::percent_decode("/plain+path"), "/plain+path");
  EXPECT_EQ(webshell::percent_decode("%2f%2F"), "//");
  EXPECT_EQ(webshell::percent_decode(""), "");
  for (const char* bad : {"%", "%2", "/a%zz", "/a%2", "%%41"}) EXPECT_FALSE(webshell::percent_decode(bad)) << bad;
}

// Pairs a path as the page would request it with the path of the embedded entry that must answer,
// which differs whenever a fallback applies.
struct Lookup {
  const char* request;
  const char* answered_by;
};

class EmbeddedLookup : public testing::TestWithParam<Lookup> {};

TEST_P(EmbeddedLookup, AnswersWithTheRightEntry) {
  const auto served = webshell::serve_embedded(context(), GetParam().request);
  ASSERT_TRUE(served.has_value()) << GetParam().request;
  EXPECT_EQ(served->path, GetParam().answered_by) << GetParam().request;
  // Embedded paths start with a slash and fixture paths are relative, hence the dropped first
  // character.
  EXPECT_EQ(body_of(*served), fixture(served->path.substr(1))) << GetParam().request;
}

// "/about" has no file of that name and gets "/about.html", "/docs" gets "/docs/index.html", and
// whatever is still unmatched gets the index page. A malformed escape such as "%zz" ends there too
// instead of failing the request.
INSTANTIATE_TEST_SUITE_P(Paths, EmbeddedLookup,
                         testing::Values(Lookup{"/", "/index.html"}, Lookup{"", "/index.html"},
                                         Lookup{"/index.html", "/index.html"},
                                         // Routes of the front end's router have no file: the page answers.
                                         Lookup{"/audio/convert", "/index.html"}, Lookup{"/settings", "/index.html"},
                                         Lookup{"/settings/", "/index.html"},
                                         Lookup{"/settings?tab=general", "/index.html"},
                                         Lookup{"/no%zzescape", "/index.html"},
                                         // The three fallbacks in order.
                                         Lookup{"/about", "/about.html"}, Lookup{"/about/", "/about.html"},
                                         Lookup{"/docs", "/docs/index.html"}, Lookup{"/docs/", "/docs/index.html"},
                                         // Real files, one trailing slash dropped, escapes decoded.
                                         Lookup{"/assets/index-Bq3x9.js", "/assets/index-Bq3x9.js"},
                                         Lookup{"/assets/index-Bq3x9.js/", "/assets/index-Bq3x9.js"},
                                         Lookup{"/assets/%69ndex-Bq3x9.js", "/assets/index-Bq3x9.js"},
                                         Lookup{"/assets/read%20me.txt", "/assets/read me.txt"},
                                         Lookup{"/assets/index-Bq3x9.js#frag", "/assets/index-Bq3x9.js"},
                                         // Tool caches beside the build are not embedded.
                                         Lookup{"/.vite/manifest.json", "/index.html"}));

// "/settings" is a route without a file, so the index page answers it, and the policy must come
// along on that indirect way as well.
TEST(EmbeddedFiles, CarryTheirMediaTypeAndOnlyPagesAPolicy) {
  const auto script = webshell::serve_embedded(context(), "/assets/chunk-D4e5f.js");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->mime_type, "text/javascript");
  EXPECT_TRUE(script->csp.empty());
  const auto style = webshell::serve_embedded(context(), "/assets/index-C1a2b.css");
  ASSERT_TRUE(style);
  EXPECT_EQ(style->mime_type, "text/css");
  const auto page = webshell::serve_embedded(context(), "/settings");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->mime_type, "text/html");
  EXPECT_FALSE(page->csp.empty());
}

TEST(EmbeddedFiles, AreSortedForBinarySearch) {
  // Compares by path alone. An entry out of order could be missed by the search although it is
  // present.
  EXPECT_TRUE(std::ranges::is_sorted(context().assets, {}, &webshell::EmbeddedAsset::path));
}

TEST(EmbeddedFiles, WithoutAnIndexPageUnknownPathsHaveNoAnswer) {
  webshell::Context bare = context();
  std::vector<webshell::EmbeddedAsset> only_scripts;
  // copy_if keeps the relative order, so the reduced list is still sorted by path as the lookup
  // needs. With the index page gone, the last fallback has nothing to return.
  std::ranges::copy_if(context().assets, std::back_inserter(only_scripts),
                       [](const auto& asset) { return asset.path.ends_with(".js"); });
  bare.assets = only_scripts;
  EXPECT_FALSE(webshell::serve_embedded(bare, "/settings"));
  EXPECT_TRUE(webshell::serve_embedded(bare, "/assets/chunk-D4e5f.js"));
}

TEST(EmbeddedFiles, ADamagedEntryIsNotServed) {
  webshell::Context damaged = context();
  std::vector<webshell::EmbeddedAsset> assets(context().assets.begin(), context().assets.end());
  // Each entry now claims one byte more than its data decodes to. All of them are changed, so no
  // fallback entry can answer in place of the damaged page.
  for (auto& asset : assets) asset.decoded_size += 1;
  damaged.assets = assets;
  EXPECT_FALSE(webshell::serve_embedded(damaged, "/index.html"));
}

TEST(PageCsp, ExtendsScriptSrcWithEveryScriptDigestAndThePagesOwn) {
  // This route is answered by the index page, so the policy examined below is that page's.
  const auto page = webshell::serve_embedded(context(), "/audio/convert");
  ASSERT_TRUE(page);
  const std::string& csp = page->csp;

  // Must equal the inline script in the fixture page byte for byte, because a digest covers the
  // exact text, spaces included.
  const std::string theme_script =
      "document.documentElement.dataset.theme = localStorage.getItem(\"theme\") ?? \"light\";";
  // The order is fixed: 'self', then the script files by path, with chunk before index, then the
  // page's inline script. The closing semicolon shows that nothing else follows in the directive.
  const std::string expected_script_src = "script-src 'self' " +
                                          test_support::expected_hash_source(fixture("assets/chunk-D4e5f.js")) + " " +
                                          test_support::expected_hash_source(fixture("assets/index-Bq3x9.js")) + " " +
                                          test_support::expected_hash_source(theme_script) + ";";
  EXPECT_NE(csp.find(expected_script_src), std::string::npos) << csp;
  EXPECT_TRUE(csp.starts_with("default-src 'self'; base-uri 'self';")) << csp;
  EXPECT_NE(csp.find("; connect-src 'self' ipc: "), std::string::npos);
  // The commented-out script in the page is not a script and gets no digest.
  EXPECT_EQ(csp.find(test_support::expected_hash_source("not a script: inside a comment")), std::string::npos);
}

TEST(PageCsp, UsesEachPagesOwnInlineDigests) {
  const std::string about_digest = test_support::expected_hash_source("console.log(\"about\")");
  // The about page's digest must appear in its own policy and not in the index page's, so a page
  // allows only its own inline scripts.
  EXPECT_NE(webshell::csp_header(context(), "/about.html").find(about_digest), std::string::npos);
  EXPECT_EQ(webshell::csp_header(context(), "/index.html").find(about_digest), std::string::npos);
}

TEST(PageCsp, DevelopmentBuildsUseTheDevelopmentPolicy) {
  // Only the flag changes; the context already carries both policies. The digests are still
  // appended, now after the development sources.
  webshell::Context dev = context();
  dev.dev_build = true;
  const std::string csp = webshell::csp_header(dev, "/index.html");
  EXPECT_NE(csp.find("script-src 'self' 'unsafe-eval' http://localhost:41239 'sha256-"), std::string::npos) << csp;
  EXPECT_NE(csp.find("ws://localhost:41239"), std::string::npos);
}

// A script-src directive replaces default-src for scripts, so adding one with digests alone would
// drop the sources allowed before. The new directive therefore repeats those of default-src, adds
// the digest and goes at the end.
TEST(PageCsp, APolicyWithoutScriptSrcGetsOneFromDefaultSrc) {
  webshell::Context custom = context();
  custom.csp = "default-src 'self' https://norvo.app; img-src *";
  custom.script_hashes = {"'sha256-AAAA'"};
  // Leaves the single made-up script digest as the only one, so the whole header can be compared.
  custom.page_hashes.clear();
  EXPECT_EQ(webshell::csp_header(custom, "/index.html"),
            "default-src 'self' https://norvo.app; img-src *; script-src 'self' https://norvo.app 'sha256-AAAA'");
}

TEST(MediaType, ComesFromThePathThenTheContent) {
  const auto bytes = [](std::string_view text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
  // The extension is matched without regard to case and decides even when there are no bytes to
  // look at.
  EXPECT_EQ(webshell::media_type("/a/font.WOFF2", {}), "font/woff2");
  EXPECT_EQ(webshell::media_type("/favicon.ico", {}), "image/x-icon");
  // Without an extension the content decides: the PNG signature here, then a doctype after leading
  // spaces, then plain text.
  EXPECT_EQ(webshell::media_type("/mark", bytes("\x89PNG\r\n\x1a\n....")), "image/png");
  EXPECT_EQ(webshell::media_type("/page", bytes("  <!DOCTYPE html><html>")), "text/html");
  EXPECT_EQ(webshell::media_type("/LICENSE", bytes("MIT License")), "text/plain");
  // The length is given explicitly because the first byte is zero and would otherwise end the
  // string at once.
  EXPECT_EQ(webshell::media_type("/blob", bytes(std::string_view("\x00\x01\x02", 3))), "application/octet-stream");
  EXPECT_EQ(webshell::media_type("/.hidden", bytes("text")), "text/plain");
}

}  // namespace
