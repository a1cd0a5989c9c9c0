#include "cpp_writer.hpp"

#include <cstdio>
#include <sstream>

namespace gen_context {

using webshell::Json;

namespace {

std::string quoted(const std::string& text) { return cpp_string_literal(text); }

std::string bool_text(bool value) { return value ? "true" : "false"; }

std::string number_text(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  std::string text = buffer;
  if (text.find_first_of(".en") == std::string::npos) text += ".0";
  return text;
}

std::string string_list(const std::vector<std::string>& values) {
  std::string out = "{";
  for (std::size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + quoted(values[i]);
  return out + "}";
}

std::string json_list(const std::vector<Json>& values) {
  std::string out = "{";
  for (std::size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + cpp_json(values[i]);
  return out + "}";
}

void write_bytes(std::ostringstream& out, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  out << "alignas(16) constexpr std::uint8_t " << name << "[" << std::max<std::size_t>(bytes.size(), 1) << "] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 24 == 0) out << "\n  ";
    out << static_cast<unsigned>(bytes[i]) << ',';
  }
  out << "\n};\n";
}

void write_window(std::ostringstream& out, const webshell::WindowConfig& w) {
  out << "  {\n    webshell::WindowConfig window;\n";
  out << "    window.label = " << quoted(w.label) << ";\n";
  out << "    window.url = " << quoted(w.url) << ";\n";
  out << "    window.title = " << quoted(w.title) << ";\n";
  out << "    window.width = " << number_text(w.width) << ";\n";
  out << "    window.height = " << number_text(w.height) << ";\n";
  const auto optional_number = [&](const char* field, const std::optional<double>& value) {
    if (value) out << "    window." << field << " = " << number_text(*value) << ";\n";
  };
  optional_number("min_width", w.min_width);
  optional_number("min_height", w.min_height);
  optional_number("max_width", w.max_width);
  optional_number("max_height", w.max_height);
  optional_number("x", w.x);
  optional_number("y", w.y);
  const auto optional_text = [&](const char* field, const std::optional<std::string>& value) {
    if (value) out << "    window." << field << " = " << quoted(*value) << ";\n";
  };
  optional_text("theme", w.theme);
  optional_text("background_color", w.background_color);
  optional_text("user_agent", w.user_agent);
  const std::pair<const char*, bool> flags[] = {
      {"decorations", w.decorations},
      {"resizable", w.resizable},
      {"maximizable", w.maximizable},
      {"minimizable", w.minimizable},
      {"closable", w.closable},
      {"focus", w.focus},
      {"visible", w.visible},
      {"devtools", w.devtools},
      {"drag_drop_enabled", w.drag_drop_enabled},
      {"center", w.center},
      {"maximized", w.maximized},
      {"fullscreen", w.fullscreen},
      {"create", w.create},
      {"focusable", w.focusable},
      {"shadow", w.shadow},
      {"allow_link_preview", w.allow_link_preview},
      {"general_autofill_enabled", w.general_autofill_enabled},
      {"transparent", w.transparent},
      {"always_on_top", w.always_on_top},
      {"always_on_bottom", w.always_on_bottom},
      {"visible_on_all_workspaces", w.visible_on_all_workspaces},
      {"content_protected", w.content_protected},
      {"skip_taskbar", w.skip_taskbar},
      {"incognito", w.incognito},
      {"zoom_hotkeys_enabled", w.zoom_hotkeys_enabled},
      {"browser_extensions_enabled", w.browser_extensions_enabled},
      {"use_https_scheme", w.use_https_scheme},
  };
  for (const auto& [field, value] : flags) out << "    window." << field << " = " << bool_text(value) << ";\n";
  out << "    context.windows.push_back(std::move(window));\n  }\n";
}

}  // namespace

std::string cpp_string_literal(std::string_view bytes) {
  std::string out = "\"";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte >= 0x20 && byte < 0x7f) {
      out += c;
    } else {
      // Three octal digits always end the escape, whatever character follows.
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", byte);
      out += escape;
    }
  }
  return out + "\"";
}

std::string cpp_json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "webshell::Json(nullptr)";
    case Json::value_t::boolean:
      return "webshell::Json(" + bool_text(value.get<bool>()) + ")";
    case Json::value_t::number_integer:
      return "webshell::Json(std::int64_t{" + std::to_string(value.get<std::int64_t>()) + "})";
    case Json::value_t::number_unsigned:
      return "webshell::Json(std::uint64_t{" + std::to_string(value.get<std::uint64_t>()) + "u})";
    case Json::value_t::number_float:
      return "webshell::Json(" + number_text(value.get<double>()) + ")";
    case Json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      return "webshell::Json(std::string(" + cpp_string_literal(text) + ", " + std::to_string(text.size()) + "))";
    }
    case Json::value_t::array: {
      std::string out = "webshell::Json::array({";
      for (std::size_t i = 0; i < value.size(); ++i) out += (i ? ", " : "") + cpp_json(value[i]);
      return out + "})";
    }
    case Json::value_t::object: {
      std::string out = "webshell::Json::object({";
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        out += (first ? "{" : ", {") + cpp_string_literal(key) + ", " + cpp_json(item) + "}";
        first = false;
      }
      return out + "})";
    }
    case Json::value_t::binary:
    case Json::value_t::discarded:
      break;
  }
  return "webshell::Json()";
}

std::string write_context_source(const Config& config, const Dist& dist, const std::string& function_namespace) {
  const webshell::Context& c = config.context;
  std::ostringstream out;
  out << "// Generated at build time from config/ and the front end's dist/; do not edit.\n";
  out << "#include <cstdint>\n#include <string>\n#include <utility>\n\n#include \"webshell/context.hpp\"\n\n";
  out << "namespace " << function_namespace << " {\n\nwebshell::Context generate_context();\n\nnamespace {\n\n";

  for (std::size_t i = 0; i < dist.files.size(); ++i) {
    out << "// " << dist.files[i].path << "\n";
    write_bytes(out, "kFile" + std::to_string(i), dist.files[i].brotli);
  }
  out << "\nconstexpr webshell::EmbeddedAsset kAssets[] = {\n";
  for (std::size_t i = 0; i < dist.files.size(); ++i) {
    const DistFile& file = dist.files[i];
    out << "  {" << quoted(file.path) << ", std::span<const std::uint8_t>(kFile" << i << ", " << file.brotli.size()
        << "), " << file.bytes.size() << "},\n";
  }
  out << "};\n\n";
  write_bytes(out, "kWindowIcon", config.icon_rgba);
  out << "\n}  // namespace\n\n";

  // Straight-line construction: every value below is a constant of this
  // build, so nothing here can fail except an allocation.
  out << "webshell::Context generate_context() {\n  webshell::Context context;\n";
  out << "  context.product_name = " << quoted(c.product_name) << ";\n";
  out << "  context.main_binary_name = " << quoted(c.main_binary_name) << ";\n";
  out << "  context.version = " << quoted(c.version) << ";\n";
  out << "  context.identifier = " << quoted(c.identifier) << ";\n";
  out << "  context.dev_url = " << quoted(c.dev_url) << ";\n";
  out << "  context.dev_build = " << bool_text(c.dev_build) << ";\n";
  out << "  context.external_bin = " << string_list(c.external_bin) << ";\n";
  out << "  context.bundle_icons = " << string_list(c.bundle_icons) << ";\n";
  for (const webshell::WindowConfig& window : c.windows) write_window(out, window);
  out << "  context.csp = " << quoted(c.csp) << ";\n";
  out << "  context.dev_csp = " << quoted(c.dev_csp) << ";\n";
  out << "  context.asset_scope = " << cpp_json(c.asset_scope) << ";\n";
  out << "  context.plugin_settings = " << cpp_json(c.plugin_settings) << ";\n";

  const webshell::PackageInfo& p = c.package;
  out << "  context.package.name = " << quoted(p.name) << ";\n";
  out << "  context.package.version = " << quoted(p.version) << ";\n";
  out << "  context.package.version_major = " << p.version_major << "u;\n";
  out << "  context.package.version_minor = " << p.version_minor << "u;\n";
  out << "  context.package.version_patch = " << p.version_patch << "u;\n";
  out << "  context.package.version_pre = " << quoted(p.version_pre) << ";\n";
  out << "  context.package.version_build = " << quoted(p.version_build) << ";\n";
  out << "  context.package.crate_name = " << quoted(p.crate_name) << ";\n";
  out << "  context.package.description = " << quoted(p.description) << ";\n";
  out << "  context.package.authors = " << quoted(p.authors) << ";\n";
  out << "  context.default_icon = webshell::Icon{kWindowIcon, " << c.default_icon.width << ", "
      << c.default_icon.height << "};\n";

  for (const auto& [manifest, permissions] : c.acl.manifests) {
    out << "  context.acl.manifests[" << quoted(manifest) << "] = {";
    for (std::size_t i = 0; i < permissions.size(); ++i) {
      out << (i ? "," : "") << "\n      webshell::Permission{" << quoted(permissions[i].identifier) << ", "
          << string_list(permissions[i].commands) << "}";
    }
    out << "};\n";
  }
  for (const auto& [key, grant] : c.acl.grants) {
    out << "  context.acl.grants.emplace(" << quoted(key) << ", webshell::Grant{.key = " << quoted(grant.key)
        << ", .windows = " << string_list(grant.windows) << ", .scopes = " << json_list(grant.scopes)
        << ", .local = " << bool_text(grant.local) << "});\n";
  }
  for (const auto& [plugin, scopes] : c.acl.global_scopes) {
    out << "  context.acl.global_scopes[" << quoted(plugin) << "] = " << json_list(scopes) << ";\n";
  }

  out << "  context.assets = kAssets;\n";
  out << "  context.script_hashes = " << string_list(dist.script_hashes) << ";\n";
  for (const auto& [page, hashes] : dist.page_hashes) {
    out << "  context.page_hashes[" << quoted(page) << "] = " << string_list(hashes) << ";\n";
  }
  out << "  context.with_global_script = " << bool_text(c.with_global_script) << ";\n";
  out << "  return context;\n}\n\n}  // namespace " << function_namespace << "\n";
  return out.str();
}

}  // namespace gen_context
