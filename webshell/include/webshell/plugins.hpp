#pragma once
// The shell's plugins that need no display (child processes, file system,
// opener, updater) and the handler of the `asset` scheme. The application
// adds them with `Builder::plugin` and `register_asynchronous_uri_scheme`.
#include <filesystem>
#include <memory>
#include <string>

#include "webshell/plugin.hpp"
#include "webshell/scheme.hpp"

namespace webshell {

// "shell": `spawn`, `stdin_write`, `kill` of the module executables beside
// the host. Every child it started is killed when the application exits, and
// each child is also killed by the kernel when the host dies.
std::unique_ptr<Plugin> shell_plugin();

// "fs": exists, mkdir, open, read, close, read_dir, read_file,
// read_text_file, remove, rename, stat, watch, unwatch, write_text_file.
std::unique_ptr<Plugin> fs_plugin();

// "opener": `open_url`, `open_path`, `reveal_item_in_dir`.
std::unique_ptr<Plugin> opener_plugin();

struct UpdaterOptions {
  // Certificate authorities (PEM) trusted for the feed and the downloads in
  // place of the system's store. Tests point it at the certificate of their
  // loopback server; the application leaves it empty. Verification itself is
  // never switched off.
  std::filesystem::path ca_file;
  // The feed address used in place of the configured one (still https
  // only); test builds point it at a loopback feed. Empty keeps the
  // configured endpoint.
  std::string endpoint;
  // The folder of the installed bundle that an install replaces; empty means
  // the folder of the running executable.
  std::filesystem::path bundle_dir;
  // The platform key looked up in the feed; empty means this machine's,
  // e.g. "linux-x86_64".
  std::string target;
};

// "updater": `check`, `download`, `install`, `download_and_install`; the
// feed endpoint and the public key come from the plugin settings.
std::unique_ptr<Plugin> updater_plugin(UpdaterOptions options = {});

// The `asset` scheme: serves any local file the context's asset scope allows,
// with single byte ranges, on the blocking pool.
void asset_scheme_handler(AppHandle& app, SchemeRequest request, SchemeResponder responder);

}  // namespace webshell
