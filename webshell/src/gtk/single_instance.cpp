#include "gtk/single_instance.hpp"

#include "webshell/log.hpp"
#include "webshell/runtime.hpp"

namespace webshell {

std::unique_ptr<Plugin> single_instance_plugin(SecondInstanceFn callback) {
  return std::make_unique<gtk::SingleInstancePlugin>(std::move(callback));
}

namespace gtk {

void SingleInstancePlugin::second_instance(AppHandle& app, std::vector<std::string> argv, std::string cwd) {
  if (!callback_) return;
  // The callback may read request files; it runs on a worker so the window
  // stays responsive, and posts its window work back to the main thread.
  app.runtime().spawn([this, &app, argv = std::move(argv), cwd = std::move(cwd)]() mutable {
    try {
      callback_(app, std::move(argv), std::move(cwd));
    } catch (const std::exception& e) {
      log::error("webshell::single_instance", std::string("second-launch handler failed: ") + e.what());
    }
  });
}

}  // namespace gtk
}  // namespace webshell
