import { describe, expect, it } from "vitest";
import { standInFileName, typedPath } from "./standInPaths";

describe("stand-in paths", () => {
  it.each([
    ["browser:file:take.wav:2048:0", "take.wav"],
    ["browser:file:10:30 mix.flac:5:3", "10:30 mix.flac"],
    ["browser:folder-file:Trip:day 2/IMG_1.JPG:1024", "IMG_1.JPG"],
    ["browser:folder-file:Trip:a:b.png:7", "a:b.png"],
    ["browser:file:broken", undefined],
    ["/home/dev/a.png", undefined],
  ])("%s names %s", (path, name) => {
    expect(standInFileName(path)).toBe(name);
  });

  it("leaves real paths as they are", () => {
    expect(typedPath("/music/a.flac")).toBe("/music/a.flac");
    expect(typedPath("browser:folder-file:Trip:b.webp:9")).toBe("b.webp");
  });
});
