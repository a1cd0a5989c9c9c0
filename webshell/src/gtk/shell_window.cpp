/*
 * Builds one top-level GTK window around a single WebKit view and manages it from creation to
 * closing. GTK and WebKit signals arrive in static callbacks that get the ShellWindow as user
 * data; they record the last press, the window state and a pending close, which the other methods
 * read. A close is first offered to the page's listeners, and the window goes at once if there are
 * none or an earlier offer has not been run. on_destroy clears window_ and view_ while this object
 * lives on, so the operations test them first. Sizes and positions are physical pixels outside and
 * GTK's logical pixels inside.
 */
#include "gtk/shell_window.hpp"

#include <cmath>
#include <memory>

#include "bridge/origin.hpp"
#include "bridge/page_script.hpp"
#include "gtk/gtk_app.hpp"
#include "webshell/log.hpp"

namespace webshell::gtk {

namespace {

constexpr const char* kLogTarget = "webshell::window";
// Width of the band along an undecorated window's border that resizes it.
constexpr double kResizeBorder = 5.0;

// These are the CSS cursor names that gdk_cursor_new_from_name looks up. The last return covers a
// value outside the eight edges.
const char* cursor_name(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST:
      return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH:
      return "n-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST:
      return "ne-resize";
    case GDK_WINDOW_EDGE_WEST:
      return "w-resize";
    case GDK_WINDOW_EDGE_EAST:
      return "e-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST:
      return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH:
      return "s-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST:
      return "se-resize";
  }
  return "default";
}

// Travels with the asynchronous script of a close request. `pending` points into a ShellWindow, so
// it may be written only while `window_alive` can still be locked.
struct PendingClose {
  std::weak_ptr<bool> window_alive;
  bool* pending;
};

}  // namespace

ShellWindow::ShellWindow(GtkApp& app, const WindowOptions& options)
    : app_(app),
      label_(options.config->label),
      decorated_(options.config->decorations),
      resizable_(options.config->resizable) {
  const WindowConfig& config = *options.config;
  window_ = GTK_WINDOW(gtk_application_window_new(options.application));
  // GTK keeps its own reference to a top-level window. This one belongs to the ShellWindow, keeps
  // window_ valid, and is dropped exactly once, in on_destroy or in the destructor.
  g_object_ref_sink(window_);
  gtk_window_set_title(window_, config.title.c_str());
  gtk_window_set_default_size(window_, static_cast<gint>(config.width), static_cast<gint>(config.height));
  gtk_window_set_decorated(window_, config.decorations);
  gtk_window_set_resizable(window_, config.resizable);
  gtk_window_set_deletable(window_, config.closable);
  gtk_window_set_accept_focus(window_, config.focus);
  // One minimum is enough to set the hint. The absent one is sent as 0, so a min_width of 400
  // alone gives 400 by 0.
  if (config.min_width || config.min_height) {
    GdkGeometry hints{};
    hints.min_width = static_cast<gint>(config.min_width.value_or(0));
    hints.min_height = static_cast<gint>(config.min_height.value_or(0));
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (config.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);

  const Icon& icon = options.icon;
  // The pixbuf below trusts the dimensions it is given, so the buffer must hold exactly four bytes
  // per pixel: 32 by 32 needs 4096. Starting the product in size_t keeps large dimensions from
  // wrapping in a narrower type. An icon that does not fit is skipped without an error.
  if (icon.width > 0 && icon.height > 0 && icon.rgba.size() == std::size_t{icon.width} * icon.height * 4) {
    // g_bytes_new copies the pixels, so the window's icon does not depend on how long `options`
    // lives.
    GBytes* pixels = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
    g_bytes_unref(pixels);
    gtk_window_set_icon(window_, pixbuf);
    g_object_unref(pixbuf);
  }

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, config.devtools);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // The page is the application itself, not a website: a player it starts
  // once its audio is ready (a preview that took seconds to render, long
  // after the click that asked for it) plays with sound.
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  // The web context, content manager, policies and automation flag can be set only while the view
  // is constructed, which is why they are passed as properties here and not through setters later.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", options.web_context, "user-content-manager",
                                       options.content, "settings", settings, "website-policies", policies,
                                       "is-controlled-by-automation", options.controlled_by_automation, nullptr));
  g_object_unref(policies);
  g_object_unref(settings);
  // The container takes over the view's floating reference. view_ is therefore only borrowed and
  // has to be cleared when the window is destroyed.
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  // Each handler gets a bare `this`, so the destructor has to disconnect them before the object's
  // memory goes.
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  gtk_widget_add_events(GTK_WIDGET(view_), GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
  // Connected before WebKit's own handlers run, so a press on the border
  // starts a resize instead of reaching the page.
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
  // Forgetting the press on release keeps start_dragging from starting a move for a button that is
  // already up.
  g_signal_connect(view_, "button-release-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton*, gpointer self) {
                     static_cast<ShellWindow*>(self)->last_press_.reset();
                     return FALSE;
                   }),
                   this);
  g_signal_connect(view_, "motion-notify-event", G_CALLBACK(on_motion), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  // WebKit asks for the view to close when WebDriver closes its browsing
  // context or the page closes itself; the window goes with its only view.
  g_signal_connect(view_, "close",
                   G_CALLBACK(+[](WebKitWebView*, gpointer self) { static_cast<ShellWindow*>(self)->destroy(); }),
                   this);

  if (config.drag_drop_enabled) file_drops_ = std::make_unique<FileDropWatch>(app_, GTK_WIDGET(view_), label_);

  // Asked for before the window is shown, so that it can first appear in this state instead of
  // changing size in front of the user.
  if (config.maximized) gtk_window_maximize(window_);
  if (config.fullscreen) gtk_window_fullscreen(window_);
  gtk_widget_show_all(GTK_WIDGET(view_));
  if (config.visible) gtk_widget_show(GTK_WIDGET(window_));
}

// Expiring the token first makes a close completion still in flight leave this object alone. The
// signals are disconnected before gtk_widget_destroy, so on_destroy does not run here and the
// window reference is dropped once. If on_destroy ran earlier, window_ is already null and the
// block is skipped.
ShellWindow::~ShellWindow() {
  alive_token_.reset();
  file_drops_.reset();
  if (window_ != nullptr) {
    GtkWindow* window = window_;
    g_signal_handlers_disconnect_by_data(window, this);
    if (view_ != nullptr) g_signal_handlers_disconnect_by_data(view_, this);
    window_ = nullptr;
    view_ = nullptr;
    gtk_widget_destroy(GTK_WIDGET(window));
    g_object_unref(window);
  }
}

void ShellWindow::load(const std::string& uri) {
  if (view_ != nullptr) webkit_web_view_load_uri(view_, uri.c_str());
}

// Sends the script without waiting: no completion is passed, so its result and any error it throws
// are dropped. After the window has closed the call does nothing.
void ShellWindow::evaluate(const std::string& script) {
  if (view_ == nullptr) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// ---- closing -------------------------------------------------------------

bool ShellWindow::deliver_close_request() {
  // With no listener for the event there is nobody to ask; false tells the caller that the close
  // may go ahead.
  auto deliveries = app_.events().deliveries(kCloseRequestedEvent, label_, Json());
  if (deliveries.empty()) return false;
  // All handler calls are joined into one script, so a single completion shows that the page has
  // run every one of them.
  std::string script;
  for (const auto& d : deliveries) script += bridge::callback_script(d.handler, d.payload);
  close_pending_ = true;
  // The completion runs only once the page has run the script: until then
  // the page has not seen the request, and a further request closes.
  auto* pending = new PendingClose{alive_token_, &close_pending_};
  webkit_web_view_evaluate_javascript(
      view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      +[](GObject*, GAsyncResult*, gpointer data) {
        // Owning the record here frees it even when the window has gone. The script's result is
        // not looked at, so a handler that threw still counts as having seen the request. Example:
        // a second close click before this point closes the window, while one after it asks the
        // page again.
        std::unique_ptr<PendingClose> pending(static_cast<PendingClose*>(data));
        if (auto alive = pending->window_alive.lock()) *pending->pending = false;
      },
      pending);
  return true;
}

// Makes the same choice as on_delete for a close asked for by code. No GTK default handler follows
// here, so the method destroys the window itself.
void ShellWindow::request_close() {
  if (window_ == nullptr) return;
  // A page that has not run the previous request is stuck or gone; it can no
  // longer keep the window open.
  if (close_pending_ || !deliver_close_request()) destroy();
}

// gtk_widget_destroy emits "destroy" before it returns, so on_destroy has cleared window_ by then
// and a second call does nothing.
void ShellWindow::destroy() {
  if (window_ != nullptr) gtk_widget_destroy(GTK_WIDGET(window_));
}

// TRUE stops GTK's default handling and keeps the window open while the page decides. FALSE lets
// GTK destroy the window, which leads to on_destroy.
gboolean ShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<ShellWindow*>(self);
  if (w->close_pending_) return FALSE;
  return w->deliver_close_request() ? TRUE : FALSE;
}

// Runs when the GTK window goes while this object stays. The members are cleared before the event
// hub is called and before the reference is dropped, so nothing can reach the dying widgets
// through this object. The local copy is what remains to disconnect and release.
void ShellWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<ShellWindow*>(self);
  GtkWindow* window = w->window_;
  w->file_drops_.reset();
  w->window_ = nullptr;
  w->view_ = nullptr;
  w->app_.events().forget_webview(w->label_);
  if (window != nullptr) {
    g_signal_handlers_disconnect_by_data(window, w);
    g_object_unref(window);
  }
}

// ---- resize edges and move drag ---------------------------------------------

std::optional<GdkWindowEdge> ShellWindow::edge_at(double x, double y) const {
  // Only an undecorated, resizable window needs a band of its own, since a decorated one is
  // resized by its frame. Maximized, fullscreen and tiled windows are left out as well, because
  // their edges are not free to move.
  if (decorated_ || !resizable_ || window_ == nullptr) return std::nullopt;
  if (state_ & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED)) {
    return std::nullopt;
  }
  GtkAllocation area;
  gtk_widget_get_allocation(GTK_WIDGET(view_), &area);
  // In a view 800 wide and 600 high, x below 5 is west and x from 795 on is east; y works the same
  // way with 5 and 595.
  bool west = x < kResizeBorder, east = x >= area.width - kResizeBorder;
  bool north = y < kResizeBorder, south = y >= area.height - kResizeBorder;
  // Corners come before sides. The point (3, 2) lies in both the north and the west band, and
  // testing north alone first would make the corner unreachable.
  if (north && west) return GDK_WINDOW_EDGE_NORTH_WEST;
  if (north && east) return GDK_WINDOW_EDGE_NORTH_EAST;
  if (south && west) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if (south && east) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (north) return GDK_WINDOW_EDGE_NORTH;
  if (south) return GDK_WINDOW_EDGE_SOUTH;
  if (west) return GDK_WINDOW_EDGE_WEST;
  if (east) return GDK_WINDOW_EDGE_EAST;
  return std::nullopt;
}

gboolean ShellWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* w = static_cast<ShellWindow*>(self);
  // For a double or triple click GTK sends an extra event besides the plain presses, so skipping
  // those types loses no press.
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  if (event->button == GDK_BUTTON_PRIMARY) {
    // A press in the band becomes a resize and is not stored, so it cannot serve start_dragging as
    // well. TRUE keeps it from the page.
    if (auto edge = w->edge_at(event->x, event->y)) {
      gtk_window_begin_resize_drag(w->window_, *edge, static_cast<gint>(event->button),
                                   static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
      return TRUE;
    }
  }
  // start_dragging runs after this handler has returned, but the window manager needs the button,
  // root position and time of the original press, so they are kept.
  w->last_press_ =
      Press{event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time};
  return FALSE;
}

gboolean ShellWindow::on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer self) {
  auto* w = static_cast<ShellWindow*>(self);
  GdkWindow* target = gtk_widget_get_window(widget);
  if (target == nullptr) return FALSE;
  auto edge = w->edge_at(event->x, event->y);
  // Returning TRUE in the band hides the movement from the page, which would otherwise set its own
  // cursor over the resize cursor.
  if (edge) {
    GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(target), cursor_name(*edge));
    gdk_window_set_cursor(target, cursor);
    if (cursor != nullptr) g_object_unref(cursor);
    w->edge_cursor_ = true;
    return TRUE;
  }
  // The flag limits the reset to the first move after leaving the band; resetting on every move
  // would keep wiping out the page's cursor.
  if (w->edge_cursor_) {
    // Hands the cursor back to the page, which sets its own on the next move.
    gdk_window_set_cursor(target, nullptr);
    w->edge_cursor_ = false;
  }
  return FALSE;
}

// edge_at and is_minimized read the state bits from this copy, so it has to follow every state
// event. FALSE lets other handlers see the event too.
gboolean ShellWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  static_cast<ShellWindow*>(self)->state_ = event->new_window_state;
  return FALSE;
}

std::expected<void, std::string> ShellWindow::start_dragging() {
  if (window_ == nullptr) return std::unexpected("the window is closed");
  if (!last_press_) return std::unexpected("no mouse button is held down on the window");
  // The window manager takes over the pointer from here and the release may not reach the view.
  // The press is therefore dropped below, and a second call needs a new one.
  gtk_window_begin_move_drag(window_, static_cast<gint>(last_press_->button), last_press_->x_root, last_press_->y_root,
                             last_press_->time);
  last_press_.reset();
  return {};
}

// ---- navigation -------------------------------------------------------------

gboolean ShellWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                       gpointer self) {
  auto* w = static_cast<ShellWindow*>(self);
  // Other decisions, such as those about responses, stay with WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  std::string uri = webkit_uri_request_get_uri(request);

  // Only a navigation inside the view may proceed. A request for a new window is refused even for
  // the app's own origin.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && bridge::same_origin(uri, w->app_.app_origin())) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Nothing else is shown in the app's view and no second view is opened;
  // web links the person followed go to the system's browser instead.
  webkit_policy_decision_ignore(decision);
  // A script that changes the location without a user gesture does not count as followed, so it
  // cannot open the system's browser and is only logged.
  bool followed = webkit_navigation_action_is_user_gesture(action) ||
                  webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  if (bridge::is_web_uri(uri) && followed) {
    w->app_.open_externally(uri);
  } else {
    log::warn(kLogTarget, "blocked a navigation away from the app");
  }
  // TRUE tells WebKit that the decision has been made here, as one of use or ignore was called on
  // each path.
  return TRUE;
}

// Null means that no view is provided, so window.open creates none. This agrees with the refusal
// of new windows in on_decide_policy.
GtkWidget* ShellWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void ShellWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* w = static_cast<ShellWindow*>(self);
  // Until the commit the old page is still live, and a load that fails earlier leaves it in place,
  // so the other load events must not reset anything.
  if (event == WEBKIT_LOAD_COMMITTED) {
    // A new document: the old page's listeners, the module processes it
    // started and any close request it was given are gone with it.
    w->app_.page_replaced(w->label_);
    w->close_pending_ = false;
  }
}

gboolean ShellWindow::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                                gpointer self) {
  auto* w = static_cast<ShellWindow*>(self);
  log::error(kLogTarget, reason == WEBKIT_WEB_PROCESS_CRASHED ? "the page's web process crashed"
                                                              : "the page's web process ran out of memory");
  // The page's state is dropped as after a new load, but the window stays open. Clearing the flag
  // matters because a request given to the dead page no longer says anything about the next one.
  w->app_.page_replaced(w->label_);
  w->close_pending_ = false;
  (void)view;
  return FALSE;
}

// ---- window operations ------------------------------------------------------

std::expected<void, std::string> ShellWindow::unminimize() {
  // A caller can hold this object longer than its GTK window exists. Once on_destroy has cleared
  // window_, this and the following operations return an error instead of calling GTK.
  if (window_ == nullptr) return std::unexpected("the window is closed");
  gtk_window_deiconify(window_);
  return {};
}

std::expected<void, std::string> ShellWindow::show() {
  if (window_ == nullptr) return std::unexpected("the window is closed");
  gtk_widget_show(GTK_WIDGET(window_));
  return {};
}

std::expected<void, std::string> ShellWindow::set_focus() {
  if (window_ == nullptr) return std::unexpected("the window is closed");
  // Presenting does more than move the focus: it also shows a hidden window and restores a
  // minimized one.
  gtk_window_present(window_);
  return {};
}

std::expected<void, std::string> ShellWindow::minimize() {
  if (window_ == nullptr) return std::unexpected("the window is closed");
  gtk_window_iconify(window_);
  return {};
}

std::expected<void, std::string> ShellWindow::toggle_maximize() {
  if (window_ == nullptr) return std::unexpected("the window is closed");
  // The change is a request to the window manager, so is_maximized may still give the old answer
  // right after this returns.
  if (is_maximized())
    gtk_window_unmaximize(window_);
  else
    gtk_window_maximize(window_);
  return {};
}

bool ShellWindow::is_maximized() const { return window_ != nullptr && gtk_window_is_maximized(window_); }
// Reads the recorded bits and not the widget, so it needs no null check; after closing it keeps
// the last state seen.
bool ShellWindow::is_minimized() const { return (state_ & GDK_WINDOW_STATE_ICONIFIED) != 0; }
bool ShellWindow::is_focused() const { return window_ != nullptr && gtk_window_is_active(window_); }
bool ShellWindow::is_visible() const { return window_ != nullptr && gtk_widget_get_visible(GTK_WIDGET(window_)); }

double ShellWindow::scale_factor() const {
  return window_ != nullptr ? gtk_widget_get_scale_factor(GTK_WIDGET(window_)) : 1.0;
}

std::string ShellWindow::title() const {
  const char* title = window_ != nullptr ? gtk_window_get_title(window_) : nullptr;
  return title != nullptr ? title : "";
}

void ShellWindow::toggle_devtools() {
  if (view_ == nullptr) return;
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
  // The inspector has a web view only while it is open, which makes this the test for which way to
  // toggle.
  if (webkit_web_inspector_get_web_view(inspector) != nullptr)
    webkit_web_inspector_close(inspector);
  else
    webkit_web_inspector_show(inspector);
}

std::expected<void, std::string> ShellWindow::set_icon_image(const Bytes& encoded) {
  if (window_ == nullptr) return std::unexpected("the window is closed");
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GError* error = nullptr;
  // Closing marks the end of the data and reports an image that was cut short, so both calls must
  // succeed before the pixbuf is used.
  bool ok = gdk_pixbuf_loader_write(loader, encoded.data(), encoded.size(), &error) &&
            gdk_pixbuf_loader_close(loader, &error);
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  // The pixbuf belongs to the loader. The window takes its own reference here, so this has to come
  // before the loader is released.
  if (pixbuf != nullptr) gtk_window_set_icon(window_, pixbuf);
  if (!ok) gdk_pixbuf_loader_close(loader, nullptr);
  g_object_unref(loader);
  g_clear_error(&error);
  // The loader may have taken the pixbuf with it by now; the pointer is only compared with null,
  // not followed.
  if (pixbuf == nullptr) return std::unexpected("the icon is not an image this shell can read");
  return {};
}

// There are three outcomes: an error if the window is closed or not realised, an empty optional if
// GDK knows no monitor for it, and otherwise the monitor in physical pixels.
std::expected<std::optional<Monitor>, std::string> ShellWindow::current_monitor() {
  if (window_ == nullptr) return std::unexpected("the window is closed");
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk_window == nullptr) return std::unexpected("the window is not realised yet");
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk_window), gdk_window);
  if (monitor == nullptr) return std::optional<Monitor>{};
  int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry, work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  Monitor out;
  const char* model = gdk_monitor_get_model(monitor);
  out.name = model != nullptr ? model : "";
  out.scale_factor = scale;
  // GDK reports logical pixels. At scale 2, a monitor of 1920 by 1080 at x 1920 comes out as 3840
  // by 2160 at x 3840.
  out.position = {geometry.x * scale, geometry.y * scale};
  out.size = {static_cast<std::uint32_t>(geometry.width * scale), static_cast<std::uint32_t>(geometry.height * scale)};
  out.work_area_position = {work.x * scale, work.y * scale};
  out.work_area_size = {static_cast<std::uint32_t>(work.width * scale),
                        static_cast<std::uint32_t>(work.height * scale)};
  return std::optional<Monitor>(out);
}

std::expected<PhysicalSize, std::string> ShellWindow::outer_size() {
  if (window_ == nullptr) return std::unexpected("the window is closed");
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  // The frame extents include the window manager's decorations. Before the window is realised
  // there is no GdkWindow to ask, so the size without that frame is returned instead.
  if (gdk_window != nullptr) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk_window, &frame);
    return PhysicalSize{static_cast<std::uint32_t>(frame.width * scale),
                        static_cast<std::uint32_t>(frame.height * scale)};
  }
  int width = 0, height = 0;
  gtk_window_get_size(window_, &width, &height);
  return PhysicalSize{static_cast<std::uint32_t>(width * scale), static_cast<std::uint32_t>(height * scale)};
}

std::expected<PhysicalSize, std::string> ShellWindow::inner_size() {
  if (window_ == nullptr) return std::unexpected("the window is closed");
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  int width = 0, height = 0;
  gtk_window_get_size(window_, &width, &height);
  return PhysicalSize{static_cast<std::uint32_t>(width * scale), static_cast<std::uint32_t>(height * scale)};
}

std::expected<PhysicalPosition, std::string> ShellWindow::outer_position() {
  if (window_ == nullptr) return std::unexpected("the window is closed");
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  int x = 0, y = 0;
  gtk_window_get_position(window_, &x, &y);
  return PhysicalPosition{x * scale, y * scale};
}

std::expected<PhysicalPosition, std::string> ShellWindow::inner_position() {
  if (window_ == nullptr) return std::unexpected("the window is closed");
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  // The origin read below is that of the window's content, without the window manager's frame.
  // Before realisation the outer position stands in for it.
  if (gdk_window == nullptr) return outer_position();
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  int x = 0, y = 0;
  gdk_window_get_origin(gdk_window, &x, &y);
  return PhysicalPosition{x * scale, y * scale};
}

std::expected<void, std::string> ShellWindow::set_size(PhysicalSize size) {
  if (window_ == nullptr) return std::unexpected("the window is closed");
  if (size.width == 0 || size.height == 0) return std::unexpected("a window size must not be zero");
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  // The division drops any remainder: a width of 1001 at scale 2 becomes 500, which inner_size
  // reports as 1000 once applied.
  gtk_window_resize(window_, static_cast<gint>(size.width / scale), static_cast<gint>(size.height / scale));
  return {};
}

std::expected<void, std::string> ShellWindow::set_position(PhysicalPosition position) {
  if (window_ == nullptr) return std::unexpected("the window is closed");
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  // Coordinates can be negative, for example on a monitor left of the origin, and the division
  // rounds toward zero: at scale 2, -5 becomes -2 and 5 becomes 2.
  gtk_window_move(window_, position.x / scale, position.y / scale);
  return {};
}

}  // namespace webshell::gtk
