import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { JobSummaryRow } from "../rows";
import { CHECK_FAILED_MESSAGE, CLOSE_FAILED_MESSAGE, CloseGuardController, sameJobList, type CloseGuardDeps } from "./closeGuardModel";

function job(id: string, extra: Partial<JobSummaryRow> = {}): JobSummaryRow {
  return {
    id,
    bucket: "current",
    status: "running",
    moduleId: "audio",
    moduleName: "Audio",
    moduleIcon: (() => null) as never,
    accentColor: "red",
    title: "Audio conversion",
    detail: "Running",
    routePath: "/audio/convert",
    ...extra,
  };
}

interface Harness {
  controller: CloseGuardController;
  deps: { [K in keyof Required<CloseGuardDeps>]: ReturnType<typeof vi.fn> };
  setJobs: (jobs: JobSummaryRow[] | Error) => void;
}

function harness(): Harness {
  let jobs: JobSummaryRow[] | Error = [];
  const deps = {
    collectUnfinished: vi.fn(() => {
      if (jobs instanceof Error) throw jobs;
      return jobs;
    }),
    shutdownAudioHost: vi.fn(async () => {}),
    shutdownSidecarClients: vi.fn(async () => {}),
    destroyWindow: vi.fn(async () => {}),
    stopConnections: vi.fn(async () => {}),
    budgetMs: 5_000 as never,
    connectionBudgetMs: 12_000 as never,
  };
  const controller = new CloseGuardController(deps);
  return { controller, deps, setJobs: (next) => (jobs = next) };
}

const flush = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("close guard decisions", () => {
  it("closes at once when nothing is unfinished: both teardowns, then destroy", async () => {
    const { controller, deps } = harness();
    controller.requestClose();
    expect(controller.state.phase).toBe("closing");
    expect(deps.shutdownAudioHost).toHaveBeenCalledTimes(1);
    expect(deps.shutdownSidecarClients).toHaveBeenCalledTimes(1);
    await flush();
    expect(deps.destroyWindow).toHaveBeenCalledTimes(1);
  });

  it("reviews unfinished jobs and closes when the user confirms the same list", async () => {
    const { controller, deps, setJobs } = harness();
    setJobs([job("audio.convert", { runKey: 1 })]);
    controller.requestClose();
    const shown = controller.state;
    expect(shown).toEqual({ phase: "review", jobs: [expect.objectContaining({ id: "audio.convert" })], updated: false });
    controller.requestClose();
    expect(controller.state).toBe(shown);
    controller.confirm(shown);
    await flush();
    expect(deps.destroyWindow).toHaveBeenCalledTimes(1);
  });

  it("shows the review again when the list changed meanwhile, and only a current state confirms", async () => {
    const { controller, deps, setJobs } = harness();
    setJobs([job("audio.convert"), job("video.convert")]);
    controller.requestClose();
    const first = controller.state;
    setJobs([job("video.convert")]);
    controller.confirm(first);
    const second = controller.state;
    expect(second).toEqual({ phase: "review", jobs: [expect.objectContaining({ id: "video.convert" })], updated: true });
    controller.confirm(first);
    expect(controller.state).toBe(second);
    setJobs([]);
    controller.confirm(second);
    const third = controller.state;
    expect(third).toEqual({ phase: "review", jobs: [], updated: true });
    expect(deps.destroyWindow).not.toHaveBeenCalled();
    controller.confirm(third);
    await flush();
    expect(deps.destroyWindow).toHaveBeenCalledTimes(1);
  });

  it("a new run of the same job counts as a change", () => {
    expect(sameJobList([job("a", { runKey: 1 })], [job("a", { runKey: 1 })])).toBe(true);
    expect(sameJobList([job("a", { runKey: 1 })], [job("a", { runKey: 2 })])).toBe(false);
    expect(sameJobList([job("a")], [job("a", { bucket: "pending" })])).toBe(false);
  });

  it("keeping the app open returns to idle, but a close under way cannot be called back", async () => {
    const { controller, setJobs, deps } = harness();
    setJobs([job("a")]);
    controller.requestClose();
    controller.dismiss();
    expect(controller.state.phase).toBe("idle");
    setJobs([]);
    deps.shutdownAudioHost.mockReturnValue(new Promise(() => {}));
    controller.requestClose();
    controller.dismiss();
    expect(controller.state.phase).toBe("closing");
  });

  it("a job check that fails shows the error; trying again reviews what is unfinished", () => {
    const { controller, setJobs } = harness();
    setJobs(new Error("store broke"));
    controller.requestClose();
    const error = controller.state;
    expect(error).toEqual({ phase: "error", message: CHECK_FAILED_MESSAGE });
    expect(console.error).toHaveBeenCalledWith("[shell] could not check jobs before closing", expect.any(Error));
    setJobs([job("a")]);
    controller.confirm(error);
    expect(controller.state).toEqual({ phase: "review", jobs: [expect.objectContaining({ id: "a" })], updated: true });
  });

  it("a failed teardown does not keep the window; a failed destroy shows the error and may be retried", async () => {
    const { controller, deps } = harness();
    deps.shutdownAudioHost.mockRejectedValue(new Error("kill failed"));
    deps.shutdownSidecarClients.mockImplementation(() => {
      throw new Error("thrown at once");
    });
    deps.destroyWindow.mockRejectedValueOnce("the window is closed");
    controller.requestClose();
    await flush();
    const error = controller.state;
    expect(error).toEqual({ phase: "error", message: CLOSE_FAILED_MESSAGE });
    expect(console.error).toHaveBeenCalledWith("[shell] window close failed", "the window is closed");
    controller.confirm(error);
    await flush();
    expect(deps.destroyWindow).toHaveBeenCalledTimes(2);
    expect(controller.state.phase).toBe("closing");
  });

  it("destroys the window when the module processes outlast the budget", async () => {
    const { controller, deps } = harness();
    deps.shutdownSidecarClients.mockReturnValue(new Promise(() => {}));
    controller.requestClose();
    await vi.advanceTimersByTimeAsync(4_999);
    expect(deps.destroyWindow).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(deps.destroyWindow).toHaveBeenCalledTimes(1);
    expect(console.warn).toHaveBeenCalledWith("[shell] sidecar teardown exceeded 5000ms");
  });

  it("waits for the connections to stop before the window goes, but not past their budget", async () => {
    const { controller, deps } = harness();
    let stopped!: () => void;
    deps.stopConnections.mockReturnValue(new Promise<void>((resolve) => (stopped = resolve)));
    controller.requestClose();
    expect(deps.stopConnections).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(5_500);
    expect(deps.destroyWindow).not.toHaveBeenCalled();
    stopped();
    await flush();
    expect(deps.destroyWindow).toHaveBeenCalledTimes(1);

    const stuck = harness();
    stuck.deps.stopConnections.mockReturnValue(new Promise(() => {}));
    stuck.controller.requestClose();
    await vi.advanceTimersByTimeAsync(11_999);
    expect(stuck.deps.destroyWindow).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(stuck.deps.destroyWindow).toHaveBeenCalledTimes(1);
    expect(console.warn).toHaveBeenCalledWith("[shell] connection stop exceeded 12000ms");
  });
});
