import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { pickOutputFolder, pickSourceFiles, pickSourceFolder } from "./pathDialogs";
import { browserDropEntries, browserFileEntries, browserSizeLabel, PICKER_QUEUE_KEY } from "./browserPicks";

// The picker queue belongs to developer builds; each test says which build it is.
const build = vi.hoisted(() => ({ dev: true }));
vi.mock("../../../platform/buildInfo", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../../platform/buildInfo")>()),
  get isDevBuild() {
    return build.dev;
  },
}));

const file = (name: string, size: number, webkitRelativePath = "") => ({ name, size, webkitRelativePath });

describe("browser stand-in entries", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1_572_863, "1.5 MB"],
    [1024 * 1024 * 1024 - 1, "1024.0 MB"],
    [3 * 1024 * 1024 * 1024, "3.00 GB"],
  ])("%d bytes read %s", (bytes, label) => {
    expect(browserSizeLabel(bytes)).toBe(label);
  });

  it("gives loose files stand-in paths with sizes, and folder files one entry per folder", () => {
    const entries = browserFileEntries([file("a.wav", 2048), file("x.flac", 10, "album/cd1/x.flac"), file("y.flac", 10, "album/y.flac"), file("z.ogg", 5, "/z.ogg")]);
    expect(entries).toEqual([
      { kind: "file", path: "browser:file:a.wav:2048:0", displayName: "a.wav", sizeLabel: "2 KB" },
      { kind: "folder", path: "browser:folder:album", displayName: "album" },
      { kind: "folder", path: "browser:folder:selected-folder", displayName: "selected-folder" },
    ]);
  });

  it("turns a dropped folder into a folder entry and dropped files into file entries", () => {
    const song = new File(["1234"], "song.mp3");
    const items = [
      { kind: "file", getAsFile: () => null, webkitGetAsEntry: () => ({ isDirectory: true, name: "Live" }) },
      { kind: "file", getAsFile: () => song, webkitGetAsEntry: () => ({ isDirectory: false, name: "song.mp3" }) },
      { kind: "string", getAsFile: () => null },
    ];
    expect(browserDropEntries({ items, files: [song] })).toEqual([
      { kind: "folder", path: "browser:folder:Live", displayName: "Live" },
      { kind: "file", path: "browser:file:song.mp3:4:0", displayName: "song.mp3", sizeLabel: "4 B" },
    ]);
  });
});

describe("pickers outside the desktop shell", () => {
  beforeEach(() => {
    sessionStorage.clear();
    build.dev = true;
  });
  afterEach(() => {
    sessionStorage.clear();
    delete (window as { showDirectoryPicker?: unknown }).showDirectoryPicker;
  });

  it("take folders from the developer's picker queue, first entry first", async () => {
    sessionStorage.setItem(PICKER_QUEUE_KEY, JSON.stringify(["/Music", "/out"]));
    expect(await pickSourceFolder()).toEqual([{ kind: "folder", path: "browser:folder:Music", displayName: "Music" }]);
    expect(await pickOutputFolder()).toEqual({ path: "/out", note: "" });
    expect(JSON.parse(sessionStorage.getItem(PICKER_QUEUE_KEY)!)).toEqual([]);
  });

  it("leave the picker queue alone in a build without developer tools", async () => {
    build.dev = false;
    sessionStorage.setItem(PICKER_QUEUE_KEY, JSON.stringify(["/out"]));
    (window as { showDirectoryPicker?: unknown }).showDirectoryPicker = vi.fn().mockResolvedValueOnce({ name: "Exports" });
    expect((await pickOutputFolder()).path).toBe("/Exports");
    expect(JSON.parse(sessionStorage.getItem(PICKER_QUEUE_KEY)!)).toEqual(["/out"]);
  });

  it("name the output folder from the directory picker, and give nothing when it is cancelled", async () => {
    const picker = vi.fn().mockResolvedValueOnce({ name: "Exports" }).mockRejectedValueOnce(new DOMException("cancelled", "AbortError"));
    (window as { showDirectoryPicker?: unknown }).showDirectoryPicker = picker;
    expect(await pickOutputFolder()).toEqual({ path: "/Exports", note: "Output folder selected in browser mode: Exports. Only the folder name is available here." });
    expect(await pickOutputFolder()).toEqual({ path: "", note: "" });
  });

  it("pick source files through a hidden input that leaves the page once it is answered", async () => {
    const click = vi.spyOn(HTMLInputElement.prototype, "click").mockImplementation(function (this: HTMLInputElement) {
      Object.defineProperty(this, "files", { value: [new File(["abc"], "take.wav")] });
      this.dispatchEvent(new Event("change"));
    });
    const entries = await pickSourceFiles({ filters: [{ name: "Audio", extensions: ["wav", "flac"] }] });
    expect(entries).toEqual([{ kind: "file", path: "browser:file:take.wav:3:0", displayName: "take.wav", sizeLabel: "3 B" }]);
    expect((click.mock.contexts[0] as HTMLInputElement).accept).toBe(".wav,.flac");
    expect(document.querySelector("input[type=file]")).toBeNull();
  });
});
