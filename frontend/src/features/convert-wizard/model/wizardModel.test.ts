import { describe, expect, it } from "vitest";
import { translate } from "../../i18n";
import { memoryStore } from "../../../platform/storage";
import {
  convertStepCaption,
  convertStepIndex,
  readConvertMode,
  redirectStepForMode,
  stepperPercent,
  writeConvertMode,
  CONVERT_MODE_STORAGE_KEY,
} from "./steps";
import {
  classifyDroppedPaths,
  folderScanCaption,
  folderScanEstimate,
  folderScanPercent,
  lookupByFolder,
  normalizeFolderKey,
  skipJunkDirectoriesPayload,
  takeSourceHandoff,
  SOURCE_HANDOFF_KEY,
} from "./sources";
import {
  applyDefaultConflictPolicies,
  copyOutputName,
  hasAskConflicts,
  loadPreparedPages,
  samplePaths,
  writtenFormatCount,
  type ReviewRow,
} from "./review";

const t = (key: string, params?: Record<string, string | number>) => translate("en", key, params);

describe("step model", () => {
  it("maps wizard steps onto the stepper of each mode", () => {
    expect(convertStepIndex("confirm", "advanced")).toBe(2);
    expect(stepperPercent(convertStepIndex("confirm", "advanced"), 4)).toBe(67);
    expect(convertStepIndex("review", "simple")).toBe(0);
    expect(convertStepIndex("results", "simple")).toBe(2);
    expect(convertStepIndex("nonsense", "advanced")).toBe(0);
    expect(stepperPercent(9, 3)).toBe(100);
  });

  it("leaves the review when simple mode has none, and keeps the step otherwise", () => {
    expect(redirectStepForMode("review", "simple")).toBe("setup-output");
    expect(redirectStepForMode("confirm", "simple")).toBe("setup-output");
    expect(redirectStepForMode("setup-output", "advanced")).toBe("setup-output");
    expect(redirectStepForMode("review", "advanced")).toBe("review");
  });

  it("captions the running step as converting", () => {
    expect(convertStepCaption("progress", "advanced", t)).toBe("Step 4 of 4 · Converting…");
    expect(convertStepCaption("setup-output", "simple", t)).toBe("Step 2 of 3 · Output");
  });

  it("stores the mode as plain text and reads anything but advanced as simple", () => {
    const storage = memoryStore();
    expect(readConvertMode(storage)).toBe("simple");
    writeConvertMode("advanced", storage);
    expect(storage.dump()[CONVERT_MODE_STORAGE_KEY]).toBe("advanced");
    expect(readConvertMode(storage)).toBe("advanced");
    storage.setItem(CONVERT_MODE_STORAGE_KEY, "ADVANCED");
    expect(readConvertMode(storage)).toBe("simple");
  });
});

describe("folder scans", () => {
  it.each([
    ["C:\\Music\\", "c:/music"],
    ["//Server/Share/", "//server/share"],
    ["/Music/", "/Music"],
    ["/", "/"],
    ["c:\\", "c:/"],
  ])("normalises %s to %s", (path, key) => {
    expect(normalizeFolderKey(path)).toBe(key);
  });

  it("finds map entries under another spelling of the same folder", () => {
    expect(lookupByFolder({ "C:\\Music": 1 }, "c:/music/")).toBe(1);
    expect(lookupByFolder({ "/Music": 1 }, "/music")).toBeUndefined();
  });

  it("estimates one folder's progress from files found and time", () => {
    expect(folderScanEstimate({ inputPath: "/a", filesFound: 35 }, 0)).toBe(40);
    expect(folderScanEstimate({ inputPath: "/a", filesFound: 60, phase: "probing" }, 20_000)).toBe(94);
    expect(folderScanEstimate(undefined, 0)).toBe(6);
    expect(folderScanEstimate({ inputPath: "/a", filesFound: 1_000_000, phase: "probing" }, 10_000_000)).toBe(97);
  });

  it("counts finished folders, failed ones included, and only live progress of a pending folder", () => {
    const scans = { "/a": { state: "ready" as const, count: 3 }, "/b": { state: "pending" as const, count: 0 } };
    const live = { inputPath: "/b/", filesFound: 35 };
    expect(folderScanPercent({ folderPaths: ["/a", "/b"], folderScans: scans, liveProgress: live, elapsedMs: 0 })).toBe(70);
    expect(folderScanPercent({ folderPaths: ["/a"], folderScans: scans, elapsedMs: 0 })).toBe(100);
    expect(folderScanPercent({ folderPaths: [], folderScans: {}, elapsedMs: 0 })).toBe(0);
    const failed = { "/a": { state: "error" as const, count: 0, message: "x" } };
    expect(folderScanPercent({ folderPaths: ["/a"], folderScans: failed, elapsedMs: 0 })).toBe(100);
    expect(
      folderScanPercent({ folderPaths: ["/a", "/b"], folderScans: { "/b": { state: "pending", count: 0 } }, liveProgress: { inputPath: "/z", filesFound: 500 }, elapsedMs: 0 }),
    ).toBe(3);
  });

  it("captions the scan with folder, count, current name and time", () => {
    const scans = { "/m/a": { state: "ready" as const, count: 1200 }, "/m/b": { state: "pending" as const, count: 0 } };
    expect(
      folderScanCaption({ folderPaths: ["/m/a", "/m/b"], folderScans: scans, liveProgress: { inputPath: "/m/b", filesFound: 34, message: "/m/b/x/song.flac" }, elapsedMs: 65_000 }),
    ).toBe("Folder 2 of 2 · 1,234 files found · song.flac · 1m 5s");
    expect(folderScanCaption({ folderPaths: ["/m/b"], folderScans: {}, elapsedMs: 120_000 })).toBe("b · 2m");
    expect(folderScanCaption({ folderPaths: [], folderScans: {}, elapsedMs: 0, mediaLabel: "images" })).toBe(
      "Looking for supported images in your folders.",
    );
    expect(
      folderScanCaption({ folderPaths: ["/m/b"], folderScans: {}, liveProgress: { inputPath: "/m/b", filesFound: 1, phase: "probing" }, elapsedMs: 0 }),
    ).toBe("1 file found · checking unusual file types");
  });
});

describe("junk folders", () => {
  it("sends the setting only when it is turned off", () => {
    expect({ inputPath: "/m", ...skipJunkDirectoriesPayload(true) }).toEqual({ inputPath: "/m" });
    expect({ inputPath: "/m", ...skipJunkDirectoriesPayload(false) }).toEqual({ inputPath: "/m", skipJunkDirectories: false });
  });
});

describe("dropped paths", () => {
  it("keeps the dropped order and falls back to the name when stat fails", async () => {
    const stat = async (path: string) => {
      if (path.startsWith("C:")) throw new Error("no stat");
      return { isDirectory: path.endsWith("album") };
    };
    const entries = await classifyDroppedPaths(["C:\\Music\\album", "C:\\Music\\a.flac", "/m/album", "/m/b.wav"], stat);
    expect(entries.map((e) => [e.kind, e.displayName])).toEqual([
      ["folder", "album"],
      ["file", "a.flac"],
      ["folder", "album"],
      ["file", "b.wav"],
    ]);
  });

  it("asks at most eight stats at a time", async () => {
    let running = 0;
    let peak = 0;
    const stat = async () => {
      running += 1;
      peak = Math.max(peak, running);
      await new Promise((resolve) => setTimeout(resolve, 1));
      running -= 1;
      return { isDirectory: false };
    };
    const paths = Array.from({ length: 30 }, (_, i) => `/x/${i}.wav`);
    expect(await classifyDroppedPaths(paths, stat)).toHaveLength(30);
    expect(peak).toBe(8);
  });
});

describe("source hand-off", () => {
  it("reads once, keeps only non-empty string paths and removes the key", () => {
    const storage = memoryStore({ [SOURCE_HANDOFF_KEY]: JSON.stringify({ paths: ["", 3, "/a.wav"], replace: "yes", note: "From catalog" }) });
    expect(takeSourceHandoff(storage)).toEqual({ paths: ["/a.wav"], replace: false, note: "From catalog" });
    expect(storage.dump()).toEqual({});
    expect(takeSourceHandoff(storage)).toBeUndefined();
  });

  it.each(["not json", JSON.stringify({ replace: true }), JSON.stringify(null)])("treats %s as nothing", (text) => {
    expect(takeSourceHandoff(memoryStore({ [SOURCE_HANDOFF_KEY]: text }))).toBeUndefined();
  });
});

function row(id: string, outputFile: string, conflictKind: string, decision = "pending"): ReviewRow {
  return { id, inputFile: `/in/${id}.wav`, outputFile, outputFormat: "mp3", conflictKind, decision };
}

describe("conflicts", () => {
  it.each([
    ["x/song.mp3", 3, "x/song-copy(3).mp3"],
    ["/out/song.opus.ogg", 3, "/out/song-copy(3).opus.ogg"],
    ["/out/song.alac.m4a", 1, "/out/song-copy(1).alac.m4a"],
    ["/out/song.OPUS.ogg", 2, "/out/song-copy(2).OPUS.ogg"],
    ["/out/README", 2, "/out/README-copy(2)"],
    ["/out.d/song", 1, "/out.d/song-copy(1)"],
    ["C:\\out\\a.b.flac", 4, "C:\\out\\a.b-copy(4).flac"],
  ])("copy %s number %s is %s", (path, n, copy) => {
    expect(copyOutputName(path, n)).toBe(copy);
  });

  it("applies the default policies to pending rows only, by their kind", () => {
    const rows = [
      row("a", "/o/a.mp3", "existing-output"),
      row("b", "/o/b.mp3", "none", "overwrite"),
      row("c", "x/song.mp3", "existing-output"),
      row("d", "/in/d.mp3", "same-type-in-place"),
    ];
    const answered = applyDefaultConflictPolicies(rows, "rename", "skip");
    expect(answered.map((r) => [r.decision, r.conflictKind, r.outputFile])).toEqual([
      ["rename", "none", "/o/a-copy(1).mp3"],
      ["overwrite", "none", "/o/b.mp3"],
      ["rename", "none", "x/song-copy(3).mp3"],
      ["skip", "none", "/in/d.mp3"],
    ]);
    expect(applyDefaultConflictPolicies(rows, "overwrite", "ask")[3]!.decision).toBe("rename");
  });

  it("asks only where a pending conflict meets the ask policy of its kind", () => {
    const rows = [row("a", "/o/a.mp3", "existing-output"), row("d", "/in/d.mp3", "same-type-in-place")];
    expect(hasAskConflicts(rows, "rename", "ask")).toBe(true);
    expect(hasAskConflicts(rows, "ask", "rename")).toBe(true);
    expect(hasAskConflicts(rows, "rename", "skip")).toBe(false);
    expect(hasAskConflicts([row("n", "/o/n.mp3", "none")], "ask", "ask")).toBe(false);
  });
});

describe("paging a prepared plan", () => {
  it("asks for at most 10,000 rows from the loaded offset until the total", async () => {
    const asked: [number, number][] = [];
    const outcome = await loadPreparedPages(25_000, async (offset, limit) => {
      asked.push([offset, limit]);
      return { rows: Array.from({ length: limit }, (_, i) => offset + i), hasMore: offset + limit < 25_000 };
    });
    expect(asked).toEqual([
      [0, 10_000],
      [10_000, 10_000],
      [20_000, 5_000],
    ]);
    expect(outcome.complete).toBe(true);
    expect(outcome.rows).toHaveLength(25_000);
  });

  it("stops short on an empty page or when the answer says there is no more", async () => {
    const empty = await loadPreparedPages(600, async (offset) => ({ rows: offset === 0 ? [1, 2] : [] }));
    expect(empty).toEqual({ rows: [1, 2], complete: false });
    const ended = await loadPreparedPages(600, async () => ({ rows: [1], hasMore: false }));
    expect(ended.complete).toBe(false);
    expect(await loadPreparedPages(0, async () => ({ rows: [1] }))).toEqual({ rows: [], complete: true });
  });

  it("samples every path of small lists and a spread of large ones", () => {
    const rows = Array.from({ length: 300 }, (_, i) => ({ inputFile: `i${i}`, outputFile: `o${i}` }));
    expect(samplePaths(rows.slice(0, 2))).toEqual(["i0", "o0", "i1", "o1"]);
    const sampled = samplePaths(rows);
    expect(sampled.slice(0, 4)).toEqual(["i0", "o0", "i4", "o4"]);
    expect(sampled.slice(-2)).toEqual(["i299", "o299"]);
  });
});

describe("the formats a batch writes", () => {
  const row = (outputFormat: string, decision = "overwrite") => ({ outputFormat, decision });
  it.each([
    ["one per distinct row format", [row("jpeg"), row("png"), row("JPEG")], [], 2],
    ["skipped rows write nothing", [row("jpeg"), row("png", "skip")], [], 1],
    ["every row skipped", [row("png", "skip")], ["webp"], 0],
    ["the chosen formats before a plan", [], ["webp", "avif"], 2],
  ])("%s", (_name, rows, chosen, count) => {
    expect(writtenFormatCount(rows, chosen)).toBe(count);
  });
});
