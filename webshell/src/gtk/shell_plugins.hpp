#pragma once
// The built-in plugins that work on the toolkit's windows and views.
#include <memory>

#include "webshell/plugin.hpp"

namespace webshell::gtk {

class GtkApp;

std::unique_ptr<Plugin> make_window_plugin(GtkApp& app);
std::unique_ptr<Plugin> make_webview_plugin(GtkApp& app);

}  // namespace webshell::gtk
