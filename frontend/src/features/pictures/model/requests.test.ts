import { describe, expect, it } from "vitest";
import { DEFAULT_PICTURE_SETTINGS } from "./settings";
import { pictureInputs, planRequest, retryRows, savingsLine, webOutputFolder } from "./requests";

const entry = (path: string, kind: "file" | "folder") => ({ path, kind, displayName: path });

describe("Optimize for Web folder", () => {
  it.each([
    ["the first source folder", [entry("/p/a.png", "file"), entry("/photos", "folder"), entry("/more", "folder")], "/photos/optimized"],
    ["beside the first file when no folder is given", [entry("/p/x y/a.png", "file")], "/p/x y/optimized"],
    ["none without sources", [], undefined],
  ])("is %s", (_, entries, folder) => {
    expect(webOutputFolder(entries)).toBe(folder);
  });

  it("never reads back copies an earlier run wrote into it", () => {
    const files = ["/photos/a.jpg", "/photos/optimized/a.webp", "/photos/optimized/deep/b.webp", "/photos/optimizedX/c.png", "/photos/a.jpg", "/photos/notes.txt"];
    expect(pictureInputs(files, "optimize-web", "/photos/optimized")).toEqual(["/photos/a.jpg", "/photos/optimizedX/c.png"]);
    expect(pictureInputs(files, "convert", "/photos/optimized")).toEqual(["/photos/a.jpg", "/photos/optimized/a.webp", "/photos/optimized/deep/b.webp", "/photos/optimizedX/c.png"]);
  });
});

describe("plan requests", () => {
  const base = {
    inputs: ["/p/a.png"],
    sourceRoots: [],
    outputDir: "/out",
    outputFormat: "jpeg",
    encodingByFormat: {},
    metadata: "safe" as const,
    preserveStructure: true,
    settings: DEFAULT_PICTURE_SETTINGS,
  };

  it("converts to the chosen format with its encoding", () => {
    const request = planRequest({ ...base, operation: "convert", encodingByFormat: { jpeg: { preset: "custom", qualityValue: 4, lossless: false } } });
    expect(request).toMatchObject({ outputFormats: ["jpeg"], quality: { qualityValue: 4 }, metadata: "safe" });
    expect(request.sameAsInput).toBeUndefined();
  });

  it("compress keeps each picture's own format", () => {
    const request = planRequest({ ...base, operation: "compress" });
    expect(request).toMatchObject({ sameAsInput: true, outputFormats: [] });
  });

  it("Optimize for Web makes WebP no larger than 1920 px, strips metadata and skips its own folder", () => {
    const request = planRequest({ ...base, operation: "optimize-web", outputFormat: "png", metadata: "keep-all" });
    expect(request).toMatchObject({
      outputFormats: ["webp"],
      metadata: "strip-all",
      resize: { mode: "fit", width: 1920, height: 1920, noUpscale: true },
      skipInputsUnderOutput: true,
    });
  });
});

describe("retry and savings", () => {
  it("retries only the failed output of a picture planned in two formats", () => {
    const rows = [
      { id: "1", input: { path: "/p/a.png" } as never, outputFile: "/out/a.jpg" },
      { id: "2", input: { path: "/p/a.png" } as never, outputFile: "/out/a.webp" },
      { id: "3", input: { path: "/p/b.png" } as never, outputFile: "/out/b.jpg" },
    ];
    const results = [
      { input: "/p/a.png", output: "/out/a.jpg", status: "completed" as const },
      { input: "/p/a.png", output: "/out/a.webp", status: "failed" as const },
      { input: "/p/b.png", status: "failed" as const },
    ];
    expect(retryRows(results, rows).map((row) => row.id)).toEqual(["2", "3"]);
  });

  it.each([
    [2_097_152, 1_048_576, "Saved 1.0 MB (50% smaller): 2.0 MB → 1.0 MB."],
    [10_240, 20_480, "The outputs are 10 KB larger (100%): 10 KB → 20 KB."],
    [0, 0, null],
  ])("words %d → %d bytes", (before, after, line) => {
    expect(savingsLine(before, after)).toBe(line);
  });
});
