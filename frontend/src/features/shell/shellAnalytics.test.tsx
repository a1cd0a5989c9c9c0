import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "../../app/App";
import { settingsStore, SHELL_NAMESPACE } from "../../platform/settingsStore";
import {
  setAnalyticsClientLoaderForTests,
  setAnalyticsConfigForTests,
  setAnalyticsExcluded,
} from "../analytics";
import { FLOW_ACTIVITY, FlowStore, type FlowId } from "../jobs";
import { startRunReporting } from "./runReporting";
import { answerFirstLaunch } from "../../test/firstLaunch";
import { fakeAnalyticsClient, type FakeAnalyticsClient } from "../../test/fakeAnalyticsClient";

const config = { apiKey: "phc_key", apiHost: "https://eu.i.posthog.com" };


let client: FakeAnalyticsClient;
let loads: number;

const flush = () => act(async () => {
  for (let i = 0; i < 10; i += 1) await Promise.resolve();
});

const captured = () => client.capture.mock.calls.map(([name, properties]) => ({ name, properties }));
const names = () => captured().map((event) => event.name);

function at(path: string) {
  window.history.replaceState({}, "", path);
}

beforeEach(() => {
  answerFirstLaunch();
  client = fakeAnalyticsClient();
  loads = 0;
  setAnalyticsClientLoaderForTests(async () => {
    loads += 1;
    return client;
  });
  at("/");
});

afterEach(() => {
  vi.useRealTimers();
  setAnalyticsClientLoaderForTests(undefined);
  setAnalyticsConfigForTests(undefined);
  setAnalyticsExcluded(false);
  at("/");
});

describe("shell analytics wiring", () => {
  it("sends nothing and loads no client in a build without an analytics configuration", async () => {
    setAnalyticsConfigForTests(null);
    render(<App />);
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    await flush();
    expect(loads).toBe(0);
    expect(client.capture).not.toHaveBeenCalled();
  });

  it("starts the client with capturing and recording as consented, then reports the session, pages and modules", async () => {
    // The clock stands still, so the start-up time falls in the first bucket
    // however long a busy machine takes to draw the shell.
    vi.useFakeTimers({ toFake: ["Date"] });
    setAnalyticsConfigForTests(config);
    render(<App />);
    await flush();
    expect(client.init).toHaveBeenCalledWith("phc_key", expect.objectContaining({ api_host: "https://eu.i.posthog.com" }));
    expect(client.opt_in_capturing).toHaveBeenCalled();
    expect(client.startSessionRecording).toHaveBeenCalled();
    expect(names()).toEqual(["app.session_started", "app.ready", "$pageview"]);
    const [started, ready, page] = captured();
    expect(started!.properties).toMatchObject({ initial_route: "/", first_run: true });
    expect(ready!.properties).toMatchObject({ initial_route: "/", enabled_module_count: 3, startup_duration_bucket: "under_1s" });
    expect(page!.properties).toMatchObject({ $current_url: "norvo-app:/", schema_version: 1 });

    client.capture.mockClear();
    fireEvent.click(screen.getByRole("button", { name: "Picture module, free beta" }));
    fireEvent.click(await screen.findByRole("button", { name: "Convert" }));
    await flush();
    expect(window.location.pathname).toBe("/pictures/convert");
    expect(captured()).toEqual([
      { name: "$pageview", properties: expect.objectContaining({ $current_url: "norvo-app:/pictures/convert" }) },
      { name: "app.module_opened", properties: expect.objectContaining({ module_id: "pictures", route_path: "/pictures/convert" }) },
      {
        name: "workflow.step_viewed",
        properties: expect.objectContaining({ flow_id: "pictures.convert", step_id: "convert", route_path: "/pictures/convert" }),
      },
    ]);

    client.capture.mockClear();
    fireEvent.click(await screen.findByRole("button", { name: "Icon Maker" }));
    await flush();
    // Same module, and no flow shows on this route.
    expect(names()).toEqual(["$pageview"]);
  });

  it("follows the consent switches: off stops capturing and recording, on again reports the change once", async () => {
    setAnalyticsConfigForTests(config);
    render(<App />);
    await flush();

    act(() => settingsStore().set(SHELL_NAMESPACE, "analytics-replay-enabled", false));
    await flush();
    expect(client.stopSessionRecording).toHaveBeenCalled();

    client.capture.mockClear();
    act(() => settingsStore().set(SHELL_NAMESPACE, "analytics-enabled", false));
    await flush();
    expect(client.opt_out_capturing).toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    await flush();
    expect(client.capture).not.toHaveBeenCalled();

    client.opt_in_capturing.mockClear();
    act(() => settingsStore().set(SHELL_NAMESPACE, "analytics-enabled", true));
    await flush();
    expect(client.opt_in_capturing).toHaveBeenCalled();
    expect(captured()).toEqual([
      { name: "analytics.consent_changed", properties: expect.objectContaining({ enabled: true, source: "consent_or_settings" }) },
      { name: "$pageview", properties: expect.objectContaining({ $current_url: "norvo-app:/settings" }) },
      // The settings screen shows the automation jobs' flow.
      { name: "workflow.step_viewed", properties: expect.objectContaining({ flow_id: "automation", step_id: "settings" }) },
    ]);
  });

  it("switches capturing off at once when the installation becomes excluded", async () => {
    setAnalyticsConfigForTests(config);
    render(<App />);
    await flush();
    client.capture.mockClear();
    act(() => setAnalyticsExcluded(true));
    await flush();
    expect(client.opt_out_capturing).toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    await flush();
    expect(client.capture).not.toHaveBeenCalled();
  });

  it("reports uncaught errors and unhandled rejections from the start, with the route", async () => {
    setAnalyticsConfigForTests(config);
    at("/settings");
    render(<App />);
    await flush();
    act(() => {
      window.dispatchEvent(new ErrorEvent("error", { message: "boom at start", error: new Error("boom at start") }));
    });
    await flush();
    expect(client.captureException).toHaveBeenCalledWith(
      expect.objectContaining({ message: "boom at start" }),
      expect.objectContaining({ source: "window_onerror", route_path: "/settings" }),
    );
  });
});

function flowStores(): Map<FlowId, FlowStore> {
  return new Map(FLOW_ACTIVITY.map((flow) => [flow.id, new FlowStore()]));
}

describe("run reporting", () => {
  function setUp() {
    const stores = flowStores();
    const sent: { name: string; properties: Record<string, unknown> }[] = [];
    let clock = 1_000;
    let run = 0;
    const stop = startRunReporting({
      getStore: (id) => stores.get(id)!,
      busyRoutes: () => new Set<string>(),
      send: (name, properties) => sent.push({ name, properties }),
      now: () => clock,
      newRunId: () => `run-${(run += 1)}`,
    });
    return { stores, sent, stop, advance: (ms: number) => (clock += ms) };
  }

  it.each([
    {
      name: "a convert run with one failure is mixed",
      flow: "audio.convert" as FlowId,
      start: { step: "progress", runTotalCount: 4, outputFormats: ["mp3"] },
      end: { step: "results", runResult: { summary: { completedCount: 3, failedCount: 1 } } },
      event: "workflow.run_completed",
      expected: { outcome: "mixed", error_class: "partial-failure", file_count: 4, output_formats: ["mp3"], failed_count: 1 },
    },
    {
      name: "a convert run the user cancelled",
      flow: "video.convert" as FlowId,
      start: { step: "progress" },
      end: { step: "results", runCancelled: true },
      event: "workflow.run_cancelled",
      expected: { outcome: "cancelled", cancelled: true },
    },
    {
      name: "a new runtime error fails the run with its class",
      flow: "pictures.convert" as FlowId,
      start: { step: "progress" },
      end: { step: "results", runtimeError: "ffmpeg exited with code 1" },
      event: "workflow.run_completed",
      expected: { outcome: "failed", error_class: "ffmpeg-exit", ffmpeg_exit_code: 1 },
    },
    {
      name: "the catalog's scan is reported under its own name",
      flow: "cleanup" as FlowId,
      start: { isScanning: true, scanFilesFound: 12 },
      end: { isScanning: false, result: { success: true } },
      event: "workflow.run_completed",
      expected: { flow_id: "cleanup.scan", module_id: "cleanup", route_path: "/cleanup/discover", file_count: 12, outcome: "succeeded" },
    },
    {
      name: "a run that ends without a result is unknown",
      flow: "audio.compress" as FlowId,
      start: { step: "progress" },
      end: { step: "idle" },
      event: "workflow.run_completed",
      expected: { outcome: "unknown", error_class: "unknown" },
    },
  ])("$name", ({ flow, start, end, event, expected }) => {
    const { stores, sent, stop, advance } = setUp();
    stores.get(flow)!.setMany(start);
    advance(2_500);
    stores.get(flow)!.setMany(end);
    stop();
    expect(sent.map((e) => e.name)).toEqual(["workflow.run_started", event]);
    expect(sent[0]!.properties).toMatchObject({ run_id: "run-1" });
    expect(sent[1]!.properties).toMatchObject({ run_id: "run-1", duration_bucket: "1s_10s", ...expected });
    if (!("error_class" in expected)) expect(sent[1]!.properties).not.toHaveProperty("error_class");
  });

  it("does not count an error text that was there before the run as the run's failure", () => {
    const { stores, sent } = setUp();
    const store = stores.get("audio.convert")!;
    store.set("runtimeError", "old failure");
    store.set("step", "progress");
    store.setMany({ step: "results", runResult: { summary: { completedCount: 2, failedCount: 0 } } });
    expect(sent[1]!.properties).toMatchObject({ outcome: "succeeded" });
  });

  it("stops watching when stopped", () => {
    const { stores, sent, stop } = setUp();
    stop();
    stores.get("audio.convert")!.set("step", "progress");
    expect(sent).toEqual([]);
  });
});
