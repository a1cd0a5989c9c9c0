import { describe, expect, it } from "vitest";
import type { SourceEntry } from "../../lib/paths";
import { memoryStore } from "../../platform/storage";
import { compactList, expandList, flowListsStorageKey } from "./flowLists";
import { flowStorageKey, loadFlowSnapshot } from "./flowPersistence";

const roundTrip = (list: unknown) => expandList(JSON.parse(JSON.stringify(compactList(list))));

const file = (path: string, displayName = path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1)): SourceEntry => ({
  kind: "file",
  path,
  displayName,
});

describe("the compact source list", () => {
  const awkward = [
    "/home/ana/My Music/01 - Intro.flac",
    "/home/ana/Музыка/Кино/Группа крови.mp3",
    "/home/ana/音楽/東京 ナイト.wav",
    "/home/ana/My Music/-leading dash.ogg",
    "/home/ana/My Music/--.wav",
    `/home/ana/My Music/${"a very long name ".repeat(14)}.wav`,
    "/home/ana/My Music/ two  spaces .wav",
    "/home/ana/My Music/quote \" and back\\slash.wav",
    "C:\\Users\\Ana\\Music\\Track 1.wav",
    "C:\\Users\\Ana\\Music/mixed/Track 2.wav",
    "\\\\server\\share\\Track 3.wav",
    "/root-file.wav",
    "no-folder.wav",
    "/home/ana/My Music/back again.wav",
    "",
  ];

  it("gives back paths exactly, in their order, with each run of one folder written once", () => {
    expect(roundTrip(awkward)).toEqual(awkward);
    const stored = compactList(["/m/a/1.wav", "/m/a/2.wav", "/m/b/3.wav", "/m/a/4.wav"]);
    expect(stored).toEqual({ paths: [["/m/a/", "1.wav", "2.wav"], ["/m/b/", "3.wav"], ["/m/a/", "4.wav"]] });
  });

  it("gives back entries exactly: folders, trailing separators, shown names and size labels", () => {
    const entries: SourceEntry[] = [
      ...awkward.map((path) => file(path)),
      { kind: "folder", path: "/home/ana/Музыка", displayName: "Музыка" },
      { kind: "folder", path: "/home/ana/Albums/", displayName: "Albums" },
      { kind: "folder", path: "/", displayName: "/" },
      file("/home/ana/My Music/renamed.wav", "Shown otherwise"),
      { kind: "file", path: "browser://3/clip.wav", displayName: "clip.wav", sizeLabel: "1.2 MB" },
    ];
    expect(roundTrip(entries)).toEqual(entries);
    expect(roundTrip([])).toEqual([]);
  });

  it("keeps a value that is not a list of paths or entries as it is", () => {
    for (const value of [null, "text", [1, 2], [{ kind: "file", path: "/a", displayName: "a", extra: 1 }], { a: 1 }]) expect(roundTrip(value)).toEqual(value);
  });

  it("gives nothing for a saved form it does not write", () => {
    for (const stored of [null, [], { groups: [] }, { paths: "x" }, { paths: [[1, "a"]] }, { entries: [["/a/", 5]] }]) expect(expandList(stored)).toBeUndefined();
  });
});

describe("loading the saved lists", () => {
  const key = flowStorageKey("audio.convert");
  const listsKey = flowListsStorageKey("audio.convert");
  const lists = JSON.stringify({ sourceEntries: compactList([file("/m/new.wav")]), excludedSourceFilePaths: compactList(["/m/left out.wav"]) });

  it.each([
    ["a record with its lists in a record of their own", { [key]: '{"step":"review"}', [listsKey]: lists }, { step: "review", sourceEntries: [file("/m/new.wav")], excludedSourceFilePaths: ["/m/left out.wav"] }],
    ["a record saved with its list inside it", { [key]: JSON.stringify({ step: "review", sourceEntries: [file("/m/old.wav")] }) }, { step: "review", sourceEntries: [file("/m/old.wav")] }],
    [
      "a record with its list inside it and a list record beside it: the list inside wins",
      { [key]: JSON.stringify({ step: "review", sourceEntries: [file("/m/old.wav")] }), [listsKey]: lists },
      { step: "review", sourceEntries: [file("/m/old.wav")], excludedSourceFilePaths: ["/m/left out.wav"] },
    ],
    ["an unreadable list record", { [key]: '{"step":"review"}', [listsKey]: "{sourceEntries" }, { step: "review" }],
    ["a list record without the flow's record", { [listsKey]: lists }, undefined],
  ])("%s", (_name, saved, expected) => {
    expect(loadFlowSnapshot("audio.convert", memoryStore(saved))).toEqual(expected);
  });
});
