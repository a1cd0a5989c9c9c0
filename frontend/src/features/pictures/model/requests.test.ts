import { describe, expect, it } from "vitest";
import { DEFAULT_PICTURE_SETTINGS } from "./settings";
import { pictureInputs, pictureRunPayload, planRequest, planRowOfReviewRow, retryRows, reviewRowOfPlanRow, savingsLine, webOutputFolder } from "./requests";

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
    outputFormats: ["jpeg"],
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

  it("carries every chosen format with its own encoding, the first as the batch's main one", () => {
    const request = planRequest({ ...base, operation: "convert", outputFormats: ["webp", "jpeg", "webp", "bmp"], encodingByFormat: { jpeg: { preset: "custom", qualityValue: 4, lossless: false } } });
    expect(request).toMatchObject({
      outputFormat: "webp",
      outputFormats: ["webp", "jpeg", "bmp"],
      quality: { preset: "high", qualityValue: 85 },
      qualityByFormat: { webp: { qualityValue: 85 }, jpeg: { qualityValue: 4 }, bmp: { qualityValue: 85 } },
    });
  });

  it.each([
    ["the panel's policy and the self-convert setting", { conflict: "skip" as const }, "skip", "ask"],
    ["the next free name on a file-manager job", { conflict: "overwrite" as const, neverAsk: true }, "rename", "rename"],
    ["the next free name on Optimize for Web", { operation: "optimize-web" as const, conflict: "ask" as const }, "rename", "rename"],
  ])("answers taken names by %s", (_, extra, conflict, selfConvert) => {
    expect(planRequest({ operation: "convert", ...base, ...extra })).toMatchObject({ conflict, selfConvert });
  });

  it("names outputs by the template, falling back to the plain name when it is blank", () => {
    expect(planRequest({ ...base, operation: "convert", renameTemplate: "{filename}-small.{ext}" }).rename).toEqual({ template: "{filename}-small.{ext}", lowercaseExt: true, enforceOutputDir: true });
    expect(planRequest({ ...base, operation: "convert", renameTemplate: "  " }).rename).toMatchObject({ template: "{filename}.{ext}" });
  });

  it("compress keeps each picture's own format", () => {
    const request = planRequest({ ...base, operation: "compress" });
    expect(request).toMatchObject({ sameAsInput: true, outputFormats: [] });
  });

  it("Optimize for Web makes WebP no larger than 1920 px, strips metadata and skips its own folder", () => {
    const request = planRequest({ ...base, operation: "optimize-web", outputFormats: ["png", "jpeg"], metadata: "keep-all" });
    expect(request).toMatchObject({
      outputFormats: ["webp"],
      metadata: "strip-all",
      resize: { mode: "fit", width: 1920, height: 1920, noUpscale: true },
      skipInputsUnderOutput: true,
    });
  });
});

describe("run payload forms", () => {
  const rows = (count: number, decision = "convert") => Array.from({ length: count }, (_, i) => ({ id: `r${i}`, decision: decision as "convert" }));
  const plan = { inputs: ["/p/a.png"], outputDir: "/out" };

  it.each([
    ["499 planned rows travel inline", "plan-1", rows(499), "rows", 499],
    ["500 planned rows run from the kept plan", "plan-1", rows(500), "plan", 0],
    ["rows that were never loaded run from the kept plan", "plan-1", [], "plan", 0],
    ["without a kept plan the rows travel inline however many", null, rows(600), "rows", 600],
    ["only the rows to convert travel inline", "plan-1", [...rows(3), ...rows(2, "skip"), ...rows(1, "pending")], "rows", 3],
  ] as const)("%s", (_, planId, planned, form, inline) => {
    const payload = pictureRunPayload(plan, planId, planned);
    if (form === "rows") {
      expect(payload.plan).toBe(plan);
      expect(payload.rows).toHaveLength(inline);
    } else {
      expect(payload).toEqual({ plan: { inputs: [], outputDir: "/out", usePreparedPlan: true, planId } });
    }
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

describe("Review rows of planned pictures", () => {
  it("names the module's self-convert conflict as the Review does", () => {
    const row = reviewRowOfPlanRow({ id: "r1", input: { path: "/p/a.png" } as never, outputFile: "/p/a.png", outputFormat: "png", conflictKind: "same-as-input", decision: "pending" });
    expect(row).toMatchObject({ id: "r1", inputFile: "/p/a.png", conflictKind: "same-type-in-place", decision: "pending" });
  });

  it.each([
    ["an answered existing file", "existing-output", true],
    ["a row that had nothing in its way", "none", false],
    ["a duplicate within the batch", "duplicate-in-batch", false],
  ] as const)("lets an overwrite replace a file only for %s", (_, conflictKind, replaces) => {
    const planned = { id: "r1", outputFile: "/out/a.jpg", outputFormat: "jpeg" as const, conflictKind, decision: "pending" as const };
    const review = { id: "r1", inputFile: "/in/a.png", outputFile: "/out/a.jpg", outputFormat: "jpeg", conflictKind: "none", decision: "overwrite" };
    const sent = planRowOfReviewRow(review, new Map([["r1", planned]]));
    expect(sent).toMatchObject({ decision: "convert", conflictKind: "none" });
    expect(sent.replacesExisting === true).toBe(replaces);
  });
});
