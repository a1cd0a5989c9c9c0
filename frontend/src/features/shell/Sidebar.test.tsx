import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LocaleProvider, translate } from "../i18n";
import { ModuleRegistry, availableModules, moduleById } from "../registry";
import { ThemeProvider } from "../theme";
import { installFakeBridge } from "../../test/fakeBridge";
import { PEEK_CLOSE_MS, PEEK_SUPPRESS_MS, Sidebar, sidebarRoutes } from "./Sidebar";
import { jobsDetail } from "./StatusBar";
import { cpuFigure } from "./TitleBar";
// The modules as the app hands them to the registry at start.
import "../../app/composition";

// The window icon is drawn on a 2D canvas, which the test page lacks; the
// drawing has its own tests beside the theme.
vi.mock("../theme/windowIcon", () => ({ syncWindowIcon: vi.fn(async () => {}) }));

function renderSidebar(collapsed: boolean, onCollapsedChange = vi.fn(), path = "/") {
  return render(
    <LocaleProvider>
      <ThemeProvider>
        <Sidebar
          profile={ModuleRegistry}
          modules={availableModules()}
          path={path}
          navigate={vi.fn()}
          collapsed={collapsed}
          onCollapsedChange={onCollapsedChange}
          watchdogEnabled
          busyPaths={new Set(["/audio/convert"])}
        />
      </ThemeProvider>
    </LocaleProvider>,
  );
}

describe("sidebar peek", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("peeks on hover and closes 350 ms after the pointer leaves", () => {
    const { container } = renderSidebar(true);
    const aside = container.querySelector("aside")!;
    fireEvent.mouseEnter(aside);
    expect(container.querySelector('[data-slot="sidebar-peek"]')).not.toBeNull();
    fireEvent.mouseLeave(aside);
    act(() => { vi.advanceTimersByTime(PEEK_CLOSE_MS - 1); });
    expect(container.querySelector('[data-slot="sidebar-peek"]')).not.toBeNull();
    fireEvent.mouseEnter(aside);
    act(() => { vi.advanceTimersByTime(PEEK_CLOSE_MS); });
    expect(container.querySelector('[data-slot="sidebar-peek"]')).not.toBeNull();
    fireEvent.mouseLeave(aside);
    act(() => { vi.advanceTimersByTime(PEEK_CLOSE_MS); });
    expect(container.querySelector('[data-slot="sidebar-peek"]')).toBeNull();
  });

  it("does not reopen under the pointer for 400 ms after collapsing", () => {
    const onCollapsedChange = vi.fn();
    const { container, rerender } = renderSidebar(false, onCollapsedChange);
    fireEvent.click(screen.getByRole("button", { name: "Keep sidebar collapsed" }));
    expect(onCollapsedChange).toHaveBeenCalledWith(true);
    rerender(
      <LocaleProvider>
        <ThemeProvider>
          <Sidebar profile={ModuleRegistry} modules={availableModules()} path="/" navigate={vi.fn()} collapsed onCollapsedChange={onCollapsedChange} watchdogEnabled />
        </ThemeProvider>
      </LocaleProvider>,
    );
    const aside = container.querySelector("aside")!;
    fireEvent.mouseEnter(aside);
    expect(container.querySelector('[data-slot="sidebar-peek"]')).toBeNull();
    act(() => { vi.advanceTimersByTime(PEEK_SUPPRESS_MS); });
    fireEvent.mouseEnter(aside);
    expect(container.querySelector('[data-slot="sidebar-peek"]')).not.toBeNull();
    fireEvent.click(screen.getAllByRole("button", { name: "Keep open" }).at(-1)!);
    expect(onCollapsedChange).toHaveBeenLastCalledWith(false);
  });
});

describe("sidebar contents", () => {
  it("marks busy routes, labels the theme toggle and hides ripping inside the desktop app off Windows", () => {
    renderSidebar(true);
    expect(screen.getAllByRole("img", { name: "Job in progress" }).length).toBeGreaterThan(0);
    expect(screen.getByRole("button", { name: "Dark mode (click to change)" })).toBeInTheDocument();
    const audio = moduleById("audio")!;
    expect(sidebarRoutes(audio, false).map((r) => r.path)).toContain("/audio/rip-cd");
    expect(sidebarRoutes(audio, true).map((r) => r.path)).not.toContain("/audio/rip-cd");
    expect(sidebarRoutes(audio, false).map((r) => r.path)).not.toContain("/audio/quality-guide");
  });

  it("names the mode the open panel's theme toggle switches to, and switches", () => {
    renderSidebar(false);
    const toggle = screen.getByRole("button", { name: "Light mode" });
    expect(toggle).toHaveAttribute("title", "Dark mode - click for Light mode");
    expect(screen.queryByRole("button", { name: "Dark mode" })).toBeNull();
    fireEvent.click(toggle);
    expect(screen.getByRole("button", { name: "Dark mode" })).toHaveAttribute("title", "Light mode - click for Dark mode");
  });

  it("opens the group of the current module and lists its routes, minus ripping on Linux", () => {
    installFakeBridge();
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue("Mozilla/5.0 (X11; Linux x86_64)");
    renderSidebar(false, vi.fn(), "/audio/metadata");
    expect(screen.getByRole("button", { name: "Audio module" })).toHaveAttribute("aria-expanded", "true");
    expect(screen.getByRole("button", { name: "Metadata" })).toHaveAttribute("aria-current", "page");
    expect(screen.queryByRole("button", { name: "Rip CD" })).toBeNull();
    expect(screen.getByRole("button", { name: "Picture module, free beta" })).toHaveAttribute("title", "Expand Picture (free beta)");
  });
});

describe("title and status bar figures", () => {
  it.each([
    [42.4, 42],
    [180, 100],
    [-3, 0],
    ["7", undefined],
    [Number.NaN, undefined],
  ])("cpuFigure(%j) is %j", (input, expected) => expect(cpuFigure(input)).toBe(expected));

  it.each([
    [[], false, "No active jobs"],
    [["Audio", "Video"], true, "Audio · Video working"],
    [[], true, "Jobs running"],
  ])("jobsDetail(%j, %s) is %j", (names, active, expected) =>
    expect(jobsDetail((key, params) => translate("en", key, params), names, active)).toBe(expected),
  );
});
