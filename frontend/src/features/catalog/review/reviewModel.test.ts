import { describe, expect, it } from "vitest";
import { defaultCatalogSettings, type CatalogSettings } from "../model/settings";
import {
  allowedTab,
  applyConfirmation,
  binarySize,
  CLEAN_UP_TABS,
  crossDriveOtherPaths,
  decimalSize,
  driveLetters,
  formatScanDuration,
  ORGANIZE_TABS,
  reviewLists,
  stagePlan,
  stagedSummary,
  tabForKind,
  undoButtonLabel,
  undoReport,
  type CatalogPlanRow,
  type CatalogReviewData,
} from "./reviewModel";
import type { CatalogScanResult } from "../model/discover";

function row(action: string, extra: Partial<CatalogPlanRow> = {}): CatalogPlanRow {
  return { id: `${action}:${Math.random()}`, action, kind: "x", sourcePath: "/a", riskLevel: "low", undoAvailable: true, reason: "", ...extra };
}

function rows(moves: number, volume: number, trim: number): CatalogPlanRow[] {
  return [
    ...Array.from({ length: moves }, () => row("move", { destinationPath: "/archive/a" })),
    ...Array.from({ length: volume }, () => row("normalize")),
    ...Array.from({ length: trim }, () => row("trim_silence")),
  ];
}

function settings(extra: Partial<CatalogSettings>): CatalogSettings {
  return { ...defaultCatalogSettings(), ...extra };
}

describe("staging a plan", () => {
  it("stages moves only with a destination, match volume and trim by action, never keepers", () => {
    const staged = stagePlan([
      row("move", { destinationPath: "/d" }),
      row("review", { destinationPath: "/o" }),
      row("review"),
      row("move"),
      row("keep", { kind: "keeper" }),
      row("normalize"),
      row("trim_silence"),
      row("remove_duplicate"),
    ]);
    expect([staged.moves.length, staged.matchVolume.length, staged.trim.length]).toEqual([2, 1, 1]);
    expect(stagedSummary(stagePlan([row("keep", { kind: "keeper" })]))).toBe("0 actions staged");
  });

  it.each([
    [0, 0, 0, "0 actions staged"],
    [1, 0, 0, "1 organize move staged"],
    [0, 2, 0, "match volume on 2 files staged"],
    [0, 0, 1, "trim silence on 1 file staged"],
    [3, 1, 0, "3 organize moves, and match volume on 1 file staged"],
    [2, 4, 5, "2 organize moves, match volume on 4 files, and trim silence on 5 files staged"],
  ])("summarises %i moves, %i volume, %i trim as %j", (moves, volume, trim, text) => {
    expect(stagedSummary(stagePlan(rows(moves, volume, trim)))).toBe(text);
  });

  it.each([
    [
      "ReplayGain, all three staged",
      rows(1, 2, 1),
      settings({ preferReplayGain: true, loudnessTarget: "streaming", loudnessTargetLufs: -14 }),
      [
        "Apply 1 organize move, match volume on 2 files (ReplayGain tags, Streaming (-14 LUFS)), and trim silence on 1 file (sibling *.trimmed.* files)?",
        "This changes files on disk. Undo uses the apply journal.",
        "Match volume uses Settings loudness defaults. Use the Loudness tab to re-encode or pick another target.",
      ],
    ],
    [
      "re-encode",
      rows(0, 1, 0),
      settings({ preferReplayGain: false, loudnessTarget: "album", loudnessTargetLufs: -16 }),
      [
        "Apply match volume on 1 file (re-encode, destructive, Album (-16 LUFS))?",
        "This changes files on disk. Undo uses the apply journal.",
        "Match volume will re-encode using Settings. Originals are kept for undo. Use the Loudness tab to write tags instead.",
      ],
    ],
    ["moves only", rows(2, 0, 0), settings({}), ["Apply 2 organize moves?", "This changes files on disk. Undo uses the apply journal."]],
  ])("confirms %s", (_name, planned, chosen, lines) => {
    expect(applyConfirmation(stagePlan(planned), chosen)).toBe(lines.join("\n"));
  });
});

describe("result card texts", () => {
  it.each([
    [{ applied: 3, irreversibleCount: 3 }, undefined, null],
    [{ applied: 3, irreversibleCount: 1 }, undefined, "Undo 2 reversible changes"],
    [{ applied: 3, irreversibleCount: 0 }, "Undo organize apply", "Undo organize apply"],
    [{ applied: 2 }, undefined, "Undo changes"],
    [{ applied: 0, irreversibleCount: 0 }, undefined, "Undo changes"],
  ])("%j with label %j offers %j", (counts, label, expected) => {
    expect(undoButtonLabel({ failed: 0, skipped: 0, journalPaths: ["/j"], ...counts }, label)).toBe(expected);
  });

  it.each([
    [{ reverted: 1, failed: 0, skipped: 0, remaining: 0 }, "Undid 1 change"],
    [{ reverted: 4, failed: 1, skipped: 2, remaining: 3 }, "Undid 4 changes · 1 could not be restored · 2 skipped · 3 remaining"],
  ])("undo report %j", (reply, text) => {
    expect(undoReport(reply)).toBe(text);
  });
});

describe("cross-drive row", () => {
  it("shows three other paths and the more-marker for a group of five", () => {
    const group = { fullHash: "h", recommendedKeepPath: "/a/1", fileCount: 5, sizeBytes: 1, paths: ["/a/1", "/b/2", "/c/3", "/d/4", "/e/5"] };
    expect(crossDriveOtherPaths(group)).toBe("/b/2 · /c/3 · /d/4 · +1 more");
  });
  it("lists every other path of a small group without a marker", () => {
    expect(crossDriveOtherPaths({ fullHash: "h", recommendedKeepPath: "/b", fileCount: 2, sizeBytes: 1, paths: ["/a", "/b"] })).toBe("/a");
  });
});

describe("size formats", () => {
  it.each([
    [999, "1 KB"],
    [1_500, "2 KB"],
    [1_000_000, "1.0 MB"],
    [2_345_678_901, "2.3 GB"],
  ])("decimal %i is %s", (bytes, text) => expect(decimalSize(bytes)).toBe(text));
  it.each([
    [5, "5.0 B"],
    [512, "512 B"],
    [1024, "1.0 KB"],
    [15 * 1024, "15 KB"],
    [3.5 * 1024 ** 3, "3.5 GB"],
    [2 * 1024 ** 5, "2048 TB"],
    [null, "-"],
    [Number.NaN, "-"],
  ])("binary %s is %s", (bytes, text) => expect(binarySize(bytes)).toBe(text));
  it.each([
    [250, "250 ms"],
    [1234, "1.23 s"],
  ])("duration %i is %s", (ms, text) => expect(formatScanDuration(ms)).toBe(text));
});

describe("tabs", () => {
  it.each([
    ["loudness", CLEAN_UP_TABS, "all"],
    ["exact_duplicate", CLEAN_UP_TABS, "dedupe"],
    ["perceptual_duplicate", CLEAN_UP_TABS, "dedupe"],
    ["junk", CLEAN_UP_TABS, "junk"],
    ["junk", ORGANIZE_TABS, "rename"],
    ["metadata", ORGANIZE_TABS, "metadata"],
  ])("an inbox Open on %s lands on the allowed tab", (kind, allowed, expected) => {
    expect(allowedTab(tabForKind(kind), allowed)).toBe(expected);
  });
  it("offers no tab for keepers", () => expect(tabForKind("keeper")).toBeNull());
});

describe("review lists", () => {
  const scan = {
    startedAt: 0,
    finishedAt: 1,
    durationMs: 1,
    filesScanned: 3,
    truncated: false,
    warnings: [],
    files: [{ path: "/a" }, { path: "/b" }, { path: "/c" }],
    clusters: [{ id: "c1", members: [] }],
    junk: [{ path: "/a" }, { path: "/b" }],
    loudness: [],
    metadataProposals: [{ path: "/c" }],
  } as unknown as CatalogScanResult;
  const catalog: CatalogReviewData = {
    fromCatalog: true,
    counts: { inbox: 9, dedupe: 4, junk: 3, loudness: 1, trimSilence: 0, metadata: 1, rename: 7 },
    clusters: [],
    junk: [],
    loudness: [],
    metadataProposals: [],
    indexedFiles: [],
  };
  it("counts the scan result until the catalog has answered with its own copy", () => {
    expect(reviewLists(null, true, scan).counts).toEqual({ inbox: 4, dedupe: 1, junk: 2, loudness: 0, trimSilence: 0, metadata: 1, rename: 3 });
    expect(reviewLists(catalog, true, scan).counts.dedupe).toBe(1);
    expect(reviewLists(catalog, false, scan).counts).toEqual(catalog.counts);
    expect(reviewLists({ ...catalog, fromCatalog: false }, false, scan).counts.junk).toBe(2);
    expect(reviewLists(null, false, null).counts.inbox).toBe(0);
  });
  it("finds drive letters in either slash style, upper-cased and sorted", () => {
    expect(driveLetters(["e:\\Music\\a.mp3", "C:/x", "/home/a", "c:"])).toEqual(["C:", "E:"]);
  });
});
