import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { catalogReplyProblems } from "../../test/catalogContract";
import { CATALOG_CHANGED_EVENT } from "../../lib/catalogEvents";
import { DUPLICATE_ANALYSIS_POLL_MS, startDuplicateAnalysisPoll } from "./duplicateAnalysisPoll";
import { FlowStore } from "./flowStore";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const job = (id: string, status: string, extra: Record<string, unknown> = {}) => ({
  id,
  status,
  filesToScreen: 10,
  filesPartiallyHashed: 4,
  filesFullyHashed: 0,
  duplicateGroups: 0,
  startedAt: 1,
  ...extra,
});

/** The module's job poll answering from a list, each answer held to the contract. */
function module(answers: unknown[]) {
  const catalogGetAnalysisJob = vi.fn(async () => {
    const next = answers.length > 1 ? answers.shift() : answers[0];
    if (next instanceof Error) throw next;
    const reply = { job: next };
    expect(catalogReplyProblems("catalog_get_analysis_job", reply)).toEqual([]);
    return reply;
  });
  return { catalogGetAnalysisJob } as never as Parameters<typeof startDuplicateAnalysisPoll>[1] & {
    catalogGetAnalysisJob: ReturnType<typeof vi.fn>;
  };
}

describe("duplicate analysis poll", () => {
  it("follows a running job every 1,500 ms until it ends, then tells the review once", async () => {
    const flow = new FlowStore();
    const changed = vi.fn();
    window.addEventListener(CATALOG_CHANGED_EVENT, changed);
    const api = module([
      null,
      job("a1", "running", { currentPath: "/mnt/b/x.bin" }),
      job("a1", "completed", { filesPartiallyHashed: 10, filesFullyHashed: 2, duplicateGroups: 1, finishedAt: 2 }),
    ]);
    const stop = startDuplicateAnalysisPoll(flow, api);
    await vi.advanceTimersByTimeAsync(0);
    expect(flow.get("duplicateAnalysis", undefined)).toBeNull();
    // Nothing runs: no ticks.
    await vi.advanceTimersByTimeAsync(DUPLICATE_ANALYSIS_POLL_MS * 3);
    expect(api.catalogGetAnalysisJob).toHaveBeenCalledTimes(1);

    // The scan's hand-over stores the job it started.
    flow.set("duplicateAnalysis", job("a1", "running", { filesPartiallyHashed: 0 }));
    await vi.advanceTimersByTimeAsync(DUPLICATE_ANALYSIS_POLL_MS - 1);
    expect(api.catalogGetAnalysisJob).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(flow.get("duplicateAnalysis", null)).toMatchObject({ status: "running", currentPath: "/mnt/b/x.bin" });
    expect(changed).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(DUPLICATE_ANALYSIS_POLL_MS);
    expect(flow.get("duplicateAnalysis", null)).toMatchObject({ status: "completed", duplicateGroups: 1 });
    expect(changed).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(DUPLICATE_ANALYSIS_POLL_MS * 3);
    expect(api.catalogGetAnalysisJob).toHaveBeenCalledTimes(3);
    stop();
    window.removeEventListener(CATALOG_CHANGED_EVENT, changed);
  });

  it("keeps the last known job through a failed read and asks again", async () => {
    const flow = new FlowStore();
    flow.set("duplicateAnalysis", job("a1", "running"));
    const api = module([new Error("restarting"), job("a1", "failed", { error: "The duplicate analysis could not use the library database." })]);
    const stop = startDuplicateAnalysisPoll(flow, api);
    await vi.advanceTimersByTimeAsync(0);
    expect(flow.get("duplicateAnalysis", null)).toMatchObject({ id: "a1", status: "running" });
    await vi.advanceTimersByTimeAsync(DUPLICATE_ANALYSIS_POLL_MS);
    expect(flow.get("duplicateAnalysis", null)).toMatchObject({ status: "failed" });
    stop();
  });

  it("does not let an answer about the old job replace one started meanwhile", async () => {
    const flow = new FlowStore();
    let answer: (value: unknown) => void = () => undefined;
    const api = {
      catalogGetAnalysisJob: vi.fn(() => new Promise((resolve) => (answer = resolve))),
    } as never as Parameters<typeof startDuplicateAnalysisPoll>[1];
    const stop = startDuplicateAnalysisPoll(flow, api);
    flow.set("duplicateAnalysis", job("a2", "running"));
    answer({ job: job("a1", "completed", { finishedAt: 2 }) });
    await vi.advanceTimersByTimeAsync(0);
    expect(flow.get("duplicateAnalysis", null)).toMatchObject({ id: "a2", status: "running" });
    stop();
    // Stopped: no more reads.
    await vi.advanceTimersByTimeAsync(DUPLICATE_ANALYSIS_POLL_MS * 2);
    expect(api.catalogGetAnalysisJob).toHaveBeenCalledTimes(1);
  });
});
