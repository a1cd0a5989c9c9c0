import { describe, expect, it } from "vitest";
import type { ReviewRow } from "../../convert-wizard";
import {
  applyRememberedOverrides,
  encodingScopeCounts,
  localAffectedCount,
  localScopeAnswer,
  moduleScope,
  overrideFolderKey,
  overrideKey,
  patchRowsByScope,
  recordExcludedOverrides,
  removeFormatOverrides,
  type EncodingOverrideScope,
} from "./encodingOverrides";

const row = (id: string, inputFile: string, outputFormat: string, outputEncoding?: unknown): ReviewRow => ({
  id,
  inputFile,
  outputFile: `/out/${id}`,
  outputFormat,
  conflictKind: "none",
  decision: "convert",
  ...(outputEncoding ? { outputEncoding } : {}),
});

// Two albums; album A has two songs planned as MP3 and one as FLAC.
const ROWS = [
  row("a1-mp3", "/music/A/one.wav", "mp3"),
  row("a1-flac", "/music/A/one.wav", "flac"),
  row("a2-mp3", "/music/A/two.wav", "mp3"),
  row("b1-mp3", "/music/B/one.wav", "mp3"),
];
const EXCLUDED = ["/music/A/three.wav", "/music/B/four.wav", "/music/B/five.wav"];
const LOW = { rateControl: "cbr" as const, useDirectValue: true, qualityLevel: 6, directValue: 96 };

describe("override keys", () => {
  it.each([
    [" /Music/A/One.wav ", "mp3", "/Music/A/One.wav::mp3"],
    ["C:\\Music\\One.WAV", "flac", "c:/music/one.wav::flac"],
    ["\\\\nas\\Share\\x.wav", "opus", "//nas/share/x.wav::opus"],
  ])("%s as %s is keyed %s", (path, format, key) => {
    expect(overrideKey(path, format)).toBe(key);
  });

  it.each([
    ["/Music/A/one.wav", "/music/a"],
    ["C:\\Music\\A\\one.wav", "c:/music/a"],
    ["C:\\one.wav", "c:/"],
  ])("the folder of %s is %s", (path, folder) => {
    expect(overrideFolderKey(path)).toBe(folder);
  });

  it("sends the preview's this-file scope as a row", () => {
    expect(moduleScope("this-file")).toBe("row");
    expect(moduleScope("folder")).toBe("folder");
  });
});

describe("scope counts", () => {
  it("count the row's format in its folder, the planned rows and the excluded files", () => {
    expect(encodingScopeCounts(ROWS, ROWS[0], EXCLUDED, 3)).toEqual({ thisFile: 1, folder: 3, selected: 3, unselected: 3, all: 6 });
    expect(encodingScopeCounts(ROWS, ROWS[3], EXCLUDED, 3)).toEqual({ thisFile: 1, folder: 3, selected: 3, unselected: 3, all: 6 });
    expect(encodingScopeCounts(ROWS, ROWS[1], [], 1)).toEqual({ thisFile: 1, folder: 1, selected: 1, unselected: 0, all: 1 });
  });

  it("take the module's matching count when it knows more rows than are loaded", () => {
    expect(encodingScopeCounts(ROWS, ROWS[0], [], 700).selected).toBe(700);
    expect(encodingScopeCounts(ROWS, ROWS[0], EXCLUDED, 700).all).toBe(703);
  });

  it("before a row is chosen are those of the whole format", () => {
    expect(encodingScopeCounts(ROWS, undefined, EXCLUDED, 3)).toEqual({ thisFile: 1, folder: 1, selected: 3, unselected: 0, all: 3 });
  });

  it("answer a local question with the row's format, its count and its own encoding", () => {
    const target = row("x", "/music/A/one.wav", "mp3", LOW);
    expect(localScopeAnswer([...ROWS, target], target, undefined)).toEqual({
      planId: "",
      outputFormat: "mp3",
      matchingFormatCount: 4,
      affectedCount: 0,
      encoding: LOW,
    });
  });
});

describe("patching loaded rows", () => {
  it.each<[EncodingOverrideScope, string[]]>([
    ["row", ["a1-mp3"]],
    ["folder", ["a1-mp3", "a2-mp3"]],
    ["selected", ["a1-mp3", "a2-mp3", "b1-mp3"]],
    ["output-format", ["a1-mp3", "a2-mp3", "b1-mp3"]],
    ["all", ["a1-mp3", "a2-mp3", "b1-mp3"]],
    ["unselected", []],
  ])("scope %s reaches %j", (scope, reached) => {
    const patched = patchRowsByScope(ROWS, ROWS[0]!, scope, LOW);
    expect(patched.filter((candidate) => candidate.outputEncoding).map((candidate) => candidate.id)).toEqual(reached);
    expect(localAffectedCount(ROWS, ROWS[0]!, scope)).toBe(reached.length);
    patched.forEach((candidate, index) => {
      if (!reached.includes(candidate.id)) expect(candidate).toBe(ROWS[index]);
    });
  });

  it("removes the encoding when applied without one", () => {
    const withOverrides = patchRowsByScope(ROWS, ROWS[0]!, "all", LOW);
    const cleared = patchRowsByScope(withOverrides, ROWS[0]!, "folder", undefined);
    expect(cleared.map((candidate) => "outputEncoding" in candidate)).toEqual([false, false, false, true]);
  });
});

describe("remembered overrides of excluded files", () => {
  const target = ROWS[0]!;
  it.each<[EncodingOverrideScope, string[]]>([
    ["row", []],
    ["selected", []],
    ["folder", ["/music/A/three.wav::mp3"]],
    ["unselected", ["/music/A/three.wav::mp3", "/music/B/four.wav::mp3", "/music/B/five.wav::mp3"]],
    ["all", ["/music/A/three.wav::mp3", "/music/B/four.wav::mp3", "/music/B/five.wav::mp3"]],
  ])("scope %s records %j", (scope, keys) => {
    expect(Object.keys(recordExcludedOverrides({}, target, scope, EXCLUDED, LOW))).toEqual(keys);
  });

  it("are deleted by an encoding-less apply and by removing the format", () => {
    const flac = { "/music/B/four.wav::flac": { qualityLevel: 8 } };
    const recorded = recordExcludedOverrides(flac, target, "all", EXCLUDED, LOW);
    expect(Object.keys(recordExcludedOverrides(recorded, target, "folder", EXCLUDED, undefined))).toEqual([
      "/music/B/four.wav::flac",
      "/music/B/four.wav::mp3",
      "/music/B/five.wav::mp3",
    ]);
    expect(removeFormatOverrides(recorded, "mp3")).toEqual(flac);
  });

  it("reach rows loaded later by file and format", () => {
    const map = recordExcludedOverrides({}, target, "unselected", EXCLUDED, LOW);
    const later = [row("c", "/music/A/three.wav", "mp3"), row("d", "/music/A/three.wav", "flac"), row("e", "/Music/B/four.wav", "mp3")];
    const loaded = applyRememberedOverrides(later, map);
    expect(loaded.map((candidate) => candidate.outputEncoding ?? null)).toEqual([LOW, null, null]);
  });
});
