import { describe, expect, it } from "vitest";
import { MANIFESTS } from "../../../app/modules";
import { type ModuleManifest } from "../../registry";
import { FlowStore } from "../flowStore";
import { buildJobRowList, buildJobSummaryRows, unfinishedJobs } from "./jobRows";
import { JOB_FLOW_IDS, type JobFlowId, type JobFlowStores, type JobSummaryRow } from "./types";

type Snapshots = Partial<Record<JobFlowId, Record<string, unknown>>>;

function storesFrom(snapshots: Snapshots): JobFlowStores {
  const stores = {} as JobFlowStores;
  for (const id of JOB_FLOW_IDS) {
    stores[id] = new FlowStore();
    stores[id].importSnapshot(snapshots[id] ?? {});
  }
  return stores;
}

/** The fields a person reads, without the module's icon. */
function view(row: JobSummaryRow) {
  const { id, bucket, status, title, detail, metric, progress, runKey, queuedForExecution, routePath, moduleName } = row;
  return { id, bucket, status, title, detail, metric, progress, runKey, queuedForExecution, routePath, moduleName };
}

function rowsOf(snapshots: Snapshots, modules: readonly ModuleManifest[] = MANIFESTS) {
  return buildJobRowList(storesFrom(snapshots), modules).map(view);
}

const folder = (path: string) => ({ kind: "folder", path, displayName: path });
const file = (path: string) => ({ kind: "file", path, displayName: path });

describe("convert rows", () => {
  it.each<[string, Record<string, unknown>, Partial<ReturnType<typeof view>> | null]>([
    [
      "paused at progress hides the current file",
      { step: "progress", isProgressPaused: true, runStartedAt: 42, progressSnapshot: { completed: 3, total: 10, currentInput: "/m/a.flac" } },
      { id: "audio.convert", bucket: "current", status: "running", title: "Audio conversion", detail: "Paused", metric: "3/10", progress: 0.3, runKey: 42 },
    ],
    [
      "running names the current file",
      { step: "progress", progressIndex: 2, runTotalCount: 4, progressSnapshot: { completed: 2, total: 0, currentInput: "/m/dir/song.flac" } },
      { detail: "Running · song.flac", metric: "2/4", progress: 0.5 },
    ],
    ["a run that has not begun a file is starting", { step: "progress", isStartingRun: true, runTotalCount: 8 }, { detail: "Starting", metric: "0/8" }],
    [
      "a run past its first files is running although its start flag stays set",
      { step: "progress", isStartingRun: true, progressIndex: 1, runTotalCount: 8, progressSnapshot: { completed: 1, total: 8, currentInput: "/m/b.wav" } },
      { detail: "Running · b.wav", metric: "1/8" },
    ],
    ["cancelling wins over the other flags", { step: "progress", isCancellingConversion: true, isStartingRun: true }, { detail: "Cancelling", metric: undefined }],
    ["preparing before the progress step", { isPreparingBatch: true, reviewRows: [{}, { decision: "skip" }, {}] }, { detail: "Preparing", metric: "0/2" }],
    [
      "a run error with result items",
      { runtimeError: "Disk full", resultItems: [{ status: "done" }, { status: "failed" }] },
      { bucket: "past", status: "failed", detail: "Disk full", metric: "1 failed · 1 done" },
    ],
    [
      "result items with skips",
      { step: "results", resultItems: [{ status: "done" }, { status: "skipped" }] },
      { bucket: "past", status: "complete", detail: "Finished", metric: "1 done · 1 skipped" },
    ],
    [
      "a cancelled run whose counts are all 0 has no metric",
      { step: "results", runCancelled: true, runResult: { summary: { totalCount: 0, completedCount: 0, failedCount: 0, skippedCount: 0 }, rows: [] } },
      { bucket: "past", status: "complete", detail: "Cancelled", metric: undefined },
    ],
    [
      "summary counts with failures",
      { step: "results", runResult: { summary: { totalCount: 10, completedCount: 7, failedCount: 3, skippedCount: 0 } } },
      { status: "failed", detail: "Finished", metric: "3 failed · 7 done" },
    ],
    [
      "result counts are grouped",
      { step: "results", runResult: { completed: 1234, failed: 0, skipped: 2, results: [] } },
      { status: "complete", metric: "1,234 done · 2 skipped" },
    ],
    [
      "a folder still being scanned",
      { step: "setup-source", sourceEntries: [folder("/in")], folderScans: { "/in": { state: "pending" } } },
      { bucket: "current", status: "running", detail: "Loading file list" },
    ],
    ["a scan that ended is not loading", { step: "setup-source", scanStatus: "ready", sourceEntries: [folder("/in")], folderScans: { "/in": { state: "pending" } } }, { detail: "Choose sources", metric: "1 source" }],
    [
      "confirm counts the rows that are not skipped",
      { step: "confirm", reviewRows: [{ decision: "convert" }, { decision: "skip" }, {}] },
      { bucket: "pending", status: "pending", detail: "Ready to start", metric: "2 files" },
    ],
    ["review of a large plan by its total", { step: "review", runTotalCount: 1500 }, { detail: "Needs review", metric: "1,500 files" }],
    ["choosing the output", { step: "setup-output", sourceEntries: [file("/a.wav"), file("/b.wav")] }, { detail: "Choose output", metric: "2 sources" }],
    [
      "the summary kept after a restart",
      { step: "setup-source", lastRunSummary: { cancelled: false, interruptedReason: "cancel", summary: { totalCount: 2, completedCount: 2, failedCount: 0, skippedCount: 0 } } },
      { bucket: "past", status: "complete", detail: "Cancelled", metric: "2 done" },
    ],
    ["a wizard with nothing in it", { step: "setup-source" }, null],
  ])("%s", (_name, snapshot, expected) => {
    const rows = rowsOf({ "audio.convert": snapshot });
    if (expected === null) expect(rows).toEqual([]);
    else expect(rows).toEqual([expect.objectContaining(expected)]);
  });

  it("a compress run of the convert flow is the only compress row", () => {
    const rows = rowsOf({
      "video.convert": { step: "progress", runOperation: "compress", runTotalCount: 10, progressIndex: 4 },
      "video.compress": { step: "progress", progressSnapshot: { completed: 1, total: 2 } },
    });
    expect(rows).toEqual([expect.objectContaining({ id: "video.compress", title: "Compress: 10 files", routePath: "/video/compress", metric: "4/10" })]);
  });

  it("audio compress runs on its own flow, beside a convert draft of its own", () => {
    const rows = rowsOf({
      "audio.convert": { step: "setup-output", sourceEntries: [file("/a.wav"), file("/b.wav")] },
      "audio.compress": { step: "progress", runTotalCount: 10, progressIndex: 4 },
    });
    expect(rows).toEqual([
      expect.objectContaining({ id: "audio.convert", bucket: "pending", detail: "Choose output" }),
      expect.objectContaining({ id: "audio.compress", bucket: "current", title: "Compress: 10 files", routePath: "/audio/compress", metric: "4/10" }),
    ]);
  });

  it("web optimisation has its own id, title and route; its n falls back to the sources", () => {
    const rows = rowsOf({ "pictures.convert": { step: "setup-source", runOperation: "optimize-web", sourceEntries: [file("/p.png")] } });
    expect(rows).toEqual([
      expect.objectContaining({ id: "pictures.optimize-web", title: "Optimize for Web: 1 file", routePath: "/pictures/optimize-web", moduleName: "Picture" }),
    ]);
  });

  it("a failed stop is shown for its own run only", () => {
    const failure = { message: "Stopping failed: the module did not answer. Try again.", runStartedAt: 7 };
    expect(rowsOf({ "video.convert": { step: "progress", runStartedAt: 7, stopFailure: failure } })[0]?.detail).toBe(failure.message);
    expect(rowsOf({ "video.convert": { step: "progress", runStartedAt: 8, stopFailure: failure } })[0]?.detail).toBe("Running");
  });
});

describe("compress and watch-folder rows", () => {
  it.each<[string, Snapshots, Array<Partial<ReturnType<typeof view>>>]>([
    [
      "a running compress job",
      { "video.compress": { step: "progress", progressSnapshot: { completed: 1, total: 4 } } },
      [{ id: "video.compress", bucket: "current", title: "Compress: 4 files", detail: "Running", metric: "1/4", progress: 0.25 }],
    ],
    [
      "a compress job waiting for the module lock",
      { "pictures.compress": { step: "queued", sourceEntries: [file("/a")] } },
      [{ id: "pictures.compress", bucket: "pending", detail: "Waiting for Convert", queuedForExecution: true, title: "Compress: 1 file" }],
    ],
    [
      "a failed compress summary",
      { "pictures.compress": { step: "results", lastRunSummary: { fileCount: 5, successCount: 3, failCount: 2, errorSummary: "2 files unreadable" } } },
      [{ id: "pictures.compress.past", bucket: "past", status: "failed", detail: "2 files unreadable", metric: "3/5", title: "Compress: 5 files" }],
    ],
    ["a cancelled compress summary", { "video.compress": { lastRunSummary: { status: "cancelled", fileCount: 0 } } }, [{ status: "complete", detail: "Cancelled", metric: undefined }]],
    [
      "a watch run skipped because another ran",
      { watchdog: { lastRunSummary: { status: "skipped-overlap", watchName: "Inbox" } } },
      [{ id: "watchdog.past", title: "Watchdog: Inbox", detail: "Skipped: already running", moduleName: "Audio" }],
    ],
    [
      "a running watch run of a named module",
      { watchdog: { step: "progress", activeModule: "video", activeWatchName: "Clips", activeRunId: "run-3", progressSnapshot: { completed: 2, total: 8 } } },
      [{ id: "watchdog", bucket: "current", moduleName: "Video", runKey: "run-3", metric: "2/8", progress: 0.25 }],
    ],
    ["a queued watch run", { watchdog: { step: "queued", queuedLabel: "Waiting for Audio Convert", activeRunId: "r" } }, [{ id: "watchdog", detail: "Waiting for Audio Convert", queuedForExecution: true, runKey: "r" }]],
  ])("%s", (_name, snapshots, expected) => {
    expect(rowsOf(snapshots)).toEqual(expected.map((row) => expect.objectContaining(row)));
  });
});

describe("audio metadata and rip rows", () => {
  it.each<[string, Snapshots, Array<Partial<ReturnType<typeof view>>>]>([
    ["a tag write", { "audio.metadata": { writeProgress: { completed: 3, total: 12 } } }, [{ id: "audio.metadata", bucket: "current", detail: "Writing tags", metric: "3/12", progress: 0.25 }]],
    ["a failed write", { "audio.metadata": { errorMessage: "Read-only file", writeProgress: { completed: 0, total: 0 } } }, [{ bucket: "past", status: "failed", detail: "Read-only file", metric: undefined }]],
    ["a finished write counts its changes", { "audio.metadata": { history: [{}, {}], writeProgress: { completed: 5, total: 5 } } }, [{ status: "complete", detail: "Finished", metric: "2 changes" }]],
    [
      "an auto-rip with a review queue",
      {
        "audio.rip-cd": {
          batchRipState: { running: true, drives: [{ progress: { completed: 1, total: 4 } }, { progress: { completed: 3, total: 4 } }], unmatchedQueue: [{}] },
        },
      },
      [
        { id: "audio.rip-cd.batch", title: "Auto-rip", detail: "2 drives", metric: "1 queued", progress: 0.5 },
        { id: "audio.rip-cd.queue", bucket: "pending", title: "Rip review queue", detail: "Needs attention", metric: "1 disc" },
      ],
    ],
    [
      "a DVD being ripped",
      { "audio.rip-cd": { step: "ripping", mediaKind: "dvd", progress: { currentTitle: "Main feature", completedTracks: 1, totalTracks: 2 } } },
      [{ id: "audio.rip-cd", title: "DVD rip", detail: "Main feature", metric: "1/2", progress: 0.5 }],
    ],
    ["a disc being read", { "audio.rip-cd": { step: "reading-disc" } }, [{ title: "CD rip", detail: "Reading disc", metric: undefined }]],
    ["a rip error", { "audio.rip-cd": { runtimeError: "Rip cancelled by user.", trackResults: [{}] } }, [{ id: "audio.rip-cd.error", status: "failed", detail: "Rip cancelled by user." }]],
    ["a rip with a failed track", { "audio.rip-cd": { trackResults: [{ status: "ok" }, { status: "failed" }] } }, [{ id: "audio.rip-cd.done", status: "failed", metric: "2 tracks" }]],
  ])("%s", (_name, snapshots, expected) => {
    expect(rowsOf(snapshots)).toEqual(expected.map((row) => expect.objectContaining(row)));
  });
});

describe("catalog rows", () => {
  const transfer = {
    id: "t1",
    status: "running",
    verifiedCopies: 1234,
    totalCopies: 2000,
    plan: { inventoryId: "inv1", destinations: [{ rootPath: "/media/usb/Rescued - Laptop" }] },
  };

  it.each<[string, Record<string, unknown>, Array<Partial<ReturnType<typeof view>>>]>([
    [
      "a transfer and the inventory it was planned from make one row",
      { saveTransferSummary: transfer, saveInventorySummary: { id: "inv1", status: "complete", filesSeen: 3 } },
      [{ id: "cleanup.save:t1", bucket: "current", title: "Rescue this drive", detail: "Copying and verifying saved files", metric: "1,234 / 2,000 copies verified", progress: 0.617 }],
    ],
    [
      "an unreachable module keeps the last status",
      { saveStatusUnavailable: true, saveTransferSummary: { ...transfer, status: "attention", plan: {} }, saveInventorySummary: { id: "inv2", status: "running", filesSeen: 9 } },
      [
        { bucket: "past", status: "failed", title: "Save media and documents", detail: "Reconnecting. Last known status shown." },
        { id: "cleanup.inventory:inv2", bucket: "current", detail: "Reconnecting. Last known status shown.", metric: "9 files found" },
      ],
    ],
    ["a paused transfer", { saveTransferSummary: { id: "t", status: "paused", verifiedCopies: 0, totalCopies: 0 } }, [{ bucket: "pending", detail: "Save paused", progress: undefined }]],
    [
      "an interrupted scan comes before the analysis",
      { resumableScan: { scanId: 12, lastDir: "/photos/2019", filesSeen: 40 }, duplicateAnalysis: { status: "completed", duplicateGroups: 1 }, paths: ["/a", "/b"] },
      [
        { id: "cleanup.scan.resume", detail: "Continue from /photos/2019", metric: "40 files seen" },
        { id: "cleanup.duplicate-analysis", status: "complete", metric: "1 group" },
        { id: "cleanup.scan.pending", detail: "Ready to scan", metric: "2 paths" },
      ],
    ],
    [
      "a running scan follows a running analysis and ends the list",
      {
        duplicateAnalysis: { status: "running", currentPath: "/p/x.jpg", filesPartiallyHashed: 5, filesToScreen: 10 },
        isScanning: true,
        progress: { phase: "probe", filesSeen: 12, progress: 0.4 },
        resumableScan: { scanId: 3 },
      },
      [
        { id: "cleanup.duplicate-analysis", detail: "Hashing · x.jpg", metric: "5/10", progress: 0.5 },
        { id: "cleanup.scan", bucket: "current", title: "Deep scan", detail: "Probe", metric: "12 seen", progress: 0.4 },
      ],
    ],
    [
      "a finished scan waits for review",
      { scanResult: { filesScanned: 300, clusters: [{}, {}], junk: [{}], loudness: [], metadataProposals: [{}] } },
      [
        { id: "cleanup.review", bucket: "pending", detail: "Triage scan findings", metric: "4 items", routePath: "/cleanup/cleanup" },
        { id: "cleanup.scan", bucket: "past", status: "complete", metric: "300 files · 2 groups" },
      ],
    ],
    ["a failed scan", { error: "Permission denied", paths: ["/a"] }, [{ id: "cleanup.scan", status: "failed", detail: "Permission denied" }]],
  ])("%s", (_name, snapshot, expected) => {
    expect(rowsOf({ cleanup: snapshot })).toEqual(expected.map((row) => expect.objectContaining(row)));
  });
});

describe("AI assistant rows and module filtering", () => {
  it("builds rows only for listed modules", () => {
    const snapshots: Snapshots = {
      automation: {
        jobs: [
          { id: "j1", mediaType: "audio", status: "running", count: 1200 },
          { id: "j2", mediaType: "watchdog", status: "running", count: 1 },
          { id: "j3", mediaType: "video", status: "interrupted", count: 3 },
          { id: "j4", mediaType: "pictures", status: "completed", count: 2 },
        ],
      },
      "audio.convert": { step: "progress" },
      cleanup: { isScanning: true },
    };
    const withoutCatalog = MANIFESTS.filter((module) => module.id !== "cleanup" && module.id !== "pictures");
    expect(rowsOf(snapshots, withoutCatalog)).toEqual([
      expect.objectContaining({ id: "automation:j1", bucket: "current", status: "running", moduleName: "Norvo Audio", detail: "1200 planned files. running" }),
      expect.objectContaining({
        id: "automation:j3",
        bucket: "past",
        status: "failed",
        detail: "3 planned files. Completion could not be confirmed. Check output files before retrying.",
      }),
      expect.objectContaining({ id: "audio.convert", moduleName: "Audio" }),
    ]);
  });

  it("unfinished jobs are the running rows, then the runs waiting for their module", () => {
    const buckets = buildJobSummaryRows(
      storesFrom({
        "audio.convert": { step: "review", runTotalCount: 3 },
        "pictures.compress": { step: "queued" },
        "video.convert": { step: "progress" },
        "pictures.convert": { step: "results", runResult: { completed: 1 } },
      }),
      MANIFESTS,
    );
    expect(buckets.pending.map((row) => row.id)).toEqual(["audio.convert", "pictures.compress"]);
    expect(unfinishedJobs(buckets).map((row) => row.id)).toEqual(["video.convert", "pictures.compress"]);
  });
});
