import { describe, expect, it } from "vitest";
import type { ReviewRow } from "../../convert-wizard";
import { INCOMPLETE_REVIEW_MESSAGE } from "./AudioConvertController";
import { captureTaggedErrors, deferred, harness, page, plan, ran, reviewRow, settle, type Harness } from "./testHarness";

const LOW_DISK = { estimatedBytes: 2_000_000_000, freeBytes: 1_000_000_000, outputPath: "/out", message: "low" };

function rows(count: number, extra: (index: number) => Partial<ReviewRow> = () => ({})): ReviewRow[] {
  return Array.from({ length: count }, (_, index) => reviewRow(index, extra(index)));
}

/** A module that planned `planned` rows and serves them in pages. */
function planOf(h: Harness, planned: ReviewRow[], extra: Record<string, unknown> = {}) {
  h.client.prepareBatch.mockResolvedValue({
    ...plan({
      planId: "plan-7",
      rowCount: planned.length,
      readyRowCount: planned.filter((row) => row.decision !== "skip").length,
      pendingConflictCount: planned.filter((row) => row.decision === "pending").length,
    }),
    ...extra,
  });
  h.client.getPreparedBatch.mockImplementation(async (payload) => {
    const { offset, limit } = payload as { offset: number; limit: number };
    const slice = planned.slice(offset, offset + limit);
    return page(slice, offset + slice.length < planned.length, offset);
  });
}

function prepared(h: Harness): ReviewRow[] {
  return h.controller.get("reviewRows") as ReviewRow[];
}

describe("preparing the Review", () => {
  it("opens the Review with every planned row, paged by plan id", async () => {
    const h = harness();
    h.controller.setOutputPath("/out");
    h.controller.addSources([{ kind: "file", path: "/music/0.wav", displayName: "0.wav" }]);
    planOf(h, rows(3, (i) => (i === 1 ? { decision: "pending", conflictKind: "existing-output" } : {})), {
      diskSpaceWarning: LOW_DISK,
      droppedInputs: [{ kept: "/m/a.flac", dropped: ["/m/a.mp3"] }],
    });
    await h.controller.loadTestBatch();
    expect(h.client.prepareBatch.mock.calls[0]![0]).toMatchObject({ inputFiles: ["/music/0.wav"], outputPath: "/out", omitRows: true });
    expect(h.client.getPreparedBatch).toHaveBeenCalledWith({ planId: "plan-7", offset: 0, limit: 3 });
    expect(prepared(h)).toHaveLength(3);
    expect(h.controller.get("step")).toBe("review");
    expect(h.controller.get("runTotalCount")).toBe(3);
    expect(h.controller.get("plannedConflictCount")).toBe(1);
    expect(h.controller.get("diskSpaceAcknowledged")).toBe(false);
    expect(h.controller.get("isPreparingBatch")).toBe(false);
    expect(h.controller.local).toMatchObject({ preparedPlanMode: true, reviewIncomplete: false, droppedInputs: [{ kept: "/m/a.flac", dropped: ["/m/a.mp3"] }] });
    expect(h.controller.pendingConflictCount()).toBe(1);
  });

  it.each([
    { name: "an empty page", fail: false },
    { name: "a failed page", fail: true },
  ])("$name before the total keeps the rows that came and refuses a start without a bulk decision", async ({ fail }) => {
    const h = harness();
    const logged = fail ? captureTaggedErrors() : undefined;
    planOf(h, rows(5));
    h.client.getPreparedBatch.mockImplementationOnce(async () => page(rows(2), true));
    h.client.getPreparedBatch.mockImplementationOnce(async () => {
      if (fail) throw new Error("Sidecar command \"get_prepared_batch\" timed out after 30000ms");
      return page([], true, 2);
    });
    await h.controller.loadTestBatch();
    logged?.("audio-review-rows", "Sidecar command \"get_prepared_batch\" timed out after 30000ms");
    expect(prepared(h)).toHaveLength(2);
    expect(h.controller.local.reviewIncomplete).toBe(true);
    expect(h.controller.get("runtimeError")).toBe(fail ? "That step took too long. Try again, or use fewer or smaller files." : null);
    await h.controller.startConversion();
    expect(h.controller.get("runtimeError")).toBe(INCOMPLETE_REVIEW_MESSAGE);
    expect(h.client.runConversion).not.toHaveBeenCalled();
  });

  it("an incomplete Review with nothing loaded still counts a conflict to resolve", async () => {
    const h = harness();
    planOf(h, rows(4));
    h.client.getPreparedBatch.mockResolvedValue(page([], false));
    await h.controller.loadTestBatch();
    expect(h.controller.pendingConflictCount()).toBe(1);
  });

  it("shows a failed plan in the person's words and clears the preparing state", async () => {
    const h = harness();
    const logged = captureTaggedErrors();
    h.client.prepareBatch.mockRejectedValue(new Error("Sidecar command \"prepare_batch\" timed out after 300000ms"));
    await h.controller.loadTestBatch();
    logged("audio-prepare", "Sidecar command \"prepare_batch\" timed out after 300000ms");
    expect(h.controller.get("runtimeError")).toBe("That step took too long. Try again, or use fewer or smaller files.");
    expect(h.controller.get("isPreparingBatch")).toBe(false);
    expect(h.controller.local.prepare).toBeUndefined();
  });

  it("answers that arrive after Start over change nothing", async () => {
    const h = harness();
    const planned = deferred<unknown>();
    h.client.prepareBatch.mockImplementation(() => planned.promise);
    const loading = h.controller.loadTestBatch();
    h.controller.startOver();
    planned.resolve(plan({ planId: "p", rowCount: 3, readyRowCount: 3 }));
    await loading;
    expect(h.controller.get("step")).toBe("setup-source");
    expect(h.controller.get("runTotalCount")).toBe(0);
    expect(h.client.getPreparedBatch).not.toHaveBeenCalled();
  });
});

describe("a Review a reload brought back without its rows", () => {
  it.each([
    { mode: "advanced", simpleMode: false, decision: "pending", outputFile: "/out/1.ogg" },
    { mode: "simple", simpleMode: true, decision: "rename", outputFile: "/out/1-copy(2).ogg" },
  ])("is planned again with conflicts as the $mode mode's Review leaves them", async ({ simpleMode, decision, outputFile }) => {
    const h = harness();
    h.store.setMany({ step: "review", sourceEntries: [{ kind: "file", path: "/music/0.wav", displayName: "0.wav" }, { kind: "file", path: "/music/1.wav", displayName: "1.wav" }], outputPath: "/out", runTotalCount: 2 });
    planOf(h, rows(2, (i) => (i === 1 ? { decision: "pending", conflictKind: "existing-output" } : {})));
    await h.controller.restoreFolderFiles({ simpleMode });
    expect(h.client.prepareBatch).toHaveBeenCalledTimes(1);
    expect(prepared(h).map((row) => [row.decision, row.outputFile])).toEqual([
      ["convert", "/out/0.ogg"],
      [decision, outputFile],
    ]);
  });

  it("waits for the module process rather than failing without it", async () => {
    const h = harness({ noClient: true });
    h.store.setMany({ step: "review", sourceEntries: [{ kind: "file", path: "/music/0.wav", displayName: "0.wav" }], outputPath: "/out" });
    await h.controller.restoreFolderFiles();
    expect(h.controller.get("runtimeError")).toBeNull();
    expect(h.controller.get("isPreparingBatch")).toBe(false);
  });
});

describe("conflict decisions", () => {
  it("a single rename numbers the copy 1 and ends the plan-by-id run", async () => {
    const h = harness();
    planOf(h, rows(3, (i) => (i === 2 ? { decision: "pending", conflictKind: "existing-output", outputFile: "/out/song.opus.ogg" } : {})));
    await h.controller.loadTestBatch();
    h.controller.resolveConflictRow("r2", "rename");
    expect(prepared(h)[2]).toMatchObject({ decision: "rename", conflictKind: "none", outputFile: "/out/song-copy(1).opus.ogg" });
    expect(h.controller.local.preparedPlanMode).toBe(false);
    await h.controller.startConversion();
    const payload = h.client.runConversion.mock.calls[0]![0] as Record<string, unknown>;
    expect(payload.usePreparedBatch).toBeUndefined();
    expect(payload.conversionItems).toHaveLength(3);
  });

  it("Rename all numbers each copy by the row's place; Overwrite all leaves rows that would replace their source", async () => {
    const h = harness();
    const pending = { decision: "pending" };
    planOf(h, [
      reviewRow(0),
      reviewRow(1, { ...pending, conflictKind: "same-type-in-place" }),
      reviewRow(2, { ...pending, conflictKind: "existing-output", outputFile: "/out/song.opus.ogg" }),
    ]);
    await h.controller.loadTestBatch();
    await h.controller.applyBulkConflictDecision("overwrite");
    expect(prepared(h).map((row) => row.decision)).toEqual(["convert", "pending", "overwrite"]);
    expect(h.controller.pendingConflictCount()).toBe(1);

    h.controller.setFlow({ reviewRows: prepared(h).map((row) => (row.id === "r2" ? { ...row, decision: "pending" } : row)) });
    await h.controller.applyBulkConflictDecision("rename");
    expect(prepared(h).map((row) => row.outputFile)).toEqual(["/out/0.ogg", "/out/1-copy(2).ogg", "/out/song-copy(3).opus.ogg"]);
    expect(h.controller.pendingConflictCount()).toBe(0);
  });

  it("a bulk decision on a plan of 500 outputs is left to the module", async () => {
    const h = harness();
    planOf(h, rows(500, (i) => (i % 2 === 0 ? { decision: "pending", conflictKind: "existing-output" } : {})));
    await h.controller.loadTestBatch();
    await h.controller.applyBulkConflictDecision("skip");
    expect(h.controller.get("preparedBatchConflictResolution")).toBe("skip-pending");
    expect(h.controller.get("plannedConflictCount")).toBe(0);
    expect(h.controller.local.preparedPlanMode).toBe(true);
    await h.controller.startConversion();
    expect(h.client.runConversion.mock.calls[0]![0]).toMatchObject({
      conversionItems: [],
      usePreparedBatch: true,
      planId: "plan-7",
      preparedBatchConflictResolution: "skip-pending",
      omitSuccessfulResultRows: true,
    });
  });

  it("a bulk decision with nothing pending below 500 outputs changes nothing", async () => {
    const h = harness();
    planOf(h, rows(3));
    await h.controller.loadTestBatch();
    await h.controller.applyBulkConflictDecision("rename");
    expect(h.controller.local.preparedPlanMode).toBe(true);
    expect(prepared(h).map((row) => row.decision)).toEqual(["convert", "convert", "convert"]);
  });

  it("dropping failing sources skips their rows", async () => {
    const h = harness();
    planOf(h, rows(3), {
      findings: [
        { severity: "warning", code: "source-missing", message: "gone", rowId: "r1" },
        { severity: "warning", code: "lossy-to-lossy", message: "lossy", rowId: "r2" },
      ],
    });
    await h.controller.loadTestBatch();
    h.controller.acknowledgeRowFailures();
    h.controller.dropRowFailureFiles();
    expect(prepared(h).map((row) => row.decision)).toEqual(["convert", "skip", "convert"]);
    expect(h.controller.local).toMatchObject({ preparedPlanMode: false, rowFailuresAcknowledged: false });
  });
});

describe("the one-click run", () => {
  it("plans and runs by plan id under the wizard's lock, then shows the results", async () => {
    const h = harness();
    planOf(h, rows(2));
    let holder: unknown;
    h.client.runConversion.mockImplementation(async () => {
      holder = h.queue.holder("audio");
      return ran({ jobId: "job-1", resultId: "res-1", summary: { totalCount: 2, completedCount: 2 }, hasMore: true });
    });
    await h.controller.quickConvert();
    expect(h.client.prepareBatch.mock.calls[0]![0]).toMatchObject({ policy: { dedupeInputs: true } });
    expect(holder).toMatchObject({ owner: "wizard", label: "Audio Convert" });
    expect(h.client.getPreparedBatch).not.toHaveBeenCalled();
    expect(h.client.runConversion.mock.calls[0]![0]).toMatchObject({
      conversionItems: [],
      usePreparedBatch: true,
      planId: "plan-7",
      preparedBatchConflictResolution: "rename-pending",
      omitSuccessfulResultRows: true,
      attemptId: "attempt-1",
    });
    expect(h.controller.get("step")).toBe("results");
    expect(h.controller.get("progressIndex")).toBe(2);
    expect(h.controller.get("isStartingRun")).toBe(false);
    expect(h.controller.resultListState()).toMatchObject({ rowCount: 2, hasMore: true });
    expect(h.queue.isHeld("audio")).toBe(false);
  });

  it.each([
    { name: "a disk-space warning", extra: { diskSpaceWarning: LOW_DISK } },
    { name: "a missing source", extra: { findings: [{ severity: "warning", code: "source-missing", message: "gone" }] } },
    { name: "a blocker", extra: { findings: [{ severity: "blocker", code: "output-volume-readonly", message: "ro" }] } },
  ])("stops at the Review for $name, with pending rows renamed", async ({ extra }) => {
    const h = harness();
    planOf(h, rows(2, (i) => (i === 1 ? { decision: "pending", conflictKind: "existing-output" } : {})), extra);
    await h.controller.quickConvert();
    expect(h.client.runConversion).not.toHaveBeenCalled();
    expect(h.controller.get("step")).toBe("review");
    expect(prepared(h)[1]).toMatchObject({ decision: "rename", conflictKind: "none", outputFile: "/out/1-copy(2).ogg" });
  });

  it("runs through an in-place risk alone", async () => {
    const h = harness();
    planOf(h, rows(1), { findings: [{ severity: "blocker", code: "in-place-overwrite-risk", message: "x" }] });
    await h.controller.quickConvert();
    expect(h.client.runConversion).toHaveBeenCalledTimes(1);
  });

  it("is ignored while another run of the screen is in flight", async () => {
    const h = harness();
    planOf(h, rows(1));
    const run = deferred<unknown>();
    h.client.runConversion.mockImplementation(() => run.promise);
    const first = h.controller.quickConvert();
    await settle();
    await h.controller.quickConvert();
    await h.controller.startConversion();
    expect(h.client.prepareBatch).toHaveBeenCalledTimes(1);
    run.resolve(ran({ summary: { totalCount: 1, completedCount: 1 } }));
    await first;
    expect(h.client.runConversion).toHaveBeenCalledTimes(1);
  });
});
