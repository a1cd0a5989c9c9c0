import { act, render, renderHook } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeSidecars, settle, type FakeSidecars } from "../../test/fakeSidecars";
import { resetSidecarClientsForTests, shutdownAllSidecarClients } from "../sidecar";
import { flowStorageKey } from "./flowPersistence";
import type { FlowStore } from "./flowStore";
import { JobsProvider, useActiveFlowRoutes, useFlowStore, useFlowValue } from "./JobsProvider";

let sidecars: FakeSidecars;
const wrapper = ({ children }: { children: ReactNode }) => <JobsProvider>{children}</JobsProvider>;

beforeEach(() => {
  sidecars = installFakeSidecars();
  vi.spyOn(console, "info").mockImplementation(() => {});
});

afterEach(async () => {
  await shutdownAllSidecarClients();
  resetSidecarClientsForTests();
});

describe("JobsProvider", () => {
  it("starts the picture, video and catalog processes on mount, and the audio one only on a command", async () => {
    render(<JobsProvider>x</JobsProvider>);
    await settle();
    expect(sidecars.children.map((child) => child.program).sort()).toEqual([
      "binaries/norvo-organize-sidecar",
      "binaries/norvo-picture-sidecar",
      "binaries/norvo-video-sidecar",
    ]);
  });

  it("loads saved flows repaired, and marks the routes of running flows", async () => {
    window.localStorage.setItem(flowStorageKey("audio.convert"), JSON.stringify({ step: "progress", runTotalCount: 4 }));
    const { result } = renderHook(
      () => ({ store: useFlowStore("video.convert"), audio: useFlowStore("audio.convert"), routes: useActiveFlowRoutes() }),
      { wrapper },
    );
    expect(result.current.audio.get("step", "")).toBe("review");
    const before = result.current.routes;
    expect(before.size).toBe(0);
    act(() => result.current.store.set("step", "progress"));
    expect([...result.current.routes]).toEqual(["/video/convert"]);
    const after = result.current.routes;
    act(() => result.current.store.set("outputPath", "/x"));
    expect(result.current.routes).toBe(after);
  });

  it("useFlowValue writes its initial value once and follows its key", () => {
    let store: FlowStore | undefined;
    const make = vi.fn(() => ["mp3"]);
    const { result } = renderHook(
      () => {
        store = useFlowStore("audio.compress");
        return useFlowValue(store, "outputFormats", make);
      },
      { wrapper },
    );
    expect(result.current[0]).toEqual(["mp3"]);
    expect(store!.get("outputFormats", null)).toEqual(["mp3"]);
    act(() => result.current[1]((previous) => [...previous, "flac"]));
    expect(result.current[0]).toEqual(["mp3", "flac"]);
    expect(make).toHaveBeenCalledTimes(1);
  });

  it("rejects an unknown flow id and gives a private store outside the provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => renderHook(() => useFlowStore("audio.nothing"), { wrapper })).toThrow("Unknown flow id: audio.nothing");
    const { result } = renderHook(() => ({ store: useFlowStore("cleanup"), routes: useActiveFlowRoutes() }));
    expect(result.current.routes.size).toBe(0);
    result.current.store.set("isScanning", true);
    expect(result.current.routes.size).toBe(0);
  });
});
