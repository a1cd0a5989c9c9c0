import { describe, expect, it } from "vitest";
import { trimFlowSnapshot } from "../../jobs";
import {
  defaultFileFilter,
  detectorEstimate,
  detectorPresets,
  discoverPresetSettings,
  filterPayload,
  matchingPreset,
  mergeScanResults,
  normalizeExtensions,
  parseMaxFiles,
  valuesFromDiscoverPreset,
  type CatalogScanResult,
  type DiscoverPresetValues,
} from "./discover";
import { validatePreset } from "../../presets";
import { catalogRootId, isPathUnderRoot, isRegisteredPath, normalizeCatalogPath } from "./paths";
import { loudnessTargetLabel, normalizeOrganizeSettings, sanitizeCatalogSettings } from "./settings";
import { sourcesAddedMessage } from "./sources";

describe("catalog settings sanitiser", () => {
  it.each([
    ["lufs out of range falls to the target's preset", { loudnessTarget: "album", loudnessTargetLufs: -3 }, "album", -16],
    ["a target without a number takes its preset", { loudnessTarget: "voice" }, "voice", -16],
    ["a valid number survives an invalid target", { loudnessTarget: "loud", loudnessTargetLufs: -20 }, "streaming", -20],
    ["nothing stored gives the streaming preset", {}, "streaming", -14],
    ["NaN is not a loudness", { loudnessTargetLufs: Number.NaN }, "streaming", -14],
  ])("%s", (_name, stored, target, lufs) => {
    const settings = sanitizeCatalogSettings(stored);
    expect(settings.loudnessTarget).toBe(target);
    expect(settings.loudnessTargetLufs).toBe(lufs);
  });

  it("keeps fields only when their type is right", () => {
    const settings = sanitizeCatalogSettings({
      destructiveAction: "shred",
      defaultCategories: { dedupe: false, junk: "yes", extra: true },
      renameTemplate: { lowercase: true, filenameTemplate: 5 },
      organize: { personRoots: [{ rootPath: "/a", personLabel: "Ann", x: 1 }, { rootPath: "/b" }], archiveRoot: 3 },
      skipJunkDirectories: false,
      theme: "blue",
    });
    expect(settings.destructiveAction).toBe("recycle");
    expect(settings.defaultCategories).toEqual({ dedupe: false, junk: true, loudness: true, trimSilence: false, metadata: true, rename: true });
    expect(settings.renameTemplate).toMatchObject({ lowercase: true, filenameTemplate: "{originalName}.{ext}" });
    expect(settings.organize.personRoots).toEqual([{ rootPath: "/a", personLabel: "Ann" }]);
    expect(settings.organize.archiveRoot).toBe("");
    expect(settings.skipJunkDirectories).toBe(false);
    expect(settings.theme).toBe("dark");
    expect(sanitizeCatalogSettings([1, 2])).toEqual(sanitizeCatalogSettings(null));
  });

  it("builds the person map from trimmed rows, later rows winning and empty roots ignored", () => {
    const organize = { archiveRoot: " /arch ", archiveTemplate: " {name} ", outlierRoot: "", personRoots: [
      { rootPath: " /p ", personLabel: " A " }, { rootPath: "", personLabel: "none" }, { rootPath: "/p", personLabel: "B" }] };
    expect(normalizeOrganizeSettings(organize)).toEqual({ archiveRoot: "/arch", archiveTemplate: "{name}", outlierRoot: "", personMap: { "/p": "B" } });
  });

  it("labels loudness targets with the stored value when valid", () => {
    expect(loudnessTargetLabel("streaming", -14)).toBe("Streaming (-14 LUFS)");
    expect(loudnessTargetLabel("album", -80)).toBe("Album (-16 LUFS)");
    expect(loudnessTargetLabel("voice", -12.5)).toBe("Voice (-12.5 LUFS)");
  });
});

describe("catalog paths", () => {
  it.each([
    ["C:\\Music", "c:/music"],
    ["c:/music/", "c:/music"],
    ["/home/a/", "/home/a"],
    ["/home/A", "/home/A"],
    ["\\\\server\\Share\\", "//server/share"],
    ["  /srv/media  ", "/srv/media"],
    ["/", "/"],
  ])("root id of %j is %j", (path, id) => expect(catalogRootId(path)).toBe(id));

  it("compares normalised paths for roots and registration", () => {
    expect(normalizeCatalogPath("/home/A/")).toBe(normalizeCatalogPath("/home/a"));
    expect(isPathUnderRoot("/home/a/b/c.mp3", "/home/a/")).toBe(true);
    expect(isPathUnderRoot("/home/ab/c.mp3", "/home/a")).toBe(false);
    const roots = [{ id: "c:/music", rootPath: "C:\\Music" }];
    expect(isRegisteredPath("c:/music/", roots)).toBe(true);
    expect(isRegisteredPath("C:\\Other", roots)).toBe(false);
    expect(isRegisteredPath("/x", [])).toBe(false);
  });
});

describe("discover rules", () => {
  it("normalises extension lists", () => {
    expect(normalizeExtensions([".MP3", "flac", "", "mp3", " .Png "])).toEqual(["flac", "mp3", "png"]);
  });

  it("sends the filter as one field", () => {
    expect(filterPayload({ includeAllFiles: true, extensions: ["mp3"] })).toEqual({ includeAllFiles: true });
    expect(filterPayload({ includeAllFiles: false, extensions: ["mp3"] })).toEqual({ extensions: ["mp3"] });
    expect(defaultFileFilter().extensions).toHaveLength(50);
  });

  it.each([
    ["", 100_000],
    ["0", 100_000],
    ["abc", 100_000],
    ["-5", 1],
    ["250", 250],
    ["9999999", 5_000_000],
  ])("Max files %j becomes %d", (typed, value) => expect(parseMaxFiles(typed)).toBe(value));

  it("matches presets and estimates by the heaviest detector", () => {
    for (const preset of detectorPresets) expect(matchingPreset(preset.categories)).toBe(preset.id);
    const custom = { ...detectorPresets[1]!.categories, trimSilence: true };
    expect(matchingPreset(custom)).toBe("custom");
    expect(detectorEstimate(custom)).toBe("~2 min / 1k files");
    expect(detectorEstimate(detectorPresets[2]!.categories)).toBe("~5 min / 1k files");
    expect(detectorEstimate(detectorPresets[1]!.categories)).toBe("~30 s / 1k files");
    expect(detectorEstimate(detectorPresets[0]!.categories)).toBeNull();
  });

  it("merges scans: groups keep the prior entry, findings take the new one", () => {
    const base = { truncated: false, loudness: [], metadataProposals: [] };
    const prior: CatalogScanResult = { ...base, startedAt: 1, finishedAt: 2, durationMs: 10, filesScanned: 2, warnings: ["a"],
      files: [{ path: "/x" }, { path: "/y" }], clusters: [{ id: "g1", members: 2 }], junk: [{ path: "/x", confidence: 0.1 }], scanId: 4 };
    const next: CatalogScanResult = { ...base, startedAt: 5, finishedAt: 9, durationMs: 5, filesScanned: 2, warnings: ["b", "a"], truncated: true,
      files: [{ path: "/y", size: 3 }, { path: "/z" }], clusters: [{ id: "g1", members: 3 }, { id: "g2" }], junk: [{ path: "/x", confidence: 0.9 }] };
    const merged = mergeScanResults(prior, next);
    expect(merged.files).toEqual([{ path: "/x" }, { path: "/y", size: 3 }, { path: "/z" }]);
    expect(merged.clusters).toEqual([{ id: "g1", members: 2 }, { id: "g2" }]);
    expect(merged.junk).toEqual([{ path: "/x", confidence: 0.9 }]);
    expect(merged).toMatchObject({ startedAt: 1, finishedAt: 9, durationMs: 15, filesScanned: 3, truncated: true, warnings: ["a", "b"] });
    expect(merged.scanId).toBeUndefined();
  });
});

describe("discover presets", () => {
  const current: DiscoverPresetValues = {
    recursive: true,
    maxFiles: 100_000,
    categories: { dedupe: true, junk: true, loudness: true, trimSilence: false, metadata: true, rename: true },
    fileFilter: defaultFileFilter(),
  };

  it("saves settings the preset library accepts, and reads them back unchanged", () => {
    const values: DiscoverPresetValues = {
      recursive: false,
      maxFiles: 2500,
      categories: { ...detectorPresets[1]!.categories },
      fileFilter: { includeAllFiles: false, extensions: ["flac", "png"] },
    };
    const settings = discoverPresetSettings(values);
    const checked = validatePreset({ id: "p1", name: "Quick photos", description: "", revision: 1, operation: "cleanup.discover", settings });
    expect(checked.ok).toBe(true);
    expect(valuesFromDiscoverPreset(settings, current)).toEqual(values);
  });

  it.each([
    ["a missing field keeps the current value", {}, current],
    ["max files goes through the same rule as the field", { maxFiles: 0 }, { ...current, maxFiles: 100_000 }],
    ["a negative max files becomes 1", { maxFiles: -4 }, { ...current, maxFiles: 1 }],
    ["detector switches of the wrong type are ignored", { categories: { dedupe: "yes", junk: false, extra: true } }, { ...current, categories: { ...current.categories, junk: false } }],
    ["extensions are normalised", { fileFilters: { extensions: [".MP3", "mp3", "", 4, "Flac"] } }, { ...current, fileFilter: { includeAllFiles: false, extensions: ["flac", "mp3"] } }],
    ["every file switched on keeps the list", { fileFilters: { includeAllFiles: true } }, { ...current, fileFilter: { ...current.fileFilter, includeAllFiles: true } }],
    ["a filter that is not an object is ignored", { fileFilters: ["mp3"], recursive: "no" }, current],
  ])("%s", (_name, settings, expected) => {
    expect(valuesFromDiscoverPreset(settings as Record<string, unknown>, current)).toEqual(expected);
  });
});

describe("adding sources", () => {
  it("words the Sources screen's confirmation", () => {
    expect(sourcesAddedMessage(1)).toBe("1 source added. Open Discover when you are ready to index and scan them.");
    expect(sourcesAddedMessage(3)).toBe("3 source folders added. Open Discover when you are ready to index and scan them.");
  });
});

describe("persisting the catalog flow", () => {
  it("saves a large scan result without its lists, keeping its counts", () => {
    const files = Array.from({ length: 3000 }, (_, i) => ({ path: `/music/album/track-${i}.flac`, size: i }));
    const scanResult = { filesScanned: 3000, truncated: false, warnings: ["w"], files, clusters: [], junk: [], loudness: [], metadataProposals: [] };
    const trimmed = trimFlowSnapshot({ scanResult, paths: ["/music"] });
    expect(JSON.stringify(trimmed).length).toBeLessThan(1000);
    expect(trimmed.scanResult).toMatchObject({ filesScanned: 3000, files: [], listsOmitted: true, warnings: ["w"] });
    expect(trimmed.paths).toEqual(["/music"]);
    const small = { ...scanResult, files: files.slice(0, 10), filesScanned: 10 };
    expect(trimFlowSnapshot({ scanResult: small }).scanResult).toEqual(small);
  });
});
