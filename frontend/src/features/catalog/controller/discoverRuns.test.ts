import { afterEach, describe, expect, it, vi } from "vitest";
import { FlowStore } from "../../jobs";
import { fakeCatalogProcess } from "../../../test/catalogContract";
import { defaultFileFilter } from "../model/discover";
import { CATALOG_SETTINGS_KEY } from "../model/settings";
import { DiscoverRuns } from "./discoverRuns";

const root = (path: string, extra: Record<string, unknown> = {}) => ({
  id: path,
  label: path.split("/").pop()!,
  rootPath: path,
  registeredAt: 1,
  lastSeenAt: 1,
  fileCount: 0,
  online: true,
  lastScanAt: null,
  ...extra,
});

const walkReply = (extra: Record<string, unknown> = {}) => ({
  cancelled: false,
  scanId: 3,
  filesIndexed: 12,
  filesIndexedByRoot: { "/music/": 12 },
  truncated: false,
  warnings: [],
  ...extra,
});

const scanResult = (extra: Record<string, unknown> = {}) => ({
  startedAt: 1,
  finishedAt: 2,
  durationMs: 1,
  filesScanned: 1,
  truncated: false,
  warnings: [],
  files: [{ path: "/music/a.flac", size: 1, kind: "audio", extension: "flac", modifiedMs: 1 }],
  clusters: [],
  junk: [],
  loudness: [],
  metadataProposals: [],
  scanId: 9,
  ...extra,
});

const analysisJob = { id: "duplicate-analysis-1", status: "running", filesToScreen: 0, filesPartiallyHashed: 0, filesFullyHashed: 0, duplicateGroups: 0, startedAt: 1 };

function setup(replies: Record<string, unknown>) {
  const flow = new FlowStore();
  const fake = fakeCatalogProcess({
    catalog_list_roots: { roots: [root("/music"), root("/offline", { online: false })] },
    catalog_list_scans: { scans: [] },
    catalog_touch_scan: ({ rootPath }: { rootPath: string }) => ({ root: root(rootPath, { fileCount: 12, lastScanAt: 5 }) }),
    cancel_scan: { cancelled: true },
    catalog_dismiss_scan: { dismissed: true },
    catalog_start_analyze_duplicates: { job: analysisJob },
    ...replies,
  });
  const navigate = vi.fn();
  const notify = vi.fn();
  const runs = new DiscoverRuns(flow, { api: fake.api, navigate, notify, now: () => 100, monotonic: () => 7 });
  return { flow, runs, calls: fake.calls, navigate, notify };
}

afterEach(() => localStorage.clear());

describe("opening Discover", () => {
  it("selects the online roots when nothing was chosen", async () => {
    const { flow, runs } = setup({});
    await runs.open();
    expect(flow.get("paths", [])).toEqual(["/music"]);
    expect(flow.get("libraryRoots", [])).toHaveLength(2);
  });

  it("offers an interrupted scan and selects its registered roots", async () => {
    const { flow, runs } = setup({
      catalog_list_scans: { scans: [{ id: 4, phase: "catalog-index", mode: "catalog-index", status: "cancelled", rootPaths: ["/music", "/gone"], filesSeen: 40, lastDir: "/music/b", startedAt: 1 }] },
    });
    await runs.open();
    expect(flow.get("resumableScan", null)).toEqual({ scanId: 4, rootPaths: ["/music", "/gone"], filesSeen: 40, lastDir: "/music/b", mode: "catalog-index" });
    expect(flow.get("paths", [])).toEqual(["/music"]);
    expect(flow.get("pathsConfigured", false)).toBe(true);
  });

  it("leaves everything as it was when a list fails", async () => {
    const { flow, runs } = setup({ catalog_list_scans: new Error("down") });
    flow.set("paths", ["/x"]);
    await runs.open();
    expect(flow.get("paths", [])).toEqual(["/x"]);
    expect(flow.get("libraryRoots", null)).toBeNull();
  });

  it("toggles a root once whatever its spelling", () => {
    const { flow, runs } = setup({});
    runs.toggle("/music/");
    runs.toggle("/music");
    expect(flow.get("paths", ["?"])).toEqual([]);
  });
});

describe("the index walk", () => {
  it("indexes, stamps each root by its sent key and says how many", async () => {
    const { flow, runs, calls } = setup({ catalog_index_walk: walkReply() });
    flow.set("paths", ["/music"]);
    const changed = vi.fn();
    window.addEventListener("norvo-cleanup:catalog-changed", changed);
    await runs.indexWalk(defaultFileFilter());
    window.removeEventListener("norvo-cleanup:catalog-changed", changed);
    const walk = calls.find((c) => c.command === "catalog_index_walk")!.payload as Record<string, unknown>;
    expect(walk).toMatchObject({ paths: ["/music"], recursive: true, maxFiles: 100000 });
    expect(walk).not.toHaveProperty("skipJunkDirectories");
    expect(walk).not.toHaveProperty("includeAllFiles");
    expect(calls.find((c) => c.command === "catalog_touch_scan")!.payload).toEqual({ rootPath: "/music", fileCount: 12 });
    expect(flow.get("notice", null)).toBe("Indexed 12 files into the library.");
    expect(flow.get("isScanning", true)).toBe(false);
    expect(changed).toHaveBeenCalledTimes(1);
  });

  it("sends the junk-folder switch only when the setting is off, and words truncation", async () => {
    localStorage.setItem(CATALOG_SETTINGS_KEY, JSON.stringify({ skipJunkDirectories: false }));
    const { flow, runs, calls } = setup({ catalog_index_walk: walkReply({ truncated: true }) });
    flow.setMany({ paths: ["/music"], maxFiles: 12 });
    await runs.indexWalk({ includeAllFiles: true, extensions: [] });
    expect(calls.find((c) => c.command === "catalog_index_walk")!.payload).toMatchObject({ skipJunkDirectories: false, includeAllFiles: true });
    expect(flow.get("notice", null)).toBe("Index hit the 12-file limit after 12 files.");
  });

  it("keeps a cancelled walk as resumable and continues it by id", async () => {
    const scans = [{ id: 3, phase: "catalog-index", mode: "catalog-index", status: "cancelled", rootPaths: ["/music"], filesSeen: 5, startedAt: 1 }];
    const { flow, runs, calls } = setup({
      catalog_index_walk: (payload: { continueScanId?: number }) => (payload.continueScanId ? walkReply() : walkReply({ cancelled: true, filesIndexed: 5 })),
      catalog_list_scans: () => ({ scans }),
    });
    flow.set("paths", ["/music"]);
    await runs.indexWalk(defaultFileFilter());
    expect(flow.get("resumableScan", null)).toMatchObject({ scanId: 3, mode: "catalog-index" });
    expect(flow.get("notice", "x")).toBeNull();
    scans.length = 0;
    await runs.continueScan(defaultFileFilter());
    expect(calls.filter((c) => c.command === "catalog_index_walk")[1]!.payload).toMatchObject({ continueScanId: 3, paths: ["/music"] });
    expect(flow.get("resumableScan", "x")).toBeNull();
    expect(flow.get("notice", null)).toBe("Indexed 12 files into the library.");
  });

  it("does nothing without a selection or with an empty filter, and reports a refusal", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    const { flow, runs, calls } = setup({ catalog_index_walk: new Error("Select at least one extension, or turn on Include every file.") });
    await runs.indexWalk(defaultFileFilter());
    flow.set("paths", ["/music"]);
    await runs.indexWalk({ includeAllFiles: false, extensions: [] });
    expect(calls.filter((c) => c.command === "catalog_index_walk")).toHaveLength(0);
    await runs.indexWalk(defaultFileFilter());
    expect(flow.get("error", null)).toBeTruthy();
    expect(flow.get("isScanning", true)).toBe(false);
    expect(logged).toHaveBeenCalledWith("[norvo-suite:catalog-index]", "Select at least one extension, or turn on Include every file.", expect.anything());
    logged.mockRestore();
  });
});

describe("the detector scan", () => {
  it("hands a finished scan to the review, merged when asked", async () => {
    const { flow, runs, calls, navigate } = setup({ scan_folder: scanResult({ warnings: ["Find duplicates was not run: this version of the catalog does not include that detector yet."] }) });
    flow.setMany({ paths: ["/music"], mergeScans: true, scanResult: { ...scanResult(), files: [{ path: "/music/old.mp3" }] } });
    await runs.start(defaultFileFilter());
    expect(calls.some((c) => c.command === "scan_folder")).toBe(true);
    expect(navigate).toHaveBeenCalledWith("/cleanup/cleanup");
    const stored = flow.get<{ files: { path: string }[] }>("scanResult", { files: [] });
    expect(stored.files.map((f) => f.path)).toEqual(["/music/old.mp3", "/music/a.flac"]);
    expect(flow.get<{ fileCount: number }[]>("libraryRoots", [])[0]).toMatchObject({ fileCount: 12 });
    // The catalog copy, then the cross-drive analysis started in the
    // background, whose job the flow keeps for the analysis poll.
    await vi.waitFor(() => expect(flow.get("duplicateAnalysis", null)).toEqual(analysisJob));
    const sync = calls.map((c) => c.command).filter((c) => c === "catalog_index_scan" || c.includes("analyze"));
    expect(sync).toEqual(["catalog_index_scan", "catalog_start_analyze_duplicates"]);
  });

  it("a warning saying cancel keeps the review closed and offers the scan again", async () => {
    const { flow, runs, navigate } = setup({
      scan_folder: scanResult({ warnings: ["Scan CANCELLED before it finished."], files: [] }),
      catalog_list_scans: { scans: [{ id: 9, phase: "search", mode: "cleanup", status: "cancelled", rootPaths: ["/music"], filesSeen: 3, startedAt: 1 }] },
    });
    flow.set("paths", ["/music"]);
    await runs.scan(defaultFileFilter());
    expect(navigate).not.toHaveBeenCalled();
    expect(flow.get("resumableScan", null)).toMatchObject({ scanId: 9, mode: "cleanup" });
  });

  it("with all detectors off Start discovery runs the index walk", async () => {
    const off = { dedupe: false, junk: false, loudness: false, trimSilence: false, metadata: false, rename: false };
    const { flow, runs, calls } = setup({ catalog_index_walk: walkReply() });
    flow.setMany({ paths: ["/music"], categories: off });
    await runs.start(defaultFileFilter());
    expect(calls.some((c) => c.command === "catalog_index_walk")).toBe(true);
    expect(calls.some((c) => c.command === "scan_folder")).toBe(false);
  });
});

describe("cancel", () => {
  it("marks the run cancelling once, and reports a refused cancel", async () => {
    const { flow, runs, calls, notify } = setup({ cancel_scan: new Error("busy") });
    flow.setMany({ isScanning: true, progress: { phase: "search", progress: 0.5, filesSeen: 9 } });
    await runs.cancel();
    expect(calls.filter((c) => c.command === "cancel_scan")).toEqual([{ command: "cancel_scan", payload: { reason: "user requested" } }]);
    expect(flow.get("isCancelling", true)).toBe(false);
    expect(flow.get("progress", null)).toMatchObject({ phase: "search", filesSeen: 9, message: "Cancelling - stopping in-flight probes…" });
    expect(notify).toHaveBeenCalledWith(expect.objectContaining({ source: "cleanup-scan", message: "Could not cancel the scan. It will continue until it finishes on its own." }));
  });

  it("dismiss forgets the interrupted scan in the module too", () => {
    const { flow, runs, calls } = setup({});
    flow.set("resumableScan", { scanId: 4, rootPaths: [], filesSeen: 0, mode: "cleanup" });
    runs.dismiss();
    expect(flow.get("resumableScan", "x")).toBeNull();
    expect(calls).toEqual([{ command: "catalog_dismiss_scan", payload: { scanId: 4 } }]);
  });
});

describe("saved presets", () => {
  it("applies the four settings, and not while a run goes on", () => {
    const { flow, runs } = setup({});
    const settings = { recursive: false, maxFiles: 50, categories: { dedupe: false, junk: false, loudness: false, trimSilence: false, metadata: false, rename: false }, fileFilters: { includeAllFiles: true, extensions: [] } };
    flow.set("isScanning", true);
    runs.applyPreset(settings);
    expect(flow.get("maxFiles", 100000)).toBe(100000);
    flow.set("isScanning", false);
    runs.applyPreset(settings);
    expect(runs.presetSettings()).toEqual(settings);
    expect(runs.fileFilter()).toEqual({ includeAllFiles: true, extensions: [] });
  });
});
