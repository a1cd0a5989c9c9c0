/*
 * Checks which addresses and paths the opener may hand to the system, first through the matching
 * functions alone and then through the plugin's commands. The command tests run against a fake app
 * and look only at the error that comes back, so the calls chosen here are ones that must be
 * refused.
 */
#include <gtest/gtest.h>

#include "fake_app.hpp"
#include "webshell/acl.hpp"
#include "webshell/scopes.hpp"
#include "webshell/plugins.hpp"

namespace webshell {
namespace {

CommandScopes opener_scopes() {
  CommandScopes scopes;
  for (const char* url : {"mailto:*", "tel:*", "http://*", "https://*"}) scopes.global.push_back({{"url", url}});
  return scopes;
}

TEST(OpenerScope, AdmitsOnlyTheListedUrlSchemes) {
  auto scopes = opener_scopes();
  for (const char* url : {"https://norvo.example/docs/page?x=1#top", "http://localhost:8080/a/b", "mailto:help@norvo.example",
                          "tel:+15551234", "HTTPS://norvo.example/"}) {
    SCOPED_TRACE(url);
    EXPECT_TRUE(webshell::url_allowed(scopes, url));
  }
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://x", "https://a b", "https://a\nb",
                          "smb://server/share", "https:", "", "//norvo.example"}) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(webshell::url_allowed(scopes, url));
  }
}

TEST(OpenerScope, GlobsTellPathsApart) {
  EXPECT_TRUE(webshell::glob_match("**", "/any/where/at/all", false));
  EXPECT_TRUE(webshell::glob_match("/home/*/music/**", "/home/ann/music/a/b.mp3", false));
  // A single `*` stays within one path component: it can stand for `ann` but not for `ann/x`.
  EXPECT_FALSE(webshell::glob_match("/home/*/music/**", "/home/ann/x/music/a.mp3", false));
  EXPECT_TRUE(webshell::glob_match("**/*.key", "/tmp/a/b/c.key", false));
  EXPECT_FALSE(webshell::glob_match("**/*.key", "/tmp/a/b/c.keys", false));
  EXPECT_TRUE(webshell::glob_match("/tmp/?.txt", "/tmp/a.txt", false));
}

TEST(OpenerPlugin, RefusesWhatTheScopesDoNotAllowBeforeLaunchingAnything) {
  testing::FakeApp app;
  auto plugin = opener_plugin();
  auto scopes = opener_scopes();
  EXPECT_NE(testing::expect_error(testing::call(*plugin, app, "open_url", {{"url", "file:///etc/passwd"}}, scopes))
                .find("not allowed"),
            std::string::npos);
  // The address itself is in scope here, so the refusal must come from `with`, which names a
  // program to open it.
  EXPECT_FALSE(testing::expect_error(
                   testing::call(*plugin, app, "open_url", {{"url", "https://x.example"}, {"with", "/bin/sh"}}, scopes))
                   .empty());
  // open_path has its own scope; without it nothing is opened.
  EXPECT_NE(testing::expect_error(testing::call(*plugin, app, "open_path", {{"path", "/tmp"}}, scopes)).find("not allowed"),
            std::string::npos);
  EXPECT_FALSE(testing::expect_error(testing::call(*plugin, app, "reveal_item_in_dir", {{"paths", {"relative"}}})).empty());
  EXPECT_FALSE(
      testing::expect_error(testing::call(*plugin, app, "reveal_item_in_dir", {{"paths", {"/no/such/file"}}})).empty());
}

}  // namespace
}  // namespace webshell
