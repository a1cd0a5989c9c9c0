#pragma once
// One window of the application: a GtkWindow holding one WebKit web view.
// Undecorated windows get resize edges and a move drag from here, since no
// window-manager frame provides them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "gtk/file_drop_watch.hpp"
#include "webshell/app_handle.hpp"
#include "webshell/context.hpp"

namespace webshell::gtk {

class GtkApp;

// The event a page listens to when it wants to review a close request.
inline constexpr std::string_view kCloseRequestedEvent = "window-close-requested";

struct WindowOptions {
  GtkApplication* application = nullptr;
  const WindowConfig* config = nullptr;
  WebKitWebContext* web_context = nullptr;
  WebKitUserContentManager* content = nullptr;
  Icon icon;
  bool controlled_by_automation = false;
};

class ShellWindow final : public Window {
 public:
  ShellWindow(GtkApp& app, const WindowOptions& options);
  ~ShellWindow() override;

  std::string label() const override { return label_; }
  std::expected<void, std::string> unminimize() override;
  std::expected<void, std::string> show() override;
  std::expected<void, std::string> set_focus() override;
  std::expected<std::optional<Monitor>, std::string> current_monitor() override;
  std::expected<PhysicalSize, std::string> outer_size() override;
  std::expected<void, std::string> set_size(PhysicalSize size) override;
  std::expected<void, std::string> set_position(PhysicalPosition position) override;

  WebKitWebView* view() const { return view_; }
  GtkWindow* gtk_window() const { return window_; }
  bool alive() const { return window_ != nullptr; }

  void load(const std::string& uri);
  void evaluate(const std::string& script);
  // Asks to close: the page reviews it when it listens for close requests
  // and still answers; otherwise, or on a request while the page has not yet
  // taken the previous one, the window is destroyed.
  void request_close();
  void destroy();
  std::expected<void, std::string> start_dragging();
  std::expected<void, std::string> minimize();
  std::expected<void, std::string> toggle_maximize();
  bool is_maximized() const;
  bool is_minimized() const;
  bool is_focused() const;
  bool is_visible() const;
  double scale_factor() const;
  std::expected<PhysicalSize, std::string> inner_size();
  std::expected<PhysicalPosition, std::string> outer_position();
  // Where the window's content starts on the screen, inside any frame.
  std::expected<PhysicalPosition, std::string> inner_position();
  std::string title() const;
  void toggle_devtools();
  // Replaces the window icon with an encoded image (PNG and the other
  // formats gdk-pixbuf reads).
  std::expected<void, std::string> set_icon_image(const Bytes& encoded);

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);

  std::optional<GdkWindowEdge> edge_at(double x, double y) const;
  bool deliver_close_request();

  GtkApp& app_;
  std::string label_;
  bool decorated_ = true;
  bool resizable_ = true;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GdkWindowState state_ = GdkWindowState(0);
  bool edge_cursor_ = false;
  // A close request the page has been given and has not yet run.
  bool close_pending_ = false;
  // Lets late WebKit completions find out that the window is gone.
  std::shared_ptr<bool> alive_token_ = std::make_shared<bool>(true);

  struct Press {
    guint button = 0;
    gint x_root = 0;
    gint y_root = 0;
    guint32 time = 0;
  };
  std::optional<Press> last_press_;
  std::unique_ptr<FileDropWatch> file_drops_;
};

}  // namespace webshell::gtk
