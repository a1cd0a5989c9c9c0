import { describe, expect, it } from "vitest";
import { memoryStore } from "../../../platform/storage";
import { albumArtFor, libraryItemId, loadLibrary, makeLibraryItem, matchesLibraryFilter, MEDIA_LIBRARY_KEY, newItems, repairLibrary, saveLibrary, type MediaLibraryItem } from "./library";

const asset = (path: string) => `asset://localhost/${encodeURIComponent(path)}`;
const item = (path: string, kind: MediaLibraryItem["kind"]) => makeLibraryItem(path, kind, 1_700_000_000_000, asset);

describe("library repair", () => {
  const good = item("/music/Album/One.flac", "audio");
  it.each([
    { name: "not an array", stored: { items: [good] }, kept: [] },
    { name: "a good item", stored: [good], kept: [good.id] },
    { name: "entries that are not objects", stored: [null, 3, "x", [good], good], kept: [good.id] },
    { name: "an entry without a text id or path", stored: [{ ...good, id: 5 }, { ...good, path: undefined }], kept: [] },
    { name: "another kind", stored: [{ ...good, kind: "text" }], kept: [] },
    { name: "a kind that no longer matches the extension", stored: [{ ...good, kind: "video" }], kept: [] },
    { name: "a transport stream stored as video", stored: [item("/v/clip.ts", "video"), item("/v/b.mts", "video")], kept: ["/v/clip.ts", "/v/b.mts"] },
    { name: "the same id twice", stored: [good, { ...good }], kept: [good.id] },
  ])("$name", ({ stored, kept }) => {
    expect(repairLibrary(stored).map((entry) => entry.id)).toEqual(kept);
  });

  it("fills missing names and folders from the path", () => {
    const [repaired] = repairLibrary([{ id: "/a/b/c.mp3", kind: "audio", path: "/a/b/c.mp3" }]);
    expect(repaired).toMatchObject({ name: "c.mp3", folder: "b", addedAt: 0, src: "" });
  });

  it("unreadable storage gives an empty library", () => {
    expect(loadLibrary(memoryStore({ [MEDIA_LIBRARY_KEY]: "{not json" }))).toEqual([]);
    const broken = { getItem: () => { throw new Error("no storage"); }, setItem: () => {}, removeItem: () => {} };
    expect(loadLibrary(broken)).toEqual([]);
  });

  it("saving reports a refused write instead of throwing, and a saved library loads back", () => {
    const store = memoryStore();
    expect(saveLibrary(store, [good])).toBe(true);
    expect(loadLibrary(store)).toEqual([good]);
    const full = { ...memoryStore(), setItem: () => { throw new DOMException("full", "QuotaExceededError"); } };
    expect(saveLibrary(full, [good])).toBe(false);
  });
});

describe("library items", () => {
  it("keeps one entry for paths that differ only in letter case", () => {
    const library = [item("/Music/Song.mp3", "audio")];
    const added = newItems(library, [item("/music/song.MP3", "audio"), item("/music/other.mp3", "audio"), item("/music/OTHER.mp3", "audio")]);
    expect(added.map((entry) => entry.path)).toEqual(["/music/other.mp3"]);
    expect(libraryItemId("/Música/ÉTÉ.mp3")).toBe("/música/été.mp3");
  });

  it("a file at the root has no folder", () => {
    expect(item("/top.mp3", "audio").folder).toBe("");
    expect(item("/a/b/top.mp3", "audio")).toMatchObject({ name: "top.mp3", folder: "b", src: asset("/a/b/top.mp3") });
  });

  it("search matches name, folder, path or extension, with the kind filter", () => {
    const song = item("/home/me/Road Trip/Intro.flac", "audio");
    expect(matchesLibraryFilter(song, "  road ", "all")).toBe(true);
    expect(matchesLibraryFilter(song, "FLAC", "audio")).toBe(true);
    expect(matchesLibraryFilter(song, "/home/me", "all")).toBe(true);
    expect(matchesLibraryFilter(song, "", "video")).toBe(false);
    expect(matchesLibraryFilter(song, "outro", "all")).toBe(false);
  });

  it("album art prefers a cover-like picture of the same folder, compared without case", () => {
    const song = item("/m/Album/01.mp3", "audio");
    const library = [song, item("/m/other/cover.jpg", "image"), item("/m/album/back.png", "image"), item("/m/ALBUM/Front.JPG", "image")];
    expect(albumArtFor(song, library)?.path).toBe("/m/ALBUM/Front.JPG");
    expect(albumArtFor(song, library.slice(0, 3))?.path).toBe("/m/album/back.png");
    expect(albumArtFor(song, [song])).toBeNull();
  });
});
