/*
 * Answers the window and webview commands that pages send. Each plugin first handles its listing
 * command, then returns false for a command it does not know, leaving the responder untouched. For
 * the rest it resolves the caller's own ShellWindow, runs the operation and turns the outcome into
 * a resolve or reject. Returning true means the command was taken, even when the answer is a
 * rejection.
 */
#include "gtk/gtk_app.hpp"
#include "gtk/shell_plugins.hpp"
#include "gtk/shell_window.hpp"

namespace webshell::gtk {

namespace {

Json size_json(PhysicalSize size) { return {{"width", size.width}, {"height", size.height}}; }
Json position_json(PhysicalPosition position) { return {{"x", position.x}, {"y", position.y}}; }

Json monitor_json(const Monitor& monitor) {
  return {{"name", monitor.name},
          {"position", position_json(monitor.position)},
          {"size", size_json(monitor.size)},
          {"workArea",
           {{"position", position_json(monitor.work_area_position)}, {"size", size_json(monitor.work_area_size)}}},
          {"scaleFactor", monitor.scale_factor}};
}

// A page acts on its own window only: a `label` naming any other window is
// refused, and without a label the caller's window is meant.
std::expected<ShellWindow*, std::string> own_window(GtkApp& app, const CommandCall& call) {
  // Two layers: the outer one fails when the argument cannot be read, the inner one is empty when
  // no label was given. A caller in "main" passes with "main" or with none, and is refused with
  // "settings".
  auto label = arg_optional_string(call, "label");
  if (!label) return std::unexpected(label.error());
  if (const std::optional<std::string>& named = *label; named && *named != call.webview_label) {
    return std::unexpected("a page may operate on its own window only");
  }
  // Looked up by the caller's label, not the argument, so the result is the caller's window
  // whichever way the check above passed. It is null when the application has no window under that
  // label.
  ShellWindow* window = app.shell_window(call.webview_label);
  if (window == nullptr) return std::unexpected("window not found");
  return window;
}

// Icon bytes come as the raw body, or as `value`: a list of byte values.
std::expected<Bytes, std::string> image_bytes(const CommandCall& call) {
  constexpr std::size_t kMaxIconBytes = std::size_t{4} * 1024 * 1024;
  // A non-empty raw body wins, and `value` is then not looked at.
  if (!call.raw_body.empty()) return call.raw_body;
  auto value = arg_json(call, "value");
  if (!value) return std::unexpected(value.error());
  // Size is checked before reserve, so an oversized list is refused without allocating for it. The
  // limit counts list items, one per byte: 4 * 1024 * 1024 = 4194304.
  if (!value->is_array() || value->size() > kMaxIconBytes) {
    return std::unexpected(argument_error(call, "value", "expected a list of at most 4 MiB of bytes"));
  }
  Bytes out;
  out.reserve(value->size());
  for (const auto& item : *value) {
    // Testing the type first keeps the conversion and the narrowing cast exact: 255 is accepted,
    // while 256, -1, 1.5 and "7" reject the whole image.
    if (!item.is_number_unsigned() || item.get<std::uint64_t>() > 255) {
      return std::unexpected(argument_error(call, "value", "expected byte values 0 to 255"));
    }
    out.push_back(static_cast<std::uint8_t>(item.get<std::uint64_t>()));
  }
  return out;
}

// Settles the call from an outcome that carries a value. to_json runs only on success; a failure
// rejects with the error text as it stands.
template <class T, class ToJson>
void answer(CommandCall& call, std::expected<T, std::string> outcome, ToJson to_json) {
  if (outcome)
    call.responder.resolve(to_json(*outcome));
  else
    call.responder.reject(outcome.error());
}

// Counterpart for operations without a result: success resolves with null.
void answer_void(CommandCall& call, std::expected<void, std::string> outcome) {
  if (outcome)
    call.responder.resolve(nullptr);
  else
    call.responder.reject(outcome.error());
}

// Window commands name their window by `label`; without one they act on the
// caller's own window.
class WindowPlugin final : public Plugin {
 public:
  explicit WindowPlugin(GtkApp& app) : app_(app) {}
  std::string name() const override { return "window"; }

  bool handle(AppHandle&, const std::string& command, CommandCall& call, const CommandScopes&) override {
    // Handled ahead of the own-window check because it lists the labels of all windows and takes
    // no target.
    if (command == "get_all_windows") {
      Json labels = Json::array();
      for (auto* w : app_.shell_windows()) labels.push_back(w->label());
      call.responder.resolve(labels);
      return true;
    }
    // Must come before own_window: a command meant for another handler has to return false without
    // the responder having been used.
    if (!known(command)) return false;
    auto own = own_window(app_, call);
    if (!own) {
      call.responder.reject(own.error());
      return true;
    }
    ShellWindow* window = *own;
    if (command == "close") {
      // Resolves once the request has been made, not once the window is gone, since the page may
      // still review it.
      window->request_close();
      call.responder.resolve(nullptr);
    } else if (command == "destroy") {
      // The window is not touched after this; the answer goes through the call's responder.
      window->destroy();
      call.responder.resolve(nullptr);
    } else if (command == "minimize") {
      answer_void(call, window->minimize());
    } else if (command == "unminimize") {
      answer_void(call, window->unminimize());
    } else if (command == "show") {
      answer_void(call, window->show());
    } else if (command == "set_focus") {
      answer_void(call, window->set_focus());
    } else if (command == "toggle_maximize" || command == "internal_toggle_maximize") {
      answer_void(call, window->toggle_maximize());
    } else if (command == "start_dragging") {
      answer_void(call, window->start_dragging());
    } else if (command == "is_maximized") {
      call.responder.resolve(window->is_maximized());
    } else if (command == "is_minimized") {
      call.responder.resolve(window->is_minimized());
    } else if (command == "is_focused") {
      call.responder.resolve(window->is_focused());
    } else if (command == "is_visible") {
      call.responder.resolve(window->is_visible());
    } else if (command == "scale_factor") {
      call.responder.resolve(window->scale_factor());
    } else if (command == "title") {
      call.responder.resolve(window->title());
    } else if (command == "outer_size") {
      answer(call, window->outer_size(), size_json);
    } else if (command == "inner_size") {
      answer(call, window->inner_size(), size_json);
    } else if (command == "outer_position") {
      answer(call, window->outer_position(), position_json);
    } else if (command == "inner_position") {
      answer(call, window->inner_position(), position_json);
    } else if (command == "current_monitor") {
      // Having no current monitor is a success, answered with null; only a failed query rejects.
      answer(call, window->current_monitor(),
             [](const std::optional<Monitor>& m) { return m ? monitor_json(*m) : Json(); });
    } else if (command == "set_icon") {
      // The image is decoded from the call first, so bad arguments reject without touching the
      // current icon.
      auto image = image_bytes(call);
      if (!image)
        call.responder.reject(image.error());
      else
        answer_void(call, window->set_icon_image(*image));
    }
    return true;
  }

 private:
  // Has to stay in step with the chain in handle(). A name missing here never reaches its branch,
  // and a name listed here without a branch would return true with the call left unanswered.
  // "get_all_windows" is absent because it is answered earlier.
  static bool known(const std::string& command) {
    static const char* const commands[] = {
        "close",          "destroy",        "minimize",        "unminimize",
        "show",           "set_focus",      "toggle_maximize", "internal_toggle_maximize",
        "start_dragging", "is_maximized",   "is_minimized",    "is_focused",
        "is_visible",     "scale_factor",   "title",           "outer_size",
        "inner_size",     "outer_position", "inner_position",  "current_monitor",
        "set_icon"};
    for (const char* c : commands) {
      if (command == c) return true;
    }
    return false;
  }

  // Held by reference, so the application has to outlive the plugin.
  GtkApp& app_;
};

// Serves webview commands from the same ShellWindow objects, as a window holds exactly one view.
// That is why a view has no label of its own and size queries go to the window.
class WebviewPlugin final : public Plugin {
 public:
  explicit WebviewPlugin(GtkApp& app) : app_(app) {}
  std::string name() const override { return "webview"; }

  bool handle(AppHandle&, const std::string& command, CommandCall& call, const CommandScopes&) override {
    if (command == "get_all_webviews") {
      Json views = Json::array();
      // The window's label stands for both the view and its window.
      for (auto* w : app_.shell_windows()) views.push_back({{"label", w->label()}, {"windowLabel", w->label()}});
      call.responder.resolve(views);
      return true;
    }
    // This test also makes the final else below mean "webview_size"; a command added here needs
    // its own branch before that else.
    if (command != "internal_toggle_devtools" && command != "webview_position" && command != "webview_size") {
      return false;
    }
    auto own = own_window(app_, call);
    if (!own) {
      call.responder.reject(own.error());
      return true;
    }
    ShellWindow* window = *own;
    if (command == "internal_toggle_devtools") {
      window->toggle_devtools();
      call.responder.resolve(nullptr);
    } else if (command == "webview_position") {
      // The view fills its window, so it sits at the window's origin.
      call.responder.resolve(position_json({0, 0}));
    } else {
      // The view fills the window's content area, so the inner size is the view's size.
      answer(call, window->inner_size(), size_json);
    }
    return true;
  }

 private:
  GtkApp& app_;
};

}  // namespace

// The plugin classes are local to this file, so callers receive them as plain Plugin pointers.
// `app` is kept by reference and must outlive the result.
std::unique_ptr<Plugin> make_window_plugin(GtkApp& app) { return std::make_unique<WindowPlugin>(app); }
std::unique_ptr<Plugin> make_webview_plugin(GtkApp& app) { return std::make_unique<WebviewPlugin>(app); }

}  // namespace webshell::gtk
