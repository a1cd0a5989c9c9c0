import { describe, expect, it } from "vitest";
import type { SourceEntry } from "../../../lib/paths";
import { keptSoundfontId, midiSettings, nextMidiGain, showsMidiOptions, soundfontList, soundfontSizeLabel, type MidiVisibilityInput } from "./midi";

const ANSWER = {
  user: [{ id: "user:mine.sf2", path: "/home/a/.local/share/norvo-suite/soundfonts/mine.sf2", name: "mine", sizeBytes: 2048, source: "user" }],
  bundled: [
    { id: "bundled:gm.sf2", path: "/usr/share/sounds/sf2/gm.sf2", sizeBytes: 148_398_302 },
    { id: "", path: "/nowhere.sf2" },
    "not a kit",
  ],
  userSoundfontsDir: "/home/a/.local/share/norvo-suite/soundfonts",
};

describe("soundfont list", () => {
  it("lists the bundled kits before the user's and drops entries without id or path", () => {
    expect(soundfontList(ANSWER)).toEqual([
      { id: "bundled:gm.sf2", path: "/usr/share/sounds/sf2/gm.sf2", name: "gm", source: "bundled", sizeBytes: 148_398_302 },
      { id: "user:mine.sf2", path: "/home/a/.local/share/norvo-suite/soundfonts/mine.sf2", name: "mine", source: "user", sizeBytes: 2048 },
    ]);
    expect(soundfontList(null)).toEqual([]);
  });

  it("keeps the chosen kit while it is listed, else takes the first, else none", () => {
    const list = soundfontList(ANSWER);
    expect(keptSoundfontId(list, "user:mine.sf2")).toBe("user:mine.sf2");
    expect(keptSoundfontId(list, "user:removed.sf2")).toBe("bundled:gm.sf2");
    expect(keptSoundfontId(list, null)).toBe("bundled:gm.sf2");
    expect(keptSoundfontId([], "user:mine.sf2")).toBeNull();
  });

  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1_048_575, "1024 KB"],
    [1_048_576, "1.0 MB"],
    [148_398_302, "141.5 MB"],
    [3 * 1024 * 1024 * 1024, "3072.0 MB"],
  ])("a kit of %i bytes reads %s", (bytes, label) => {
    expect(soundfontSizeLabel(bytes)).toBe(label);
  });
});

describe("MIDI gain and settings", () => {
  it.each([
    [2.5, 0.5, 2.5],
    [-1, 0.5, 0],
    [42, 0.5, 10],
    [Number.NaN, 3, 3],
    ["7", 3, 3],
    [undefined, 3, 3],
  ])("a gain of %s from %s becomes %s", (value, current, expected) => {
    expect(nextMidiGain(value, current)).toBe(expected);
  });

  it("exist only while MIDI is a chosen family and a listed kit is chosen", () => {
    const list = soundfontList(ANSWER);
    expect(midiSettings(["wav", "midi"], list, "user:mine.sf2", 1.5)).toEqual({
      soundfontPath: "/home/a/.local/share/norvo-suite/soundfonts/mine.sf2",
      gain: 1.5,
    });
    expect(midiSettings(["wav"], list, "user:mine.sf2", 1.5)).toBeUndefined();
    expect(midiSettings(["midi"], list, null, 1.5)).toBeUndefined();
    expect(midiSettings(["midi"], [], "user:mine.sf2", 1.5)).toBeUndefined();
  });
});

describe("when the MIDI options show", () => {
  const folder: SourceEntry = { kind: "folder", path: "/music/songs", displayName: "songs" };
  const base: MidiVisibilityInput = {
    reviewRows: [],
    sourceEntries: [],
    folderScans: {},
    folderFiles: {},
    excludedSourceFilePaths: [],
    searchFormats: ["wav", "midi"],
  };
  it.each<[string, Partial<MidiVisibilityInput>, boolean]>([
    ["nothing chosen", {}, false],
    ["a loaded row converts a MIDI file", { reviewRows: [{ inputFile: "/music/a.MID" }] }, true],
    ["a file entry is MIDI", { sourceEntries: [{ kind: "file", path: "/music/a.midi", displayName: "a.midi" }] }, true],
    ["a file entry is not MIDI", { sourceEntries: [{ kind: "file", path: "/music/a.wav", displayName: "a.wav" }] }, false],
    [
      "a scanned folder holds an included MIDI file",
      { sourceEntries: [folder], folderScans: { "/music/songs": { state: "ready", count: 2 } }, folderFiles: { "/music/songs": ["/music/songs/a.wav", "/music/songs/b.mid"] } },
      true,
    ],
    [
      "the folder's only MIDI file is excluded",
      {
        sourceEntries: [folder],
        folderScans: { "/music/songs": { state: "ready", count: 2 } },
        folderFiles: { "/music/songs": ["/music/songs/a.wav", "/music/songs/B.mid"] },
        excludedSourceFilePaths: ["/music/songs/b.mid"],
      },
      false,
    ],
    ["MIDI is chosen and a folder is still scanning", { sourceEntries: [folder], folderScans: { "/music/songs": { state: "pending", count: 0 } } }, true],
    ["MIDI is chosen and a folder has no scan yet", { sourceEntries: [folder] }, true],
    ["a folder is still scanning but MIDI is not chosen", { sourceEntries: [folder], searchFormats: ["wav"] }, false],
    ["MIDI is chosen and the folder failed to scan", { sourceEntries: [folder], folderScans: { "/music/songs": { state: "error", count: 0, message: "x" } } }, false],
  ])("%s", (_name, patch, shown) => {
    expect(showsMidiOptions({ ...base, ...patch })).toBe(shown);
  });
});
