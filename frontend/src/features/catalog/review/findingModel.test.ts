import { describe, expect, it } from "vitest";
import type { CatalogScanResult } from "../model/discover";
import {
  bitrateText,
  dedupeToolbarText,
  initialGroupChoices,
  junkAutoSelection,
  percent,
  prepareDedupeApply,
  prepareJunkApply,
  reduceScanByGroups,
  reduceScanByJunk,
  sliderValue,
  type DedupeDecision,
  type JunkAction,
} from "./findingModel";
import { HOLDING_FOLDER_MISSING, type DuplicateCluster, type JunkFinding } from "./reviewModel";

const cluster = (id: string, paths: string[], keep = 0): DuplicateCluster => ({
  id,
  kind: "audio",
  strategy: "exact",
  members: paths.map((path, index) => ({ path, sizeBytes: 100, score: index })),
  recommendedKeepIndex: keep,
});

const groups = [cluster("g1", ["/a/1.wav", "/b/1.wav", "/c/1.wav"], 1), cluster("g2", ["/a/2.wav", "/b/2.wav"])];

function choicesWith(decisions: Record<string, DedupeDecision>) {
  const choices = initialGroupChoices(groups, "recycle");
  for (const [id, decision] of Object.entries(decisions)) choices[id] = { ...choices[id]!, decision };
  return choices;
}

describe("duplicate decisions", () => {
  it.each([
    ["recycle", "recycle-others"],
    ["delete", "delete-others"],
    ["move", "move-others"],
  ] as const)("start from the default %s and keep the recommended member", (action, decision) => {
    expect(initialGroupChoices(groups, action)).toEqual({
      g1: { decision, keepPath: "/b/1.wav" },
      g2: { decision, keepPath: "/a/2.wav" },
    });
  });

  it("keeps the first member when the recommended index is missing", () => {
    expect(initialGroupChoices([cluster("g", ["/x", "/y"], 7)], "recycle").g!.keepPath).toBe("/x");
  });

  it("counts clusters and the members that would go", () => {
    expect(dedupeToolbarText(groups)).toBe("2 cluster(s) · 3 candidate loser(s)");
  });
});

describe("applying duplicate decisions", () => {
  it.each<[string, Record<string, DedupeDecision>, string | null, string[], unknown[], string[]]>([
    [
      "recycle and skip",
      { g2: "skip" },
      null,
      [],
      [
        { type: "recycle-others", clusterId: "g1", keepPath: "/b/1.wav" },
        { type: "skip", clusterId: "g2" },
      ],
      ["/a/1.wav", "/c/1.wav"],
    ],
    [
      "delete",
      { g1: "delete-others", g2: "delete-others" },
      null,
      ["Permanently delete duplicate files? This cannot be undone."],
      [
        { type: "delete-others", clusterId: "g1", keepPath: "/b/1.wav" },
        { type: "delete-others", clusterId: "g2", keepPath: "/a/2.wav" },
      ],
      ["/a/1.wav", "/c/1.wav", "/b/2.wav"],
    ],
    [
      "delete and move",
      { g1: "move-others", g2: "delete-others" },
      "/hold",
      ["Permanently delete duplicate files? This cannot be undone.", 'Move 2 duplicate file(s) to holding folder "/hold"? This changes files on disk.'],
      [
        { type: "move-others", clusterId: "g1", keepPath: "/b/1.wav", destDir: "/hold" },
        { type: "delete-others", clusterId: "g2", keepPath: "/a/2.wav" },
      ],
      ["/a/1.wav", "/c/1.wav", "/b/2.wav"],
    ],
  ])("%s: asks, sends one action per group with every member", (_name, decisions, holding, questions, actions, acted) => {
    const prepared = prepareDedupeApply(groups, choicesWith(decisions), holding);
    expect(prepared.refusal).toBeNull();
    expect(prepared.confirmations).toEqual(questions);
    expect(prepared.payload).toEqual({
      actions,
      clusters: [
        { id: "g1", memberPaths: ["/a/1.wav", "/b/1.wav", "/c/1.wav"] },
        { id: "g2", memberPaths: ["/a/2.wav", "/b/2.wav"] },
      ],
    });
    expect(prepared.actedPaths).toEqual(acted);
  });

  it("refuses a move without a holding folder and sends nothing", () => {
    const prepared = prepareDedupeApply(groups, choicesWith({ g2: "move-others" }), null);
    expect(prepared).toEqual({ refusal: HOLDING_FOLDER_MISSING, confirmations: [], payload: null, actedPaths: [] });
  });

  it("drops only the acted-on groups from the scan result", () => {
    const scan = { clusters: [{ id: "g1" }, { id: "g2" }], junk: [] } as unknown as CatalogScanResult;
    expect(reduceScanByGroups(scan, new Set(["g1"]))?.clusters).toEqual([{ id: "g2" }]);
    expect(reduceScanByGroups(null, new Set(["g1"]))).toBeNull();
  });
});

const junk = (path: string, confidence: number): JunkFinding => ({ path, kind: "audio", sizeBytes: 0, confidence, reasons: ["Zero bytes"] });

describe("junk selection", () => {
  const findings = [junk("/a", 1), junk("/b", 0.95), junk("/c", 0.6), junk("/d", 0.55)];
  it.each([
    [0.6, ["/a", "/b", "/c"]],
    [1, ["/a"]],
    [0, ["/a", "/b", "/c", "/d"]],
  ])("at %f selects the findings at or above it", (threshold, paths) => {
    expect([...junkAutoSelection(findings, threshold)]).toEqual(paths);
  });

  it.each([
    [0.6000000000000001, 0.6],
    [0.9999, 1],
    [1.2, 1],
    [0.62, 0.6],
  ])("keeps the slider value %f on its steps as %f", (raw, value) => expect(sliderValue(raw)).toBe(value));

  it("shows percentages rounded", () => expect([percent(0.6), percent(0.955), percent(1)]).toEqual(["60%", "96%", "100%"]));
});

describe("applying junk actions", () => {
  it.each<[JunkAction, string[], unknown]>([
    ["delete", ["Permanently delete 2 selected junk file(s)? This cannot be undone."], { type: "delete", path: "/a" }],
    ["move", ['Move 2 selected junk file(s) to holding folder "/hold"? This changes files on disk.'], { type: "move", path: "/a", destDir: "/hold" }],
    ["recycle", ["Move 2 selected junk file(s) to recycle? This removes them from their current folders."], { type: "recycle", path: "/a" }],
    ["skip", [], { type: "skip", path: "/a" }],
  ])("%s asks %j", (action, questions, first) => {
    const prepared = prepareJunkApply(["/a", "/b"], action, "/hold");
    expect(prepared.confirmations).toEqual(questions);
    expect(prepared.payload?.actions[0]).toEqual(first);
    expect(prepared.payload?.actions).toHaveLength(2);
    expect(prepared.actedPaths).toEqual(action === "skip" ? [] : ["/a", "/b"]);
  });

  it("does nothing with nothing selected and refuses a move without a holding folder", () => {
    expect(prepareJunkApply([], "delete", null).payload).toBeNull();
    expect(prepareJunkApply(["/a"], "move", null).refusal).toBe(HOLDING_FOLDER_MISSING);
  });

  it("drops the acted-on findings from the scan result", () => {
    const scan = { clusters: [], junk: [{ path: "/a" }, { path: "/b" }] } as unknown as CatalogScanResult;
    expect(reduceScanByJunk(scan, ["/a"])?.junk).toEqual([{ path: "/b" }]);
  });
});

describe("bitrate", () => {
  it.each([
    [320000, "320 kbps"],
    [127600, "128 kbps"],
    [undefined, "-"],
    [null, "-"],
  ])("%s reads %s", (bits, text) => expect(bitrateText(bits)).toBe(text));
});
