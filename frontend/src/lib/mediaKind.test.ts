import { describe, expect, it } from "vitest";
import { isDecodeFirstPath, isMidiPath, mediaKindOfPath } from "./mediaKind";

describe("media kind of a path", () => {
  it.each([
    ["/music/Song.MP3", "audio"],
    ["C:\\Music\\Take 1.FLAC", "audio"],
    ["/music/theme.midi", "audio"],
    ["/video/clip.mkv", "video"],
    // Transport streams share their extension with TypeScript sources.
    ["/video/recording.ts", "video"],
    ["/video/recording.mts", "video"],
    ["/pictures/IMG_0001.HEIC", "image"],
    ["/docs/notes.md", "text"],
    ["/project/README", "text"],
    ["/project/Makefile", "text"],
    ["/project/LICENSE.old", "text"],
    ["/docs/report.docx", "office"],
    ["/docs/sheet.ods", "office"],
    ["/data/archive.tar.gz", null],
    ["/data/noextension", null],
    // A name that is only a leading dot and text has no extension.
    ["/home/me/.gitignore", null],
    ["/home/me/.config", null],
    // The folder's name does not count, only the last segment's.
    ["/music/album.flac/cover", null],
    ["/music/album.flac/readme", "text"],
  ])("%s is %s", (path, kind) => {
    expect(mediaKindOfPath(path)).toBe(kind);
  });
});

describe("decode-first files", () => {
  it.each([
    ["/music/a.flac", true],
    ["/music/A.FLAC", true],
    ["/music/theme.mid", true],
    ["/music/lossless.alac.m4a", true],
    ["/music/song.aif", true],
    ["/video/film.m2ts", true],
    ["/music/a.m4a", false],
    ["/music/a.wav", false],
    ["/music/a.mp3", false],
    ["/music/album.flac/track.wav", false],
    ["/music/noextension", false],
  ])("%s: %s", (path, expected) => {
    expect(isDecodeFirstPath(path)).toBe(expected);
  });

  it("recognises MIDI by either extension in any case", () => {
    expect(["/a.mid", "/a.MIDI", "/a.Mid"].map(isMidiPath)).toEqual([true, true, true]);
    expect(["/a.midx", "/mid", "/a.wav"].map(isMidiPath)).toEqual([false, false, false]);
  });
});
