#pragma once

// Paths of this build that tests need: the built programs they start and the
// source-tree files they read. A test target names the ones it uses with
// norvo_test_paths() in its CMakeLists.txt, which compiles their values into
// one generated file of that target; the test sources see only these
// declarations and so compile the same wherever the tree is cloned.
namespace test_paths {

// The bundle folder the build puts the module executables in.
extern const char binaries_dir[];
// The module contracts (contracts/ in the source tree).
extern const char contracts_dir[];
// The application configuration (config/ in the source tree).
extern const char config_dir[];
// A small built front end the shell's generator tests embed.
extern const char fixture_dist[];
// The update feed's public key the test build trusts.
extern const char feed_pubkey_file[];
// Built helper programs.
extern const char gen_context[];
extern const char api_stand_in[];
extern const char launch_probe[];
extern const char preset_service_stub[];
// The folder the plugin tests' child program is built in.
extern const char child_dir[];
// The demo host's page.
extern const char demo_page_dir[];

}  // namespace test_paths
