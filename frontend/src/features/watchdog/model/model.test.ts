import { describe, expect, it } from "vitest";
import { watchExtensions } from "./formats";
import { globMatches } from "./glob";
import { isQuietTime, isSettled, isWatchCandidatePath, markFailure, markInFlight, recoverInFlight, selectEligible } from "./ledger";
import { changeWatchModule, defaultWatchPlan, newWatchRecord, normalizeWatch, validateWatch, validateWatchForEnable } from "./record";
import type { WatchCandidate, WatchLedger, WatchRecord } from "./types";

function watch(patch: (w: WatchRecord) => void = () => {}, module: WatchRecord["module"] = "audio"): WatchRecord {
  const w = newWatchRecord(module, new Date("2026-01-01T00:00:00Z"));
  w.name = "Inbox";
  w.input.folders = ["/data/in"];
  w.output.folder = "/data/out";
  patch(w);
  return w;
}

describe("validation", () => {
  it.each<[string, (w: WatchRecord) => void, string[]]>([
    ["a complete watch", () => {}, []],
    ["everything missing, in order", (w) => {
      w.name = " ";
      w.input.folders = ["  "];
      w.output.folder = "";
      w.output.plan.outputFormats = [];
      w.onSuccess.sourceAction = "move";
    }, ["Name a watch so you can find it later.", "Pick at least one folder to watch.", "Pick an output folder.", "Choose at least one output format.", "Pick a processed folder for files after a successful convert."]],
    ["delete unconfirmed", (w) => (w.onSuccess.sourceAction = "delete"), ["Confirm that successful converts may delete the source files."]],
    ["output equal to a watched folder only reports equality", (w) => (w.output.folder = "/data/in/"), ["Output folder matches a watch folder."]],
    ["output below a watched folder", (w) => (w.output.folder = "/data/in/out"), ["Output folder is inside a watch folder."]],
    ["a sibling that shares a prefix is fine", (w) => (w.output.folder = "/data/input"), []],
    ["case counts without a drive letter", (w) => (w.output.folder = "/Data/In"), []],
    ["drive letters compare without case or slash direction", (w) => {
      w.input.folders = ["C:\\Media"];
      w.output.folder = "c:/media/";
    }, ["Output folder matches a watch folder."]],
    ["a done folder inside the watched folder", (w) => {
      w.onSuccess.sourceAction = "move";
      w.onSuccess.processedFolder = "/data/in/done";
    }, ["Processed folder is inside a watch folder."]],
  ])("%s", (_name, patch, errors) => {
    expect(validateWatch(watch(patch)).errors).toEqual(errors);
  });

  it("video counts targets, not formats", () => {
    const video = watch((w) => (w.output.plan.targets = []), "video");
    expect(validateWatch(video).errors).toEqual(["Choose at least one output format."]);
  });

  it.each<[string, (w: WatchRecord) => void, string[]]>([
    ["no trigger", (w) => (w.triggers.onNewFiles = false), ["Turn on folder watching or an interval before enabling."]],
    ["an interval alone is a trigger", (w) => {
      w.triggers.onNewFiles = false;
      w.triggers.intervalMs = 60_000;
    }, []],
    ["a one-digit hour", (w) => (w.triggers.quietHours = { start: "7:00", end: "08:00" }), ["Quiet hours must use HH:mm local time."]],
    ["thirty seconds", (w) => (w.triggers.intervalMs = 30_000), ["Interval must be at least 1 minute."]],
  ])("enabling: %s", (_name, patch, errors) => {
    const w = watch(patch);
    expect(validateWatchForEnable(w).errors).toEqual(errors);
    expect(validateWatchForEnable(w).canEnable).toBe(errors.length === 0);
  });
});

describe("normalizeWatch", () => {
  it("brings stored choices into range", () => {
    const stored = watch((w) => {
      w.output.plan.onConflict = "ask";
      w.output.plan.onSelfConvert = "prompt";
      w.settingsSchemaVersion = 0;
      w.failure.poisonAfter = 0;
      w.failure.maxRetries = -3;
      w.maxFilesPerRun = 0;
      w.folderWatch.settleMs = -1;
    });
    const normal = normalizeWatch(stored);
    expect(normal.output.plan).toMatchObject({ onConflict: "overwrite", onSelfConvert: "skip" });
    expect(normal).toMatchObject({ settingsSchemaVersion: 1, failure: { poisonAfter: 1, maxRetries: 0 }, maxFilesPerRun: 1, folderWatch: { settleMs: 0 } });
    expect(stored.output.plan.onConflict).toBe("ask");
    const video = watch((w) => ((w.output.plan.targets as { conflict: string }[])[0]!.conflict = "ask"), "video");
    expect((normalizeWatch(video).output.plan.targets as { conflict: string }[])[0]?.conflict).toBe("overwrite");
  });

  it.each(["../../etc", "a/b", "", "x".repeat(129), "dot.id"])("refuses the id %j", (id) => {
    expect(() => normalizeWatch(watch((w) => (w.id = id)))).toThrow(/must be 1 to 128/);
  });

  it("refuses a watch without one of its sub-records", () => {
    const broken = watch() as unknown as Record<string, unknown>;
    delete broken.folderWatch;
    expect(() => normalizeWatch(broken as unknown as WatchRecord)).toThrow(/folderWatch/);
  });

  it("a module change replaces the formats and the plan; the same module changes nothing", () => {
    const audio = watch((w) => (w.output.plan.outputFormats = ["flac"]));
    expect(changeWatchModule(audio, "audio")).toBe(audio);
    const pictures = changeWatchModule(audio, "pictures");
    expect(pictures.input.includeFormats).toHaveLength(26);
    expect(pictures.output.plan).toEqual(defaultWatchPlan("pictures"));
    expect(changeWatchModule(pictures, "video").input.includeFormats).toHaveLength(12);
    expect(changeWatchModule(pictures, "audio").input.includeFormats).toEqual(["wav", "aiff", "flac", "mp3", "m4a", "ogg", "wma", "midi"]);
  });
});

describe("globs", () => {
  it.each<[string, string, boolean]>([
    ["**/*.wav", "/m/a/b/x.wav", true],
    ["**/*.wav", "x.wav", true],
    ["/m/*.wav", "/m/a/x.wav", false],
    ["/m/*.wav", "/m/X.WAV", true],
    ["/m/?.wav", "/m/ab.wav", false],
    ["/m/?.wav", "/m/a.wav", true],
    ["/m/**", "/m/a/b", true],
    ["C:\\music\\**\\*.mp3", "c:/Music/a/b.mp3", true],
    ["**/draft*", "/m/drafts/final.wav", false],
    ["**/drafts/**", "/m/drafts/final.wav", true],
    ["/m/a+b(1).wav", "/m/a+b(1).wav", true],
    ["*", "/m", false],
  ])("%s against %s", (pattern, path, matches) => {
    expect(globMatches(pattern, path)).toBe(matches);
  });

  it("stays fast on patterns that backtrack badly", () => {
    expect(globMatches("*".repeat(30) + "b", "a".repeat(5000))).toBe(false);
  });
});

describe("candidate paths", () => {
  it.each<[string, (w: WatchRecord) => void, string, boolean]>([
    ["a partial download", () => {}, "/data/in/song.mp3.part", false],
    ["below a .norvo- folder", () => {}, "/data/in/.norvo-work/song.mp3", false],
    ["inside the output folder", (w) => (w.input.folders = ["/data"]), "/data/out/song.mp3", false],
    ["inside the done folder", (w) => {
      w.onSuccess.sourceAction = "move";
      w.onSuccess.processedFolder = "/data/done";
    }, "/data/done/song.mp3", false],
    ["an unselected extension", () => {}, "/data/in/notes.txt", false],
    ["upper-case extensions", () => {}, "/data/in/SONG.FLAC", true],
    ["no formats: every file", (w) => (w.input.includeFormats = []), "/data/in/notes.txt", true],
    ["other with its own list", (w) => {
      w.input.includeFormats = ["other"];
      w.input.otherInputExtensions = ["APE", ".wv"];
    }, "/data/in/x.ape", true],
    ["include globs", (w) => (w.input.includeGlobs = ["**/keep/**"]), "/data/in/drop/x.wav", false],
    ["exclude globs", (w) => (w.input.excludeGlobs = ["**/*draft*"]), "/data/in/draft1.wav", false],
  ])("%s", (_name, patch, path, accepted) => {
    expect(isWatchCandidatePath(watch(patch), path)).toBe(accepted);
  });

  it("pictures map aliases and video containers select their own extension", () => {
    const pictures = watchExtensions(watch((w) => (w.input.includeFormats = ["jpeg", "tiff"]), "pictures"));
    expect([...pictures].sort()).toEqual([".jfif", ".jpe", ".jpeg", ".jpg", ".tif", ".tiff"]);
    expect(isWatchCandidatePath(watch((w) => (w.input.includeFormats = ["mkv"]), "video"), "/data/in/Movie.MKV")).toBe(true);
  });
});

describe("settle, eligibility and transitions", () => {
  const file = (path: string, size = 10, mtimeMs = 1000): WatchCandidate => ({ path, size, mtimeMs });
  const now = new Date("2026-01-01T00:00:00Z");

  it.each<[string, number, number, number, number | undefined, boolean]>([
    ["no settle time", 0, 1000, 1000, undefined, true],
    ["too recent", 3000, 1000, 2000, undefined, false],
    ["old enough", 3000, 1000, 4000, undefined, true],
    ["no time from the file system", 3000, 0, 1, undefined, true],
    ["a size that differs from the ledger", 3000, 1000, 99999, 11, false],
  ])("%s", (_name, settleMs, mtimeMs, nowMs, ledgerSize, settled) => {
    const entry = ledgerSize === undefined ? undefined : { size: ledgerSize, mtimeMs: 1000, lastStatus: "success" as const, attempts: 0, updatedAt: "" };
    expect(isSettled(file("/a", 10, mtimeMs), settleMs, nowMs, entry)).toBe(settled);
  });

  it("a failing file is tried three times, then poisoned until it changes", () => {
    const w = watch();
    const a = file("/data/in/a.wav");
    let ledger: WatchLedger = {};
    const tries: boolean[] = [];
    for (let i = 0; i < 4; i += 1) {
      const taken = selectEligible(w, ledger, [a]).length === 1;
      tries.push(taken);
      if (taken) ledger = markFailure(markInFlight(ledger, [a], now), a, "boom", w.failure.poisonAfter, now);
    }
    expect(tries).toEqual([true, true, true, false]);
    expect(ledger["/data/in/a.wav"]).toMatchObject({ lastStatus: "poison", attempts: 3, lastError: "boom" });
    expect(selectEligible(w, ledger, [file("/data/in/a.wav", 11)])).toHaveLength(1);
  });

  it("in-flight files are left alone until recovery marks them failed", () => {
    const w = watch((x) => (x.maxFilesPerRun = 1));
    const files = [file("/data/in/a.wav"), file("/data/in/b.wav"), file("/data/in/c.wav")];
    const ledger = markInFlight({}, files.slice(0, 1), now);
    expect(selectEligible(w, ledger, files).map((f) => f.path)).toEqual(["/data/in/b.wav"]);
    const { ledger: recovered, changed } = recoverInFlight(ledger, now);
    expect(changed).toBe(true);
    expect(recovered["/data/in/a.wav"]).toMatchObject({ lastStatus: "failed", attempts: 0, lastError: "Run interrupted when the app closed." });
  });

  it.each<[string, string, string, boolean]>([
    ["22:00", "22:00", "12:00", true],
    ["22:00", "07:00", "23:30", true],
    ["22:00", "07:00", "06:59", true],
    ["22:00", "07:00", "07:00", false],
    ["09:00", "17:00", "08:59", false],
    ["09:00", "17:00", "09:00", true],
    ["9:00", "17:00", "10:00", true],
    ["25:00", "17:00", "10:00", false],
  ])("quiet hours %s to %s at %s", (start, end, at, quiet) => {
    const [h, m] = at.split(":").map(Number);
    expect(isQuietTime(new Date(2026, 0, 1, h, m), { start, end })).toBe(quiet);
  });
});
