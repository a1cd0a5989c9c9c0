import { beforeEach, describe, expect, it, vi } from "vitest";
import { MANIFESTS } from "../../../app/modules";
import { FlowStore } from "../flowStore";
import { buildJobRowList, JOB_FLOW_IDS, type JobFlowStores, type JobSummaryRow } from "../rows";
import { buildRowActions, layoutRowActions } from "./buildRowActions";
import { pauseAll, performRowAction } from "./performRowAction";
import type { JobActionDeps } from "./types";

let stores: JobFlowStores;
let deps: JobActionDeps & { audio: NonNullable<JobActionDeps["audio"]> };
const picture = { pause: vi.fn(async () => ({})), resume: vi.fn(async () => ({})), cancel: vi.fn(async () => ({})) };

beforeEach(() => {
  vi.clearAllMocks();
  vi.spyOn(console, "error").mockImplementation(() => {});
  stores = Object.fromEntries(JOB_FLOW_IDS.map((id) => [id, new FlowStore()])) as JobFlowStores;
  deps = {
    stores,
    desktop: true,
    audio: {
      pause: vi.fn(async () => ({})),
      resume: vi.fn(async () => ({})),
      cancel: vi.fn(async () => ({})),
      retryFailedJob: vi.fn(async () => ({ summary: { totalCount: 4 } })),
      cancelMetadataWrite: vi.fn(async () => ({})),
      stopBatchRip: vi.fn(async () => ({})),
      cancelRip: vi.fn(async () => ({})),
      cancelDvdRip: vi.fn(async () => ({})),
    },
    media: () => picture,
    catalog: { cancelScan: vi.fn(async () => ({})), catalogDismissScan: vi.fn(async () => ({})), pauseSaveTransfer: vi.fn(async () => ({})) },
    revealPath: vi.fn(async () => {}),
    openFolder: vi.fn(async () => {}),
    openModuleLogs: vi.fn(async () => {}),
    retrySettings: () => ({ savePlayableValidationFailures: true }),
    now: () => 1_000,
  };
});

const rows = (): JobSummaryRow[] => buildJobRowList(stores, MANIFESTS);
const row = (id: string): JobSummaryRow => {
  const found = rows().find((candidate) => candidate.id === id);
  if (!found) throw new Error(`no row ${id}`);
  return found;
};
const labels = (id: string, desktop = true) =>
  buildRowActions(row(id), stores, { desktop, audioAvailable: true }).map((action) => action.label);

describe("row actions", () => {
  it.each<[string, Partial<Record<keyof JobFlowStores, Record<string, unknown>>>, string, boolean, string[]]>([
    [
      "a running conversion",
      { "audio.convert": { step: "progress", outputPath: "/out", sourceEntries: [{ kind: "file", path: "/a.wav" }, { kind: "folder", path: "/in" }] } },
      "audio.convert",
      true,
      ["Open input folder", "Open output folder", "View logs", "Pause", "Stop", "Remove"],
    ],
    ["a paused conversion outside the desktop", { "video.convert": { step: "progress", isProgressPaused: true } }, "video.convert", false, ["Resume", "Stop", "Remove"]],
    ["a conversion waiting for review", { "pictures.convert": { step: "review", runTotalCount: 2 } }, "pictures.convert", true, ["View logs", "Cancel"]],
    [
      "a failed audio run that can be retried",
      { "audio.convert": { step: "results", runResult: { jobId: "j", summary: { totalCount: 2, completedCount: 1, failedCount: 1 } } } },
      "audio.convert",
      true,
      ["View logs", "Retry failed", "Remove"],
    ],
    ["a tag write", { "audio.metadata": { outputFolder: "/tags", writeProgress: { completed: 1, total: 3 } } }, "audio.metadata", true, ["Open output folder", "Stop", "Remove"]],
    ["a CD rip", { "audio.rip-cd": { step: "ripping", outputRoot: "/music" } }, "audio.rip-cd", true, ["Open output folder", "Stop", "Remove"]],
    ["a running save transfer", { cleanup: { saveTransferSummary: { id: "t", status: "running" } } }, "cleanup.save:t", true, ["Pause after current file", "View progress and details"]],
    ["a running catalog scan", { cleanup: { isScanning: true, paths: ["/p"] } }, "cleanup.scan", true, ["Open scan folder", "View logs", "Stop scan", "Remove"]],
    ["an interrupted scan", { cleanup: { resumableScan: { scanId: 4 } } }, "cleanup.scan.resume", false, ["Continue scan", "Cancel"]],
    ["a compress job", { "audio.compress": { step: "progress" } }, "audio.compress", true, []],
  ])("%s", (_name, snapshots, id, desktop, expected) => {
    for (const [flow, snapshot] of Object.entries(snapshots)) stores[flow as keyof JobFlowStores].importSnapshot(snapshot);
    expect(labels(id, desktop)).toEqual(expected);
  });

  it("controls are buttons; the rest go into the menu with a separator before the first destructive entry", () => {
    stores["audio.convert"].importSnapshot({ step: "progress", outputPath: "/out" });
    const running = layoutRowActions(buildRowActions(row("audio.convert"), stores, { desktop: true, audioAvailable: true }));
    expect(running.buttons.map((action) => action.label)).toEqual(["Pause", "Stop"]);
    expect(running.menu.map((entry) => (entry === "separator" ? "|" : entry.label))).toEqual(["Open output folder", "View logs", "|", "Remove"]);
    stores["audio.convert"].importSnapshot({ step: "results", runResult: { completed: 1 } });
    const finished = layoutRowActions(buildRowActions(row("audio.convert"), stores, { desktop: true, audioAvailable: true }));
    expect(finished.buttons.map((action) => action.label)).toEqual(["Remove"]);
    expect(finished.menu.map((entry) => (entry === "separator" ? "|" : entry.label))).toEqual(["Open output folder", "View logs"]);
  });
});

describe("stopping a conversion", () => {
  it("records the run as cancelled once the module accepts the cancel", async () => {
    const store = stores["audio.convert"];
    store.importSnapshot({ step: "progress", runStartedAt: 10, runTotalCount: 5, progressIndex: 2 });
    await performRowAction("stop", row("audio.convert"), deps);
    expect(deps.audio.cancel).toHaveBeenCalledWith({ reason: "user-cancel" });
    expect(store.get("step", null)).toBe("results");
    expect(store.get("runResult", null)).toMatchObject({ cancelled: true, summary: { completedCount: 2, skippedCount: 3 } });
    expect(row("audio.convert")).toMatchObject({ bucket: "past", detail: "Cancelled" });
  });

  it("never reports a cancelled run while the module may still convert: the row says the stop failed and offers it again", async () => {
    const store = stores["pictures.convert"];
    store.importSnapshot({ step: "progress", runStartedAt: 10 });
    picture.cancel.mockRejectedValueOnce(new Error('Sidecar command "cancel_conversion" timed out after 5000ms'));
    await performRowAction("stop", row("pictures.convert"), deps);
    expect(store.get("step", null)).toBe("progress");
    expect(store.get("runResult", null)).toBeNull();
    expect(store.get("runCancelled", null)).toBe(false);
    expect(row("pictures.convert")).toMatchObject({ bucket: "current", status: "running", detail: expect.stringMatching(/^Stopping failed: .*may still be running\.$/) });
    expect(labels("pictures.convert")).toContain("Try stopping again");

    await performRowAction("stop", row("pictures.convert"), deps);
    expect(store.get("runResult", null)).toMatchObject({ completed: 0, results: [] });
    expect(labels("pictures.convert")).not.toContain("Try stopping again");
  });

  it("a run still starting is left to end through its own answer", async () => {
    const store = stores["video.convert"];
    store.importSnapshot({ step: "progress", isStartingRun: true });
    await performRowAction("stop", row("video.convert"), deps);
    expect(store.get("step", null)).toBe("progress");
    expect(store.get("isCancellingConversion", null)).toBe(true);
  });

  it("Remove on a running conversion cancels it first and then resets the wizard, unless the cancel failed", async () => {
    const store = stores["audio.convert"];
    store.importSnapshot({ step: "progress", runStartedAt: 1, sourceEntries: [{ kind: "file", path: "/a.wav" }] });
    vi.mocked(deps.audio.cancel).mockRejectedValueOnce(new Error("busy"));
    await performRowAction("delete", row("audio.convert"), deps);
    expect(store.get("step", null)).toBe("progress");
    await performRowAction("delete", row("audio.convert"), deps);
    expect(deps.audio.cancel).toHaveBeenCalledTimes(2);
    expect(store.get("step", null)).toBe("setup-source");
    expect(store.get("sourceEntries", null)).toEqual([]);
    expect(rows()).toEqual([]);
  });
});

describe("other row actions", () => {
  it("pause and resume set the pause state; Pause all pauses a web optimisation too", async () => {
    stores["audio.convert"].importSnapshot({ step: "progress" });
    stores["pictures.convert"].importSnapshot({ step: "progress", runOperation: "optimize-web" });
    await pauseAll(rows(), deps);
    expect(deps.audio.pause).toHaveBeenCalledTimes(1);
    expect(picture.pause).toHaveBeenCalledTimes(1);
    expect(stores["pictures.convert"].get("pauseStartedAt", null)).toBe(1_000);
    await performRowAction("resume", row("audio.convert"), deps);
    expect(deps.audio.resume).toHaveBeenCalledTimes(1);
    expect(stores["audio.convert"].get("isProgressPaused", null)).toBe(false);
  });

  it("Retry failed without a saved job id explains why; with one it runs the failed files again", async () => {
    const store = stores["audio.convert"];
    store.importSnapshot({ step: "results", runtimeError: "x", runResult: { summary: { failedCount: 1 } } });
    // The row needs a job id to offer the action; the wizard can still ask for it.
    expect(await performRowAction("retry", { ...row("audio.convert") }, deps)).toBe("navigate");
    expect(store.get("runtimeError", null)).toBe("No job id is associated with this run - retry needs a saved job manifest.");
    store.set("runResult", { jobId: "job-7", summary: { failedCount: 1 } });
    await performRowAction("retry", row("audio.convert"), deps);
    expect(deps.audio.retryFailedJob).toHaveBeenCalledWith({ jobId: "job-7", scope: "failed", savePlayableValidationFailures: true });
    expect(store.exportSnapshot(["step", "progressIndex", "isRetryingFailed", "runtimeError"])).toEqual({
      step: "results",
      progressIndex: 4,
      isRetryingFailed: false,
      runtimeError: null,
    });
  });

  it("catalog rows: stopping a scan, dismissing an interrupted one, reopening a save", async () => {
    const store = stores.cleanup;
    store.importSnapshot({ isScanning: true, startedAt: 5 });
    await performRowAction("stop", row("cleanup.scan"), deps);
    expect(deps.catalog.cancelScan).toHaveBeenCalledWith({ reason: "user requested" });
    expect(store.get("isScanning", null)).toBe(false);

    store.importSnapshot({ resumableScan: { scanId: 9 } });
    deps.catalog.catalogDismissScan = vi.fn(async () => Promise.reject(new Error("gone")));
    await performRowAction("delete", row("cleanup.scan.resume"), deps);
    expect(deps.catalog.catalogDismissScan).toHaveBeenCalledWith({ scanId: 9 });
    expect(store.get("resumableScan", undefined)).toBeNull();

    store.importSnapshot({ saveInventorySummary: { id: "inv", status: "running" } });
    expect(await performRowAction("retry", row("cleanup.inventory:inv"), deps)).toBe("navigate");
    expect(store.exportSnapshot(["saveInventoryId", "saveStep"])).toEqual({ saveInventoryId: "inv", saveStep: "inventory" });
  });

  it("a rip stop names the cancel in the flow", async () => {
    stores["audio.rip-cd"].importSnapshot({ step: "ripping", mediaKind: "dvd" });
    await performRowAction("stop", row("audio.rip-cd"), deps);
    expect(deps.audio.cancelDvdRip).toHaveBeenCalledWith({ reason: "user-cancel" });
    expect(stores["audio.rip-cd"].get("runtimeError", null)).toBe("Rip cancelled by user.");
  });
});
