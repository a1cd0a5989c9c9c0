/*
 * Checks the glob matcher against a table of patterns and texts, each tried once as a path and
 * once with the flag that lets * cross slashes. A separate test makes sure that a long run of
 * stars does not make matching slow.
 */
#include <gtest/gtest.h>

#include "webshell/acl.hpp"

namespace {

struct GlobCase {
  const char* pattern;
  const char* text;
  bool path_match;  // "*" stops at "/"
  bool url_match;   // "*" spans "/"
};

class GlobMatch : public testing::TestWithParam<GlobCase> {};

TEST_P(GlobMatch, MatchesWholeText) {
  const GlobCase& c = GetParam();
  EXPECT_EQ(webshell::glob_match(c.pattern, c.text), c.path_match) << c.pattern << " ~ " << c.text;
  EXPECT_EQ(webshell::glob_match(c.pattern, c.text, true), c.url_match) << c.pattern << " ~ " << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GlobMatch,
    testing::Values(
        GlobCase{"**", "/home/user/music/a.flac", true, true},
        GlobCase{"**", "", true, true},
        GlobCase{"/home/*", "/home/user", true, true},
        GlobCase{"/home/*", "/home/user/music", false, true},
        GlobCase{"/home/**", "/home/user/music", true, true},
        GlobCase{"/home/**/a.flac", "/home/a.flac", true, true},
        GlobCase{"/home/**/a.flac", "/home/x/y/a.flac", true, true},
        GlobCase{"/home/**/a.flac", "/home/x/y/b.flac", false, false},
        GlobCase{"/tmp/?.txt", "/tmp/a.txt", true, true},
        GlobCase{"/tmp/?.txt", "/tmp/ab.txt", false, false},
        GlobCase{"/tmp/?", "/tmp//", false, false},
        GlobCase{"https://*", "https://norvo.app/help?x=1", false, true},
        GlobCase{"https://*", "http://norvo.app", false, false},
        GlobCase{"mailto:*", "mailto:help@norvo.app", true, true},
        GlobCase{"https://*", "file:///etc/passwd", false, false},
        GlobCase{"exact", "exact", true, true},
        GlobCase{"exact", "exactly", false, false},
        GlobCase{"", "", true, true},
        GlobCase{"", "x", false, false}));

TEST(GlobMatchLimits, LongPatternsOfStarsStayFast) {
  // A pattern that makes a backtracking matcher explode must still answer.
  const std::string pattern(200, '*');
  const std::string text(5000, 'a');
  EXPECT_TRUE(webshell::glob_match(pattern + "a", text));
  // The text has no b, so no way of sharing it out among the stars succeeds and all of them have
  // to be ruled out.
  EXPECT_FALSE(webshell::glob_match(pattern + "b", text));
}

}  // namespace
