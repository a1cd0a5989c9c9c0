import { describe, expect, it, vi } from "vitest";
import type { SourceEntry } from "../../../lib/paths";
import { OTHER_INPUT_EXTENSIONS } from "../model/inputFormats";
import { captureTaggedErrors, deferred, harness, scanned } from "./testHarness";

const file = (path: string): SourceEntry => ({ kind: "file", path, displayName: path.split("/").at(-1)! });
const folder = (path: string): SourceEntry => ({ kind: "folder", path, displayName: path.split("/").at(-1)! });

describe("adding sources", () => {
  it("drops MIDI files unless MIDI is chosen, and says why when nothing else was added", () => {
    const { controller } = harness();
    controller.addSources([file("/m/song.MID"), file("/m/tune.midi")]);
    expect(controller.get("sourceEntries")).toEqual([]);
    expect(controller.get("sourcePickerNote")).toBe("MIDI files are not included in Norvo mode. Switch to Advanced to convert them.");

    controller.addSources([file("/m/song.mid"), file("/m/a.wav")]);
    expect(controller.get("sourceEntries")).toEqual([file("/m/a.wav")]);

    controller.toggleSearchFormat("midi");
    controller.addSources([file("/m/song.mid")]);
    expect((controller.get("sourceEntries") as SourceEntry[]).map((entry) => entry.path)).toEqual(["/m/song.mid", "/m/a.wav"]);
  });

  it("puts new entries first, last added on top, and never the same path twice", () => {
    const { controller } = harness();
    controller.addSources([file("C:\\Music\\a.wav")]);
    controller.addSources([file("c:/music/A.WAV"), folder("/m/b"), folder("/m/c"), folder("/m/b")]);
    expect((controller.get("sourceEntries") as SourceEntry[]).map((entry) => entry.path)).toEqual(["/m/c", "/m/b", "C:\\Music\\a.wav"]);
    expect(controller.get("sourcePickerNote")).toBe("Selected: 1 file + 2 folders");
  });

  it.each([
    { name: "a folder gives itself", entries: [folder("/home/me/Music/")], setting: undefined, expected: "/home/me/Music" },
    { name: "a file gives its folder", entries: [file("/home/me/a.wav")], setting: undefined, expected: "/home/me" },
    { name: "a drive-root file keeps the backslash", entries: [file("D:\\a.wav")], setting: undefined, expected: "D:\\" },
    { name: "a relative path falls back to the setting", entries: [file("a.wav")], setting: "/saved", expected: "/saved" },
    { name: "nothing to suggest leaves it empty", entries: [file("a.wav")], setting: undefined, expected: "" },
  ])("fills an empty output folder: $name", ({ entries, setting, expected }) => {
    const { controller } = harness({ settings: setting ? { defaultOutputDir: setting } : {} });
    controller.setFlow({ outputPickerNote: "Pick the destination folder for converted files." });
    controller.addSources(entries);
    expect(controller.get("outputPath")).toBe(expected);
    expect(controller.get("outputPickerNote")).toBe(expected ? "" : "Pick the destination folder for converted files.");
  });

  it("keeps an output folder the person already chose", () => {
    const { controller } = harness();
    controller.setOutputPath("/chosen");
    controller.addSources([folder("/m/a")]);
    expect(controller.get("outputPath")).toBe("/chosen");
  });

  it("removing a folder takes its exclusions with it, removing a file only its own", () => {
    const { controller } = harness();
    controller.addSources([folder("/M/Album"), file("/m/x.wav"), folder("/m/Album2")]);
    controller.setSourceFilesIncluded(["/m/album/1.wav", "/m/album/sub/2.wav", "/m/album2/3.wav", "/m/x.wav"], false);
    controller.removeSourceEntry("/M/Album");
    expect(controller.get("excludedSourceFilePaths")).toEqual(["/m/album2/3.wav", "/m/x.wav"]);
    controller.removeSourceEntry("/m/x.wav");
    expect(controller.get("excludedSourceFilePaths")).toEqual(["/m/album2/3.wav"]);
    expect(controller.get("sourcePickerNote")).toBe("Selected: 1 folder");
  });
});

describe("the pickers", () => {
  it("offers the chosen formats' extensions and adds what was picked", async () => {
    const pickSourceFiles = vi.fn(async () => [file("/m/a.ape")]);
    const { controller } = harness({ dialogs: { pickSourceFiles } });
    controller.setFlow({ searchFormats: ["aiff"], otherInputExtensions: [".ape"] });
    await controller.pickSourceFiles();
    expect(pickSourceFiles).toHaveBeenCalledWith({ memoryKey: "audio.convert.source-files", filters: [{ name: "Audio", extensions: ["aiff", "aif", "ape"] }] });
    expect(controller.get("sourceEntries")).toEqual([file("/m/a.ape")]);
  });

  it.each([
    { which: "files", note: "sourcePickerNote" },
    { which: "folder", note: "sourcePickerNote" },
    { which: "output", note: "outputPickerNote" },
  ] as const)("a $which dialog that fails says so in its note", async ({ which, note }) => {
    const broken = async () => {
      throw new Error("portal gone");
    };
    const { controller } = harness({ dialogs: { pickSourceFiles: broken, pickSourceFolder: broken, pickOutputFolder: broken } });
    if (which === "files") await controller.pickSourceFiles();
    else if (which === "folder") await controller.pickSourceFolder();
    else await controller.pickOutputFolder();
    expect(controller.get(note)).toBe("Could not open the system file picker. Try again, or drag files into the window.");
  });

  it("the chosen output folder is noted and becomes the default for later batches", async () => {
    const h = harness({ dialogs: { pickOutputFolder: async () => ({ path: "/home/me/Out", note: "Output folder selected: Out." }) } });
    await h.controller.pickOutputFolder();
    expect(h.controller.get("outputPath")).toBe("/home/me/Out");
    expect(h.controller.get("outputPickerNote")).toBe("Output folder selected: Out.");
    expect(h.settings.defaultOutputDir).toBe("/home/me/Out");
  });
});

describe("input formats", () => {
  it("repairs a stored choice when the screen opens", () => {
    const { controller } = harness();
    controller.setFlow({
      searchFormats: ["other", "wav", "bogus"],
      otherInputExtensions: [],
      outputFormats: ["OGG", "nope"],
      step: "confirm",
      outputPickerNote: "Output folder defaulted to match input: /m",
    });
    controller.repairOnLoad();
    expect(controller.get("searchFormats")).toEqual(["wav"]);
    expect(controller.get("otherInputExtensions")).toEqual([...OTHER_INPUT_EXTENSIONS]);
    expect(controller.get("outputFormats")).toEqual(["ogg-opus"]);
    expect(controller.get("step")).toBe("review");
    expect(controller.get("outputPickerNote")).toBe("");
  });

  it.each([
    { stored: ["other"], extensions: [".ape"], families: [], kept: [".ape"] },
    { stored: ["bogus"], extensions: [], families: ["wav", "aiff", "flac", "mp3", "m4a", "ogg", "wma", "midi"], kept: [] },
    { stored: ["mp3", "wav"], extensions: [".APE", ".ape"], families: ["wav", "mp3"], kept: [".ape"] },
  ])("a stored $stored with $extensions opens as $families and $kept", ({ stored, extensions, families, kept }) => {
    const { controller } = harness();
    controller.setFlow({ searchFormats: stored, otherInputExtensions: extensions });
    controller.repairOnLoad();
    expect(controller.get("searchFormats")).toEqual(families);
    expect(controller.get("otherInputExtensions")).toEqual(kept);
  });

  it("Norvo mode chooses the default families and drops MIDI files from the sources", () => {
    const { controller } = harness();
    controller.selectAllSearchFormats();
    controller.addSources([file("/m/a.mid"), file("/m/b.wav")]);
    controller.enterSimpleMode();
    expect(controller.get("searchFormats")).toEqual(["wav", "aiff", "flac", "mp3", "m4a", "ogg", "wma"]);
    expect(controller.get("otherInputExtensions")).toEqual([]);
    expect(controller.get("sourceEntries")).toEqual([file("/m/b.wav")]);
    expect(controller.get("sourcePickerNote")).toBe("Selected: 1 file");
  });
});

describe("folder scans", () => {
  it("scans folders one at a time and marks a failed folder without stopping the others", async () => {
    const { controller, client } = harness({ settings: { skipJunkDirectories: false } });
    client.scanFiles.mockImplementation(async (payload) => {
      const path = (payload as { inputPath: string }).inputPath;
      if (path === "/m/bad") throw new Error("Permission denied");
      return scanned(path, [`${path}/1.wav`, `${path}/2.wav`]);
    });
    const logged = captureTaggedErrors();
    controller.addSources([folder("/m/a"), folder("/m/bad"), folder("/m/c")]);
    await controller.syncFolderScans();
    logged("audio-scan", "Permission denied");
    expect(client.scanFiles.mock.calls.map(([payload]) => payload)).toEqual([
      { inputPath: "/m/c", inputFormats: ["wav", "aiff", "flac", "mp3", "m4a", "ogg", "wma"], skipJunkDirectories: false },
      { inputPath: "/m/bad", inputFormats: ["wav", "aiff", "flac", "mp3", "m4a", "ogg", "wma"], skipJunkDirectories: false },
      { inputPath: "/m/a", inputFormats: ["wav", "aiff", "flac", "mp3", "m4a", "ogg", "wma"], skipJunkDirectories: false },
    ]);
    expect(controller.get("folderScans")).toEqual({
      "/m/c": { state: "ready", count: 2 },
      "/m/bad": { state: "error", count: 0, message: "Permission denied" },
      "/m/a": { state: "ready", count: 2 },
    });
    expect(controller.supportedCount()).toBe(4);
    expect(controller.isScanning()).toBe(false);

    controller.setSourceFilesIncluded(["/M/A/1.WAV"], false);
    expect(controller.supportedCount()).toBe(3);
  });

  it("rescans only new folders while the formats stay the same, and every folder when they change", async () => {
    const { controller, client } = harness();
    client.scanFiles.mockImplementation(async (payload) => {
      const path = (payload as { inputPath: string }).inputPath;
      return scanned(path, [`${path}/1.wav`]);
    });
    controller.addSources([folder("/m/a")]);
    await controller.syncFolderScans();
    controller.addSources([folder("/m/b")]);
    await controller.syncFolderScans();
    await controller.syncFolderScans();
    expect(client.scanFiles.mock.calls.map(([payload]) => (payload as { inputPath: string }).inputPath)).toEqual(["/m/a", "/m/b"]);
    controller.toggleOtherInputExtension(".ape");
    await controller.syncFolderScans();
    expect(client.scanFiles).toHaveBeenCalledTimes(4);
    expect(client.scanFiles.mock.calls.at(-1)![0]).toMatchObject({ inputFormats: expect.arrayContaining(["other"]), otherInputExtensions: [".ape"] });
  });

  it("drops the answers of an older round", async () => {
    const { controller, client } = harness();
    const slow = deferred<unknown>();
    client.scanFiles.mockImplementationOnce(() => slow.promise);
    client.scanFiles.mockImplementation(async () => scanned("/m/a", ["/m/a/new.flac"]));
    controller.addSources([folder("/m/a")]);
    const first = controller.syncFolderScans();
    controller.toggleSearchFormat("wav");
    await controller.syncFolderScans();
    slow.resolve(scanned("/m/a", ["/m/a/old.wav", "/m/a/old2.wav"]));
    await first;
    expect(controller.get("folderScans")).toEqual({ "/m/a": { state: "ready", count: 1 } });
    expect(controller.local.folderFiles).toEqual({ "/m/a": ["/m/a/new.flac"] });
  });

  it("forgets a folder removed while it was being scanned", async () => {
    const { controller, client } = harness();
    client.scanFiles.mockImplementationOnce(async () => scanned("/m/a", ["/m/a/1.wav"]));
    controller.addSources([folder("/m/a")]);
    await controller.syncFolderScans();
    const slow = deferred<unknown>();
    client.scanFiles.mockImplementationOnce(() => slow.promise);
    controller.addSources([folder("/m/b")]);
    const scan = controller.syncFolderScans();
    controller.removeSourceEntry("/m/b");
    await controller.syncFolderScans();
    slow.resolve(scanned("/m/b", ["/m/b/1.wav"]));
    await scan;
    expect(controller.get("folderScans")).toEqual({ "/m/a": { state: "ready", count: 1 } });
    expect(controller.local.folderFiles).toEqual({ "/m/a": ["/m/a/1.wav"] });
  });

  it("with no format chosen marks every folder empty without asking, and scans again once one is chosen", async () => {
    const { controller, client } = harness();
    client.scanFiles.mockImplementation(async () => scanned("/m/a", ["/m/a/1.wav", "/m/a/2.wav"]));
    controller.addSources([folder("/m/a")]);
    await controller.syncFolderScans();
    controller.clearSearchFormats();
    await controller.syncFolderScans();
    expect(client.scanFiles).toHaveBeenCalledTimes(1);
    expect(controller.get("folderScans")).toEqual({ "/m/a": { state: "ready", count: 0 } });
    expect(controller.supportedCount()).toBe(0);
    controller.selectDefaultSearchFormats();
    await controller.syncFolderScans();
    expect(client.scanFiles).toHaveBeenCalledTimes(2);
    expect(controller.supportedCount()).toBe(2);
  });

  it("holds the scans on the results step", async () => {
    const { controller, client } = harness();
    controller.addSources([folder("/m/a")]);
    controller.setFlow({ step: "results" });
    await controller.syncFolderScans();
    expect(client.scanFiles).not.toHaveBeenCalled();
  });
});
