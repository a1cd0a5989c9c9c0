import { describe, expect, it } from "vitest";
import { elapsedClock, progressFigures, remainingTimeText, workerSlotRows } from "./progress";
import { failureFilterToggleLabel, filterResultRows, interruptedFromFatal, issueCount, resultsOutcome, formatResultRows } from "./results";
import type { ReviewRow } from "./review";

const reviewRows: ReviewRow[] = [
  { id: "r1", inputFile: "/a.wav", outputFile: "/o/a.mp3", outputFormat: "mp3", conflictKind: "none", decision: "convert" },
  { id: "r2", inputFile: "/a.wav", outputFile: "/o/a.flac", outputFormat: "flac", conflictKind: "none", decision: "convert" },
  { id: "r3", inputFile: "/b.wav", outputFile: "/o/b.mp3", outputFormat: "mp3", conflictKind: "none", decision: "convert" },
];

describe("progress figures", () => {
  it("maps worker slots to the rows they encode, by file and format", () => {
    const rows = workerSlotRows({
      stats: {
        slots: [
          { slot: 1, pid: null, currentFile: "/b.wav" },
          { slot: 0, pid: 42, currentFile: "/a.wav", currentOutputFormat: "flac" },
          { slot: 2, pid: null, currentFile: null },
        ],
      },
      reviewRows,
      progressIndex: 0,
      workerCount: 3,
      total: 3,
      paused: false,
    });
    expect(rows.map((r) => [r.slot, r.row?.id ?? null, r.hasTask, r.isEncoding])).toEqual([
      [1, "r2", true, true],
      [2, "r3", true, false],
      [3, null, false, false],
    ]);
  });

  it("stands in review rows for slots when no statistics arrive", () => {
    const rows = workerSlotRows({ stats: null, reviewRows, progressIndex: 1, workerCount: 8, total: 3, paused: true });
    expect(rows.map((r) => [r.row?.id, r.hasTask])).toEqual([
      ["r2", false],
      ["r3", false],
    ]);
  });

  it("prefers the module's figures and falls back to its own", () => {
    const own = progressFigures({ progressIndex: 4, total: 10, stats: null, averageFilesPerSecond: 2, slotRows: [], paused: false });
    expect(own).toMatchObject({ remaining: 6, activeWorkers: 6, filesPerSecond: 2, remainingSeconds: 3, percent: 40, done: 4, activeThreads: 0 });
    const module = progressFigures({
      progressIndex: 12,
      total: 10,
      stats: { activeWorkerCount: 2, taskWorkerCount: 3, filesPerSecond: 5, etaSeconds: 9 },
      averageFilesPerSecond: 2,
      slotRows: [],
      paused: false,
    });
    expect(module).toMatchObject({ remaining: 0, activeWorkers: 2, filesPerSecond: 5, remainingSeconds: 9, percent: 100, done: 10, activeThreads: 3 });
    expect(progressFigures({ progressIndex: 1, total: 2, stats: { activeWorkerCount: 4 }, averageFilesPerSecond: 0, slotRows: [], paused: true }).activeThreads).toBe(0);
  });

  it.each([
    [30, 120, 9, "Estimating time…"],
    [30, 120, 10, "About 30 seconds left"],
    [0.2, 5, 1, "About 1 second left"],
    [0, 5, 1, "Calculating..."],
    [90, 5, 1, "About 2 minutes left"],
    [60, 5, 1, "About 1 minute left"],
  ])("%s s left with %s total and %s done reads %s", (seconds, total, done, text) => {
    expect(remainingTimeText(seconds, total, done)).toBe(text);
  });

  it("shows elapsed time as m:ss, or h:mm:ss from an hour", () => {
    expect(elapsedClock(65)).toBe("1:05 elapsed");
    expect(elapsedClock(3_725)).toBe("1:02:05 elapsed");
  });
});

describe("results outcome", () => {
  const base = { completedCount: 5, failedCount: 0, skippedRowCount: 0, notStartedCount: 0 };
  it.each([
    [{ ...base }, "success", "All done!", "5 converted"],
    [{ ...base, failedCount: 2, notStartedCount: 1, skippedRowCount: 3 }, "warning", "Done - with some issues", "5 converted · 2 failed · 1 not started · 3 skipped"],
    [{ ...base, completedCount: 0 }, "warning", "Nothing was converted", "The converter finished without touching any files. If no reason is shown below, this is a bug - please report it."],
    [{ ...base, completedCount: 0, isDryRun: true }, "success", "Dry run complete", "0 converted"],
    [{ ...base, completedCount: 0, interruptedReason: "cancel" }, "success", "Conversion cancelled", "0 converted"],
    [{ ...base, failedCount: 1, interruptedReason: "cancel" }, "warning", "Conversion cancelled", "5 converted · 1 failed"],
    [{ ...base, interruptedReason: "disk-space" }, "warning", "Stopped early - out of disk space", "5 converted"],
    [{ ...base, interruptedReason: "weird" }, "warning", "Stopped early", "5 converted"],
    [{ ...base, interruptedReason: "background-helper" }, "warning", "Stopped - background helper ended", "5 converted"],
    [{ ...base, completedCount: 12_345, failedCount: 1_000 }, "warning", "Done - with some issues", "12,345 converted · 1,000 failed"],
  ] as const)("%o", (input, look, heading, subtitle) => {
    expect(resultsOutcome(input)).toMatchObject({ look, heading, subtitle });
  });

  it("turns a fatal module error into a stop by the background helper, unless the run was cancelled", () => {
    expect(interruptedFromFatal("Sidecar fatal: engine crashed", false)).toEqual({
      interruptedReason: "background-helper",
      fatalMessage: "Sidecar fatal: engine crashed",
    });
    expect(interruptedFromFatal("Sidecar fatal: engine crashed", true)).toBeUndefined();
    expect(interruptedFromFatal(undefined, false)).toBeUndefined();
  });

  const rows = [
    { id: "1", status: "completed" },
    { id: "2", status: "failed" },
    { id: "3", status: "skipped" },
  ];

  it("filters a cancelled run to failures and counts only those as issues", () => {
    expect(issueCount(4, 10, true)).toBe(4);
    expect(failureFilterToggleLabel(false, 4, 10, true)).toBe("Failed only (4)");
    expect(filterResultRows(rows, true, true, 10).map((r) => r.id)).toEqual(["2"]);
  });

  it("filters a finished run with unstarted files to everything not completed", () => {
    expect(issueCount(4, 10, false)).toBe(14);
    expect(failureFilterToggleLabel(false, 4, 10, false)).toBe("Failed + not started (14)");
    expect(failureFilterToggleLabel(true, 4, 10, false)).toBe("Show all files");
    expect(filterResultRows(rows, true, false, 10).map((r) => r.id)).toEqual(["2", "3"]);
    expect(filterResultRows(rows, false, false, 10)).toHaveLength(3);
  });

  it("keeps the raw detail for the failure dialog when the wording changes it", () => {
    const [worded] = formatResultRows(
      [{ id: "1", inputFile: "/a", outputFile: "/o", outputFormat: "mp3", status: "failed", detail: "EIO 5" }],
      () => "Could not write.",
    );
    expect(worded).toMatchObject({ detail: "Could not write.", technicalDetail: "EIO 5" });
  });
});
