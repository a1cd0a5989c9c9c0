import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "../../app/App";
import { pushShellNotice, setNoticeClockForTests } from "../../lib/notices";
import { settingsStore } from "../../platform/settingsStore";
import { answerFirstLaunch } from "../../test/firstLaunch";
import { installFakeBridge, type FakeBridge } from "../../test/fakeBridge";
import { installFakeSidecars } from "../../test/fakeSidecars";
import { MANIFESTS } from "../../app/modules";
import { ModuleRegistry, type SuiteProfile } from "../registry";
import { ConvertModeSidebarProvider, useConvertModeSidebarSlot, useRegisterConvertModeSidebarSlot, type ConvertMode } from "../convert-wizard";
import { LocaleProvider } from "../i18n";
import { publishSidecarFatalNotice, resetSidecarClientsForTests, SidecarHostProvider } from "../sidecar";
import { ThemeProvider } from "../theme";
import { JobsProvider, useFlowStore, type FlowStore } from "../jobs";
import { Shell } from "./Shell";

// The window icon is drawn on a 2D canvas, which the test page lacks; the
// drawing has its own tests beside the theme.
vi.mock("../theme/windowIcon", () => ({ syncWindowIcon: vi.fn(async () => {}) }));

function at(path: string) {
  window.history.replaceState({}, "", path);
}

function renderShell(profile?: SuiteProfile, wizard?: React.ReactNode) {
  return render(
    <LocaleProvider>
      <ThemeProvider>
        <SidecarHostProvider>
          <ConvertModeSidebarProvider>
            {wizard}
            <Shell profile={profile} />
          </ConvertModeSidebarProvider>
        </SidecarHostProvider>
      </ThemeProvider>
    </LocaleProvider>,
  );
}

/** Stands in for a convert wizard that shows its mode toggle in the sidebar. */
function ModeRegistrar({ mode, onChange, shown = true }: { mode: ConvertMode; onChange: (mode: ConvertMode) => void; shown?: boolean }) {
  useRegisterConvertModeSidebarSlot({ mode, onChange }, shown);
  return null;
}

// The window plugin for the title bar's controls, beside the shell plugin's
// stand-in processes the desktop app starts its modules with.
function withWindowPlugin(): FakeBridge {
  const fake = installFakeSidecars().bridge;
  for (const op of ["minimize", "toggle_maximize", "close", "destroy", "start_dragging", "set_icon"]) fake.on(`plugin:window|${op}`, () => null);
  return fake;
}

const windowCalls = (fake: FakeBridge) => fake.calls.map((c) => c.cmd).filter((cmd) => cmd.startsWith("plugin:window|") && cmd !== "plugin:window|set_icon");

beforeEach(() => {
  at("/");
  answerFirstLaunch();
});
afterEach(() => {
  at("/");
  // Each test starts its module processes afresh, so one test's clients never serve the next.
  resetSidecarClientsForTests();
});

describe("application shell", () => {
  it("opens on the launcher with the title bar, the available modules and the status bar", () => {
    render(<App />);
    const chrome = screen.getByRole("banner", { name: "Application chrome" });
    expect(within(chrome).getByText("Norvo Suite")).toBeInTheDocument();
    expect(within(chrome).getByText("Home")).toBeInTheDocument();
    expect(within(chrome).getByLabelText("Build 1.0.0-beta.6")).toHaveTextContent("Build v1.0.0-beta.6");
    expect(within(chrome).getByText("Ready")).toBeInTheDocument();
    const nav = screen.getByRole("navigation", { name: "Main navigation" });
    expect(within(nav).getByRole("button", { name: "Audio module" })).toBeInTheDocument();
    expect(within(nav).queryByRole("button", { name: /Catalog module/ })).toBeNull();
    const status = screen.getByRole("contentinfo", { name: "Application status" });
    expect(status).toHaveTextContent("3 tools installed");
    expect(status).toHaveTextContent("No active jobs");
    expect(status).toHaveTextContent("Idle");
  });

  it("navigates through the sidebar to a module route and follows the history back", async () => {
    render(<App />);
    fireEvent.click(screen.getByRole("button", { name: "Video module, free beta" }));
    fireEvent.click(await screen.findByRole("button", { name: "Tools" }));
    expect(window.location.pathname).toBe("/video/tools");
    expect(await screen.findByRole("heading", { name: "Tools" })).toBeInTheDocument();
    expect(screen.getByRole("banner")).toHaveTextContent("Video · Tools");
    expect(screen.getByRole("contentinfo")).toHaveTextContent("Norvo Video · Tools");
    act(() => {
      window.history.replaceState({}, "", "/settings");
      window.dispatchEvent(new PopStateEvent("popstate"));
    });
    expect(screen.getByRole("heading", { name: "Settings" })).toBeInTheDocument();
  });

  it("reloads on a deep route, which shows Page not found while its module is off", async () => {
    at("/cleanup/discover");
    const first = renderShell();
    expect(screen.getByRole("heading", { name: "Page not found" })).toBeInTheDocument();
    expect(screen.getByText("/cleanup/discover")).toBeInTheDocument();
    first.unmount();
    settingsStore().set("__shell", "product-enabled.cleanup", true);
    installFakeSidecars();
    renderShell();
    // The catalog's screens load on first use, which on a machine busy with
    // other suites has taken longer than the usual wait.
    expect(await screen.findByRole("heading", { name: "Discover files" }, { timeout: 45_000 })).toBeInTheDocument();
  });

  it("switching a module off hides it at once and a guarded launcher open lands home", () => {
    render(<App />);
    act(() => settingsStore().set("__shell", "product-enabled.video", false));
    expect(screen.queryByRole("button", { name: "Video module, free beta" })).toBeNull();
    expect(screen.getByRole("button", { name: "Read more Norvo Video" })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Open Norvo Audio" }));
    expect(window.location.pathname).toBe("/audio/convert");
  });

  it("with exactly one module lists its routes directly and starts collapsed", () => {
    const audioOnly: SuiteProfile = { ...ModuleRegistry, modules: MANIFESTS.filter((m) => m.id === "audio") };
    renderShell(audioOnly);
    const nav = screen.getByRole("navigation", { name: "Main navigation" });
    expect(within(nav).getByRole("button", { name: "Convert" })).toBeInTheDocument();
    expect(within(nav).queryByRole("button", { name: "Format guide" })).toBeNull();
    expect(screen.getByRole("complementary")).toHaveAttribute("data-collapsed", "true");
    expect(screen.getByRole("contentinfo")).toHaveTextContent("1 tools installed");
  });

  it("stores the collapsed sidebar at once", () => {
    render(<App />);
    fireEvent.click(screen.getByRole("button", { name: "Keep sidebar collapsed" }));
    expect(settingsStore().get("__shell", "sidebarCollapsed", null)).toBe(true);
    expect(screen.getByRole("complementary")).toHaveAttribute("data-collapsed", "true");
  });
});

describe("convert mode in the sidebar", () => {
  const modeGroup = () => screen.queryByRole("group", { name: "Convert mode" });

  it("shows the registered toggle in the panel and, compact, on the rail, and drops it when the wizard hides it", () => {
    const onChange = vi.fn();
    const view = renderShell(undefined, <ModeRegistrar mode="simple" onChange={onChange} />);
    const full = modeGroup()!;
    expect(within(full).getByRole("button", { name: "Norvo mode" })).toHaveAttribute("aria-pressed", "true");
    fireEvent.click(within(full).getByRole("button", { name: "Advanced" }));
    expect(onChange).toHaveBeenLastCalledWith("advanced");

    fireEvent.click(screen.getByRole("button", { name: "Keep sidebar collapsed" }));
    const compact = modeGroup()!;
    expect(within(compact).getByRole("button", { name: "Advanced" })).toHaveTextContent("Adv");
    expect(within(compact).getByRole("button", { name: "Norvo mode" })).toHaveTextContent("Norvo");

    view.rerender(
      <LocaleProvider>
        <ThemeProvider>
          <SidecarHostProvider>
            <ConvertModeSidebarProvider>
              <ModeRegistrar mode="simple" onChange={onChange} shown={false} />
              <Shell />
            </ConvertModeSidebarProvider>
          </SidecarHostProvider>
        </ThemeProvider>
      </LocaleProvider>,
    );
    expect(modeGroup()).toBeNull();
  });

  it("calls the wizard's newest setter, not the one it registered first", () => {
    const first = vi.fn();
    const second = vi.fn();
    const tree = (onChange: (mode: ConvertMode) => void) => (
      <LocaleProvider>
        <ThemeProvider>
          <SidecarHostProvider>
            <ConvertModeSidebarProvider>
              <ModeRegistrar mode="advanced" onChange={onChange} />
              <Shell />
            </ConvertModeSidebarProvider>
          </SidecarHostProvider>
        </ThemeProvider>
      </LocaleProvider>
    );
    const view = render(tree(first));
    view.rerender(tree(second));
    fireEvent.click(within(modeGroup()!).getByRole("button", { name: "Norvo mode" }));
    expect(second).toHaveBeenCalledWith("simple");
    expect(first).not.toHaveBeenCalled();
  });

  it("shows no toggle while no wizard registered one, and both hooks refuse to run outside the provider", () => {
    renderShell();
    expect(modeGroup()).toBeNull();
    const Reader = () => (useConvertModeSidebarSlot(), null);
    const Writer = () => (useRegisterConvertModeSidebarSlot({ mode: "simple", onChange: () => {} }), null);
    const quiet = vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => render(<Reader />)).toThrow("useConvertModeSidebarSlot must be used within ConvertModeSidebarProvider.");
    expect(() => render(<Writer />)).toThrow("useRegisterConvertModeSidebarSlot must be used within ConvertModeSidebarProvider.");
    quiet.mockRestore();
  });
});

describe("chrome during a run", () => {
  function renderWithJobs(): { store: () => FlowStore } {
    let captured: FlowStore | undefined;
    function Capture() {
      captured = useFlowStore("audio.convert");
      return null;
    }
    render(
      <LocaleProvider>
        <ThemeProvider>
          <SidecarHostProvider>
            <JobsProvider>
              <Capture />
              <ConvertModeSidebarProvider>
                <Shell />
              </ConvertModeSidebarProvider>
            </JobsProvider>
          </SidecarHostProvider>
        </ThemeProvider>
      </LocaleProvider>,
    );
    return { store: () => captured! };
  }

  it("shows the running audio conversion in the title bar and the status bar, and goes back to idle after it", async () => {
    const { store } = renderWithJobs();
    const chrome = screen.getByRole("banner", { name: "Application chrome" });
    const status = screen.getByRole("contentinfo", { name: "Application status" });
    expect(status).toHaveTextContent("No active jobs");

    act(() => store().importSnapshot({ step: "progress", isStartingRun: true, workerStats: { totalCpuPct: 57.6 } }));
    await waitFor(() => expect(within(chrome).getByText("Jobs active")).toBeInTheDocument());
    expect(chrome).toHaveTextContent("CPU 58%");
    expect(status).toHaveTextContent("Audio working");
    expect(status).toHaveTextContent("Jobs running");
    expect(status).not.toHaveTextContent("Idle");

    act(() => store().importSnapshot({ step: "results", isStartingRun: false, workerStats: null }));
    await waitFor(() => expect(within(chrome).getByText("Ready")).toBeInTheDocument());
    expect(chrome).not.toHaveTextContent("CPU");
    expect(status).toHaveTextContent("No active jobs");
    expect(status).toHaveTextContent("Idle");
  });
});

describe("title bar", () => {
  it("drags on a primary press, maximises on a double click and leaves the controls alone", async () => {
    const fake = withWindowPlugin();
    const info = vi.spyOn(console, "info").mockImplementation(() => {});
    render(<App />);
    const chrome = screen.getByRole("banner", { name: "Application chrome" });
    fireEvent.mouseDown(chrome, { button: 0, detail: 1 });
    fireEvent.mouseDown(chrome, { button: 0, detail: 2 });
    fireEvent.doubleClick(chrome);
    fireEvent.mouseDown(chrome, { button: 2, detail: 1 });
    const close = screen.getByRole("button", { name: "Close window" });
    fireEvent.mouseDown(close, { button: 0, detail: 1 });
    fireEvent.doubleClick(close);
    fireEvent.click(screen.getByRole("button", { name: "Minimize window" }));
    fireEvent.click(screen.getByRole("button", { name: "Maximize or restore window" }));
    // With no job running the close review lets the window go at once.
    fireEvent.click(close);
    await waitFor(() =>
      expect(windowCalls(fake)).toEqual([
        "plugin:window|start_dragging",
        "plugin:window|toggle_maximize",
        "plugin:window|minimize",
        "plugin:window|toggle_maximize",
        "plugin:window|destroy",
      ]),
    );
    expect(fake.calls.find((c) => c.cmd === "plugin:window|destroy")?.args).toEqual({ label: "main" });
    // The module processes started with the window were stopped before it went.
    await waitFor(() =>
      expect(info.mock.calls.map(([line]) => line).sort()).toEqual([
        "[sidecar:cleanup] process ended (exit code 0)",
        "[sidecar:pictures] process ended (exit code 0)",
        "[sidecar:video] process ended (exit code 0)",
      ]),
    );
  });

  it("logs a failed window operation and shows nothing; a close that fails offers to try again", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    installFakeBridge().on("plugin:window|minimize", () => {
      throw "not allowed";
    });
    render(<App />);
    fireEvent.click(screen.getByRole("button", { name: "Minimize window" }));
    await waitFor(() => expect(warn).toHaveBeenCalledWith("[shell] window minimize failed", "not allowed"));
    delete window.__WEBSHELL__;
    fireEvent.click(screen.getByRole("button", { name: "Close window" }));
    expect(await screen.findByRole("button", { name: "Try closing again" })).toBeInTheDocument();
    expect(screen.getByRole("alertdialog")).toHaveTextContent("Could not close Norvo Suite");
    expect(error).toHaveBeenCalledWith("[shell] window close failed", expect.any(Error));
  });
});

describe("notice stack", () => {
  afterEach(() => {
    vi.useRealTimers();
    setNoticeClockForTests(Date.now);
  });

  it("shows the newest four and dismisses each 12 s after arrival unless its details are open", () => {
    vi.useFakeTimers({ now: 1_000_000 });
    setNoticeClockForTests(() => Date.now());
    render(<App />);
    act(() => {
      for (let i = 1; i <= 5; i += 1) pushShellNotice({ level: i === 2 ? "error" : "info", source: "test", message: `notice ${i}`, detail: i === 2 ? "the detail" : undefined });
    });
    const stack = document.querySelector('[data-slot="notice-stack"]') as HTMLElement;
    expect(within(stack).queryByText("[test] notice 1")).toBeNull();
    expect(within(stack).getAllByText(/\[test\] notice/)).toHaveLength(4);
    fireEvent.click(within(stack).getByRole("button", { name: "Show details" }));
    expect(within(stack).getByText("the detail")).toBeInTheDocument();
    act(() => { vi.advanceTimersByTime(12_000); });
    // The oldest notice, hidden behind the newest four until now, comes back
    // into view already past its time and leaves at once.
    act(() => { vi.advanceTimersByTime(0); });
    expect(within(stack).getAllByText(/\[test\] notice/).map((n) => n.textContent)).toEqual(["[test] notice 2"]);
    fireEvent.click(within(stack).getByRole("button", { name: "Hide details" }));
    act(() => { vi.advanceTimersByTime(0); });
    expect(within(stack).queryByText(/\[test\] notice/)).toBeNull();
  });

  it("dismisses two notices of the same millisecond one at a time", () => {
    setNoticeClockForTests(() => 42);
    render(<App />);
    act(() => {
      pushShellNotice({ level: "warning", source: "a", message: "first" });
      pushShellNotice({ level: "warning", source: "a", message: "second" });
    });
    fireEvent.click(screen.getAllByRole("button", { name: "Dismiss" })[0]!);
    expect(screen.queryByText("[a] first")).toBeNull();
    expect(screen.getByText("[a] second")).toBeInTheDocument();
  });

  it("merges module-process failures in arrival order, worded for the user with the internal text as details", () => {
    render(<App />);
    act(() => {
      publishSidecarFatalNotice({ moduleId: "pictures", message: "Sidecar exited unexpectedly", detail: "Sidecar process exited (signal 9) [pictures]", receivedAt: 10 });
      pushShellNotice({ level: "info", source: "shell", message: "later" });
    });
    const stack = document.querySelector('[data-slot="notice-stack"]') as HTMLElement;
    const texts = [...stack.querySelectorAll("p")].map((p) => p.textContent);
    expect(texts).toEqual([
      expect.stringMatching(/^\[pictures\] The background helper stopped unexpectedly\. Restart the app and try again\./),
      "[shell] later",
    ]);
    expect(within(stack).queryByText("Sidecar process exited (signal 9) [pictures]")).toBeNull();
    fireEvent.click(within(stack).getByRole("button", { name: "Show details" }));
    expect(within(stack).getByText("Sidecar process exited (signal 9) [pictures]")).toBeInTheDocument();
    fireEvent.click(within(stack).getAllByRole("button", { name: "Dismiss" })[0]!);
    expect(within(stack).queryByText(/\[pictures\]/)).toBeNull();
    expect(within(stack).getByText("[shell] later")).toBeInTheDocument();
  });

  it("shows two module-process failures of the same millisecond side by side", () => {
    const error = vi.spyOn(console, "error");
    render(<App />);
    act(() => {
      publishSidecarFatalNotice({ moduleId: "video", message: "Sidecar fatal: first", receivedAt: 20 });
      publishSidecarFatalNotice({ moduleId: "video", message: "Sidecar exited unexpectedly", receivedAt: 20 });
    });
    const stack = document.querySelector('[data-slot="notice-stack"]') as HTMLElement;
    expect(within(stack).getAllByText(/^\[video\]/)).toHaveLength(2);
    expect(error.mock.calls.some(([message]) => String(message).includes("same key"))).toBe(false);
  });
});

describe("error boundary", () => {
  it("keeps the error card across navigation until Go home", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    function Broken(): never {
      throw new Error("screen exploded");
    }
    const broken: SuiteProfile = {
      ...ModuleRegistry,
      modules: MANIFESTS.map((m) => (m.id === "pictures" ? { ...m, routes: m.routes.map((r) => ({ ...r, component: async () => Broken })) } : m)),
    };
    at("/pictures/convert");
    renderShell(broken);
    expect(await screen.findByText("Something went wrong")).toBeInTheDocument();
    expect(screen.getByText("screen exploded")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    expect(screen.getByText("Something went wrong")).toBeInTheDocument();
    expect(screen.getByRole("banner")).toHaveTextContent("Settings");
    fireEvent.click(screen.getByRole("button", { name: "Go home" }));
    expect(window.location.pathname).toBe("/");
    expect(screen.queryByText("Something went wrong")).toBeNull();
    expect(screen.getByRole("heading", { name: "Norvo Suite" })).toBeInTheDocument();
  });
});

describe("context menu", () => {
  it("is suppressed except on editable fields", () => {
    render(<App />);
    const onPage = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    screen.getByRole("banner", { name: "Application chrome" }).dispatchEvent(onPage);
    expect(onPage.defaultPrevented).toBe(true);
    const input = document.createElement("input");
    document.body.append(input);
    const onInput = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    input.dispatchEvent(onInput);
    expect(onInput.defaultPrevented).toBe(false);
    input.remove();
  });
});
