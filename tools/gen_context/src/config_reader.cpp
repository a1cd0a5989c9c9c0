/*
 * Builds one Config from a directory of JSON files: the application settings, the host's
 * permissions, the plugins' permission sets and the capabilities that grant them. Any missing,
 * mistyped or contradictory value throws an error that names the place, so a bad configuration
 * yields no result at all. Windows, permissions and plugin sets are read before the capabilities,
 * which refer to all three by name. The resulting grants collect in a single access list that
 * several capability files and directories add to. The key and origin checks sit outside the
 * unnamed namespace so that other code can call them too.
 */
#include "config_reader.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

namespace gen_context {

namespace fs = std::filesystem;
using webshell::Json;

namespace {

// Being noreturn lets functions that return a value end a branch here without a return statement.
// The place comes first in the message, as in "app.json: missing "version"".
[[noreturn]] void fail(const std::string& where, const std::string& what) {
  throw std::runtime_error(where + ": " + what);
}

// The pieces joined into one string, built in place: the messages and
// places below are put together inside loops over the configuration.
template <class... Pieces>
std::string concat(const Pieces&... pieces) {
  // The fold appends from left to right, ((out += first) += second) and so on, so no temporary
  // strings are made for partial results.
  std::string out;
  (out += ... += pieces);
  return out;
}

// Opened in binary mode so that bytes arrive unchanged, since the icon's pixels are read this way
// as well as text. An empty file gives an empty string, not an error.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(path.string(), "cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Only parse errors are caught here; a file that cannot be read already throws an error with its
// path.
Json read_json(const fs::path& path) {
  try {
    return Json::parse(read_text(path));
  } catch (const Json::parse_error& error) {
    fail(path.string(), std::string("is not valid JSON: ") + error.what());
  }
}

// Lists the .json files directly inside the directory without entering subfolders. Directory order
// is unspecified, so sorting keeps the result, and which error is reported first, the same on
// every machine.
std::vector<fs::path> json_files(const fs::path& dir) {
  std::vector<fs::path> files;
  if (!fs::is_directory(dir)) fail(dir.string(), "is not a directory");
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file() && entry.path().extension() == ".json") files.push_back(entry.path());
  }
  std::ranges::sort(files);
  return files;
}

// Returns a reference into the object, so the object must outlive it and must not be a temporary.
// A key whose value is null counts as present, which the "plugin" field relies on.
const Json& member(const Json& object, const std::string& key, const std::string& where) {
  if (!object.is_object() || !object.contains(key)) fail(where, "missing \"" + key + "\"");
  return object.at(key);
}

// An empty string is accepted here, unlike in texts(); callers that need content must check for
// it.
std::string text(const Json& object, const std::string& key, const std::string& where) {
  const Json& value = member(object, key, where);
  if (!value.is_string()) fail(where, "\"" + key + "\" must be a string");
  return value.get<std::string>();
}

// An empty list is fine, but an empty string inside it is refused.
std::vector<std::string> texts(const Json& value, const std::string& where) {
  if (!value.is_array()) fail(where, "must be a list of strings");
  std::vector<std::string> out;
  for (const Json& item : value) {
    // The type is tested first because get_ref throws its own error, without the place, when the
    // item is not a string.
    if (!item.is_string() || item.get_ref<const std::string&>().empty()) {
      fail(where, "must be a list of non-empty strings");
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

// Returns copies, which lets callers move the entries into the access list. An empty list is
// allowed, an empty object is not.
std::vector<Json> allow_entries(const Json& value, const std::string& where) {
  if (!value.is_array()) fail(where, "must be a list of scope objects");
  std::vector<Json> out;
  for (const Json& item : value) {
    if (!item.is_object() || item.empty()) fail(where, "each scope must be a non-empty object");
    out.push_back(item);
  }
  return out;
}

// Accepts only non-empty text in whole groups of four characters, so a trailing line break must be
// stripped by the caller.
std::vector<std::uint8_t> base64_decode(const std::string& text, const std::string& where) {
  if (text.empty() || text.size() % 4 != 0) fail(where, "is not base64");
  std::vector<std::uint8_t> out(text.size() / 4 * 3);
  const int length =
      EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (length < 0) fail(where, "is not base64");
  // EVP_DecodeBlock counts padding as zero bytes. A single group ending in "==" reports 3 bytes,
  // and taking off 2 leaves the 1 real byte.
  std::size_t padding = 0;
  if (text.ends_with("=="))
    padding = 2;
  else if (text.ends_with('='))
    padding = 1;
  out.resize(static_cast<std::size_t>(length) - padding);
  return out;
}

// The settings carry a key file as the base64 of its text.
std::string base64_encode(const std::string& bytes) {
  // Four characters for each started group of three bytes, plus one for the terminating NUL that
  // EVP_EncodeBlock writes. For 42 bytes that is 4 * 14 + 1 = 57.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  // The returned length leaves out the NUL, so this cuts it off.
  out.resize(static_cast<std::size_t>(length));
  return out;
}

// Finds the key in tables of member pointers, one table for each kind of value, and stores the
// value after checking its type. Settings that a window does not mention keep the defaults of
// WindowConfig. A new setting needs a row in the table that matches its member's type; a key found
// in no table is an error, so a misspelling cannot pass unnoticed.
void apply_window_field(webshell::WindowConfig& window, const std::string& key, const Json& value,
                        const std::string& where) {
  const std::map<std::string, bool webshell::WindowConfig::*> flags{
      {"decorations", &webshell::WindowConfig::decorations},
      {"resizable", &webshell::WindowConfig::resizable},
      {"maximizable", &webshell::WindowConfig::maximizable},
      {"minimizable", &webshell::WindowConfig::minimizable},
      {"closable", &webshell::WindowConfig::closable},
      {"focus", &webshell::WindowConfig::focus},
      {"visible", &webshell::WindowConfig::visible},
      {"devtools", &webshell::WindowConfig::devtools},
      {"dragDropEnabled", &webshell::WindowConfig::drag_drop_enabled},
      {"center", &webshell::WindowConfig::center},
      {"maximized", &webshell::WindowConfig::maximized},
      {"fullscreen", &webshell::WindowConfig::fullscreen},
      {"create", &webshell::WindowConfig::create},
      {"focusable", &webshell::WindowConfig::focusable},
      {"shadow", &webshell::WindowConfig::shadow},
      {"allowLinkPreview", &webshell::WindowConfig::allow_link_preview},
      {"generalAutofillEnabled", &webshell::WindowConfig::general_autofill_enabled},
      {"transparent", &webshell::WindowConfig::transparent},
      {"alwaysOnTop", &webshell::WindowConfig::always_on_top},
      {"alwaysOnBottom", &webshell::WindowConfig::always_on_bottom},
      {"visibleOnAllWorkspaces", &webshell::WindowConfig::visible_on_all_workspaces},
      {"contentProtected", &webshell::WindowConfig::content_protected},
      {"skipTaskbar", &webshell::WindowConfig::skip_taskbar},
      {"incognito", &webshell::WindowConfig::incognito},
      {"zoomHotkeysEnabled", &webshell::WindowConfig::zoom_hotkeys_enabled},
      {"browserExtensionsEnabled", &webshell::WindowConfig::browser_extensions_enabled},
      {"useHttpsScheme", &webshell::WindowConfig::use_https_scheme},
  };
  // Width and height must be greater than zero; whole numbers are accepted and converted.
  const std::map<std::string, double webshell::WindowConfig::*> sizes{
      {"width", &webshell::WindowConfig::width},
      {"height", &webshell::WindowConfig::height},
  };
  // These are checked only for being numbers, because a position may be zero or negative, for
  // example on a screen left of the main one.
  const std::map<std::string, std::optional<double> webshell::WindowConfig::*> optional_sizes{
      {"minWidth", &webshell::WindowConfig::min_width},
      {"minHeight", &webshell::WindowConfig::min_height},
      {"maxWidth", &webshell::WindowConfig::max_width},
      {"maxHeight", &webshell::WindowConfig::max_height},
      {"x", &webshell::WindowConfig::x},
      {"y", &webshell::WindowConfig::y},
  };
  const std::map<std::string, std::string webshell::WindowConfig::*> strings{
      {"label", &webshell::WindowConfig::label},
      {"url", &webshell::WindowConfig::url},
      {"title", &webshell::WindowConfig::title},
  };
  // Left unset when the key is absent. JSON null is not accepted as "unset"; leave the key out
  // instead.
  const std::map<std::string, std::optional<std::string> webshell::WindowConfig::*> optional_strings{
      {"theme", &webshell::WindowConfig::theme},
      {"backgroundColor", &webshell::WindowConfig::background_color},
      {"userAgent", &webshell::WindowConfig::user_agent},
  };
  // Joined with the caller's place this reads, for example, app.json window "width".
  const std::string field = where + " \"" + key + "\"";
  if (auto flag = flags.find(key); flag != flags.end()) {
    if (!value.is_boolean()) fail(field, "must be true or false");
    window.*(flag->second) = value.get<bool>();
  } else if (auto size = sizes.find(key); size != sizes.end()) {
    if (!value.is_number() || value.get<double>() <= 0) fail(field, "must be a positive number");
    window.*(size->second) = value.get<double>();
  } else if (auto optional_size = optional_sizes.find(key); optional_size != optional_sizes.end()) {
    if (!value.is_number()) fail(field, "must be a number");
    window.*(optional_size->second) = value.get<double>();
  } else if (auto string = strings.find(key); string != strings.end()) {
    if (!value.is_string()) fail(field, "must be a string");
    window.*(string->second) = value.get<std::string>();
  } else if (auto optional_string = optional_strings.find(key); optional_string != optional_strings.end()) {
    if (!value.is_string()) fail(field, "must be a string");
    window.*(optional_string->second) = value.get<std::string>();
  } else {
    fail(field, "is not a window setting this shell knows");
  }
}

// Keeps the windows in the order of the configuration. Labels must be unique because capabilities
// refer to windows by label.
std::vector<webshell::WindowConfig> read_windows(const Json& list, const std::string& where) {
  if (!list.is_array()) fail(where, "\"app.windows\" must be a list");
  std::vector<webshell::WindowConfig> windows;
  std::set<std::string> labels;
  for (const Json& item : list) {
    if (!item.is_object()) fail(where, "each window must be an object");
    // A new object for each item, so that no setting carries over from the previous window.
    webshell::WindowConfig window;
    for (const auto& [key, value] : item.items()) apply_window_field(window, key, value, where + " window");
    // Tested after the loop because the label is itself one of the fields set there.
    if (window.label.empty()) fail(where, "a window has no label");
    if (!labels.insert(window.label).second) fail(where, "window label \"" + window.label + "\" is used twice");
    windows.push_back(std::move(window));
  }
  return windows;
}

// Adds sources to the policy's connect-src directive.
void extend_connect_src(std::string& policy, const std::vector<std::string>& sources, const std::string& where) {
  // The trailing space keeps a longer directive name from matching. With the source "c", the
  // policy "connect-src a; img-src b" becomes "connect-src a c; img-src b".
  const std::string directive = "connect-src ";
  // The directive either opens the policy or follows "; ", the separator join_policy writes.
  // Searching with the separator avoids a match in the middle of another directive.
  std::size_t start = policy.starts_with(directive) ? 0 : policy.find("; " + directive);
  if (start == std::string::npos) fail(where, "has no connect-src directive to extend");
  // Steps over "; " to the directive's name. Without this the search for the closing ";" would
  // find the separator in front, and the sources would go into the previous directive.
  if (start != 0) start += 2;
  std::size_t end = policy.find(';', start);
  // The last directive has no ";" after it, so its end is the end of the policy.
  if (end == std::string::npos) end = policy.size();
  std::string added;
  for (const std::string& source : sources) added += " " + source;
  policy.insert(end, added);
}

// Joins the list with "; ", so ["a", "b"] becomes "a; b". An empty list gives an empty policy.
std::string join_policy(const Json& directives, const std::string& where) {
  std::string policy;
  for (const std::string& directive : texts(directives, where)) {
    // A ";" inside one entry would turn it into two directives once joined.
    if (directive.find(';') != std::string::npos) fail(where, "a directive must not contain \";\"");
    if (!policy.empty()) policy += "; ";
    policy += directive;
  }
  return policy;
}

// The host's own permissions, by identifier.
std::map<std::string, webshell::Permission> read_own_permissions(const fs::path& dir) {
  std::map<std::string, webshell::Permission> permissions;
  // Shared by all files of the directory, so a command belongs to exactly one permission. Listing
  // it twice within one file is refused as well.
  std::set<std::string> commands;
  for (const fs::path& file : json_files(dir)) {
    const Json doc = read_json(file);
    const std::string where = file.string();
    webshell::Permission permission;
    permission.identifier = text(doc, "identifier", where);
    const Json& allowed = member(member(doc, "commands", where), "allow", where);
    permission.commands = texts(allowed, where + " commands.allow");
    // The deny list must be present and empty: the key is required, but any entry in it is an
    // error.
    if (!texts(member(member(doc, "commands", where), "deny", where), where + " commands.deny").empty()) {
      fail(where, "the host's permissions deny nothing");
    }
    for (const std::string& command : permission.commands) {
      // Plugin grants share one map with host commands under keys that begin with "plugin:". A
      // host command with that prefix could take the place of a plugin's.
      if (command.starts_with("plugin:")) fail(where, "a host command cannot be named like a plugin's");
      if (!commands.insert(command).second) fail(where, "command \"" + command + "\" is in two permissions");
    }
    // emplace leaves an existing entry alone and reports false, which is how a repeated identifier
    // is noticed.
    if (!permissions.emplace(permission.identifier, permission).second) {
      fail(where, "permission \"" + permission.identifier + "\" is defined twice");
    }
  }
  return permissions;
}

// What one plugin offers: the key of its manifest and the commands that a capability may grant
// from it.
struct PluginSet {
  std::string manifest;
  std::set<std::string> commands;
};

// The plugins' permission sets, by plugin name; `manifests` receives every
// manifest key, umbrella sets without a plugin of their own included.
std::map<std::string, PluginSet> read_plugin_sets(const fs::path& dir, std::set<std::string>& manifests) {
  std::map<std::string, PluginSet> sets;
  for (const fs::path& file : json_files(dir)) {
    const Json doc = read_json(file);
    const std::string where = file.string();
    PluginSet set;
    set.manifest = text(doc, "manifest", where);
    // read_config stores the host's permissions under this key, so a plugin set must not claim it.
    if (set.manifest == "__app-acl__") fail(where, "\"__app-acl__\" is the host's own manifest");
    if (!manifests.insert(set.manifest).second) fail(where, "manifest \"" + set.manifest + "\" is defined twice");
    const std::vector<std::string> commands = texts(member(doc, "commands", where), where + " commands");
    // Held as a set for lookup when grants are checked; a command listed twice counts once.
    set.commands = {commands.begin(), commands.end()};
    const Json& plugin = member(doc, "plugin", where);
    // The manifest key is already recorded at this point. Skipping the rest keeps the set out of
    // the plugin map, so a capability cannot name it as a plugin.
    if (plugin.is_null()) {
      if (!commands.empty()) fail(where, "a set without a plugin cannot list commands");
      continue;
    }
    if (!plugin.is_string()) fail(where, "\"plugin\" must be a string or null");
    if (!sets.emplace(plugin.get<std::string>(), std::move(set)).second) {
      // The name comes from the document and not from the set, which may already have been moved
      // from.
      fail(where, "plugin \"" + plugin.get<std::string>() + "\" has two permission sets");
    }
  }
  return sets;
}

// Creates the grant at first use and merges windows after that. If one file grants a command to
// "main" and another to "main" and "about", the result is "main", "about", without repeats and in
// the order first seen. The local flag takes the value of the latest call.
void add_grant(webshell::Acl& acl, const std::string& key, const std::vector<std::string>& windows, bool local) {
  webshell::Grant& grant = acl.grants[key];
  grant.key = key;
  grant.local = local;
  for (const std::string& window : windows) {
    if (std::ranges::find(grant.windows, window) == grant.windows.end()) grant.windows.push_back(window);
  }
}

// Turns each capability file into grants, resolving every name against the sets read before. It
// only adds to the access list, so it can run once for each directory. Within a file, permissions
// and plugin commands come before scopes, because scopes are checked against what that file has
// granted.
void read_capabilities(const fs::path& dir, const std::map<std::string, webshell::Permission>& own,
                       const std::map<std::string, PluginSet>& plugins, const std::set<std::string>& window_labels,
                       webshell::Acl& acl) {
  for (const fs::path& file : json_files(dir)) {
    const Json doc = read_json(file);
    const std::string where = file.string();
    const std::vector<std::string> windows = texts(member(doc, "windows", where), where + " windows");
    for (const std::string& window : windows) {
      // Labels are compared exactly; a pattern is not expanded.
      if (!window_labels.contains(window)) fail(where, "window \"" + window + "\" is not configured");
    }
    const Json& local = member(doc, "local", where);
    if (!local.is_boolean() || !local.get<bool>()) {
      fail(where, "capabilities are for the app's own pages only (\"local\": true)");
    }

    // Starts empty for each file, so a file can attach scopes only to commands it grants itself,
    // not to those granted by another file.
    std::set<std::string> granted_here;
    for (const std::string& identifier : texts(member(doc, "permissions", where), where + " permissions")) {
      const auto permission = own.find(identifier);
      if (permission == own.end()) fail(where, "unknown permission \"" + identifier + "\"");
      for (const std::string& command : permission->second.commands) {
        add_grant(acl, command, windows, true);
        granted_here.insert(command);
      }
    }

    const Json& plugin_grants = member(doc, "plugins", where);
    if (!plugin_grants.is_object()) fail(where, "\"plugins\" must map plugin names to command lists");
    for (const auto& [plugin, commands] : plugin_grants.items()) {
      const auto set = plugins.find(plugin);
      if (set == plugins.end()) fail(where, "unknown plugin \"" + plugin + "\"");
      for (const std::string& command : texts(commands, concat(where, " plugins.", plugin))) {
        // A plugin's commands must be declared in its permission set, which catches a misspelt
        // grant while the configuration is read.
        if (!set->second.commands.contains(command)) {
          fail(where, concat("plugin \"", plugin, "\" has no command \"", command, "\""));
        }
        // Plugin "p" with command "c" gives "plugin:p|c". The scopes below must arrive at the same
        // key.
        const std::string key = concat("plugin:", plugin, "|", command);
        add_grant(acl, key, windows, true);
        granted_here.insert(key);
      }
    }

    const Json& scopes = member(doc, "scopes", where);
    if (!scopes.is_object()) fail(where, "\"scopes\" must map \"<plugin>|<command>\" to scope lists");
    for (const auto& [command, entries] : scopes.items()) {
      // The configured name already has the form "<plugin>|<command>", so the prefix alone
      // completes the key.
      const std::string key = "plugin:" + command;
      if (!granted_here.contains(key)) fail(where, concat("scope for \"", command, "\", which is not granted here"));
      for (Json& entry : allow_entries(entries, concat(where, " scopes.", command))) {
        // The check above ensures that the grant exists, so the subscript creates nothing. The
        // grant is shared by all files, and scopes for the same key therefore add up across them.
        acl.grants[key].scopes.push_back(std::move(entry));
      }
    }

    const Json& global = member(doc, "globalScopes", where);
    if (!global.is_object()) fail(where, "\"globalScopes\" must map plugin names to scope lists");
    for (const auto& [plugin, entries] : global.items()) {
      // Needs a plugin with its own permission set, but not a command granted in this file.
      // Umbrella sets do not count, as they are absent from this map.
      if (!plugins.contains(plugin)) fail(where, concat("global scope for unknown plugin \"", plugin, "\""));
      for (Json& entry : allow_entries(entries, concat(where, " globalScopes.", plugin))) {
        acl.global_scopes[plugin].push_back(std::move(entry));
      }
    }
  }
}

// Accepts "0" and "12" but refuses an empty part, "01" and anything other than digits. The limit
// of 18 digits keeps the value below 2^64, so stoull cannot overflow.
std::uint64_t version_number(std::string_view part, const std::string& where) {
  if (part.empty() || (part.size() > 1 && part.front() == '0') ||
      !std::ranges::all_of(part, [](char c) { return c >= '0' && c <= '9'; }) || part.size() > 18) {
    fail(where, "\"version\" is not a semantic version");
  }
  return std::stoull(std::string(part));
}

// Splits "MAJOR.MINOR.PATCH[-PRE][+BUILD]" into the package information.
void parse_semantic_version(const std::string& version, webshell::PackageInfo& package, const std::string& where) {
  // Build metadata is cut off first because it may itself contain "-". For "1.2.3-rc.1+b5" this
  // takes "b5", then "rc.1", and leaves "1.2.3" for the numbers.
  std::string_view rest = version;
  if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    package.version_build = std::string(rest.substr(plus + 1));
    if (package.version_build.empty()) fail(where, "\"version\" has empty build metadata");
    rest = rest.substr(0, plus);
  }
  // Splits at the first dash only, so "1.0.0-a-b" keeps "a-b" as its pre-release part.
  if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    package.version_pre = std::string(rest.substr(dash + 1));
    if (package.version_pre.empty()) fail(where, "\"version\" has an empty pre-release part");
    rest = rest.substr(0, dash);
  }
  const std::size_t first = rest.find('.');
  const std::size_t second = first == std::string_view::npos ? first : rest.find('.', first + 1);
  if (second == std::string_view::npos) fail(where, "\"version\" is not a semantic version");
  package.version_major = version_number(rest.substr(0, first), where);
  package.version_minor = version_number(rest.substr(first + 1, second - first - 1), where);
  package.version_patch = version_number(rest.substr(second + 1), where);
}

}  // namespace

// Undoes two layers: the setting is the base64 of a key file's text, and the key line inside that
// text is base64 again. Returns nothing and throws if either layer does not fit.
void check_minisign_pubkey(const std::string& base64_text) {
  const std::string where = "the updater's public key";
  const std::vector<std::uint8_t> file = base64_decode(base64_text, where);
  const std::string lines(file.begin(), file.end());
  const std::size_t newline = lines.find('\n');
  if (!lines.starts_with("untrusted comment: ") || newline == std::string::npos) {
    fail(where, "does not hold a minisign key file");
  }
  // Line endings are stripped because base64_decode requires a length divisible by four.
  std::string key_line = lines.substr(newline + 1);
  while (!key_line.empty() && (key_line.back() == '\n' || key_line.back() == '\r')) key_line.pop_back();
  const std::vector<std::uint8_t> key = base64_decode(key_line, where + " (key line)");
  // A minisign public key is 42 bytes: the two letters "Ed", an 8-byte key id and the 32-byte
  // Ed25519 key.
  if (key.size() != 42 || key[0] != 'E' || key[1] != 'd') fail(where, "is not a minisign Ed25519 public key");
}

// Allows a scheme, a host and an optional port, nothing more. A path, a trailing slash, a space or
// a ";" is refused, which matters because read_config writes the origin straight into the content
// security policy, where such characters would change its meaning.
void check_https_origin(const std::string& origin, const std::string& what) {
  const std::string scheme = "https://";
  if (!origin.starts_with(scheme)) fail(what, "\"" + origin + "\" is not an https origin");
  const std::string rest = origin.substr(scheme.size());
  const std::size_t colon = rest.find(':');
  // Without a colon the count is npos, and the whole remainder is the host.
  const std::string host = rest.substr(0, colon);
  const std::string port = colon == std::string::npos ? "" : rest.substr(colon + 1);
  const auto host_char = [](char c) {
    // The cast is needed because isalnum is undefined for negative char values.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-';
  };
  const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  const bool host_ok =
      !host.empty() && host.front() != '.' && host.front() != '-' && std::ranges::all_of(host, host_char);
  // The tests run from left to right: the length and digit checks come before stoi, so it neither
  // throws nor overflows. A colon with nothing after it is refused, and so is 65536.
  const bool port_ok = colon == std::string::npos || (!port.empty() && port.size() <= 5 &&
                                                      std::ranges::all_of(port, digit) && std::stoi(port) <= 65535);
  if (!host_ok || !port_ok) fail(what, "\"" + origin + "\" is not a plain https origin (https://host[:port])");
}

// Reads app.json section by section, then the permission directories. Nearly every key is
// required, so a missing one throws instead of falling back to a default. The options supply what
// differs between builds: the development flag, extra connection sources, the updater key and
// additional capability directories.
Config read_config(const ConfigOptions& options) {
  const fs::path& dir = options.config_dir;
  const fs::path app_file = dir / "app.json";
  const std::string where = app_file.string();
  const Json app = read_json(app_file);

  Config config;
  webshell::Context& context = config.context;
  context.product_name = text(app, "productName", where);
  context.main_binary_name = text(app, "mainBinaryName", where);
  context.version = text(app, "version", where);
  context.identifier = text(app, "identifier", where);
  context.dev_build = options.dev_build;

  const Json& build = member(app, "build", where);
  context.dev_url = text(build, "devUrl", where);

  const Json& bundle = member(app, "bundle", where);
  context.bundle_icons = texts(member(bundle, "icon", where), where + " bundle.icon");
  for (const std::string& icon : context.bundle_icons) {
    // Icon paths are relative to the configuration directory. Only icons are checked for
    // existence; the external programs below are just names here.
    if (!fs::is_regular_file(dir / icon)) fail(where, "bundle icon \"" + icon + "\" does not exist");
  }
  context.external_bin = texts(member(bundle, "externalBin", where), where + " bundle.externalBin");

  const Json& window_icon = member(bundle, "windowIcon", where);
  const fs::path rgba_file = dir / text(window_icon, "rgba", where);
  const Json& icon_width = member(window_icon, "width", where);
  const Json& icon_height = member(window_icon, "height", where);
  // Refuses negative numbers and also fractions such as 32.0, since the parser marks only whole
  // non-negative numbers as unsigned.
  if (!icon_width.is_number_unsigned() || !icon_height.is_number_unsigned()) {
    fail(where, "the window icon's size must be whole numbers");
  }
  context.default_icon.width = icon_width.get<std::uint32_t>();
  context.default_icon.height = icon_height.get<std::uint32_t>();
  const std::string pixels = read_text(rgba_file);
  // Four bytes for each pixel, so a 32 by 32 icon needs exactly 4096. Starting with a size_t makes
  // the whole product that wide, instead of wrapping at 32 bits.
  if (pixels.size() != std::size_t{4} * context.default_icon.width * context.default_icon.height) {
    fail(rgba_file.string(), "does not hold RGBA pixels of the configured size");
  }
  config.icon_rgba.assign(pixels.begin(), pixels.end());

  const Json& app_section = member(app, "app", where);
  const Json& global_script = member(app_section, "withGlobalScript", where);
  if (!global_script.is_boolean()) fail(where, "\"app.withGlobalScript\" must be true or false");
  context.with_global_script = global_script.get<bool>();
  context.windows = read_windows(member(app_section, "windows", where), where);
  const Json& security = member(app_section, "security", where);
  context.csp = join_policy(member(security, "csp", where), where + " security.csp");
  context.dev_csp = join_policy(member(security, "devCsp", where), where + " security.devCsp");
  std::vector<std::string> connect_sources;
  if (options.feedback_origin) {
    // Checked before it joins the list, because the sources are inserted into the policies without
    // further escaping.
    check_https_origin(*options.feedback_origin, "the feedback origin");
    connect_sources.push_back(*options.feedback_origin);
  }
  if (options.loopback_connect) connect_sources.emplace_back("http://127.0.0.1:*");
  // Both policies get the same sources. With nothing to add they stay as written, and then a
  // policy without a connect-src directive is accepted.
  if (!connect_sources.empty()) {
    extend_connect_src(context.csp, connect_sources, where + " security.csp");
    extend_connect_src(context.dev_csp, connect_sources, where + " security.devCsp");
  }
  const Json& asset_scope = member(security, "assetScope", where);
  context.asset_scope = Json{{"allow", texts(member(asset_scope, "allow", where), where + " assetScope.allow")},
                             {"deny", texts(member(asset_scope, "deny", where), where + " assetScope.deny")}};

  context.plugin_settings = member(app, "plugins", where);
  if (!context.plugin_settings.is_object()) fail(where, "\"plugins\" must be an object");
  if (context.plugin_settings.contains("updater")) {
    // A reference, so the key written below ends up in the context's own settings.
    Json& updater = context.plugin_settings["updater"];
    // A key given directly wins over a key file, and either one replaces the configured value. A
    // key file is encoded first, because the setting holds base64 of the file's text.
    if (options.updater_pubkey)
      updater["pubkey"] = *options.updater_pubkey;
    else if (options.updater_pubkey_file)
      updater["pubkey"] = base64_encode(read_text(*options.updater_pubkey_file));
    // Checks whichever key was chosen, so an unusable one stops here instead of surfacing when an
    // update has to be verified.
    check_minisign_pubkey(text(updater, "pubkey", where + " plugins.updater"));
  }

  const Json& package = member(app, "package", where);
  // Name and version are copied from the values read above, which keeps the package information
  // and the context in agreement.
  context.package.name = context.product_name;
  context.package.version = context.version;
  parse_semantic_version(context.version, context.package, where);
  context.package.crate_name = text(package, "name", where);
  context.package.description = text(package, "description", where);
  context.package.authors = text(package, "authors", where);

  const std::map<std::string, webshell::Permission> own = read_own_permissions(dir / "permissions");
  std::set<std::string> manifests;
  const std::map<std::string, PluginSet> plugins = read_plugin_sets(dir / "plugin-permissions", manifests);
  // The subscript creates the host's entry even when there are no permissions to put in it.
  std::vector<webshell::Permission>& own_manifest = context.acl.manifests["__app-acl__"];
  for (const auto& [identifier, permission] : own) own_manifest.push_back(permission);
  // The bare subscript is there for its effect: it adds an empty manifest under each key, so the
  // key is known to the access list.
  for (const std::string& manifest : manifests) context.acl.manifests[manifest];

  // Capabilities may name only these labels, so the windows must have been read by now.
  std::set<std::string> labels;
  for (const webshell::WindowConfig& window : context.windows) labels.insert(window.label);
  read_capabilities(dir / "capabilities", own, plugins, labels, context.acl);
  // Extra directories follow the same rules and can only add: they cannot define new permissions,
  // plugins or windows, nor take back a grant.
  for (const fs::path& extra : options.extra_capability_dirs)
    read_capabilities(extra, own, plugins, labels, context.acl);
  return config;
}

}  // namespace gen_context
