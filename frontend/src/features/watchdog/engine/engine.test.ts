import { beforeEach, describe, expect, it, vi } from "vitest";
import { ModuleLockQueue } from "../../sidecar/lockQueue";
import { newWatchRecord } from "../model/record";
import { MemoryWatchdogStore, wrapWatchdogStore, type WatchdogPersistence } from "../model/store";
import type { WatchCandidate, WatchRecord } from "../model/types";
import type { MediaWatchClient, WatchProgress } from "./clients";
import { WatchdogController } from "./controller";

const NOW = Date.parse("2026-03-01T12:00:00Z");

function candidate(name: string, size = 100): WatchCandidate {
  return { path: `/in/${name}`, size, mtimeMs: NOW - 60_000, identity: { dev: 1, ino: name.length, birthtimeMs: null } };
}

function row(input: string, format: string, status = "completed", detail = "") {
  return { id: `${input}:${format}`, inputFile: input, outputFile: `/out/${format}`, outputFormat: format, status, detail, quarantinedOutputFile: null, validation: null };
}

function runResult(rows: unknown[], extra: Record<string, unknown> = {}) {
  return {
    jobId: null, resultId: "result-1", attemptId: "a", summary: {}, rows, hasMore: false, cancelled: false, dryRun: false,
    interruptedReason: null, findings: [], successfulRowsOmitted: false, skippedRowsOmitted: false, ...extra,
  };
}

function fakeAudio() {
  const progress = new Set<(event: WatchProgress) => void>();
  let prepared: string[] = [];
  const client = {
    prepareBatch: vi.fn(async (request: unknown): Promise<unknown> => {
      const files = (request as { inputFiles: string[] }).inputFiles;
      prepared = files;
      return { planId: "plan-1", rowCount: files.length, readyRowCount: files.length, pendingConflictCount: 0, rows: [], rowsOmitted: true, findings: [], diskSpaceWarning: null, toolchainPin: null, droppedInputs: [] };
    }),
    // By default every prepared file converts to MP3.
    runConversion: vi.fn(async (_request: unknown): Promise<unknown> => runResult(prepared.map((file) => row(file, "mp3")))),
    getConversionResultWindow: vi.fn(async (_request: unknown): Promise<unknown> => ({ resultId: "result-1", offset: 0, rows: [], hasMore: false, total: 0 })),
    cancelConversion: vi.fn(async (_request: unknown): Promise<unknown> => ({ cancelled: true })),
    onProgress: (listener: (event: WatchProgress) => void) => {
      progress.add(listener);
      return () => progress.delete(listener);
    },
    emit: (event: WatchProgress) => progress.forEach((listener) => listener(event)),
  };
  return client;
}

interface Setup {
  controller: WatchdogController;
  store: WatchdogPersistence;
  audio: ReturnType<typeof fakeAudio>;
  pictures?: MediaWatchClient;
  gate: ModuleLockQueue;
  flow: Record<string, unknown>;
  found: Map<string, WatchCandidate[]>;
  failures: Record<string, unknown>[];
}

function setup(pictures?: MediaWatchClient): Setup {
  const store = wrapWatchdogStore(new MemoryWatchdogStore());
  const audio = fakeAudio();
  const gate = new ModuleLockQueue();
  const flow: Record<string, unknown> = {};
  const found = new Map<string, WatchCandidate[]>();
  const failures: Record<string, unknown>[] = [];
  const controller = new WatchdogController({
    persistence: store,
    scanner: { listCandidates: async (watch) => structuredClone(found.get(watch.id) ?? []) },
    clients: { audio: () => audio, pictures: () => pictures, video: () => undefined },
    gate,
    flow: { setMany: (patch) => Object.assign(flow, patch) },
    sourceActions: {},
    clock: () => NOW,
    reportFailedRun: (properties) => failures.push(properties),
  });
  return { controller, store, audio, gate, flow, found, failures, ...(pictures ? { pictures } : {}) };
}

function watchRecord(patch: (w: WatchRecord) => void = () => {}, module: WatchRecord["module"] = "audio"): WatchRecord {
  const w = newWatchRecord(module, new Date(NOW));
  w.name = "Inbox";
  w.input.folders = ["/in"];
  w.output.folder = "/out";
  patch(w);
  return w;
}

let s: Setup;
beforeEach(() => {
  s = setup();
});

describe("audio runs", () => {
  it("converts, grades per file, records the ledger and stores one run", async () => {
    const watch = await s.controller.saveWatch(watchRecord((w) => (w.output.plan.outputFormats = ["mp3", "flac"])));
    s.found.set(watch.id, [candidate("a.wav"), candidate("b.wav"), candidate("c.wav")]);
    s.audio.runConversion.mockImplementationOnce(async () =>
      runResult([row("/in/a.wav", "mp3"), row("/in/a.wav", "flac"), row("/in/b.wav", "mp3"), row("/in/c.wav", "mp3", "failed", "Decoder gave up."), row("/in/c.wav", "flac")]),
    );
    const run = await s.controller.runNow(watch.id);
    expect(run).toMatchObject({ status: "succeeded", fileCount: 3, successCount: 1, failCount: 2, errorSummary: "2 files failed conversion." });
    const ledger = await s.store.loadLedger(watch.id);
    expect(ledger["/in/a.wav"]?.lastStatus).toBe("success");
    expect(ledger["/in/b.wav"]).toMatchObject({ lastStatus: "failed", lastError: "Not every requested output succeeded.", attempts: 1 });
    expect(ledger["/in/c.wav"]).toMatchObject({ lastStatus: "failed", lastError: "Decoder gave up." });
    const request = s.audio.prepareBatch.mock.calls[0]?.[0] as Record<string, unknown>;
    expect(request).toMatchObject({ inputFiles: ["/in/a.wav", "/in/b.wav", "/in/c.wav"], outputPath: "/out", sourceRoots: ["/in"], omitRows: true, outputFormats: ["mp3", "flac"] });
    expect(s.audio.runConversion.mock.calls[0]?.[0]).toMatchObject({ usePreparedBatch: true, planId: "plan-1", preparedBatchConflictResolution: "overwrite-pending", conversionItems: [] });
    const runs = await s.controller.listRuns(watch.id);
    expect(runs.map((r) => r.status)).toEqual(["succeeded"]);
    expect(s.flow).toMatchObject({ step: "idle", activeRunId: null, lastRunSummary: { watchName: "Inbox", status: "succeeded" } });
    expect(s.gate.isHeld("audio")).toBe(false);
  });

  it.each<[string, () => void, string]>([
    ["pending conflicts", () => s.audio.prepareBatch.mockResolvedValueOnce({ planId: "p", rowCount: 1, readyRowCount: 0, pendingConflictCount: 1, rows: [], findings: [], diskSpaceWarning: null, toolchainPin: null, droppedInputs: [] }), "Prepare left unresolved conflicts."],
    ["nothing ready", () => s.audio.prepareBatch.mockResolvedValueOnce({ planId: "p", rowCount: 0, readyRowCount: 0, pendingConflictCount: 0, rows: [], findings: [], diskSpaceWarning: null, toolchainPin: null, droppedInputs: [] }), "No files were ready to convert."],
    ["the module's own error", () => s.audio.prepareBatch.mockRejectedValueOnce(new Error("FFmpeg not found.")), "FFmpeg not found."],
    ["paging that does not advance", () => {
      s.audio.runConversion.mockResolvedValueOnce(runResult([row("/in/a.wav", "mp3")], { hasMore: true }));
      s.audio.getConversionResultWindow.mockResolvedValueOnce({ resultId: "result-1", offset: 0, rows: [row("/in/a.wav", "mp3")], hasMore: true, total: 3 });
    }, "Conversion result paging did not advance."],
    ["more rows without a result id", () => s.audio.runConversion.mockResolvedValueOnce({ ...runResult([], { hasMore: true }), resultId: "" }), "Complete conversion results are unavailable."],
  ])("%s fails every file once", async (_name, arrange, message) => {
    const watch = await s.controller.saveWatch(watchRecord());
    s.found.set(watch.id, [candidate("a.wav"), candidate("b.wav")]);
    arrange();
    const run = await s.controller.runNow(watch.id);
    expect(run).toMatchObject({ status: "failed", failCount: 2, errorSummary: message });
    const ledger = await s.store.loadLedger(watch.id);
    expect(Object.values(ledger).map((e) => [e.lastStatus, e.attempts, e.lastError])).toEqual([["failed", 1, message], ["failed", 1, message]]);
    expect(s.failures).toEqual([expect.objectContaining({ module_id: "audio", file_count: 2, fail_count: 2 })]);
  });

  it("files whose outputs exist under skip are recorded skipped, never failed towards poison", async () => {
    const watch = await s.controller.saveWatch(watchRecord((w) => (w.output.plan.onConflict = "skip")));
    s.found.set(watch.id, [candidate("a.wav")]);
    s.audio.prepareBatch.mockResolvedValue({ planId: "p", rowCount: 1, readyRowCount: 0, pendingConflictCount: 0, rows: [], rowsOmitted: true, findings: [], diskSpaceWarning: null, toolchainPin: null, droppedInputs: [] });
    expect(await s.controller.runNow(watch.id)).toMatchObject({ status: "succeeded", successCount: 0, failCount: 0 });
    expect(s.audio.runConversion).not.toHaveBeenCalled();
    expect(await s.store.loadLedger(watch.id)).toMatchObject({ "/in/a.wav": { lastStatus: "skipped", attempts: 0 } });
    expect(s.failures).toEqual([]);
  });

  it("a same-name sibling the plan left out is skipped, not missing", async () => {
    const watch = await s.controller.saveWatch(watchRecord());
    s.found.set(watch.id, [candidate("a.flac"), candidate("a.mp3")]);
    s.audio.prepareBatch.mockResolvedValueOnce({
      planId: "plan-1", rowCount: 1, readyRowCount: 1, pendingConflictCount: 0, rows: [], rowsOmitted: true, findings: [], diskSpaceWarning: null, toolchainPin: null,
      droppedInputs: [{ kept: "/in/a.flac", dropped: ["/in/a.mp3"] }],
    });
    s.audio.runConversion.mockResolvedValueOnce(runResult([row("/in/a.flac", "mp3")]));
    expect(await s.controller.runNow(watch.id)).toMatchObject({ status: "succeeded", successCount: 1, failCount: 0 });
    expect(await s.store.loadLedger(watch.id)).toMatchObject({ "/in/a.flac": { lastStatus: "success" }, "/in/a.mp3": { lastStatus: "skipped" } });
  });

  it("a source that changed after converting is kept, stays converted in the ledger and counts as a cleanup problem", async () => {
    const watch = await s.controller.saveWatch(watchRecord((w) => {
      w.onSuccess = { sourceAction: "delete", deleteConfirmed: true };
    }));
    s.found.set(watch.id, [candidate("a.wav")]);
    const original = s.audio.runConversion.getMockImplementation()!;
    s.audio.runConversion.mockImplementationOnce(async (request) => {
      s.found.set(watch.id, [{ ...candidate("a.wav"), size: 101 }]);
      return original(request);
    });
    const run = await s.controller.runNow(watch.id);
    expect(run).toMatchObject({ status: "failed", successCount: 0, failCount: 1, errorSummary: "1 successful conversion could not complete the source cleanup action." });
    expect((await s.store.loadLedger(watch.id))["/in/a.wav"]?.lastStatus).toBe("success");
  });

  it("pages results in windows of 500 that continue where the last one ended", async () => {
    const watch = await s.controller.saveWatch(watchRecord());
    s.found.set(watch.id, [candidate("a.wav"), candidate("b.wav")]);
    s.audio.runConversion.mockResolvedValueOnce(runResult([row("/in/a.wav", "mp3")], { hasMore: true }));
    s.audio.getConversionResultWindow.mockResolvedValueOnce({ resultId: "result-1", offset: 1, rows: [row("/in/b.wav", "mp3")], hasMore: false, total: 2 });
    expect(await s.controller.runNow(watch.id)).toMatchObject({ status: "succeeded", successCount: 2 });
    expect(s.audio.getConversionResultWindow).toHaveBeenCalledWith({ resultId: "result-1", offset: 1, limit: 500 });
  });

  it("follows progress of its own attempt only, at most every 250 ms", async () => {
    vi.useFakeTimers();
    try {
      const watch = await s.controller.saveWatch(watchRecord());
      s.found.set(watch.id, [candidate("a.wav")]);
      let finish!: (value: unknown) => void;
      s.audio.runConversion.mockImplementationOnce(() => new Promise((resolve) => (finish = resolve)));
      const running = s.controller.runNow(watch.id);
      await vi.waitFor(() => expect(s.audio.runConversion).toHaveBeenCalled());
      const attemptId = (s.audio.runConversion.mock.calls[0]?.[0] as { attemptId: string }).attemptId;
      s.audio.emit({ attemptId: "someone-else", completed: 9, total: 9 });
      s.audio.emit({ attemptId, completed: 1, total: 2 });
      expect(s.flow.progressSnapshot).toEqual({ completed: 0, total: 1 });
      await vi.advanceTimersByTimeAsync(250);
      expect(s.flow.progressSnapshot).toEqual({ completed: 1, total: 2 });
      finish(runResult([row("/in/a.wav", "mp3")]));
      await running;
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("the run's road", () => {
  it("validation errors store a failed run; a folder run of a disabled watch is neither run nor stored", async () => {
    const broken = await s.controller.saveWatch(watchRecord((w) => (w.output.folder = "")));
    expect(await s.controller.runNow(broken.id)).toMatchObject({ status: "failed", errorSummary: "Pick an output folder." });
    const idle = await s.controller.saveWatch(watchRecord());
    s.found.set(idle.id, [candidate("a.wav")]);
    expect(await s.controller.runNow(idle.id, "folder")).toMatchObject({ status: "skipped-empty", fileCount: 0 });
    expect(await s.controller.listRuns(idle.id)).toEqual([]);
    expect(await s.controller.runNow(idle.id)).toMatchObject({ status: "succeeded" });
  });

  it("folder runs leave unsettled files alone; Run now takes them", async () => {
    const watch = await s.controller.saveWatch(watchRecord((w) => (w.enabled = true)));
    s.found.set(watch.id, [{ ...candidate("a.wav"), mtimeMs: NOW - 1000 }]);
    expect(await s.controller.runNow(watch.id, "folder")).toMatchObject({ status: "skipped-empty" });
    expect(await s.controller.runNow(watch.id, "manual")).toMatchObject({ status: "succeeded", fileCount: 1 });
  });

  it("enabling a new-only watch writes the baseline so the next runs leave those files alone", async () => {
    const watch = await s.controller.saveWatch(watchRecord());
    s.found.set(watch.id, Array.from({ length: 10 }, (_, i) => candidate(`f${i}.wav`)));
    expect((await s.controller.setEnabled(watch.id, true)).enabled).toBe(true);
    expect(Object.values(await s.store.loadLedger(watch.id)).every((e) => e.lastStatus === "success")).toBe(true);
    expect(await s.controller.runNow(watch.id, "folder")).toMatchObject({ status: "skipped-empty" });
    const existing = await s.controller.saveWatch(watchRecord((w) => (w.existingFilesPolicy = "convert-existing")));
    s.found.set(existing.id, [candidate("x.wav")]);
    await s.controller.setEnabled(existing.id, true);
    expect(await s.controller.runNow(existing.id, "folder")).toMatchObject({ status: "succeeded", fileCount: 1 });
    await expect(s.controller.setEnabled((await s.controller.saveWatch(watchRecord((w) => (w.name = "")))).id, true)).rejects.toThrow("Name a watch so you can find it later.");
  });

  it("deleting a watch whose run waits for the lock drops the request; the run ends cancelled and nothing is stored", async () => {
    const watch = await s.controller.saveWatch(watchRecord());
    s.found.set(watch.id, [candidate("a.wav")]);
    const release = await s.gate.acquire("audio", "wizard", "Audio Convert");
    const running = s.controller.runNow(watch.id);
    await vi.waitFor(() => expect(s.flow.step).toBe("queued"));
    expect(s.flow.queuedLabel).toBe("Waiting: Audio Convert");
    expect((await s.controller.listRuns(watch.id))[0]).toMatchObject({ status: "queued", queuedReason: "Waiting: Audio Convert" });
    await s.controller.deleteWatch(watch.id);
    expect(await running).toMatchObject({ status: "cancelled", errorSummary: "Watch was deleted." });
    expect(s.audio.prepareBatch).not.toHaveBeenCalled();
    expect(await s.controller.listRuns(watch.id)).toEqual([]);
    expect(s.gate.holder("audio")?.owner).toBe("wizard");
    release();
    expect(await s.controller.runNow(watch.id)).toMatchObject({ status: "cancelled", errorSummary: "Watch was deleted." });
    await expect(s.controller.saveWatch(watch)).rejects.toThrow("Watch is being deleted.");
  });

  it("deleting a watch mid-conversion asks the module to cancel and drops the result", async () => {
    const watch = await s.controller.saveWatch(watchRecord());
    s.found.set(watch.id, [candidate("a.wav")]);
    let finish!: (value: unknown) => void;
    s.audio.runConversion.mockImplementationOnce(() => new Promise((resolve) => (finish = resolve)));
    const running = s.controller.runNow(watch.id);
    await vi.waitFor(() => expect(s.audio.runConversion).toHaveBeenCalled());
    await s.controller.deleteWatch(watch.id);
    expect(s.audio.cancelConversion).toHaveBeenCalledWith({ reason: "watch-deleted" });
    finish(runResult([], { cancelled: true, interruptedReason: "cancel" }));
    expect(await running).toMatchObject({ status: "cancelled", failCount: 0, errorSummary: "Watch was deleted." });
    expect(await s.store.loadLedger(watch.id)).toEqual({});
  });

  it("hydrate turns in-flight files and queued runs of a closed app into failures", async () => {
    const watch = watchRecord();
    await s.store.saveWatches([watch]);
    await s.store.saveLedger(watch.id, { "/in/a.wav": { size: 1, mtimeMs: 1, lastStatus: "in-flight", attempts: 1, updatedAt: "" } });
    await s.store.appendRun({ id: "r1", watchId: watch.id, trigger: "folder", startedAt: "x", status: "queued", fileCount: 1, successCount: 0, failCount: 0 });
    await s.controller.hydrate();
    expect((await s.store.loadLedger(watch.id))["/in/a.wav"]).toMatchObject({ lastStatus: "failed", attempts: 1, lastError: "Run interrupted when the app closed." });
    expect((await s.store.loadRuns(watch.id))[0]).toMatchObject({ status: "failed", errorSummary: "Run interrupted when the app closed.", finishedAt: new Date(NOW).toISOString() });
    expect(s.controller.listWatches().map((w) => w.id)).toEqual([watch.id]);
  });
});

describe("reviewed API runs", () => {
  async function apiWatch() {
    const watch = await s.controller.saveWatch(watchRecord((w) => {
      w.enabled = true;
      w.triggers.allowApiTrigger = true;
      w.output.plan.onConflict = "skip";
    }));
    s.found.set(watch.id, [candidate("a.wav"), candidate("b.wav")]);
    return watch;
  }

  it("takes only the reviewed files and refuses a watch changed since the review", async () => {
    const watch = await apiWatch();
    const review = await s.controller.previewApiRun(watch.id);
    s.found.set(watch.id, [candidate("a.wav"), candidate("b.wav", 999), candidate("new.wav")]);
    expect(await s.controller.runReviewedApi(watch.id, review, "op-1")).toMatchObject({ trigger: "api", fileCount: 1, status: "succeeded" });
    await s.controller.saveWatch({ ...watch, name: "Renamed" });
    await expect(s.controller.runReviewedApi(watch.id, review, "op-2")).rejects.toThrow("WATCH_CHANGED_REVIEW_AGAIN");
    await s.controller.setEnabled(watch.id, false);
    await expect(s.controller.previewApiRun(watch.id)).rejects.toThrow("WATCH_API_TRIGGER_DISABLED");
    await expect(s.controller.previewApiRun("missing")).rejects.toThrow("Watch not found.");
  });

  it("a cancel while waiting for the lock ends the run before it starts", async () => {
    const watch = await apiWatch();
    const review = await s.controller.previewApiRun(watch.id);
    const release = await s.gate.acquire("audio", "wizard", "Audio Convert");
    const running = s.controller.runReviewedApi(watch.id, review, "op-1");
    await vi.waitFor(() => expect(s.flow.step).toBe("queued"));
    expect(() => s.controller.cancelApiRun(watch.id, "op-other")).toThrow("WATCH_RUN_NOT_ACTIVE");
    s.controller.cancelApiRun(watch.id, "op-1");
    release();
    expect(await running).toMatchObject({ status: "cancelled", failCount: 0, errorSummary: "Cancelled before conversion started." });
    expect(s.audio.prepareBatch).not.toHaveBeenCalled();
  });
});

describe("picture runs", () => {
  it("send the plan and convert requests of the picture module and fail with its own sentence", async () => {
    const pictures: MediaWatchClient = {
      planConversions: vi.fn(async (): Promise<unknown> => ({ planId: "pp", rows: [] })),
      convert: vi.fn(async (): Promise<unknown> => {
        throw new Error("The picture module cannot convert yet.");
      }),
      cancelConversion: vi.fn(async (): Promise<unknown> => ({})),
      onProgress: () => () => {},
    };
    s = setup(pictures);
    const watch = await s.controller.saveWatch(watchRecord((w) => {
      w.module = "pictures";
      w.input.includeFormats = ["jpeg"];
    }, "pictures"));
    s.found.set(watch.id, [{ ...candidate("a.JPG"), path: "/in/a.JPG" }]);
    const run = await s.controller.runNow(watch.id);
    expect(run).toMatchObject({ status: "failed", errorSummary: "The picture module cannot convert yet.", failCount: 1 });
    expect(pictures.planConversions).toHaveBeenCalledWith(expect.objectContaining({
      inputs: [{ path: "/in/a.JPG", format: "jpeg", width: 0, height: 0, bytes: 100, hasAlpha: false }],
      outputDir: "/out", outputFormats: ["webp"], conflict: "overwrite", selfConvert: "skip", sourceRoots: ["/in"], omitRows: true,
    }));
    expect(pictures.convert).toHaveBeenCalledWith(expect.objectContaining({ usePreparedPlan: true, planId: "pp", preparedPlanConflictResolution: "overwrite", plan: expect.objectContaining({ inputs: [], outputFormat: "webp" }) }));
  });

  it("without the module the run fails with a clear sentence", async () => {
    const watch = await s.controller.saveWatch(watchRecord(() => {}, "video"));
    s.found.set(watch.id, [candidate("a.mp4")]);
    expect(await s.controller.runNow(watch.id)).toMatchObject({ status: "failed", errorSummary: "Video sidecar is not available." });
  });
});
