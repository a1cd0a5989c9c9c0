import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SourceEntry } from "../../lib/paths";
import { memoryStore } from "../../platform/storage";
import type { FlowId } from "./flowActivity";
import { flowListsStorageKey } from "./flowLists";
import { flowStorageKey, installFlowPersistence, loadFlowSnapshot, MAX_STORED_CHARACTERS } from "./flowPersistence";
import { FLOW_PERSISTENCE } from "./flowRepairs";
import { FlowStore } from "./flowStore";

// Drafts of a few thousand sources, saved as the window saves them and loaded
// again as the next start does.

const file = (path: string): SourceEntry => ({ kind: "file", path, displayName: path.slice(path.lastIndexOf("/") + 1) });

/** `count` tracks, twelve to an album folder, under names as a music library has them. */
function albumTracks(count: number): SourceEntry[] {
  return Array.from({ length: count }, (_, i) => {
    const album = Math.floor(i / 12);
    return file(`/home/ana/Music/Library/Artist ${album % 40} - Collected Works/Album ${album} (Remastered Edition)/${String((i % 12) + 1).padStart(2, "0")} - A Fairly Long Song Title Number ${i}.flac`);
  });
}

/** A planned picture row as the module sends it: each carries its file's details. */
const pictureRow = (path: string, i: number) => ({
  id: `row-${i}`,
  input: { path, format: "jpeg", width: 6000, height: 4000, bytes: 8_421_337 + i, hasAlpha: false },
  outputFile: path.replace("/Camera Uploads/", "/Camera Uploads (web)/").replace(/\.jpg$/, ".webp"),
  outputFormat: "webp",
  conflictKind: "none",
  decision: "convert",
  quality: { preset: "high", qualityValue: 82, lossless: false },
  replacesExisting: false,
});

describe("a large draft across a restart", () => {
  let storage: ReturnType<typeof memoryStore>;
  let warn: ReturnType<typeof vi.fn<(message: string) => void>>;
  beforeEach(() => {
    vi.useFakeTimers();
    storage = memoryStore();
    warn = vi.fn<(message: string) => void>();
  });
  afterEach(() => vi.useRealTimers());

  /** Saves the flow after `changes`, each one a save apart, and returns what the next start loads. */
  function saveAndLoad(flowId: FlowId, ...changes: Array<Record<string, unknown>>): Record<string, unknown> | undefined {
    const store = new FlowStore();
    const stop = installFlowPersistence(new Map([[flowId, store]]), { storage, warn });
    for (const change of changes) {
      store.setMany(change);
      vi.advanceTimersByTime(400);
    }
    stop();
    for (const [key, text] of Object.entries(storage.dump())) expect(text.length, key).toBeLessThan(MAX_STORED_CHARACTERS);
    const loaded = loadFlowSnapshot(flowId, storage);
    return loaded && FLOW_PERSISTENCE[flowId].sanitizeOnLoad(loaded);
  }

  it("an audio draft of 5,000 sources comes back with its sources, exclusions, output folder and step", () => {
    const sources = albumTracks(5_000);
    const excluded = sources.slice(0, 300).map((entry) => entry.path);
    const draft = {
      step: "setup-output",
      sourceEntries: sources,
      excludedSourceFilePaths: excluded,
      outputPath: "/home/ana/Converted",
      outputFormats: ["mp3", "flac"],
      outputEncodingByFormat: { mp3: { preset: "high" } },
    };
    // A draft this size stored whole is past the load limit.
    expect(JSON.stringify(draft).length).toBeGreaterThan(MAX_STORED_CHARACTERS);
    const loaded = saveAndLoad("audio.convert", draft);
    expect(loaded).toMatchObject(draft);
    expect(loaded!.sourceEntries).toEqual(sources);
    expect(loaded!.excludedSourceFilePaths).toEqual(excluded);
    expect(warn).not.toHaveBeenCalled();
    // Each album's folder is written once, not once per track.
    const lists = storage.getItem(flowListsStorageKey("audio.convert"))!;
    expect(lists.split("Album 7 (Remastered Edition)/").length - 1).toBe(2);
  });

  it("a picture Review of 2,000 files with its plan comes back with its sources and settings, its plan to be made again", () => {
    const paths = Array.from({ length: 2_000 }, (_, i) => `/home/ana/Pictures/Camera Uploads/${2020 + (i % 5)}/IMG_${String(i).padStart(5, "0")}.jpg`);
    const plannedRows = paths.map(pictureRow);
    const settings = { outputPath: "/home/ana/Pictures/Camera Uploads (web)", outputFormats: ["webp"], outputEncodingByFormat: { webp: { preset: "high", qualityValue: 82, lossless: false } } };
    expect(JSON.stringify(plannedRows).length).toBeGreaterThan(MAX_STORED_CHARACTERS);
    const loaded = saveAndLoad("pictures.convert", { step: "review", sourceEntries: paths.map(file), plannedRows, ...settings });
    expect(loaded).toMatchObject({ step: "review", ...settings });
    expect(loaded!.sourceEntries).toEqual(paths.map(file));
    expect(loaded).not.toHaveProperty("plannedRows");
    expect(warn).not.toHaveBeenCalled();
  });

  it("keeps a plan of 499 rows", () => {
    const plannedRows = Array.from({ length: 499 }, (_, i) => pictureRow(`/p/${i}.jpg`, i));
    expect(saveAndLoad("pictures.convert", { step: "review", plannedRows })!.plannedRows).toEqual(plannedRows);
  });

  it("a video flow whose findings alone pass the limit loses only them, keeps its folder scans and warns once", () => {
    const findings = Array.from({ length: 4_000 }, (_, i) => ({
      severity: "warning",
      code: "lossy-reencode",
      message: `Clip ${i} is re-encoded with a lossy codec; some detail of the original recording will be lost in the copy.`,
      rowId: `row-${i}`,
    }));
    const folders = Array.from({ length: 300 }, (_, i) => `/home/ana/Videos/Holiday ${i}`);
    const folderScans = Object.fromEntries(folders.map((folder) => [folder, { state: "ready", count: 14 }]));
    const sources = folders.map((path) => ({ kind: "folder", path, displayName: path.slice(16) }));
    const loaded = saveAndLoad(
      "video.convert",
      { step: "review", sourceEntries: sources, folderScans, prepareFindings: findings, outputPath: "/home/ana/Videos/Out" },
      { progressIndex: 1 },
      { progressIndex: 2 },
    );
    expect(loaded).toMatchObject({ step: "review", sourceEntries: sources, folderScans, outputPath: "/home/ana/Videos/Out", progressIndex: 2 });
    expect(loaded).not.toHaveProperty("prepareFindings");
    expect(warn.mock.calls).toEqual([['[flow-persistence] "video.convert" is too large to keep whole; left out of its saved state: prepareFindings.']]);
  });

  it("saves a run's progress without writing its source list again", () => {
    const store = new FlowStore();
    const setItem = vi.spyOn(storage, "setItem");
    const stop = installFlowPersistence(new Map([["audio.convert", store]]), { storage });
    store.setMany({ step: "progress", sourceEntries: albumTracks(2_000), progressIndex: 0 });
    vi.advanceTimersByTime(400);
    setItem.mockClear();
    for (let index = 1; index <= 5; index += 1) {
      store.set("progressIndex", index);
      vi.advanceTimersByTime(400);
    }
    stop();
    expect(setItem.mock.calls.map(([key]) => key)).toEqual(Array(5).fill(flowStorageKey("audio.convert")));
    expect(Math.max(...setItem.mock.calls.map(([, text]) => text.length))).toBeLessThan(100);
  });
});
