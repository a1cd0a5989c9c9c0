import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { BlockingThrobberProvider } from "../../components/BlockingThrobber";
import { DEV_SHELL_NAMESPACE, settingsStore } from "../../platform/settingsStore";
import { FLOW_IDS, FlowStore, JobsContext, type FlowId, type JobsContextValue } from "../jobs";
import { DevModePanel, THROBBER_PREVIEW_MS } from "./DevModePanel";
import { DevPresetTicker } from "./DevPresetTicker";
import { MOCK_PRESET_SETTING, RUNNING_TICK_MS } from "./model/presets";

vi.mock("../../platform/buildInfo", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../platform/buildInfo")>()),
  isDevBuild: true,
}));

function jobs(): JobsContextValue & { store: (id: FlowId) => FlowStore } {
  const stores = new Map<FlowId, FlowStore>(FLOW_IDS.map((id) => [id, new FlowStore()]));
  const getStore = (id: FlowId) => stores.get(id)!;
  return { getStore, store: getStore, activeRoutes: () => new Set(), subscribeActive: () => () => {}, getActiveSnapshot: () => new Set() };
}

function renderPanel(value = jobs()) {
  render(
    <JobsContext.Provider value={value}>
      <BlockingThrobberProvider>
        <DevModePanel />
        <DevPresetTicker />
      </BlockingThrobberProvider>
    </JobsContext.Provider>,
  );
  return value;
}

afterEach(() => vi.useRealTimers());

describe("the Dev Mode panel", () => {
  it("stores the chosen preset, seeds the flows, and the ticker plays the running preset every 280 ms", () => {
    vi.useFakeTimers();
    const value = renderPanel();
    const running = screen.getByRole("radio", { name: /^Running/ });
    expect(screen.getByRole("radio", { name: /^Off/ })).toHaveAttribute("aria-checked", "true");

    fireEvent.click(running);
    expect(running).toHaveAttribute("aria-checked", "true");
    expect(settingsStore().get(DEV_SHELL_NAMESPACE, MOCK_PRESET_SETTING, null)).toBe("running");
    const audio = value.store("audio.convert");
    expect(audio.get("step", null)).toBe("setup-source");

    act(() => {
      vi.advanceTimersByTime(RUNNING_TICK_MS * 3);
    });
    expect(audio.get("step", null)).toBe("setup-output");

    // Choosing another preset stops the ticker and replaces the running state.
    fireEvent.click(screen.getByRole("radio", { name: /^Empty/ }));
    act(() => {
      vi.advanceTimersByTime(RUNNING_TICK_MS * 10);
    });
    expect(audio.has("step")).toBe(false);
  });

  it("shows the blocking throbber for four seconds with sample copy and a filling arc", () => {
    vi.useFakeTimers();
    renderPanel();
    fireEvent.click(screen.getByRole("button", { name: "Preview throbber" }));
    const throbber = screen.getByRole("alertdialog", { name: "Preparing 1,240 files" });
    expect(throbber).toHaveTextContent("0%");
    act(() => {
      vi.advanceTimersByTime(THROBBER_PREVIEW_MS / 2);
    });
    expect(throbber).toHaveTextContent("50%");
    act(() => {
      vi.advanceTimersByTime(THROBBER_PREVIEW_MS / 2);
    });
    // The overlay fades out before it leaves the page.
    act(() => {
      vi.advanceTimersByTime(500);
    });
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });
});
