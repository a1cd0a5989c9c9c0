/*
 * Checks that a window larger than its monitor's work area is shrunk to fit and centred there, and
 * that it is otherwise left alone. The table test covers the arithmetic of fitted_placement by
 * itself. The other tests run fit_main_window against a fake app and window, which record the size
 * and position they are given, so an empty record means the step was not reached.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "norvo/window_fit/window_fit.hpp"

namespace {

using norvo::window_fit::fitted_placement;
using webshell::PhysicalPosition;
using webshell::PhysicalSize;

TEST(WindowFit, PlacementArithmetic) {
  // Each side is cut to the work area, then half of the spare room is added to the origin. For
  // "too tall", the height drops from 1000 to 728 and x is 0 + (1366 - 1180) / 2 = 93, while y
  // stays at 40 as no height is spare. An odd spare pixel is lost in the division: (1001 - 1000) /
  // 2 = 0. No placement is expected when both sides fit or when a side of the work area is zero.
  struct Case {
    const char* name;
    PhysicalPosition origin;
    PhysicalSize area;
    PhysicalSize window;
    std::optional<std::pair<PhysicalSize, PhysicalPosition>> expected;
  } cases[] = {
      {"fits already", {0, 40}, {1920, 1040}, {1180, 1000}, std::nullopt},
      {"too tall", {0, 40}, {1366, 728}, {1180, 1000}, {{{1180, 728}, {93, 40}}}},
      {"second monitor too narrow", {1920, 0}, {1024, 1400}, {1180, 1000}, {{{1024, 1000}, {1920, 200}}}},
      {"odd spare pixel dropped", {7, -3}, {1181, 1001}, {1182, 1000}, {{{1181, 1000}, {7, -3}}}},
      {"one pixel room fits", {7, -3}, {1183, 1002}, {1182, 1000}, std::nullopt},
      {"zero work area", {0, 0}, {0, 0}, {1180, 1000}, std::nullopt},
      {"zero height only", {0, 0}, {1000, 0}, {1180, 1000}, std::nullopt},
      {"negative origin", {-1280, 0}, {1280, 720}, {1180, 1000}, {{{1180, 720}, {-1230, 0}}}},
  };
  for (const auto& c : cases) {
    auto got = fitted_placement(c.origin, c.area, c.window);
    // ASSERT ends the test on a mismatch, which keeps the lines below from dereferencing an empty
    // expectation.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    if (!got) continue;
    EXPECT_EQ(got->size.width, c.expected->first.width) << c.name;
    EXPECT_EQ(got->size.height, c.expected->first.height) << c.name;
    EXPECT_EQ(got->position.x, c.expected->second.x) << c.name;
    EXPECT_EQ(got->position.y, c.expected->second.y) << c.name;
  }
}

// A window whose operations can be made to fail, recording what was done.
class FakeWindow : public webshell::Window {
 public:
  std::string label() const override { return "main"; }
  std::expected<void, std::string> unminimize() override { return {}; }
  std::expected<void, std::string> show() override { return {}; }
  std::expected<void, std::string> set_focus() override { return {}; }
  std::expected<std::optional<webshell::Monitor>, std::string> current_monitor() override {
    if (monitor_error) return std::unexpected(std::string("no display"));
    return monitor;
  }
  // Reports the configured size even after set_size, so the outcome of a resize is read from
  // resized instead.
  std::expected<PhysicalSize, std::string> outer_size() override { return size; }
  std::expected<void, std::string> set_size(PhysicalSize s) override {
    // Returns before recording, so a refused resize leaves resized empty.
    if (resize_error) return std::unexpected(std::string("refused"));
    resized = s;
    return {};
  }
  std::expected<void, std::string> set_position(PhysicalPosition p) override {
    moved = p;
    return {};
  }

  bool monitor_error = false;
  bool resize_error = false;
  // Empty means the query succeeds but finds no monitor, a different path from monitor_error,
  // where the query itself fails.
  std::optional<webshell::Monitor> monitor;
  PhysicalSize size{1180, 1000};
  std::optional<PhysicalSize> resized;
  std::optional<PhysicalPosition> moved;
};

class FakeApp : public webshell::AppHandle {
 public:
  void emit(std::string_view, webshell::Json) override {}
  // Runs the function at once on the caller's thread, so posted work is finished before the call
  // returns and the tests can check the window straight away.
  void run_on_main(std::function<void()> fn) override { fn(); }
  webshell::Window* window(std::string_view label) override { return label == "main" ? main : nullptr; }
  webshell::StateRegistry& state() override { return registry; }
  const webshell::AppPaths& paths() const override { return app_paths; }
  // Throwing makes a test fail if the fitting code starts to depend on this, instead of letting it
  // work with a made-up value.
  const webshell::Context& context() const override { throw std::logic_error("unused"); }
  webshell::TaskRuntime& runtime() override { throw std::logic_error("unused"); }
  void exit(int) override {}

  webshell::Window* main = nullptr;
  webshell::StateRegistry registry;
  webshell::AppPaths app_paths;
};

webshell::Monitor monitor_with_work_area(PhysicalPosition origin, PhysicalSize area) {
  webshell::Monitor m;
  m.work_area_position = origin;
  m.work_area_size = area;
  return m;
}

TEST(WindowFit, ResizesThenCentresOnTheWorkArea) {
  FakeWindow window;
  window.monitor = monitor_with_work_area({0, 40}, {1366, 728});
  FakeApp app;
  app.main = &window;
  norvo::window_fit::fit_main_window(app);
  ASSERT_TRUE(window.resized && window.moved);
  // Same numbers as the "too tall" row, this time passed through the window calls.
  EXPECT_EQ(window.resized->height, 728u);
  EXPECT_EQ(window.moved->x, 93);
}

TEST(WindowFit, FailuresLeaveTheWindowAlone) {
  FakeApp app;
  norvo::window_fit::fit_main_window(app);  // no window at all: nothing happens

  // Its monitor is left empty, so there is no work area to fit into.
  FakeWindow no_monitor;
  app.main = &no_monitor;
  norvo::window_fit::fit_main_window(app);
  EXPECT_FALSE(no_monitor.resized || no_monitor.moved);

  FakeWindow monitor_error;
  monitor_error.monitor_error = true;
  app.main = &monitor_error;
  norvo::window_fit::fit_main_window(app);
  EXPECT_FALSE(monitor_error.resized || monitor_error.moved);

  FakeWindow resize_error;
  // 800 by 600 is smaller than the default 1180 by 1000 window, so a resize is needed and the
  // refusal is really reached.
  resize_error.monitor = monitor_with_work_area({0, 0}, {800, 600});
  resize_error.resize_error = true;
  app.main = &resize_error;
  norvo::window_fit::fit_main_window(app);
  EXPECT_FALSE(resize_error.moved) << "a failed resize must not move the window";
}

}  // namespace
