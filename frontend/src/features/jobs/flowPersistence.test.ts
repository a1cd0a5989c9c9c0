import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { memoryStore } from "../../platform/storage";
import { FLOW_IDS, type FlowId } from "./flowActivity";
import { flowListsStorageKey } from "./flowLists";
import { fitRecord, flowStorageKey, installFlowPersistence, loadFlowSnapshot } from "./flowPersistence";
import { FLOW_PERSISTENCE, trimFlowSnapshot } from "./flowRepairs";
import { FlowStore } from "./flowStore";

const rows = (n: number) => Array.from({ length: n }, (_, i) => ({ id: i }));

describe("repairs on load", () => {
  const cases: Array<{ name: string; flow: FlowId; saved: Record<string, unknown>; expected: Record<string, unknown> }> = [
    {
      name: "a convert run saved at progress with 800 rows resumes at review with their count",
      flow: "audio.convert",
      saved: { step: "progress", reviewRows: rows(800), isStartingRun: true },
      expected: { step: "review", runTotalCount: 800, reviewRows: undefined, isStartingRun: false, runStartedAt: null },
    },
    {
      name: "a convert run saved at progress with no rows and no total starts over",
      flow: "video.convert",
      saved: { step: "progress" },
      expected: { step: "setup-source", scanStatus: "idle" },
    },
    {
      name: "a convert run saved at progress with a few rows goes back to review and keeps them",
      flow: "pictures.convert",
      saved: { step: "progress", reviewRows: rows(3), runTotalCount: 0 },
      expected: { step: "review", reviewRows: rows(3), runTotalCount: 0 },
    },
    {
      name: "a picture run that kept its request stays at progress for the new page to carry on, its flags cleared",
      flow: "pictures.convert",
      saved: { step: "progress", runTotalCount: 40, isStartingRun: true, resumableRun: { plan: { outputDir: "/out" }, rows: [{ id: "r1" }], doneItems: [] } },
      expected: { step: "progress", runTotalCount: 40, isStartingRun: false, runStartedAt: null },
    },
    {
      name: "a kept request without rows resumes nothing: the run goes back to review",
      flow: "video.convert",
      saved: { step: "progress", runTotalCount: 4, resumableRun: { plan: {}, rows: [] } },
      expected: { step: "review" },
    },
    {
      name: "a convert flow keeps only ready folder scans, confirm returns to review and default notes go",
      flow: "audio.convert",
      saved: {
        step: "confirm",
        folderScans: { "/a": { state: "ready" }, "/b": { state: "scanning" }, "/c": 3 },
        outputPickerNote: "Using last output folder: /x",
      },
      expected: { step: "review", folderScans: { "/a": { state: "ready" } }, outputPickerNote: "" },
    },
    {
      name: "audio compress keeps its draft like a convert flow and never comes back running",
      flow: "audio.compress",
      saved: { step: "progress", reviewRows: rows(2), runTotalCount: 2, outputPath: "/smaller", isStartingRun: true },
      expected: { step: "review", reviewRows: rows(2), outputPath: "/smaller", isStartingRun: false },
    },
    {
      name: "a compress run at queued ends at results",
      flow: "video.compress",
      saved: { step: "queued", queuedLabel: "Next" },
      expected: { step: "results", queuedLabel: "", isPreparingBatch: false },
    },
    {
      name: "the metadata editor reopens at the file choice",
      flow: "audio.metadata",
      saved: { step: "review-write", history: [1] },
      expected: { step: "pick-files", history: [1] },
    },
    {
      name: "a CD rip with a result reopens at results",
      flow: "audio.rip-cd",
      saved: { step: "ripping", runResult: { ok: true }, batchRipState: { running: true, drives: [] } },
      expected: { step: "results", batchRipState: { running: false, drives: [] }, progress: null, dvdProgress: null },
    },
    {
      name: "a DVD rip without a result but with titles reopens at its output choice",
      flow: "audio.rip-cd",
      saved: { step: "ripping", mediaKind: "dvd", runResult: { cd: true }, dvdSelectedTitles: [1] },
      expected: { step: "choose-dvd-output" },
    },
    {
      name: "a CD rip without tracks goes back to the drive",
      flow: "audio.rip-cd",
      saved: { step: "ripping", planTracks: [] },
      expected: { step: "select-drive" },
    },
    {
      name: "the catalog keeps valid ids and categories and forgets a running scan",
      flow: "cleanup",
      saved: {
        saveInventoryId: 7,
        saveTransferId: "t1",
        saveSelectedCategories: ["videos", "bogus", "photos", "videos"],
        saveSourcePath: null,
        isScanning: true,
      },
      expected: {
        saveInventoryId: null,
        saveTransferId: "t1",
        saveSelectedCategories: ["videos", "photos"],
        saveSourcePath: "",
        rescueDefaultDestination: "",
        isScanning: false,
        saveCoverageAcknowledged: false,
      },
    },
    {
      name: "a watch run is forgotten",
      flow: "watchdog",
      saved: { step: "progress", runAttemptId: "a1", progressSnapshot: { completed: 1 } },
      expected: { step: "idle", runAttemptId: "", progressSnapshot: null, queuedLabel: "" },
    },
    {
      name: "the media player's scan is reset",
      flow: "media.player",
      saved: { scanStatus: "scanning", scanFilesFound: 12 },
      expected: { scanStatus: "idle", scanFilesFound: 0, scanFoldersVisited: 0 },
    },
  ];

  it.each(cases)("$name", ({ flow, saved, expected }) => {
    const repaired = FLOW_PERSISTENCE[flow].sanitizeOnLoad(saved);
    for (const [key, value] of Object.entries(expected)) {
      if (value === undefined) expect(repaired).not.toHaveProperty(key);
      else expect(repaired[key]).toEqual(value);
    }
  });

  it("an automation list of 150 jobs reloads at most 100 valid ones, running ones interrupted", () => {
    const jobs = Array.from({ length: 150 }, (_, i) => ({ id: `j${i}`, mediaType: "audio", status: i % 2 ? "running" : "done" }));
    jobs[1] = { id: 5 as unknown as string, mediaType: "audio", status: "done" };
    const repaired = FLOW_PERSISTENCE.automation.sanitizeOnLoad({ jobs, extra: true });
    const kept = repaired.jobs as Array<{ id: string; status: string }>;
    expect(kept).toHaveLength(99);
    expect(kept.every((job) => job.status === "done" || job.status === "interrupted")).toBe(true);
    expect(kept[2]).toEqual({ id: "j3", mediaType: "audio", status: "interrupted" });
    expect(repaired).not.toHaveProperty("extra");
  });
});

describe("loadFlowSnapshot", () => {
  it.each([
    ["a JSON object", '{"step":"review"}', { step: "review" }, true],
    ["an array", "[1]", undefined, true],
    ["unparsable text", "{step", undefined, true],
    ["499,999 characters", `{"a":"${"x".repeat(499_991)}"}`, "loads", true],
    ["500,000 characters", `{"a":"${"x".repeat(499_992)}"}`, undefined, false],
  ])("%s", (_name, text, expected, kept) => {
    const storage = memoryStore({ [flowStorageKey("audio.convert")]: text });
    const loaded = loadFlowSnapshot("audio.convert", storage);
    if (expected === "loads") expect(loaded).toHaveProperty("a");
    else expect(loaded).toEqual(expected);
    expect(storage.getItem(flowStorageKey("audio.convert")) !== null).toBe(kept);
  });

  it("gives nothing when storage throws", () => {
    const storage = { getItem: () => { throw new Error("denied"); }, setItem: () => {}, removeItem: () => {} };
    expect(loadFlowSnapshot("cleanup", storage)).toBeUndefined();
  });
});

describe("fitRecord", () => {
  const part = (key: string, value: unknown) => ({ key, text: JSON.stringify(value) });
  const parts = [part("step", "x".repeat(60)), part("a", "y".repeat(40)), part("b", "z".repeat(30)), part("c", 1)];
  it.each([
    ["keeps every value of a record under the limit", 200, []],
    ["leaves out only the largest value when that is enough, never the step", 150, ["a"]],
    ["leaves out the next largest when one is not enough", 100, ["a", "b"]],
    ["keeps the step even when the record cannot fit", 10, ["a", "b", "c"]],
  ])("%s", (_name, limit, leftOut) => {
    const fitted = fitRecord(parts, limit);
    expect(fitted.leftOut).toEqual(leftOut);
    const record = JSON.parse(fitted.text) as Record<string, unknown>;
    expect(Object.keys(record)).toEqual(parts.map((p) => p.key).filter((key) => !leftOut.includes(key)));
    if (limit > 10) expect(fitted.text.length).toBeLessThan(limit);
  });
});

describe("trimFlowSnapshot", () => {
  it("leaves out long review lists and the rows of large results", () => {
    expect(trimFlowSnapshot({ reviewRows: rows(500) })).toEqual({});
    expect(trimFlowSnapshot({ reviewRows: rows(499) }).reviewRows).toHaveLength(499);
    expect(trimFlowSnapshot({ runResult: { rows: rows(500), summary: 1 } })).toEqual({
      runResult: { rows: [], summary: 1, successfulRowsOmitted: true, skippedRowsOmitted: true },
    });
    expect(trimFlowSnapshot({ runResult: { rows: rows(499) } })).toEqual({ runResult: { rows: rows(499) } });
  });
});

describe("installFlowPersistence", () => {
  let stores: Map<FlowId, FlowStore>;
  beforeEach(() => {
    vi.useFakeTimers();
    stores = new Map(FLOW_IDS.map((id) => [id, new FlowStore()]));
  });
  afterEach(() => vi.useRealTimers());

  it("saves once, 400 ms after the last of two changes 300 ms apart, only the saved keys", () => {
    const storage = memoryStore();
    const setItem = vi.spyOn(storage, "setItem");
    const stop = installFlowPersistence(stores, { storage });
    const convert = stores.get("audio.convert")!;
    convert.set("step", "review");
    vi.advanceTimersByTime(300);
    convert.set("isStartingRun", true);
    convert.set("outputPath", "/music");
    vi.advanceTimersByTime(399);
    expect(setItem).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(setItem).toHaveBeenCalledTimes(FLOW_IDS.length);
    expect(JSON.parse(storage.getItem(flowStorageKey("audio.convert"))!)).toEqual({ step: "review", outputPath: "/music" });
    stop();
  });

  it("after the first save writes only the flows that changed, and writes each unchanged value out only once", () => {
    const storage = memoryStore();
    const setItem = vi.spyOn(storage, "setItem");
    const stop = installFlowPersistence(stores, { storage });
    const convert = stores.get("audio.convert")!;
    const entries = { toJSON: vi.fn(() => ["/music/a.wav"]) };
    convert.setMany({ step: "progress", sourceEntries: entries, progressIndex: 1 });
    vi.advanceTimersByTime(400);
    setItem.mockClear();
    for (const index of [2, 3]) {
      convert.set("progressIndex", index);
      // Worker statistics are not kept; a save after them changes nothing.
      convert.set("workerStats", { slots: index });
      vi.advanceTimersByTime(400);
    }
    expect(setItem.mock.calls.map(([key]) => key)).toEqual([flowStorageKey("audio.convert"), flowStorageKey("audio.convert")]);
    expect(entries.toJSON).toHaveBeenCalledTimes(1);
    expect(loadFlowSnapshot("audio.convert", storage)).toEqual({ step: "progress", sourceEntries: ["/music/a.wav"], progressIndex: 3 });
    // A new list is a new value, written out again; a removed key leaves the saved text.
    convert.setMany({ sourceEntries: ["/music/b.wav"], progressIndex: undefined });
    vi.advanceTimersByTime(400);
    expect(loadFlowSnapshot("audio.convert", storage)).toEqual({ step: "progress", sourceEntries: ["/music/b.wav"] });
    convert.set("workerStats", null);
    vi.advanceTimersByTime(400);
    expect(setItem.mock.calls.slice(2).map(([key]) => key)).toEqual([flowListsStorageKey("audio.convert"), flowStorageKey("audio.convert")]);
    stop();
  });

  it("saves at once when the window is hidden 100 ms after a change, and when it stops", () => {
    const storage = memoryStore();
    const stop = installFlowPersistence(stores, { storage });
    stores.get("cleanup")!.set("paths", ["/a"]);
    vi.advanceTimersByTime(100);
    const hidden = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    document.dispatchEvent(new Event("visibilitychange"));
    hidden.mockRestore();
    expect(JSON.parse(storage.getItem(flowStorageKey("cleanup"))!)).toEqual({ paths: ["/a"] });
    stores.get("cleanup")!.set("paths", ["/b"]);
    stop();
    expect(JSON.parse(storage.getItem(flowStorageKey("cleanup"))!)).toEqual({ paths: ["/b"] });
  });

  it("warns once per failing flow until a save of it succeeds again, and other flows still save", () => {
    const inner = memoryStore();
    let full = true;
    const storage = {
      ...inner,
      setItem: (key: string, value: string) => {
        if (full && key === flowStorageKey("watchdog")) throw new Error("quota exceeded");
        inner.setItem(key, value);
      },
    };
    const warn = vi.fn();
    const stop = installFlowPersistence(stores, { storage, warn });
    const save = () => {
      stores.get("watchdog")!.set("step", `s${Math.random()}`);
      vi.advanceTimersByTime(400);
    };
    save();
    save();
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn).toHaveBeenCalledWith(
      '[flow-persistence] could not save "watchdog" to localStorage; this flow will not survive restart. quota exceeded',
    );
    expect(inner.getItem(flowStorageKey("cleanup"))).toBe("{}");
    full = false;
    save();
    full = true;
    save();
    expect(warn).toHaveBeenCalledTimes(2);
    stop();
  });
});
