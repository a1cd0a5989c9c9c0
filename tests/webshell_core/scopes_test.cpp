/*
 * Checks which programs, sidecar targets, URLs and paths the application's own configuration lets
 * its commands act on. scopes_of() fetches a command's scopes through the access check, and the
 * tests pass them to the functions that decide on a single request. Two tests build their scopes
 * by hand instead, one to try a narrow path scope and one to try none at all.
 */
#include <gtest/gtest.h>

#include "norvo/context/generate_context.hpp"
#include "webshell/acl.hpp"
#include "webshell/scopes.hpp"

namespace {

const webshell::Context& context() {
  // Built on first use and shared by the tests from then on; it is const, so no test can change
  // what another one sees.
  static const webshell::Context built = norvo::context::generate_context();
  return built;
}

// Asks as a page of local origin in the window "main". If the key has no grant for it, the
// expectation names the key, and the empty scopes returned in its place let the test run on
// without reading a missing value.
webshell::CommandScopes scopes_of(std::string_view key) {
  auto scopes = webshell::check_access(context().acl, {.key = key, .window = "main", .local_origin = true});
  EXPECT_TRUE(scopes.has_value()) << key;
  return scopes.value_or(webshell::CommandScopes{});
}

// The folder prefix is part of the name: RefusesEveryOtherProgram expects norvo-audio-sidecar
// without it to be refused.
constexpr const char* kModules[] = {"binaries/norvo-audio-sidecar", "binaries/norvo-picture-sidecar",
                                    "binaries/norvo-video-sidecar", "binaries/norvo-organize-sidecar"};

TEST(SpawnScope, AllowsEachModuleOnlyWithExactlyTheGuiArgument) {
  const auto scopes = scopes_of("plugin:shell|spawn");
  using Args = std::vector<std::string>;
  for (const char* module : kModules) {
    EXPECT_TRUE(webshell::spawn_allowed(scopes, module, true, {"--gui"})) << module;
    // These stray from the one accepted list by having no argument, a different one, one too many,
    // other letter case or an additional empty one.
    for (const Args& args : {Args{}, Args{"--presets"}, Args{"--api"}, Args{"--gui", "--api"}, Args{"--GUI"},
                             Args{"--gui", ""}}) {
      EXPECT_FALSE(webshell::spawn_allowed(scopes, module, true, args)) << module << " with " << args.size();
    }
    // The same name run as a program from the path rather than the bundle.
    EXPECT_FALSE(webshell::spawn_allowed(scopes, module, false, {"--gui"})) << module;
  }
}

TEST(SpawnScope, RefusesEveryOtherProgram) {
  const auto scopes = scopes_of("plugin:shell|spawn");
  // Several of these are near misses: a trailing space, a missing prefix, a detour through .. and
  // a star. They show that the requested name is compared as it stands, neither tidied up first
  // nor read as a pattern.
  for (const char* program : {"sh", "/bin/sh", "binaries/norvo-audio-sidecar ", "norvo-audio-sidecar",
                              "binaries/../binaries/norvo-audio-sidecar", "binaries/norvo-*-sidecar", ""}) {
    EXPECT_FALSE(webshell::spawn_allowed(scopes, program, true, {"--gui"})) << program;
    EXPECT_FALSE(webshell::spawn_allowed(scopes, program, false, {"--gui"})) << program;
  }
}

TEST(SidecarTargetScope, AllowsKillAndStdinWriteForTheFourModulesOnly) {
  for (const char* key : {"plugin:shell|kill", "plugin:shell|stdin_write"}) {
    const auto scopes = scopes_of(key);
    for (const char* module : kModules) EXPECT_TRUE(webshell::sidecar_target_allowed(scopes, module, true)) << key;
    EXPECT_FALSE(webshell::sidecar_target_allowed(scopes, "binaries/norvo-audio-sidecar", false)) << key;
    EXPECT_FALSE(webshell::sidecar_target_allowed(scopes, "sh", true)) << key;
  }
}

TEST(UrlScope, OpensWebMailAndPhoneLinksButNotFiles) {
  const auto scopes = scopes_of("plugin:opener|open_url");
  for (const char* url : {"https://norvo.app/help", "https://norvo.app/a/b?c=d#e", "http://localhost:8080/",
                          "mailto:help@norvo.app", "tel:+441234567"}) {
    EXPECT_TRUE(webshell::url_allowed(scopes, url)) << url;
  }
  // The last three show that the match covers the whole text from its first character on: a
  // leading space, an empty text and a bare scheme are all refused.
  for (const char* url : {"file:///etc/passwd", "file:/home/user", "javascript:alert(1)", "ftp://host/",
                          "smb://host/share", " https://norvo.app", "", "https:"}) {
    EXPECT_FALSE(webshell::url_allowed(scopes, url)) << url;
  }
}

TEST(PathScope, AllowsAbsolutePathsUnderTheGlobalScope) {
  const auto fs = scopes_of("plugin:fs|read_file");
  EXPECT_TRUE(webshell::path_allowed(fs, "/home/user/Music/a.flac"));
  EXPECT_TRUE(webshell::path_allowed(fs, "/"));
  EXPECT_FALSE(webshell::path_allowed(fs, "relative/a.flac"));
  // The length keeps the zero byte inside the view: 10 characters of /home/user, the zero and the
  // 2 of /x make 13. Without it the view would end at the zero and the test would check a plain
  // /home/user.
  EXPECT_FALSE(webshell::path_allowed(fs, std::string_view("/home/user\0/x", 13)));

  const auto open_path = scopes_of("plugin:opener|open_path");
  EXPECT_TRUE(webshell::path_allowed(open_path, "/home/user/Videos"));
}

TEST(PathScope, ResolvesDotDotBeforeMatchingANarrowScope) {
  webshell::CommandScopes scopes;
  scopes.command.push_back({{"path", "/home/user/**"}});
  EXPECT_TRUE(webshell::path_allowed(scopes, "/home/user/Music/a.flac"));
  // This path and the next both begin with /home/user/ as written, so matching the raw text would
  // accept both. Resolved, they are /home/user/a.flac and /home/other/a.flac, and only the first
  // lies in the scope.
  EXPECT_TRUE(webshell::path_allowed(scopes, "/home/user/./Music/../a.flac"));
  EXPECT_FALSE(webshell::path_allowed(scopes, "/home/user/../other/a.flac"));
  EXPECT_FALSE(webshell::path_allowed(scopes, "/etc/passwd"));
}

TEST(ScopeEntries, NoEntryAllowsNothing) {
  // An empty scope list means that nothing is allowed, not that nothing is restricted.
  const webshell::CommandScopes none;
  EXPECT_FALSE(webshell::spawn_allowed(none, "binaries/norvo-audio-sidecar", true, {"--gui"}));
  EXPECT_FALSE(webshell::url_allowed(none, "https://norvo.app"));
  EXPECT_FALSE(webshell::path_allowed(none, "/tmp"));
}

}  // namespace
