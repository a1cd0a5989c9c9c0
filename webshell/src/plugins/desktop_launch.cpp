/*
 * Hands URIs and files to the desktop through GIO and D-Bus, using blocking calls that report
 * failure as text. Revealing items first asks the file manager on the session bus; if the bus or
 * the call fails, it opens the first item's folder through the default handler. Paths become URIs
 * on both routes, and GLib errors are turned into text or freed before a function returns.
 */
#include "desktop_launch.hpp"

#include <gio/gio.h>

namespace webshell::plugins {

namespace {

std::string take_error(GError* error, std::string_view what) {
  std::string text = std::string(what) + ": " + (error != nullptr ? error->message : "unknown error");
  if (error != nullptr) g_error_free(error);
  return text;
}

}  // namespace

std::string file_uri(const std::filesystem::path& path) {
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (uri == nullptr) {
    if (error != nullptr) g_error_free(error);
    return {};
  }
  std::string out = uri;
  g_free(uri);
  return out;
}

std::expected<void, std::string> launch_default_for_uri(const std::string& uri) {
  GError* error = nullptr;
  // GIO starts the handler from its desktop entry with an argument vector;
  // no shell ever reads the URI.
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    return std::unexpected(take_error(error, "cannot open it"));
  }
  return {};
}

std::expected<void, std::string> reveal_items(const std::vector<std::filesystem::path>& items) {
  if (items.empty()) return std::unexpected(std::string("nothing to reveal"));
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus != nullptr) {
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    for (const auto& item : items) {
      std::string uri = file_uri(item);
      if (!uri.empty()) g_variant_builder_add(&uris, "s", uri.c_str());
    }
    // The call consumes the floating tuple, which has consumed the builder, so neither is freed
    // here. It waits at most 5000 ms.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_object_unref(bus);
    if (reply != nullptr) {
      g_variant_unref(reply);
      return {};
    }
  }
  if (error != nullptr) g_error_free(error);
  // No file manager on the bus: its folder is the next best thing.
  return launch_default_for_uri(file_uri(items.front().parent_path()));
}

}  // namespace webshell::plugins
