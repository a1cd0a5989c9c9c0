#pragma once
// The compiled application context: built once at start-up from constant data
// and never changed afterwards.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace webshell {

using Json = nlohmann::json;

struct WindowConfig {
  std::string label;
  std::string url;  // page path in the embedded files, e.g. "index.html"
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  bool decorations = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool focus = true;
  bool visible = true;
  bool devtools = false;
  bool drag_drop_enabled = true;
  bool center = false;
  bool maximized = false;
  bool fullscreen = false;
  bool create = true;  // created by the shell when the event loop is ready
  bool focusable = true;
  bool shadow = true;
  bool allow_link_preview = true;
  bool general_autofill_enabled = true;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool incognito = false;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<double> x;
  std::optional<double> y;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<std::string> theme;             // "light" or "dark"; unset follows the system
  std::optional<std::string> background_color;  // CSS colour text
  std::optional<std::string> user_agent;
};

struct PackageInfo {
  std::string name;     // product name
  std::string version;  // semantic version text
  std::uint64_t version_major = 0;
  std::uint64_t version_minor = 0;
  std::uint64_t version_patch = 0;
  std::string version_pre;    // pre-release part, e.g. "beta.6"
  std::string version_build;  // build metadata after "+"

  std::string crate_name;  // package name of the host
  std::string description;
  std::string authors;
};

struct Icon {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// One embedded front-end file, Brotli-compressed.
struct EmbeddedAsset {
  std::string_view path;  // request path beginning with "/"
  std::span<const std::uint8_t> brotli;
  std::size_t decoded_size = 0;
};

// A granted command key with its scope entries (empty when unscoped). Each
// scope entry is the `allow` object of one scope.
struct Grant {
  std::string key;  // "plugin:<plugin>|<command>" or a bare host command
  std::vector<std::string> windows;
  std::vector<Json> scopes;
  // Granted to pages on the app's own origin; no remote origin is ever
  // granted anything.
  bool local = true;
};

struct Permission {
  std::string identifier;  // e.g. "allow-preset-library"
  std::vector<std::string> commands;
};

struct Acl {
  // Permission manifests by key; only the host's own ("__app-acl__") carry
  // their permissions here, the others are listed by name.
  std::map<std::string, std::vector<Permission>> manifests;
  std::map<std::string, Grant> grants;                     // by key
  std::map<std::string, std::vector<Json>> global_scopes;  // by plugin name
};

struct Context {
  std::string product_name;
  std::string main_binary_name;
  std::string version;
  std::string identifier;
  std::string dev_url;
  bool dev_build = false;
  std::vector<std::string> external_bin;  // "binaries/<name>" in configured order
  std::vector<std::string> bundle_icons;  // relative to the configuration directory
  std::vector<WindowConfig> windows;
  std::string csp;                        // production policy
  std::string dev_csp;                    // development policy
  Json asset_scope;                       // {"allow": [...], "deny": [...]}
  Json plugin_settings = Json::object();  // plugin name -> settings
  PackageInfo package;
  Icon default_icon;
  Acl acl;
  std::span<const EmbeddedAsset> assets;                        // sorted by path
  std::vector<std::string> script_hashes;                       // "'sha256-…'" for every script file
  std::map<std::string, std::vector<std::string>> page_hashes;  // per HTML path
  // The page receives the shell's global script interface and those of its
  // plugins (each plugin's `init_script`).
  bool with_global_script = true;
  // Extra scripts injected after the shell's and the plugins' own; the
  // compiled context carries none.
  std::vector<std::string_view> global_scripts;
};

}  // namespace webshell
