#include "gtk/file_drop_watch.hpp"

#include "core_plugins/core_plugins.hpp"
#include "gtk/gtk_app.hpp"

namespace webshell::gtk {

FileDropWatch::FileDropWatch(GtkApp& app, GtkWidget* view, std::string webview_label)
    : app_(app), view_(view), label_(std::move(webview_label)) {
  // Connected before WebKit's own handlers (which it connects "after"), so
  // the data WebKit asks for on entering is seen here first; nothing here
  // claims the drag.
  g_signal_connect(view_, "drag-motion", G_CALLBACK(on_motion), this);
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_data), this);
  g_signal_connect(view_, "drag-leave", G_CALLBACK(on_leave), this);
  g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drop), this);
}

FileDropWatch::~FileDropWatch() {
  cancel_pending_leave();
  g_signal_handlers_disconnect_by_data(view_, this);
}

void FileDropWatch::send(const std::vector<plugins::DropEvent>& events) {
  for (auto& event : events) {
    plugins::deliver_all(app_, app_.events().deliveries(event.name, label_, event.payload));
  }
}

void FileDropWatch::cancel_pending_leave() {
  if (pending_leave_ != 0) g_source_remove(pending_leave_);
  pending_leave_ = 0;
}

gboolean FileDropWatch::on_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint, gpointer self) {
  auto* watch = static_cast<FileDropWatch*>(self);
  if (context != watch->current_) {
    // Another drag: whatever the previous one left behind is over.
    watch->cancel_pending_leave();
    watch->send(watch->tracker_.leave());
    watch->current_ = context;
  }
  watch->send(watch->tracker_.motion({static_cast<double>(x), static_cast<double>(y)}));
  return FALSE;
}

void FileDropWatch::on_data(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint,
                            gpointer self) {
  auto* watch = static_cast<FileDropWatch*>(self);
  if (context != watch->current_ || data == nullptr) return;
  gchar* target = gdk_atom_name(gtk_selection_data_get_target(data));
  const bool uri_list = target != nullptr && std::string_view(target) == "text/uri-list";
  g_free(target);
  if (!uri_list) return;
  gint length = 0;
  const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
  if (bytes == nullptr || length <= 0) return;
  std::string_view text(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
  watch->send(watch->tracker_.data(plugins::paths_from_uri_list(text)));
}

void FileDropWatch::on_leave(GtkWidget*, GdkDragContext* context, guint, gpointer self) {
  auto* watch = static_cast<FileDropWatch*>(self);
  if (context != watch->current_) return;
  // GTK reports a leave right before a drop too; only a leave that no drop
  // follows within this turn of the loop is a real one.
  watch->cancel_pending_leave();
  watch->pending_leave_ = g_idle_add(on_leave_settled, watch);
}

gboolean FileDropWatch::on_leave_settled(gpointer self) {
  auto* watch = static_cast<FileDropWatch*>(self);
  watch->pending_leave_ = 0;
  watch->current_ = nullptr;
  watch->send(watch->tracker_.leave());
  return G_SOURCE_REMOVE;
}

gboolean FileDropWatch::on_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint, gpointer self) {
  auto* watch = static_cast<FileDropWatch*>(self);
  watch->cancel_pending_leave();
  if (context == watch->current_) {
    watch->send(watch->tracker_.drop({static_cast<double>(x), static_cast<double>(y)}));
  }
  watch->current_ = nullptr;
  return FALSE;
}

}  // namespace webshell::gtk
