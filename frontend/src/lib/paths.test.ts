import { describe, expect, it, vi } from "vitest";
import {
  baseName,
  commonPathRoot,
  comparablePath,
  containingFolder,
  dedupePaths,
  defaultOutputFolder,
  folderKey,
  isSourceFolder,
  joinPath,
  mergeSourceEntries,
  parentDir,
  relativeDisplayPath,
  sourceFolders,
  type SourceEntry,
} from "./paths";
import { convertButtonLabel, copyName, etaText, formatBytes, formatCount, selectionSummary } from "./text";
import { revealPathInNative, openFolderInNative } from "./nativeOpen";
import { subscribeShellNotices, type ShellNotice } from "./notices";
import { translate } from "../features/i18n";

const file = (path: string): SourceEntry => ({ kind: "file", path, displayName: baseName(path) });
const folder = (path: string): SourceEntry => ({ kind: "folder", path, displayName: baseName(path) });

describe("path functions", () => {
  it.each([
    ["/music/a.flac", "a.flac"],
    ["C:\\Music\\Album\\", "Album"],
    ["/", "/"],
    ["", ""],
  ])("baseName(%j) is %j", (path, expected) => expect(baseName(path)).toBe(expected));

  it.each([
    [["/music", "a", "b.mp3"], "/music/a/b.mp3"],
    [["/", "name"], "/name"],
    [["/music//", "", "x"], "/music/x"],
    [["C:\\Out\\", "a.png"], "C:\\Out\\a.png"],
    [["//server/share", "x"], "/server/share/x"],
  ])("joinPath(%j) is %j", (args, expected) => expect(joinPath(args[0]!, ...args.slice(1))).toBe(expected));

  it.each([
    ["C:\\file.txt", "C:\\"],
    ["file.txt", ""],
    ["/file.txt", ""],
    ["/music/a/b.mp3", "/music/a"],
    ["/music/a/", "/music"],
    ["D:\\a\\b\\", "D:\\a"],
  ])("parentDir(%j) is %j", (path, expected) => expect(parentDir(path)).toBe(expected));

  it.each([
    ["  C:\\Music\\  ", "c:/music/", "c:/music"],
    ["C:\\", "c:/", "c:/"],
    ["/Music/Album/", "/Music/Album/", "/Music/Album"],
    ["/", "/", "/"],
    ["\\\\Server\\Share\\X", "//server/share/x", "//server/share/x"],
  ])("comparablePath and folderKey of %j", (path, comparable, key) => {
    expect(comparablePath(path)).toBe(comparable);
    expect(folderKey(path)).toBe(key);
  });

  it.each([
    [[folder("relative"), file("/home/a/b.mp3")], "/home/a"],
    [[folder("/home/a/")], "/home/a"],
    [[folder("C:\\")], "C:\\"],
    [[file("C:\\x\\y.wav")], "C:\\x"],
    [[file("/top.mp3"), file("/home/a/b.mp3")], "/home/a"],
    [[file("x.mp3")], undefined],
  ])("defaultOutputFolder(%j) is %j", (entries, expected) => expect(defaultOutputFolder(entries)).toBe(expected));

  it("lists the distinct source folders in first-seen order and recognises them", () => {
    const entries = [file("/m/a/1.mp3"), folder("/M/b/"), file("/m/a/2.mp3"), folder("/m/b")];
    expect(sourceFolders(entries)).toEqual(["/m/a", "/M/b", "/m/b"]);
    expect(isSourceFolder(" /m/a/ ", entries)).toBe(true);
    expect(isSourceFolder("  ", entries)).toBe(false);
    expect(isSourceFolder("C:\\Music", [file("c:/music/x.mp3")])).toBe(true);
  });

  it("dedupes paths by their comparable form and drops blanks", () => {
    expect(dedupePaths(["C:\\A\\x", "c:/a/x", " ", "/a", "/A"])).toEqual(["C:\\A\\x", "/a", "/A"]);
  });

  it("merges added entries before existing ones, newest first, without repeats", () => {
    const existing = [file("/a"), file("/b")];
    const merged = mergeSourceEntries(existing, [file("/c"), file("/a"), file("/d"), file("/c")]);
    expect(merged.map((e) => e.path)).toEqual(["/d", "/c", "/a", "/b"]);
  });

  it.each([
    [["/m/a/1.mp3", "/m/a/2.mp3"], "/m/a"],
    [["/m/a/1.mp3", "/M/A/sub/2.mp3"], "/m/a"],
    [["C:\\x\\1", "D:\\x\\1"], ""],
    [["C:\\1", "c:\\2"], ""],
    [["/x/1", "/y/1"], ""],
    [[], ""],
  ])("commonPathRoot(%j) is %j", (paths, expected) => expect(commonPathRoot(paths)).toBe(expected));

  it("samples more than 128 paths, always including the last", () => {
    const paths = Array.from({ length: 300 }, (_, i) => `/lib/a/${i}.mp3`);
    paths[299] = "/lib/b/last.mp3";
    expect(commonPathRoot(paths)).toBe("/lib");
  });

  it.each([
    ["/m/a", "/m/a/x/1.mp3", "x/1.mp3"],
    ["/m/a", "/M/A/1.mp3", "1.mp3"],
    ["/m/a", "/m/ab/1.mp3", "/m/ab/1.mp3"],
    ["C:/x", "C:\\x\\y.png", "y.png"],
    ["", "/m/a", "/m/a"],
  ])("relativeDisplayPath(%j, %j) is %j", (root, path, expected) => expect(relativeDisplayPath(root, path)).toBe(expected));

  it.each([
    ["/m/a/1.mp3", "/m/a"],
    ["/top.mp3", "/top.mp3"],
    ["name.mp3", "name.mp3"],
    ["C:\\x.mp3", "C:\\"],
    ["C:\\a\\x.mp3", "C:\\a"],
  ])("containingFolder(%j) is %j", (path, expected) => expect(containingFolder(path)).toBe(expected));
});

describe("text functions", () => {
  it.each([
    ["photo.jpg", 1, "photo-copy(1).jpg"],
    ["archive.tar.gz", 1, "archive.tar-copy(1).gz"],
    ["README", 1, "README-copy(1)"],
    ["a.b/c", 1, "a.b/c-copy(1)"],
    ["x.png", 3, "x-copy(3).png"],
  ])("copyName(%j, %d) is %j", (name, n, expected) => expect(copyName(name, n)).toBe(expected));

  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1536, "2 KB"],
    [1_572_864, "1.5 MB"],
    [5 * 1024 ** 3, "5.00 GB"],
  ])("formatBytes(%d) is %j", (bytes, expected) => expect(formatBytes(bytes)).toBe(expected));

  it.each([
    [0.4, "About 1 second left"],
    [1, "About 1 second left"],
    [59.4, "About 59 seconds left"],
    [89, "About 1 minute left"],
    [90, "About 2 minutes left"],
    [0, "Calculating..."],
    [Number.NaN, "Calculating..."],
    [Number.POSITIVE_INFINITY, "Calculating..."],
  ])("etaText(%d) is %j", (seconds, expected) => expect(etaText(seconds)).toBe(expected));

  it("groups counts the en-US way", () => {
    expect([0, 999, 1000, 1234567].map(formatCount)).toEqual(["0", "999", "1,000", "1,234,567"]);
  });

  it.each([
    [[], "No files selected"],
    [[file("/a")], "Selected: 1 file"],
    [[file("/a"), file("/b"), folder("/c")], "Selected: 2 files + 1 folder"],
    [[folder("/c"), folder("/d")], "Selected: 2 folders"],
  ])("selectionSummary %#", (entries, expected) => expect(selectionSummary(entries)).toBe(expected));

  it("labels the convert button through the translation keys", () => {
    const t = (key: string, params?: Record<string, string | number>) => translate("en", key, params);
    expect(convertButtonLabel(0, t)).toBe("Convert files");
    expect(convertButtonLabel(1, t)).toBe("Convert 1 file");
    expect(convertButtonLabel(1200, t, { singular: "image", plural: "images" })).toBe("Convert 1,200 images");
  });
});

describe("opening in the file manager", () => {
  it("reveals a file's folder and a folder itself, and raises a warning notice on failure", async () => {
    const open = vi.fn(async () => {});
    await revealPathInNative("/m/a/1.mp3", "file", open);
    await revealPathInNative("/m/a", "folder", open);
    expect(open.mock.calls).toEqual([["/m/a"], ["/m/a"]]);

    vi.spyOn(console, "warn").mockImplementation(() => {});
    const notices: ShellNotice[] = [];
    const stop = subscribeShellNotices((n) => notices.push(n));
    await revealPathInNative("/x", "file", async () => {
      throw new Error("no file manager");
    });
    await openFolderInNative("/y", async () => {
      throw "denied";
    });
    await openFolderInNative("", open);
    stop();
    expect(notices.map((n) => [n.level, n.source, n.message, n.detail])).toEqual([
      ["warning", "convert", "Could not reveal file location in the system file manager.", "no file manager"],
      ["warning", "convert", "Could not open folder in the system file manager.", "denied"],
    ]);
    expect(open).toHaveBeenCalledTimes(2);
  });
});
