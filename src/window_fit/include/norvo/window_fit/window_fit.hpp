#pragma once
// Shrinks the main window to its monitor's work area and centres it there,
// once at start-up. Never fails: problems become warnings in the log.
#include <optional>

#include "webshell/app_handle.hpp"

namespace norvo::window_fit {

struct Placement {
  webshell::PhysicalSize size;
  webshell::PhysicalPosition position;
};

// The new size and position for a window of `window` size on a work area at
// `origin` of `area` size; empty when nothing is to change.
std::optional<Placement> fitted_placement(webshell::PhysicalPosition origin, webshell::PhysicalSize area,
                                          webshell::PhysicalSize window);

void fit_main_window(webshell::AppHandle& app);

}  // namespace norvo::window_fit
