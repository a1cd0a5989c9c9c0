import { renderHook } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";

const bridge = vi.hoisted(() => ({
  handlers: new Map<string, (event: { payload: unknown }) => void>(),
  desktop: true,
}));

vi.mock("../../../platform/bridge", () => ({
  isDesktopApp: () => bridge.desktop,
  listen: vi.fn(async (event: string, handler: (event: { payload: unknown }) => void) => {
    bridge.handlers.set(event, handler);
    return () => bridge.handlers.delete(event);
  }),
}));

import { cleanTestPaths, IMPORT_SOURCES_EVENT, SET_OUTPUT_PATH_EVENT, testHooksBuilt, useTestHandover } from "./useTestHandover";

describe("test hand-overs of sources and output folder", () => {
  beforeEach(() => {
    bridge.handlers.clear();
    bridge.desktop = true;
  });

  it("never listens in a page built without the test hooks", async () => {
    expect(testHooksBuilt()).toBe(false);
    renderHook(() => useTestHandover({ importSources: vi.fn(), setOutputPath: vi.fn() }));
    await Promise.resolve();
    expect(bridge.handlers.size).toBe(0);
  });

  it("hands a test build's paths over cleaned, and stops listening when the screen goes", async () => {
    const importSources = vi.fn();
    const setOutputPath = vi.fn();
    const { unmount } = renderHook(() => useTestHandover({ importSources, setOutputPath }, true));
    await vi.waitFor(() => expect(bridge.handlers.size).toBe(2));
    bridge.handlers.get(IMPORT_SOURCES_EVENT)!({ payload: [" /in/a.mp4 ", "/in/a.mp4", 3, "", "/in/b"] });
    bridge.handlers.get(IMPORT_SOURCES_EVENT)!({ payload: "not a list" });
    bridge.handlers.get(SET_OUTPUT_PATH_EVENT)!({ payload: "/out" });
    bridge.handlers.get(SET_OUTPUT_PATH_EVENT)!({ payload: 5 });
    expect(importSources.mock.calls).toEqual([[["/in/a.mp4", "/in/b"]]]);
    expect(setOutputPath.mock.calls).toEqual([["/out"]]);
    unmount();
    await vi.waitFor(() => expect(bridge.handlers.size).toBe(0));
  });

  it("does not listen outside the desktop app even in a test build", async () => {
    bridge.desktop = false;
    renderHook(() => useTestHandover({ importSources: vi.fn() }, true));
    await Promise.resolve();
    expect(bridge.handlers.size).toBe(0);
    expect(cleanTestPaths(null)).toEqual([]);
  });
});
