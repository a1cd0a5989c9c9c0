import { describe, expect, it } from "vitest";
import { DEFAULT_AUDIO_CONVERT_SETTINGS } from "./convertSettings";
import { OTHER_INPUT_EXTENSIONS } from "./inputFormats";
import { buildPrepareRequest, buildRunPayload, compressPrepareRequest, includedSourceFiles, plannedInputs, supportedFileCount, type SourceState } from "./requests";

function folderState(count: number, excluded: string[] = []): SourceState {
  const files = Array.from({ length: count }, (_, i) => `/m/a/${i}.wav`);
  return {
    sourceEntries: [{ kind: "folder", path: "/m/a", displayName: "a" }],
    folderScans: { "/m/a": { state: "ready", count } },
    folderFiles: { "/m/a": files },
    excludedSourceFilePaths: excluded,
    searchFormats: ["wav"],
    otherInputExtensions: [],
  };
}

describe("the prepare request", () => {
  it.each([
    [499, [], 499, 0],
    [500, [], 0, 1],
    [500, ["/M/A/3.WAV"], 499, 0],
  ])("a folder of %s files with %o excluded travels as %s files and %s folders", (count, excluded, files, folders) => {
    const planned = plannedInputs(folderState(count, excluded));
    expect(planned.inputFiles).toHaveLength(files);
    expect(planned.inputFolders).toHaveLength(folders);
  });

  it("leaves MIDI out unless chosen, and sends unscanned folders as folders", () => {
    const state: SourceState = {
      sourceEntries: [
        { kind: "file", path: "/m/x.mid", displayName: "x.mid" },
        { kind: "file", path: "/m/y.wav", displayName: "y.wav" },
        { kind: "folder", path: "/m/b", displayName: "b" },
      ],
      folderScans: { "/m/b": { state: "pending", count: 0 } },
      folderFiles: {},
      excludedSourceFilePaths: [],
      searchFormats: ["wav"],
      otherInputExtensions: [],
    };
    expect(supportedFileCount(state)).toBe(1);
    expect(plannedInputs(state)).toEqual({ inputFiles: ["/m/y.wav"], inputFolders: ["/m/b"] });
    expect(supportedFileCount({ ...state, searchFormats: ["wav", "midi"] })).toBe(2);
  });

  it("carries the policy, the junk-folder choice only when off, and always omits rows", () => {
    const state = { ...folderState(2), otherInputExtensions: [...OTHER_INPUT_EXTENSIONS] };
    const request = buildPrepareRequest(state, {
      outputPath: "/out",
      outputFormats: ["mp3"],
      preserveStructure: false,
      settings: { ...DEFAULT_AUDIO_CONVERT_SETTINGS, dedupeInputs: false, skipJunkDirectories: false },
      oneClick: true,
    });
    expect(request).toEqual({
      inputFormats: ["wav", "other"],
      inputFiles: ["/m/a/0.wav", "/m/a/1.wav"],
      outputPath: "/out",
      outputFormats: ["mp3"],
      policy: { oggCodec: "opus", onConflict: "prompt", onSelfConvert: "prompt", dedupeInputs: true, preserveStructure: false },
      skipJunkDirectories: false,
      omitRows: true,
    });
  });

  it("plans a compress run into each family's own formats without dropping siblings", () => {
    const rewritten = compressPrepareRequest({ inputFormats: ["m4a", "ogg"], outputFormats: ["flac"], policy: { dedupeInputs: true } });
    expect(rewritten.outputFormats).toEqual(["m4a-aac", "m4a-alac", "ogg-vorbis", "opus"]);
    expect(rewritten.policy).toEqual({ dedupeInputs: false, sameAsInput: true });
    expect(compressPrepareRequest({ inputFormats: [] }).outputFormats).toEqual(["mp3"]);
  });
});

describe("the run payload", () => {
  const base = {
    planId: "plan-1",
    reviewIncomplete: false,
    bulkDecision: null,
    dryRun: false,
    attemptId: "a",
    outputPath: "/out",
    settings: DEFAULT_AUDIO_CONVERT_SETTINGS,
    runContext: { outputChannelMode: "source", outputQuality: 6, outputEncodingByFormat: {}, loudnessNormalize: "off", loudnessTargetLufs: -14, trimSilence: "off" },
  };
  const row = (i: number) => ({ id: `r${i}`, inputFile: `/m/${i}.wav`, outputFile: `/o/${i}.mp3`, outputFormat: "mp3", conflictKind: "none", decision: "rename" });

  it("runs a plan of 500 rows by id with the renaming default and without successful rows", () => {
    const rows = Array.from({ length: 500 }, (_, i) => row(i));
    const payload = buildRunPayload({ ...base, rows, total: 500, preparedPlanMode: true });
    expect(payload).toMatchObject({ conversionItems: [], usePreparedBatch: true, planId: "plan-1", preparedBatchConflictResolution: "rename-pending", omitSuccessfulResultRows: true });
  });

  it("runs a plan of 499 rows edited here with its items inline, each fully encoded", () => {
    const rows = Array.from({ length: 499 }, (_, i) => row(i));
    const payload = buildRunPayload({ ...base, rows, total: 499, preparedPlanMode: false });
    expect(payload.usePreparedBatch).toBeUndefined();
    expect(payload.omitSuccessfulResultRows).toBeUndefined();
    const items = payload.conversionItems as Record<string, unknown>[];
    expect(items).toHaveLength(499);
    expect(items[0]).toEqual({
      id: "r0",
      inputFile: "/m/0.wav",
      outputFile: "/o/0.mp3",
      outputFormat: "mp3",
      decision: "rename",
      outputEncoding: { rateControl: "vbr", useDirectValue: false, qualityLevel: 6, directValue: 4 },
    });
  });

  it("sends no conflict resolution for an incomplete review without a bulk decision", () => {
    const payload = buildRunPayload({ ...base, rows: [], total: 700, preparedPlanMode: true, reviewIncomplete: true });
    expect(payload.preparedBatchConflictResolution).toBeUndefined();
    const dry = buildRunPayload({ ...base, rows: [], total: 700, preparedPlanMode: true, dryRun: true, bulkDecision: "skip-pending" });
    expect(dry).toMatchObject({ dryRun: true, preparedBatchConflictResolution: "skip-pending" });
    expect(dry.omitSuccessfulResultRows).toBeUndefined();
  });
});

describe("the files the sources would convert", () => {
  const state = (searchFormats: string[], excluded: string[] = []): SourceState => ({
    sourceEntries: [
      { kind: "file", path: "/m/song.mid", displayName: "song.mid" },
      { kind: "file", path: "/m/song.wav", displayName: "song.wav" },
      { kind: "folder", path: "/m/a", displayName: "a" },
      { kind: "folder", path: "/m/pending", displayName: "pending" },
    ],
    folderScans: { "/m/a": { state: "ready", count: 3 }, "/m/pending": { state: "pending", count: 0 } },
    folderFiles: { "/m/a": ["/m/a/x.flac", "/m/a/x.mp3", "/m/a/y.midi"], "/m/pending": ["/m/pending/z.wav"] },
    excludedSourceFilePaths: excluded,
    searchFormats,
    otherInputExtensions: [],
  });

  it.each([
    [["wav", "flac", "mp3"], [], ["/m/song.wav", "/m/a/x.flac", "/m/a/x.mp3"]],
    [["wav", "flac", "mp3", "midi"], [], ["/m/song.mid", "/m/song.wav", "/m/a/x.flac", "/m/a/x.mp3", "/m/a/y.midi"]],
    [["wav", "flac", "mp3"], ["/M/A/X.MP3"], ["/m/song.wav", "/m/a/x.flac"]],
  ])("with formats %o and %o excluded: %o, never a folder still scanning", (formats, excluded, expected) => {
    expect(includedSourceFiles(state(formats, excluded))).toEqual(expected);
    expect(supportedFileCount(state(formats, excluded))).toBe(expected.length);
  });
});
