import { afterEach, describe, expect, it } from "vitest";
import { subscribeShellNotices, type ShellNotice } from "../../../lib/notices";
import { resultRow as sentRow } from "../../../test/audioReplies";
import type { AudioResultRow } from "../../sidecar";
import { captureTaggedErrors, deferred, harness, offContract, page, plan, ran, reviewRow, settle, type Harness } from "./testHarness";

/** A Review of `count` rows loaded from a plan, ready to start. */
async function reviewed(h: Harness, count: number): Promise<void> {
  const planned = Array.from({ length: count }, (_, index) => reviewRow(index));
  h.client.prepareBatch.mockResolvedValue(plan({ rowCount: count, readyRowCount: count }));
  h.client.getPreparedBatch.mockResolvedValue(page(planned, false));
  await h.controller.loadTestBatch();
}

function resultRow(id: string, extra: Partial<AudioResultRow> = {}): AudioResultRow {
  return sentRow({ id, inputFile: `/m/${id}.wav`, outputFile: `/o/${id}.ogg`, outputFormat: "ogg-vorbis", ...extra });
}

let stopNotices: (() => void) | undefined;
afterEach(() => stopNotices?.());

function collectNotices(): ShellNotice[] {
  const notices: ShellNotice[] = [];
  stopNotices = subscribeShellNotices((notice) => notices.push(notice));
  return notices;
}

describe("starting from the Review", () => {
  it("moves to the progress step in one change and sends the rows not skipped", async () => {
    const h = harness();
    await reviewed(h, 3);
    h.controller.setFlow({ reviewRows: (h.controller.get("reviewRows") as ReturnType<typeof reviewRow>[]).map((row) => (row.id === "r1" ? { ...row, decision: "skip" } : row)) });
    const run = deferred<unknown>();
    h.client.runConversion.mockImplementation(() => run.promise);
    const changes: string[][] = [];
    h.store.subscribeAny(() => changes.push([String(h.store.get("step", "")), String(h.store.get("isStartingRun", false))]));
    const started = h.controller.startConversion();
    await settle();
    expect(changes[0]).toEqual(["progress", "true"]);
    expect(h.controller.get("runOperation")).toBe("convert");
    expect(h.controller.get("runAttemptId")).toBe("attempt-1");
    expect(h.queue.holder("audio")).toMatchObject({ owner: "wizard", label: "Audio Convert" });
    const payload = h.client.runConversion.mock.calls[0]![0] as { conversionItems: { inputFile: string }[]; attemptId: string };
    expect(payload.conversionItems.map((item) => item.inputFile)).toEqual(["/music/0.wav", "/music/2.wav"]);
    expect(payload.attemptId).toBe("attempt-1");
    run.resolve(ran({ jobId: "j", summary: { totalCount: 2, completedCount: 2 }, rows: [resultRow("a")] }));
    await started;
    expect(h.controller.get("step")).toBe("results");
    expect(h.controller.get("reviewRows")).toEqual([]);
    expect(h.controller.local.resultRows).toHaveLength(1);
    expect(h.controller.local.reportExpanded).toBe(true);
    expect(h.queue.isHeld("audio")).toBe(false);
  });

  it("a failed run shows the person's words on the results step", async () => {
    const h = harness();
    await reviewed(h, 1);
    const logged = captureTaggedErrors();
    h.client.runConversion.mockRejectedValue(new Error("An audio conversion is already running. Wait for it to finish or cancel it before starting another."));
    await h.controller.startConversion();
    logged("audio-run", "An audio conversion is already running. Wait for it to finish or cancel it before starting another.");
    expect(h.controller.get("step")).toBe("results");
    expect(h.controller.get("runtimeError")).toBe("An audio conversion is already running. Wait for it to finish or cancel it before starting another.");
    expect(h.controller.get("isStartingRun")).toBe(false);
  });

  it("a dry run stays on the Review until its answer and marks the lock as a dry run", async () => {
    const h = harness();
    await reviewed(h, 2);
    const run = deferred<unknown>();
    h.client.runConversion.mockImplementation(() => run.promise);
    const dry = h.controller.runDryPlan();
    await settle();
    expect(h.controller.get("step")).toBe("review");
    expect(h.queue.holder("audio")).toMatchObject({ owner: "wizard", label: "Audio Dry Run" });
    expect(h.client.runConversion.mock.calls[0]![0]).toMatchObject({ dryRun: true });
    expect((h.client.runConversion.mock.calls[0]![0] as Record<string, unknown>).omitSuccessfulResultRows).toBeUndefined();
    run.resolve(ran({ dryRun: true, jobId: null, summary: { totalCount: 2, completedCount: 2 } }));
    await dry;
    expect(h.controller.get("step")).toBe("results");
  });

  it.each([
    [0, 0],
    [3, 3],
    [10, 4],
  ])("with %s files to convert on four processors, %s workers run", (total, workers) => {
    expect(harness().controller.workerCount(total)).toBe(workers);
  });

  it("the progress total falls back to the result's total, then to the rows not skipped", async () => {
    const h = harness();
    h.controller.setFlow({ reviewRows: [reviewRow(0), reviewRow(1, { decision: "skip" }), reviewRow(2)] });
    expect(h.controller.progressTotal()).toBe(2);
    h.controller.setFlow({ runResult: { summary: { totalCount: 9 } } });
    expect(h.controller.progressTotal()).toBe(9);
    h.controller.setFlow({ runTotalCount: 4 });
    expect(h.controller.progressTotal()).toBe(4);
  });
});

describe("cancel, pause and resume", () => {
  it("a cancel while the run is still starting leaves the cancelled result to the run's own failure", async () => {
    const h = harness();
    await reviewed(h, 4);
    const run = deferred<unknown>();
    h.client.runConversion.mockImplementation(() => run.promise);
    const started = h.controller.startConversion();
    await settle();
    await h.controller.cancelConversion();
    expect(h.client.cancelConversion).toHaveBeenCalledWith({ reason: "user-cancel" });
    expect(h.controller.get("runCancelled")).toBe(true);
    expect(h.controller.get("runResult")).toBeNull();
    run.reject(new Error("Conversion cancelled by user"));
    await started;
    expect(h.controller.get("step")).toBe("results");
    expect(h.controller.get("runResult")).toMatchObject({ cancelled: true, interruptedReason: "cancel" });
    expect(h.controller.get("runtimeError")).toBeNull();
    expect(h.controller.interruptedReason()).toBe("cancel");
  });

  it("a cancel that reaches the module before the run does is asked again until the run takes it", async () => {
    const h = harness();
    await reviewed(h, 4);
    const run = deferred<unknown>();
    h.client.runConversion.mockImplementation(() => run.promise);
    h.client.cancelConversion.mockResolvedValueOnce({ cancelled: false }).mockResolvedValueOnce({ cancelled: false }).mockResolvedValue({ cancelled: true });
    const started = h.controller.startConversion();
    await settle();
    await h.controller.cancelConversion();
    expect(h.client.cancelConversion).toHaveBeenCalledTimes(3);
    expect(h.controller.get("isCancellingConversion")).toBe(true);
    run.reject(new Error("Conversion cancelled by user"));
    await started;
    expect(h.controller.get("runResult")).toMatchObject({ cancelled: true, interruptedReason: "cancel" });
  });

  it("a cancel that found no run stops asking once the run has ended", async () => {
    const h = harness();
    await reviewed(h, 1);
    const run = deferred<unknown>();
    h.client.runConversion.mockImplementation(() => run.promise);
    h.client.cancelConversion.mockResolvedValue({ cancelled: false });
    const started = h.controller.startConversion();
    await settle();
    const cancelling = h.controller.cancelConversion();
    run.resolve({ summary: { totalCount: 1, completedCount: 1 }, rows: [] });
    await started;
    await cancelling;
    expect(h.client.cancelConversion).toHaveBeenCalledTimes(1);
  });

  it("a failed cancel while starting lets the run go on", async () => {
    const h = harness();
    await reviewed(h, 1);
    h.client.runConversion.mockImplementation(() => new Promise(() => {}));
    void h.controller.startConversion();
    await settle();
    const logged = captureTaggedErrors();
    h.client.cancelConversion.mockRejectedValue(new Error("Sidecar command \"cancel_conversion\" timed out after 5000ms"));
    await h.controller.cancelConversion();
    logged("audio-cancel", "Sidecar command \"cancel_conversion\" timed out after 5000ms");
    expect(h.controller.get("runCancelled")).toBe(false);
    expect(h.controller.get("isCancellingConversion")).toBe(false);
    expect(h.controller.get("step")).toBe("progress");
    expect(h.controller.get("runtimeError")).toBe("That step took too long. Try again, or use fewer or smaller files.");
  });

  it("a cancel of a running run that was not started here writes the cancelled result at once", async () => {
    const h = harness();
    h.controller.setFlow({ step: "progress", runTotalCount: 10, progressIndex: 3, runResult: { jobId: "job-9" } });
    await h.controller.cancelConversion();
    expect(h.controller.get("runResult")).toMatchObject({ cancelled: true, jobId: "job-9", summary: { totalCount: 10, completedCount: 3, skippedCount: 7 } });
    expect(h.controller.get("step")).toBe("results");
  });

  it.each(["watchdog", "compress"] as const)("while a %s run holds the audio lock, cancel only warns", async (owner) => {
    const h = harness();
    const notices = collectNotices();
    await h.queue.acquire("audio", owner, "Watchdog Inbox");
    h.controller.setFlow({ step: "progress" });
    await h.controller.cancelConversion();
    expect(h.client.cancelConversion).not.toHaveBeenCalled();
    expect(notices.map((notice) => [notice.level, notice.source, notice.message])).toEqual([
      ["warning", "Convert", "Another conversion is running. Cancel it from Compress, Watchdog, or Jobs."],
    ]);
  });

  it("without a module process a cancel ends on the results with the desktop-only wording", async () => {
    const h = harness({ noClient: true });
    h.controller.setFlow({ step: "progress" });
    await h.controller.cancelConversion();
    expect(h.controller.get("step")).toBe("results");
    expect(h.controller.get("runtimeError")).toBe("Open this in the Norvo Suite desktop app to use this feature.");
  });

  it("pause then resume adds the paused time", async () => {
    let now = 5_000;
    const h = harness({ now: () => now });
    h.controller.setFlow({ step: "progress", pausedDurationMs: 100 });
    await h.controller.toggleProgressPlayback();
    expect(h.client.pauseConversion).toHaveBeenCalled();
    expect(h.controller.get("isProgressPaused")).toBe(true);
    expect(h.controller.get("pauseStartedAt")).toBe(5_000);
    now = 7_500;
    await h.controller.toggleProgressPlayback();
    expect(h.client.resumeConversion).toHaveBeenCalled();
    expect(h.controller.get("pausedDurationMs")).toBe(2_600);
    expect(h.controller.get("isProgressPaused")).toBe(false);
    const logged = captureTaggedErrors();
    h.client.pauseConversion.mockRejectedValue(new Error("Cannot control Watchdog Inbox from Audio Convert."));
    await h.controller.toggleProgressPlayback();
    logged("audio-pause", "Cannot control Watchdog Inbox from Audio Convert.");
    expect(h.controller.get("runtimeError")).toBe("Cannot control Watchdog Inbox from Audio Convert.");
    expect(h.controller.get("isProgressPaused")).toBe(false);
  });
});

describe("retry and resume", () => {
  it("without a job id retry explains that it needs a saved job", async () => {
    const h = harness();
    h.controller.setFlow({ runResult: { summary: { totalCount: 2, failedCount: 1 } } });
    await h.controller.retryFailed();
    expect(h.controller.get("runtimeError")).toBe("No job id is associated with this run - retry needs a saved job manifest.");
    expect(h.client.retryFailedJobRaw).not.toHaveBeenCalled();
  });

  it("retries the failed files under its own lock without waiting on that lock again", async () => {
    const h = harness({ settings: { convertWorkerCpuPercent: 50 } });
    h.controller.setFlow({ step: "results", runResult: { jobId: "job-3", summary: { totalCount: 2, failedCount: 1 } } });
    // The host's own retry waits for the audio lock, like the real one does.
    h.client.retryFailedJob.mockImplementation(async () => {
      const release = await h.queue.acquire("audio", "wizard", "Audio Convert");
      release();
      return ran();
    });
    let label: string | undefined;
    h.client.retryFailedJobRaw.mockImplementation(async () => {
      label = h.queue.holder("audio")?.label;
      return ran({ jobId: "job-3", summary: { totalCount: 2, completedCount: 2 } });
    });
    await h.controller.retryFailed();
    expect(label).toBe("Audio Retry");
    expect(h.client.retryFailedJobRaw).toHaveBeenCalledWith({
      jobId: "job-3",
      attemptId: "attempt-1",
      scope: "failed",
      convertWorkerCpuPercent: 50,
      savePlayableValidationFailures: true,
    });
    expect(h.controller.get("step")).toBe("results");
    expect(h.controller.get("runResult")).toMatchObject({ summary: { completedCount: 2 } });
    expect(h.controller.get("isRetryingFailed")).toBe(false);
    expect(h.queue.isHeld("audio")).toBe(false);
  });

  it("resumes a saved job's unfinished files", async () => {
    const h = harness();
    let label: string | undefined;
    h.client.retryFailedJobRaw.mockImplementation(async () => {
      label = h.queue.holder("audio")?.label;
      return ran();
    });
    await h.controller.resumeJob("job-5");
    expect(label).toBe("Audio Resume");
    expect(h.client.retryFailedJobRaw.mock.calls[0]![0]).toMatchObject({ jobId: "job-5", scope: "all-incomplete" });
    expect(h.controller.get("runOperation")).toBe("convert");
  });
});

describe("a run the window's closing cuts short", () => {
  const JOB = "job-0123456789abcdef";
  /** A run of 8 files under way, 3 reported finished, when the host shuts its process down. */
  async function closedMidRun(h: Harness): Promise<void> {
    await reviewed(h, 8);
    const run = deferred<unknown>();
    h.client.runConversion.mockImplementation(() => run.promise);
    const started = h.controller.startConversion();
    await settle();
    h.controller.setFlow({ progressIndex: 3 });
    run.reject(new Error("Audio sidecar is shutting down"));
    await started;
  }

  it("is kept as interrupted, never as a run that converted nothing", async () => {
    const h = harness({ now: () => Date.parse("2026-12-14T10:00:00.000Z") });
    await closedMidRun(h);
    expect(h.controller.get("step")).toBe("results");
    expect(h.controller.get("runtimeError")).toBeNull();
    expect(h.controller.get("runResult")).toMatchObject({
      interruptedReason: "app-closed",
      jobId: null,
      summary: { totalCount: 8, completedCount: 3, skippedCount: 5, jobStartTime: "2026-12-14T10:00:00.000Z" },
    });
    expect(h.controller.interruptedReason()).toBe("app-closed");
  });

  it("takes what finished from the module's job record, which then can be resumed", async () => {
    const started = Date.parse("2026-12-14T10:00:00.000Z");
    const h = harness({ now: () => started });
    await closedMidRun(h);
    h.client.listJobs.mockResolvedValue({
      jobs: [
        { jobId: "job-fedcba9876543210", state: "completed", createdAt: started + 60_000, summary: { total: 2, completed: 2, failed: 0 } },
        { jobId: JOB, state: "interrupted", createdAt: started + 40, summary: { total: 8, completed: 3, failed: 1 } },
        { jobId: "job-00000000000000aa", state: "incomplete", createdAt: started - 3_600_000, summary: { total: 5, completed: 1, failed: 0 } },
      ],
    });
    await h.controller.reconcileInterruptedRun();
    expect(h.controller.get("runResult")).toMatchObject({
      jobId: JOB,
      interruptedReason: "app-closed",
      summary: { totalCount: 8, completedCount: 3, failedCount: 1, skippedCount: 4 },
    });
    h.client.listJobs.mockClear();
    await h.controller.reconcileInterruptedRun();
    expect(h.client.listJobs).not.toHaveBeenCalled();

    await h.controller.resumeJob(JOB);
    expect(h.client.retryFailedJobRaw.mock.calls[0]![0]).toMatchObject({ jobId: JOB, scope: "all-incomplete" });
  });

  it("says why when the job record cannot be read, but not while the window is still closing", async () => {
    const h = harness();
    await closedMidRun(h);
    h.client.listJobs.mockRejectedValue(new Error("Audio sidecar is shutting down"));
    await h.controller.reconcileInterruptedRun();
    expect(h.controller.get("runtimeError")).toBeNull();

    const logged = captureTaggedErrors();
    h.client.listJobs.mockRejectedValue(new Error("Sidecar command \"list_jobs\" timed out after 30000ms"));
    await h.controller.reconcileInterruptedRun();
    logged("audio-jobs", "Sidecar command \"list_jobs\" timed out after 30000ms");
    expect(h.controller.get("runtimeError")).toBe("That step took too long. Try again, or use fewer or smaller files.");
    expect(h.controller.get("runResult")).toMatchObject({ summary: { completedCount: 3 } });
  });
});

describe("results", () => {
  async function finished(h: Harness, answer: object): Promise<void> {
    await reviewed(h, 1);
    h.client.runConversion.mockResolvedValue(answer);
    await h.controller.startConversion();
  }

  it("pages more rows one request at a time, by id, and drops an answer for a result no longer shown", async () => {
    const h = harness();
    await finished(h, ran({ resultId: "res-1", summary: { totalCount: 4 }, rows: [resultRow("a"), resultRow("b")], hasMore: true }));
    const more = deferred<unknown>();
    h.client.getConversionResultWindow.mockImplementationOnce(() => more.promise);
    const loading = h.controller.loadMoreResultRows();
    await h.controller.loadMoreResultRows();
    expect(h.client.getConversionResultWindow).toHaveBeenCalledTimes(1);
    expect(h.client.getConversionResultWindow).toHaveBeenCalledWith({ resultId: "res-1", offset: 2, limit: 500 });
    more.resolve({ resultId: "res-1", offset: 2, rows: [resultRow("b"), resultRow("c")], hasMore: true, total: 4 });
    await loading;
    expect(h.controller.local.resultRows.map((row) => row.id)).toEqual(["a", "b", "c"]);
    expect(h.controller.resultListState().hasMore).toBe(true);

    const late = deferred<unknown>();
    h.client.getConversionResultWindow.mockImplementationOnce(() => late.promise);
    const stale = h.controller.loadMoreResultRows();
    h.controller.setFlow({ runResult: { resultId: "res-2", summary: { totalCount: 1 } } });
    late.resolve({ resultId: "res-1", offset: 3, rows: [resultRow("d")], hasMore: false, total: 4 });
    await stale;
    expect(h.controller.local.resultRows.map((row) => row.id)).toEqual(["a", "b", "c"]);
  });

  it("a failed page keeps the rows and shows the error", async () => {
    const h = harness();
    await finished(h, ran({ resultId: "res-1", summary: { totalCount: 4 }, rows: [resultRow("a")], hasMore: true }));
    const logged = captureTaggedErrors();
    h.client.getConversionResultWindow.mockRejectedValue(new Error("Sidecar command \"get_conversion_result_window\" timed out after 60000ms"));
    await h.controller.loadMoreResultRows();
    logged("audio-results", "Sidecar command \"get_conversion_result_window\" timed out after 60000ms");
    expect(h.controller.local.resultRows).toHaveLength(1);
    expect(h.controller.get("runtimeError")).toBe("That step took too long. Try again, or use fewer or smaller files.");
  });

  it.each([
    // The module always keeps a result window; answers without one are a
    // module that could not, which the screen still words.
    { name: "rows omitted, none loaded, no window", answer: offContract({ summary: { totalCount: 600 }, rows: [], successfulRowsOmitted: true }), omitted: true, truncated: false },
    { name: "a window to page through", answer: ran({ resultId: "r", summary: { totalCount: 600 }, rows: [], successfulRowsOmitted: true }), omitted: false, truncated: false },
    { name: "some rows of an omitted list", answer: offContract({ summary: { totalCount: 600 }, rows: [resultRow("a")], skippedRowsOmitted: true }), omitted: false, truncated: true },
    { name: "nothing omitted", answer: ran({ summary: { totalCount: 1 }, rows: [resultRow("a")] }), omitted: false, truncated: false },
  ])("tells what was left out: $name", async ({ answer, omitted, truncated }) => {
    const h = harness();
    await finished(h, answer);
    expect(h.controller.resultListState()).toMatchObject({ perFileDetailsOmitted: omitted, resultRowsPreviewTruncated: truncated });
  });

  it.each([
    { error: "Insufficient disk space on /out", reason: "disk-space" },
    { error: "Permission/access denied: /out", reason: "permission" },
    { error: "Conversion cancelled", reason: "cancel" },
    { error: "Something else", reason: undefined },
  ])("names the stop reason of '$error' as $reason", async ({ error, reason }) => {
    const h = harness();
    h.controller.setFlow({ step: "results", runtimeError: error });
    expect(h.controller.interruptedReason()).toBe(reason);
  });

  it("restoring a quarantined copy turns the failed row into a completed one and moves the count", async () => {
    const h = harness();
    const quarantined = resultRow("q", { status: "failed", quarantinedOutputFile: "/o/.quarantine/q.ogg", detail: "Converted file rejected by final safety check: empty" });
    await finished(h, ran({ jobId: "job-1", summary: { totalCount: 2, completedCount: 1, failedCount: 1 }, rows: [resultRow("a"), quarantined] }));
    const restore = deferred<unknown>();
    h.client.restoreQuarantinedOutput.mockImplementation(() => restore.promise);
    const restoring = h.controller.restoreQuarantined(quarantined);
    expect(h.controller.local.restoringIds).toEqual(["q"]);
    restore.resolve({ outputFile: "/o/q.ogg", detail: "Restored from quarantine." });
    await restoring;
    expect(h.client.restoreQuarantinedOutput).toHaveBeenCalledWith({ quarantinedOutputFile: "/o/.quarantine/q.ogg", outputFile: "/o/q.ogg", rowId: "q", jobId: "job-1" });
    const expected = { id: "q", status: "completed", outputFile: "/o/q.ogg", detail: "Restored from quarantine.", quarantinedOutputFile: null };
    expect(h.controller.local.resultRows[1]).toMatchObject(expected);
    expect(h.controller.get("runResult")).toMatchObject({ summary: { completedCount: 2, failedCount: 0 }, rows: [{ id: "a" }, expected] });
    expect(h.controller.local.restoringIds).toEqual([]);
  });
});

describe("compress", () => {
  it("plans every file into its own type and samples a preview in its own type; other requests pass unchanged", async () => {
    const h = harness({ operation: "compress" });
    h.controller.setFlow({ searchFormats: ["m4a", "ogg"], outputFormats: ["flac"] });
    h.controller.addSources([{ kind: "folder", path: "/m/a", displayName: "a" }]);
    await h.controller.syncFolderScans();
    expect(h.client.scanFiles.mock.calls[0]![0]).toEqual({ inputPath: "/m/a", inputFormats: ["m4a", "ogg"] });
    await h.controller.loadTestBatch();
    expect(h.client.prepareBatch.mock.calls[0]![0]).toMatchObject({
      outputFormats: ["m4a-aac", "m4a-alac", "ogg-vorbis", "opus"],
      policy: { sameAsInput: true, dedupeInputs: false, oggCodec: "opus" },
    });
    h.client.prepareBatch.mockClear();
    h.controller.clearSearchFormats();
    await h.controller.loadTestBatch();
    expect(h.client.prepareBatch.mock.calls[0]![0]).toMatchObject({ outputFormats: ["mp3"] });
  });

  it("tells the module that its runs compress, from the Review and from the one-click road", async () => {
    const h = harness({ operation: "compress" });
    await reviewed(h, 2);
    await h.controller.startConversion();
    expect(h.client.runConversion.mock.calls[0]![0]).toMatchObject({ operation: "compress" });

    const convert = harness();
    await reviewed(convert, 2);
    await convert.controller.startConversion();
    expect(convert.client.runConversion.mock.calls[0]![0]).not.toHaveProperty("operation");

    h.client.runConversion.mockClear();
    h.client.prepareBatch.mockResolvedValue(plan({ rowCount: 2, readyRowCount: 2 }));
    h.controller.setFlow({ step: "setup-output", outputPath: "/out" });
    await h.controller.quickConvert();
    expect(h.client.runConversion.mock.calls[0]![0]).toMatchObject({ operation: "compress" });
    expect(h.controller.get("runOperation")).toBe("compress");
  });

  it.each([
    { input: "/m/a.AIF", format: "aiff" },
    { input: "/m/a.aac", format: "m4a-aac" },
    { input: "/m/a.opus", format: "ogg-vorbis" },
    { input: "/m/a.mp2", format: "mp2" },
    { input: "/m/a.xyz", format: "flac" },
  ])("a compress preview of $input encodes to $format", async ({ input, format }) => {
    const { compressClient } = await import("./compressProxy");
    const h = harness();
    const proxied = compressClient(h.client);
    await proxied.previewConversion({ item: { inputFile: input, outputFormat: "flac" }, includeAudio: true, audioDurationSeconds: 3 });
    expect(h.client.previewConversion).toHaveBeenCalledWith({ item: { inputFile: input, outputFormat: format }, includeAudio: true, audioDurationSeconds: 3 });
  });
});
