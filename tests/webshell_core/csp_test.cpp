/*
 * Checks that a script's hash source is its SHA-256 digest in base64, prefixed and quoted as a
 * policy expects it, and that the inline script finder returns exactly the text such a hash must
 * cover.
 */
#include <gtest/gtest.h>

#include "test_support.hpp"
#include "webshell/csp.hpp"

namespace {

TEST(CspHashSource, IsTheQuotedBase64OfTheSha256) {
  EXPECT_EQ(webshell::csp_hash_source(std::string_view("")),
            "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  const std::string script = "document.documentElement.dataset.theme = \"dark\";";
  EXPECT_EQ(webshell::csp_hash_source(script), test_support::expected_hash_source(script));
}

TEST(InlineScripts, TakesTheExactTextOfScriptsWithoutSrc) {
  // The cases to get past are a script inside a comment, a quoted > in an attribute, a tag name
  // that only begins with script, an unquoted src and mixed-case tags. The newlines around boot()
  // belong to the script's text and must be kept.
  const std::string html =
      "<!doctype html><html><head>\n"
      "<!-- <script>commented()</script> -->\n"
      "<script>\n  boot();\n</script>\n"
      "<SCRIPT type=\"module\" src=\"/assets/a.js\"></SCRIPT>\n"
      "<script data-note='has > inside'>second()</script>\n"
      "<scripts>not a script element</scripts>\n"
      "<script src=x.js>ignored()</script>\n"
      "<script type=\"module\">third()</Script>\n"
      "</head></html>";
  const std::vector<std::string> expected{"\n  boot();\n", "second()", "third()"};
  EXPECT_EQ(webshell::inline_scripts(html), expected);
}

TEST(InlineScripts, StopsAtAnUnclosedScript) {
  // The second script has no end tag, so it is dropped, while the complete one before it is still
  // returned.
  EXPECT_EQ(webshell::inline_scripts("<script>a()</script><script>b()"), std::vector<std::string>{"a()"});
  EXPECT_TRUE(webshell::inline_scripts("<p>no scripts</p>").empty());
  EXPECT_TRUE(webshell::inline_scripts("<script").empty());
}

}  // namespace
