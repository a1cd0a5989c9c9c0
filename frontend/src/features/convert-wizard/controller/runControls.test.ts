import { describe, expect, it, vi } from "vitest";
import { RESUMED_COUNT_KEY } from "../model/resumedRun";
import { RunControls, type RunControlsPort } from "./runControls";

type State = ReturnType<RunControlsPort["state"]>;

function controls(start: Partial<State> = {}, client: Partial<RunControlsPort["client"]> = {}) {
  let state: State = { step: "progress", isCancelling: false, isProgressPaused: false, pauseStartedAt: null, pausedDurationMs: 0, runStartedAt: 1_000, ...start };
  let clock = 1_000;
  const events: string[] = [];
  const flow = new Map<string, unknown>();
  const port: RunControlsPort = {
    client: {
      cancelConversion: vi.fn(async () => ({})),
      pauseConversion: vi.fn(async () => ({})),
      resumeConversion: vi.fn(async () => ({})),
      ...client,
    },
    state: () => state,
    setPause: (patch) => (state = { ...state, ...patch }),
    markCancelling: (on) => {
      state = { ...state, isCancelling: on };
      events.push(`cancelling ${on}`);
    },
    cancelRefused: (error) => events.push(`refused: ${(error as Error).message}`),
    pauseFailed: (error) => events.push(`pause failed: ${(error as Error).message}`),
    flow: { get: <T,>(key: string, fallback: T) => (flow.has(key) ? (flow.get(key) as T) : fallback) },
    now: () => clock,
    maxWorkers: () => 2,
  };
  return { run: new RunControls(port), port, events, flow, state: () => state, tick: (ms: number) => (clock += ms) };
}

describe("the controls of a running batch", () => {
  it("cancels once, and takes the mark back with the module's reason when it refuses", async () => {
    const { run, port, events } = controls({}, { cancelConversion: vi.fn(async () => Promise.reject(new Error("Cannot control Watch folders from Video Convert."))) });
    await run.cancel();
    expect(port.client.cancelConversion).toHaveBeenCalledWith({ reason: "user-cancel" });
    expect(events).toEqual(["cancelling true", "cancelling false", "refused: Cannot control Watch folders from Video Convert."]);
  });

  it("asks nothing outside the progress step or while a cancel is under way", async () => {
    for (const start of [{ step: "results" }, { isCancelling: true }]) {
      const { run, port } = controls(start);
      await run.cancel();
      await run.togglePause();
      expect(port.client.cancelConversion).not.toHaveBeenCalled();
      expect(port.client.pauseConversion).not.toHaveBeenCalled();
    }
  });

  it("leaves the paused time out of the elapsed time, and keeps the run going when a pause fails", async () => {
    const { run, state, tick } = controls();
    tick(2_000);
    await run.togglePause();
    expect(state().isProgressPaused).toBe(true);
    tick(5_000);
    expect(run.elapsedMs()).toBe(2_000);
    await run.togglePause();
    tick(1_000);
    expect(state()).toMatchObject({ isProgressPaused: false, pausedDurationMs: 5_000 });
    expect(run.elapsedMs()).toBe(3_000);

    const failing = controls({}, { pauseConversion: vi.fn(async () => Promise.reject(new Error("gone"))) });
    await failing.run.togglePause();
    expect(failing.state().isProgressPaused).toBe(false);
    expect(failing.events).toEqual(["pause failed: gone"]);
  });

  it("reads the files done before a reload from the flow and caps the workers by the settings and the batch", () => {
    const { run, flow } = controls();
    expect(run.filesDoneBeforeResume()).toBe(0);
    flow.set(RESUMED_COUNT_KEY, 7);
    expect(run.filesDoneBeforeResume()).toBe(7);
    expect([run.workerCount(1), run.workerCount(10), run.workerCount(0)]).toEqual([1, 2, 0]);
  });
});
