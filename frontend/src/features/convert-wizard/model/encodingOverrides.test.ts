import { describe, expect, it } from "vitest";
import { applySetupOverride, overrideKey, resolveOverride, setupScopeCounts, type EncodingOverrideMap, type PreviewApplyScope } from "./encodingOverrides";

type Q = { qualityValue: number };

// Two folders; one file of /pics/a is left out on the source step, as is one of /pics/b.
const FILES = {
  matchingFiles: ["/pics/a/one.png", "/pics/a/two.png", "/pics/b/three.png"],
  excludedFiles: ["/pics/a/left.png", "/pics/b/gone.png"],
};
const EARLIER: EncodingOverrideMap<Q> = { [overrideKey("/pics/b/three.png", "webp")]: { qualityValue: 10 }, [overrideKey("/pics/b/three.png", "jpeg")]: { qualityValue: 3 } };

describe("Output step encoding overrides", () => {
  it("counts the files each Apply to choice reaches", () => {
    expect(setupScopeCounts("/pics/a/one.png", FILES)).toEqual({ thisFile: 1, folder: 3, selected: 3, unselected: 2, all: 5 });
    expect(setupScopeCounts("/pics/b/three.png", { matchingFiles: ["/pics/b/three.png"], excludedFiles: [] })).toEqual({ thisFile: 1, folder: 1, selected: 1, unselected: 0, all: 1 });
  });

  it.each<[PreviewApplyScope, string[], string[], Q | null | undefined]>([
    // Remembered per file: the files the scope names get the quality, the format's own stays.
    ["this-file", ["/pics/a/one.png"], ["/pics/b/three.png"], undefined],
    ["folder", ["/pics/a/one.png", "/pics/a/two.png", "/pics/a/left.png"], ["/pics/b/three.png"], undefined],
    // Not selected never changes the file on show, nor the selected ones.
    ["unselected", ["/pics/a/left.png", "/pics/b/gone.png"], ["/pics/b/three.png"], undefined],
    // Selected and All are the format's own quality: the format's per-file ones go.
    ["selected", [], [], { qualityValue: 50 }],
    ["all", [], [], { qualityValue: 50 }],
  ])("%s gives %j the new quality, keeps %j as they were, and sets the format's to %j", (scope, reached, kept, formatEncoding) => {
    const result = applySetupOverride(EARLIER, { ...FILES, file: "/pics/a/one.png", format: "webp", scope, encoding: { qualityValue: 50 } });
    const webp = Object.keys(result.map).filter((key) => key.endsWith("::webp"));
    expect(webp.sort()).toEqual([...reached, ...kept].map((path) => overrideKey(path, "webp")).sort());
    for (const path of reached) expect(result.map[overrideKey(path, "webp")]).toEqual({ qualityValue: 50 });
    for (const path of kept) expect(result.map[overrideKey(path, "webp")]).toEqual(EARLIER[overrideKey(path, "webp")]);
    expect(result.formatEncoding).toEqual(formatEncoding);
    // Another format's qualities are never touched.
    expect(result.map[overrideKey("/pics/b/three.png", "jpeg")]).toEqual({ qualityValue: 3 });
  });

  it("goes back to the setup default: per file the remembered quality goes, over every file the format's default", () => {
    const one = applySetupOverride(EARLIER, { ...FILES, file: "/pics/b/three.png", format: "webp", scope: "this-file", encoding: undefined });
    expect(one.map[overrideKey("/pics/b/three.png", "webp")]).toBeUndefined();
    expect(one.formatEncoding).toBeUndefined();
    const all = applySetupOverride(EARLIER, { ...FILES, file: "/pics/b/three.png", format: "webp", scope: "all", encoding: undefined });
    expect(all.formatEncoding).toBeNull();
    expect(Object.keys(all.map)).toEqual([overrideKey("/pics/b/three.png", "jpeg")]);
  });

  it("resolves a file's quality: its own, else its format's", () => {
    expect(resolveOverride(EARLIER, "/pics/b/three.png", "webp", { qualityValue: 80 })).toEqual({ qualityValue: 10 });
    expect(resolveOverride(EARLIER, "/pics/a/one.png", "webp", { qualityValue: 80 })).toEqual({ qualityValue: 80 });
  });
});
