#include "norvo/lib/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "norvo/common/env.hpp"
#include "norvo/context/generate_context.hpp"
#include "norvo/lib/context_thread.hpp"
#include "norvo/lib/router.hpp"
#include "norvo/sidecar_env/release_channel.hpp"
#include "webshell/builder.hpp"
#include "webshell/paths.hpp"
#include "webshell/plugins.hpp"
#include "webshell/process.hpp"

#include "norvo/media_protocol/response.hpp"
#include "norvo/explorer_convert/intake.hpp"
#include "norvo/watchdog_bridge/bridge.hpp"
#include "norvo/watchdog_bridge/state.hpp"
#include "norvo/ai_connection/state.hpp"

namespace norvo::lib {

namespace {

constexpr const char* kPrefix = "norvo-suite-shell: ";

webshell::Context build_context() {
  std::optional<webshell::Context> generated;
  auto built = run_on_large_stack([&] { generated.emplace(context::generate_context()); });
  if (!built || !generated) {
    if (!built && built.error().kind == ThreadFailure::CannotCreate) {
      std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", built.error().detail.c_str());
    } else {
      std::fprintf(stderr, "%sthe generated application context panicked during creation\n", kPrefix);
    }
    std::exit(101);  // NOLINT(concurrency-mt-unsafe): the context's thread has ended; no other runs yet.
  }
  return std::move(*generated);
}

webshell::UpdaterOptions updater_options() {
  webshell::UpdaterOptions options;
#ifdef NORVO_HOST_TEST_OVERRIDES
  // The end-to-end tests serve their feed from a loopback server on a free
  // port, under a certificate authority made for the run; neither can be
  // known when the test build is compiled. Shipped builds never read these.
  if (auto endpoint = env_nonempty("NORVO_TEST_UPDATER_ENDPOINT")) options.endpoint = *endpoint;
  if (auto ca = env_nonempty("NORVO_TEST_UPDATER_CA_FILE")) options.ca_file = *ca;
#endif
  return options;
}

}  // namespace

void run(int argc, char** argv) {
  // Before any thread exists: a peer that hangs up must never end the
  // process through a write.
  webshell::prepare_process();

  webshell::Context context = build_context();

  if (auto dir = webshell::resource_dir(context)) {
    ::setenv("NORVO_RESOURCE_DIR", dir->c_str(), 1);  // NOLINT(concurrency-mt-unsafe): no other thread exists yet.
  } else {
    std::fprintf(stderr, "%sresource directory unavailable for sidecars: %s\n", kPrefix, dir.error().c_str());
  }
  sidecar_env::export_release_channel(context.plugin_settings);

  std::vector<std::string> arguments(argv, argv + argc);
  remember_process_arguments(arguments);

  webshell::Builder builder(std::move(context), std::move(arguments));
  builder.register_asynchronous_uri_scheme("media", media_protocol::media_scheme_handler);
  builder.manage(std::make_shared<explorer_convert::ExplorerConvertState>());
  builder.manage(std::make_shared<watchdog_bridge::WatchdogBridgeState>());
  builder.manage(std::make_shared<ai_connection::AiConnectionState>());
  builder.plugin(webshell::single_instance_plugin(on_second_instance));
  builder.plugin(webshell::dialog_plugin());
  builder.plugin(webshell::fs_plugin());
  builder.plugin(webshell::shell_plugin());
  builder.plugin(webshell::opener_plugin());
  builder.plugin(webshell::updater_plugin(updater_options()));
  builder.plugin(watchdog_bridge::page_watch_plugin());
  builder.invoke_handler(invoke_handler);
  builder.setup(setup_app);

  auto app = builder.build();
  if (!app) {
    std::fprintf(stderr, "%sfailed to launch %s runtime: %s\n", kPrefix, webshell::kShellName, app.error().c_str());
    std::exit(1);  // NOLINT(concurrency-mt-unsafe): the way out that still runs the exit handlers.
  }
  (*app)->run();
  // The shell's run never returns; a call through the interface is not known
  // to the compiler as one that cannot, and falling off here would be undefined.
  std::abort();
}

}  // namespace norvo::lib
