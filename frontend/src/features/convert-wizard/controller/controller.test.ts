import { describe, expect, it, vi } from "vitest";
import type { ReviewRow } from "../model/review";
import { answerConflictRow, answerPendingRows } from "./conflicts";
import { allPlannedRows, appendResultWindow } from "./resultWindow";
import { activeElapsedMs, cancelRun, togglePause } from "./runControl";

const row = (id: string, conflictKind: string, decision = "pending"): ReviewRow => ({
  id,
  inputFile: `/in/${id}.png`,
  outputFile: `/out/${id}.jpg`,
  outputFormat: "jpeg",
  conflictKind,
  decision,
});

describe("conflict answers", () => {
  it("answers only the first pending row with the id, renaming to the first copy", () => {
    const rows = [row("a", "existing-output"), row("a", "existing-output"), row("b", "existing-output")];
    const answered = answerConflictRow(rows, "a", "rename");
    expect(answered.map((r) => [r.decision, r.outputFile])).toEqual([
      ["rename", "/out/a-copy(1).jpg"],
      ["pending", "/out/a.jpg"],
      ["pending", "/out/b.jpg"],
    ]);
  });

  it("never overwrites a row's own source in bulk, and numbers renames by place", async () => {
    const rows = [row("a", "existing-output"), row("b", "same-type-in-place"), row("c", "none", "overwrite"), row("d", "duplicate-in-batch")];
    const overwritten = await answerPendingRows(rows, "overwrite", async () => {}, () => true);
    expect(overwritten?.map((r) => r.decision)).toEqual(["overwrite", "pending", "overwrite", "overwrite"]);
    const renamed = await answerPendingRows(rows, "rename", async () => {}, () => true);
    expect(renamed?.map((r) => r.outputFile)).toEqual(["/out/a-copy(1).jpg", "/out/b-copy(2).jpg", "/out/c.jpg", "/out/d-copy(4).jpg"]);
  });

  it("gives nothing back once the wizard has moved on", async () => {
    const rows = Array.from({ length: 120 }, (_, i) => row(`r${i}`, "existing-output"));
    let current = true;
    const answer = answerPendingRows(rows, "skip", async () => {}, () => current);
    current = false;
    expect(await answer).toBeUndefined();
  });
});

describe("pause and results paging", () => {
  it("leaves paused time out of the elapsed time", async () => {
    const client = { pauseConversion: vi.fn(async () => ({})), resumeConversion: vi.fn(async () => ({})) };
    const paused = await togglePause(client, { isProgressPaused: false, pauseStartedAt: null, pausedDurationMs: 0 }, 1_000);
    expect(paused).toMatchObject({ isProgressPaused: true, pauseStartedAt: 1_000 });
    expect(activeElapsedMs({ ...paused, runStartedAt: 500 }, 4_000)).toBe(500);
    const resumed = await togglePause(client, paused, 4_000);
    expect(resumed).toEqual({ isProgressPaused: false, pauseStartedAt: null, pausedDurationMs: 3_000 });
    expect(activeElapsedMs({ ...resumed, runStartedAt: 500 }, 5_000)).toBe(1_500);
    expect(client.pauseConversion).toHaveBeenCalledTimes(1);
    expect(client.resumeConversion).toHaveBeenCalledTimes(1);
  });

  it("adds only rows not shown yet", () => {
    const shown = [{ id: "1" }, { id: "2" }];
    expect(appendResultWindow(shown, { rows: [{ id: "2" }, { id: "3" }], hasMore: true })).toEqual({ rows: [{ id: "1" }, { id: "2" }, { id: "3" }], hasMore: true });
    expect(appendResultWindow(shown, undefined)).toEqual({ rows: shown, hasMore: false });
  });
});

describe("run control of a controller that keeps its own state", () => {
  it("cancels only a running batch, and takes the mark back when the module refuses", async () => {
    const marks: boolean[] = [];
    const refused = vi.fn();
    const running = { step: "progress", isCancelling: false, isProgressPaused: false, pauseStartedAt: null, pausedDurationMs: 0 };
    const client = { cancelConversion: vi.fn(async () => ({ cancelled: true })) };
    await cancelRun(client, { ...running, step: "results" }, (on) => marks.push(on), refused);
    await cancelRun(client, { ...running, isCancelling: true }, (on) => marks.push(on), refused);
    expect(client.cancelConversion).not.toHaveBeenCalled();
    await cancelRun(client, running, (on) => marks.push(on), refused);
    expect(client.cancelConversion).toHaveBeenCalledWith({ reason: "user-cancel" });
    expect(marks).toEqual([true]);
    client.cancelConversion.mockRejectedValueOnce("no run");
    await cancelRun(client, running, (on) => marks.push(on), refused);
    expect(marks).toEqual([true, true, false]);
    expect(refused).toHaveBeenCalledWith("no run");
  });
});

describe("planned rows", () => {
  it("pages in the rows of a plan kept by id, and takes inline rows as they are", async () => {
    const fetchPage = vi.fn(async ({ offset, limit }: { offset: number; limit: number }) => ({ rows: Array.from({ length: limit }, (_, i) => offset + i), hasMore: true }));
    expect(await allPlannedRows({ rows: [1, 2], rowCount: 2, planId: "p" }, fetchPage)).toEqual({ rows: [1, 2], total: 2 });
    expect(await allPlannedRows({ rows: [], rowCount: 3, planId: null }, fetchPage)).toEqual({ rows: [], total: 3 });
    expect(fetchPage).not.toHaveBeenCalled();
    const paged = await allPlannedRows<number>({ rows: [], rowCount: 3, planId: "p" }, fetchPage);
    expect(paged).toEqual({ rows: [0, 1, 2], total: 3 });
    expect(fetchPage).toHaveBeenCalledWith({ planId: "p", offset: 0, limit: 3 });
  });
});
