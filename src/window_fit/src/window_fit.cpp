/*
 * Works out a smaller, centred window rectangle and applies it to the window named "main".
 * fitted_placement is pure arithmetic and needs no window; fit_main_window gathers its inputs,
 * then sets the size before the position. A failed step ends the run, so a window that could not
 * be resized is not moved either.
 */
#include "norvo/window_fit/window_fit.hpp"

#include <algorithm>
#include <string>

#include "webshell/log.hpp"

namespace norvo::window_fit {

namespace {
constexpr const char* kTarget = "app_lib::window_fit";
}

std::optional<Placement> fitted_placement(webshell::PhysicalPosition origin, webshell::PhysicalSize area,
                                          webshell::PhysicalSize window) {
  if (area.width == 0 || area.height == 0) return std::nullopt;
  // A window that already fits both ways is left where it is, even if it is off centre.
  if (window.width <= area.width && window.height <= area.height) return std::nullopt;
  // Each axis is clipped on its own. A 2400x800 window on a 1920x1040 area at (0, 40) becomes
  // 1920x800, with 0 and 240 pixels to spare, and lands at (0, 160).
  webshell::PhysicalSize size{std::min(window.width, area.width), std::min(window.height, area.height)};
  // The spare room is halved on the unsigned values, dropping an odd pixel.
  std::uint32_t spare_x = (area.width - size.width) >> 1;
  std::uint32_t spare_y = (area.height - size.height) >> 1;
  // The sum is made in signed 64 bits so that a negative origin stays negative: -1920 plus 100
  // gives -1820.
  webshell::PhysicalPosition position{static_cast<std::int32_t>(origin.x + static_cast<std::int64_t>(spare_x)),
                                      static_cast<std::int32_t>(origin.y + static_cast<std::int64_t>(spare_y))};
  return Placement{size, position};
}

void fit_main_window(webshell::AppHandle& app) {
  webshell::Window* window = app.window("main");
  if (window == nullptr) return;
  auto monitor = window->current_monitor();
  if (!monitor) {
    webshell::log::warn(kTarget, "window fit: no monitor: " + monitor.error());
    return;
  }
  const std::optional<webshell::Monitor>& found = *monitor;
  if (!found) return;
  auto size = window->outer_size();
  if (!size) {
    webshell::log::warn(kTarget, "window fit: no window size: " + size.error());
    return;
  }
  auto placement = fitted_placement(found->work_area_position, found->work_area_size, *size);
  if (!placement) return;
  if (auto resized = window->set_size(placement->size); !resized) {
    webshell::log::warn(kTarget, "window fit: resize failed: " + resized.error());
    return;
  }
  if (auto moved = window->set_position(placement->position); !moved) {
    webshell::log::warn(kTarget, "window fit: move failed: " + moved.error());
  }
}

}  // namespace norvo::window_fit
