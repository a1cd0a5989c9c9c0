#pragma once
// Watches the toolkit's drags over one web view and tells its page the paths
// of dropped files (see core_plugins/file_drop.hpp for the events). WebKit
// keeps handling the same drag for the page's DOM: these handlers only look.
#include <string>

#include <gtk/gtk.h>

#include "core_plugins/file_drop.hpp"

namespace webshell::gtk {

class GtkApp;

class FileDropWatch {
 public:
  FileDropWatch(GtkApp& app, GtkWidget* view, std::string webview_label);
  ~FileDropWatch();
  FileDropWatch(const FileDropWatch&) = delete;
  FileDropWatch& operator=(const FileDropWatch&) = delete;

 private:
  static gboolean on_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer self);
  static void on_data(GtkWidget*, GdkDragContext* context, gint x, gint y, GtkSelectionData* data, guint info,
                      guint time, gpointer self);
  static void on_leave(GtkWidget*, GdkDragContext* context, guint time, gpointer self);
  static gboolean on_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer self);
  static gboolean on_leave_settled(gpointer self);

  void send(const std::vector<plugins::DropEvent>& events);
  void cancel_pending_leave();

  GtkApp& app_;
  GtkWidget* view_;
  std::string label_;
  plugins::FileDropTracker tracker_;
  GdkDragContext* current_ = nullptr;  // compared only, never dereferenced
  guint pending_leave_ = 0;
};

}  // namespace webshell::gtk
