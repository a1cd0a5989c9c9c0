import { describe, expect, it, vi } from "vitest";
import { ModuleLockQueue } from "../../sidecar/lockQueue";
import { WatchdogController } from "../engine/controller";
import { newWatchRecord } from "../model/record";
import { MemoryWatchdogStore, wrapWatchdogStore } from "../model/store";
import type { WatchRecord } from "../model/types";
import { createWatchdogApiHandler } from "./apiHandler";
import { errorCode, startWatchdogBridge, type WatchdogApiEvent } from "./bridge";

const T0 = Date.parse("2026-03-01T12:00:00Z");

async function setup(patch: (w: WatchRecord) => void = () => {}) {
  const clock = { now: T0 };
  let prepared: string[] = [];
  const audio = {
    prepareBatch: vi.fn(async (request: unknown): Promise<unknown> => {
      prepared = (request as { inputFiles: string[] }).inputFiles;
      return { planId: "p", readyRowCount: prepared.length, pendingConflictCount: 0 };
    }),
    runConversion: vi.fn(async (): Promise<unknown> => ({ resultId: "r", hasMore: false, cancelled: false, rows: prepared.map((input) => ({ inputFile: input, outputFormat: "mp3", status: "completed", detail: "" })) })),
    getConversionResultWindow: vi.fn(async (): Promise<unknown> => ({})),
    cancelConversion: vi.fn(async (): Promise<unknown> => ({ cancelled: true })),
    onProgress: () => () => {},
  };
  const controller = new WatchdogController({
    persistence: wrapWatchdogStore(new MemoryWatchdogStore()),
    scanner: { listCandidates: async () => [{ path: "/in/a.wav", size: 5, mtimeMs: T0 - 60_000 }] },
    clients: { audio: () => audio, pictures: () => undefined, video: () => undefined },
    gate: new ModuleLockQueue(),
    flow: { setMany: () => {} },
    sourceActions: {},
    clock: () => clock.now,
    reportFailedRun: () => {},
  });
  const w = newWatchRecord("audio");
  Object.assign(w, { name: "Inbox", enabled: true });
  w.input.folders = ["/in"];
  w.output.folder = "/out";
  w.output.plan.onConflict = "skip";
  w.triggers.allowApiTrigger = true;
  patch(w);
  const watch = await controller.saveWatch(w);
  const handle = createWatchdogApiHandler(controller, () => clock.now);
  const code = (promise: Promise<unknown>) => promise.then(() => "answered", (error: Error) => errorCode(error));
  return { controller, handle, watch, clock, audio, code };
}

describe("the watch API handler", () => {
  it("answers health, list and runs; checks ids", async () => {
    const { handle, watch, code } = await setup();
    expect(await handle("health", null)).toMatchObject({ status: "ok", capabilities: expect.arrayContaining(["reviewed-run", "run-cancel"]) });
    expect(await handle("list", undefined)).toEqual({ watches: [watch] });
    expect(await handle("runs", { watchId: watch.id })).toEqual({ runs: [] });
    for (const body of [{ watchId: "x".repeat(129) }, { watchId: "a/b" }, { watchId: 5 }, [], "x"]) {
      expect(await code(handle("runs", body))).toBe("INVALID_REQUEST");
    }
    expect(await code(handle("run-status", { operationId: "nope" }))).toBe("OPERATION_NOT_FOUND");
    expect(await code(handle("drop-tables", {}))).toBe("UNKNOWN_WATCHDOG_OPERATION");
  });

  it("runs a reviewed watch once per plan id and reports the run's status", async () => {
    const { handle, watch, code, audio } = await setup();
    const prepared = (await handle("prepare-run", { watchId: watch.id })) as { planId: string; affectedCount: number };
    expect(prepared.affectedCount).toBe(1);
    const first = (await handle("apply-run", { planId: prepared.planId })) as { operationId: string; status: string };
    expect(first.status).toBe("running");
    expect(await handle("apply-run", { planId: prepared.planId })).toEqual(first);
    await vi.waitFor(async () => expect(await handle("run-status", { operationId: first.operationId })).toMatchObject({ status: "succeeded", result: { successCount: 1, trigger: "api" } }));
    expect(audio.runConversion).toHaveBeenCalledTimes(1);
    expect(await code(handle("cancel-run", { operationId: first.operationId }))).toBe("WATCH_RUN_NOT_ACTIVE");
  });

  it("previews expire after 600 s and no more than 32 live at once", async () => {
    const { handle, watch, clock, code } = await setup();
    const plans: string[] = [];
    for (let i = 0; i < 32; i += 1) plans.push(((await handle("prepare-run", { watchId: watch.id })) as { planId: string }).planId);
    expect(await code(handle("prepare-run", { watchId: watch.id }))).toBe("TOO_MANY_PREVIEWS");
    expect(await code(handle("prepare-enabled", { watchId: watch.id, enabled: false }))).toBe("TOO_MANY_PREVIEWS");
    clock.now += 600_000;
    expect(await code(handle("apply-run", { planId: plans[0] }))).toBe("PREVIEW_EXPIRED");
    expect(await code(handle("prepare-run", { watchId: watch.id }))).toBe("answered");
  });

  it.each<[string, (w: WatchRecord) => void, string]>([
    ["a watch that overwrites", (w) => (w.output.plan.onConflict = "overwrite"), "USE_APP_TO_RUN_DESTRUCTIVE_WATCH"],
    ["a watch that moves sources", (w) => (w.onSuccess = { sourceAction: "move", processedFolder: "/done" }), "USE_APP_TO_RUN_DESTRUCTIVE_WATCH"],
    ["a disabled watch", (w) => (w.enabled = false), "WATCH_API_TRIGGER_DISABLED"],
    ["a watch without API runs", (w) => (w.triggers.allowApiTrigger = false), "WATCH_API_TRIGGER_DISABLED"],
  ])("refuses to prepare a run of %s", async (_name, patch, expected) => {
    const { handle, watch, code } = await setup(patch);
    expect(await code(handle("prepare-run", { watchId: watch.id }))).toBe(expected);
  });

  it("a missing watch fails as an operation failure", async () => {
    const { handle, code } = await setup();
    expect(await code(handle("prepare-run", { watchId: "missing" }))).toBe("WATCHDOG_OPERATION_FAILED");
  });

  it("pauses and resumes after review; an edit in between asks for another review", async () => {
    const { handle, watch, controller, code } = await setup((w) => (w.output.plan.onConflict = "overwrite"));
    expect(await code(handle("prepare-enabled", { watchId: watch.id, enabled: true }))).toBe("USE_APP_TO_ENABLE_DESTRUCTIVE_WATCH");
    const pause = (await handle("prepare-enabled", { watchId: watch.id, enabled: false })) as { planId: string; effects: string };
    expect(pause.effects).toBe("Pause future automatic runs. An active run may finish.");
    const paused = (await handle("apply-enabled", { planId: pause.planId })) as { watch: WatchRecord };
    expect(paused.watch.enabled).toBe(false);
    expect(await handle("apply-enabled", { planId: pause.planId })).toEqual(paused);

    await controller.saveWatch({ ...paused.watch, output: { ...paused.watch.output, plan: { ...paused.watch.output.plan, onConflict: "skip" } } });
    const resume = (await handle("prepare-enabled", { watchId: watch.id, enabled: true })) as { planId: string };
    await controller.saveWatch({ ...controller.getWatch(watch.id)!, name: "Edited" });
    expect(await code(handle("apply-enabled", { planId: resume.planId }))).toBe("WATCH_CHANGED_REVIEW_AGAIN");
    expect(await code(handle("prepare-enabled", { watchId: "gone", enabled: true }))).toBe("WATCH_NOT_FOUND");
    expect(await code(handle("prepare-enabled", { watchId: watch.id, enabled: "yes" }))).toBe("INVALID_REQUEST");
  });
});

describe("the bridge", () => {
  it("answers only events with the current lease, and stops with that lease", async () => {
    let deliver!: (event: WatchdogApiEvent) => void;
    const replies: [string, unknown][] = [];
    const host = {
      listen: async (handler: (event: WatchdogApiEvent) => void) => {
        deliver = handler;
        return () => {};
      },
      start: async () => "7",
      reply: async (id: string, body: unknown) => void replies.push([id, body]),
      stop: vi.fn(async () => {}),
    };
    const { controller } = await setup();
    const stop = await startWatchdogBridge(controller, host);
    deliver({ action: "health", body: {}, id: "1", lease: "7" });
    deliver({ action: "health", body: {}, id: "2", lease: "6" });
    deliver({ action: "health", body: {}, id: "3", lease: null });
    deliver({ action: "runs", body: { watchId: "../x" }, id: "4", lease: "7" });
    await vi.waitFor(() => expect(replies).toHaveLength(2));
    expect(replies).toEqual([["1", expect.objectContaining({ status: "ok" })], ["4", { error: { code: "INVALID_REQUEST" } }]]);
    stop();
    expect(host.stop).toHaveBeenCalledWith("7");
  });
  it("answers a request that arrives before the page has learnt its lease", async () => {
    let deliver!: (event: WatchdogApiEvent) => void;
    const replies: string[] = [];
    const host = {
      listen: async (handler: (event: WatchdogApiEvent) => void) => {
        deliver = handler;
        return () => {};
      },
      // The host has opened its port and a client is already asking.
      start: async () => {
        deliver({ action: "health", body: {}, id: "early", lease: "9" });
        deliver({ action: "health", body: {}, id: "stale", lease: "8" });
        return "9";
      },
      reply: async (id: string) => void replies.push(id),
      stop: vi.fn(async () => {}),
    };
    const { controller } = await setup();
    await startWatchdogBridge(controller, host);
    deliver({ action: "health", body: {}, id: "later", lease: "9" });
    await vi.waitFor(() => expect(replies).toHaveLength(2));
    expect(replies.sort()).toEqual(["early", "later"]);
  });
});
