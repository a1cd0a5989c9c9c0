import { describe, expect, it } from "vitest";
import { pictureFailureWording } from "./failureWording";
import { pictureFindingTitle } from "./findings";
import {
  fixedEncodingNote,
  offeredPictureFormatCards,
  normalizePictureEncoding,
  pictureEncodingForFormat,
  pictureEncodingSummary,
  pictureExtensionFormats,
  pictureExtensionList,
  pictureFormatCards,
  pictureFormatLabel,
  pictureRowEncodingSummary,
  pictureSearchFormats,
  pictureSliderPosition,
  pictureValueFromSlider,
  pictureValueProblem,
} from "./formats";
import { readPictureSettings } from "./settings";

describe("picture formats", () => {
  it("lists 26 search formats and 35 picker extensions", () => {
    expect(pictureSearchFormats).toHaveLength(26);
    expect(Object.keys(pictureExtensionFormats)).toHaveLength(35);
    expect(pictureExtensionList.startsWith(".jpg,.jpeg,.jpe,.jfif,.png")).toBe(true);
    expect(pictureFormatLabel("heic")).toBe("HEIC/HEIF");
    expect(pictureFormatLabel("qoi")).toBe("QOI");
  });
});

describe("simple-mode picture cards", () => {
  it("offers six cards, JPEG recommended, each choosing just its own format", () => {
    expect(pictureFormatCards.map((card) => [card.title, card.subtitle, card.formats, card.recommended === true])).toEqual([
      ["JPEG", "Photos and maximum compatibility.", ["jpeg"], true],
      ["PNG", "Screenshots, graphics, and transparency.", ["png"], false],
      ["WebP", "Great quality with smaller files.", ["webp"], false],
      ["AVIF", "Very small files with modern compression.", ["avif"], false],
      ["TIFF", "Editing, print, and archival.", ["tiff"], false],
      ["HEIC/HEIF", "Efficient photos for Apple devices.", ["heic"], false],
    ]);
    expect(new Set(pictureFormatCards.map((card) => card.id)).size).toBe(pictureFormatCards.length);
  });

  it.each([
    ["every card while the module has not said what it writes", [], ["jpeg", "png", "webp", "avif", "tiff", "heic"]],
    ["only the formats this computer writes", ["png", "jpeg", "gif", "heic"], ["jpeg", "png", "heic"]],
    ["none when no card's format is written", ["bmp"], []],
  ])("offers %s", (_, writable, offered) => {
    expect(offeredPictureFormatCards(writable).map((card) => card.formats[0])).toEqual(offered);
  });
});

describe("picture encodings", () => {
  it.each([
    ["jpeg", 1, "JPEG quality (q:v) must be an integer from 2 to 31."],
    ["jpeg", 2, null],
    ["jpeg", 31, null],
    ["jpeg", 6.5, "JPEG quality (q:v) must be an integer from 2 to 31."],
    ["jxl", 2.35, "JPEG XL distance must be 0 to 15 in steps of 0.1."],
    ["jxl", 2.3, null],
    ["webp", Number.NaN, "Enter a valid WebP quality."],
    ["bmp", 50, "This format has no quality settings."],
  ])("checks %s value %s", (format, value, problem) => {
    expect(pictureValueProblem(format, value)).toBe(problem);
  });

  it.each([
    ["avif", { preset: "custom", qualityValue: 20, lossless: true }, "Lossless"],
    ["jpeg", { preset: "custom", qualityValue: 6, lossless: true }, "Quality (q:v 6)"],
    ["jxl", { preset: "custom", qualityValue: 2.34, lossless: false }, "Quality (distance 2.3)"],
    ["png", { preset: "custom", qualityValue: 12, lossless: false }, "Compression 9"],
    ["heic", { preset: "custom", qualityValue: 8, lossless: false }, "Quality (CRF 8)"],
    ["tga", { preset: "high", qualityValue: 85, lossless: false }, "Fixed encoding"],
  ] as const)("summarises %s", (format, encoding, summary) => {
    expect(pictureEncodingSummary(format, { ...encoding })).toBe(summary);
  });

  it("summarises a Review row by its own quality, else by its format's", () => {
    const byFormat = { jpeg: { preset: "custom" as const, qualityValue: 9, lossless: false } };
    expect(pictureRowEncodingSummary({ outputFormat: "jpeg", outputEncoding: { preset: "custom", qualityValue: 6, lossless: false } }, byFormat)).toBe("Quality (q:v 6)");
    expect(pictureRowEncodingSummary({ outputFormat: "jpeg" }, byFormat)).toBe("Quality (q:v 9)");
    expect(pictureRowEncodingSummary({ outputFormat: "webp", outputEncoding: { preset: "lossless", qualityValue: 80, lossless: true } }, byFormat)).toBe("Lossless");
    expect(pictureRowEncodingSummary({ outputFormat: "bmp" }, byFormat)).toBe("Fixed encoding");
  });

  it("keeps lossless only where a format offers it and falls back to the default", () => {
    expect(normalizePictureEncoding("jpeg", { preset: "custom", qualityValue: 40, lossless: true })).toEqual({
      preset: "custom",
      qualityValue: 31,
      lossless: false,
    });
    expect(normalizePictureEncoding("webp", { preset: "custom", qualityValue: 70, lossless: true }).preset).toBe("lossless");
    expect(pictureEncodingForFormat("avif", {})).toEqual({ preset: "high", qualityValue: 9, lossless: false });
    expect(pictureEncodingForFormat("jxl", { jxl: { preset: "custom", qualityValue: Number.NaN, lossless: false } }).qualityValue).toBe(2.3);
  });

  it("runs sliders so that right is better", () => {
    expect(pictureSliderPosition("jpeg", 2)).toBe(31);
    expect(pictureValueFromSlider("jpeg", 31)).toBe(2);
    expect(pictureSliderPosition("jxl", 2.3)).toBe(12.7);
    expect(pictureSliderPosition("webp", 85)).toBe(85);
  });

  it.each([
    [["jpeg"], null],
    [["bmp"], "BMP uses fixed encoding (no quality control)."],
    [["bmp", "png", "dds"], "BMP and DDS use fixed encoding (no quality control)."],
    [["bmp", "dds", "tga"], "BMP, DDS, and TGA use fixed encoding (no quality control)."],
  ])("notes fixed encodings of %j", (formats, note) => {
    expect(fixedEncodingNote(formats)).toBe(note);
  });
});

describe("picture settings", () => {
  it.each([
    ["nothing stored", null, {}],
    ["text that is not JSON", "{nope", {}],
    ["an array", "[1]", {}],
    ["limits out of range and psd", '{"maxConcurrentEncoders":100,"ffmpegThreadsPerEncoder":0.4,"defaultOutputFormat":"psd"}', { maxConcurrentEncoders: 64, ffmpegThreadsPerEncoder: 1, defaultOutputFormat: "psd" }],
    ["wrong types", '{"maxConcurrentEncoders":"8","defaultConflict":"maybe","skipJunkDirectories":"no","defaultOutputFormat":"qoi"}', {}],
    ["good values", '{"defaultConflict":"skip","defaultSelfConvert":"rename","skipJunkDirectories":false}', { defaultConflict: "skip", defaultSelfConvert: "rename", skipJunkDirectories: false }],
  ])("loads %s", (_, text, changed) => {
    expect(readPictureSettings(text)).toEqual({
      maxConcurrentEncoders: null,
      ffmpegThreadsPerEncoder: null,
      defaultConflict: "rename",
      defaultSelfConvert: "ask",
      defaultOutputFormat: "jpeg",
      skipJunkDirectories: true,
      ...changed,
    });
  });
});

describe("picture result wording", () => {
  const fallback = "Default detail";
  it.each([
    ["failed", "Failed to commit output: Permission denied (EACCES)", "The converted file was not saved because Windows blocked writing to the output folder."],
    ["failed", "Failed to commit output: No such file or directory (ENOENT)", "The converted file was not saved because the output folder is missing, was moved, or is on a drive that disconnected. Check that the destination folder still exists and try again."],
    ["failed", "Failed to commit output: No space left on device (ENOSPC)", "The converted file was not saved because there is not enough disk space on the output drive."],
    ["failed", "Failed to commit output: Input/output error (EIO)", "The converted file was not saved because it could not be written to disk."],
    ["failed", "Failed to create output directory: /x: Permission denied", "Could not create the output folder. Check that the path exists and you have permission to write there."],
    ["skipped", "Cancelled before start", "The file was skipped because the batch was cancelled before it started."],
    ["failed", "Could not decode cut.jpg (invalid data): Premature end", "The source image could not be decoded. It may be damaged, or you may need a different output format."],
    ["failed", "Output format not found: no encoder writes svg in this build.", "The chosen output format is not available in this build. Pick a different format and try again."],
    ["failed", "Output kept: STAGED OUTPUT AT /tmp/x", "Output kept: STAGED OUTPUT AT /tmp/x"],
    ["skipped", "Output exists; skipped.", "Output exists; skipped."],
    ["skipped", undefined, "This file was skipped."],
    ["failed", undefined, fallback],
  ])("words a %s row with %j", (status, detail, shown) => {
    expect(pictureFailureWording({ status, detail }, fallback)).toBe(shown);
  });

  it("titles findings, turning unknown codes into words", () => {
    expect(pictureFindingTitle("alpha-channel-lost")).toBe("Transparency will be lost");
    expect(pictureFindingTitle("something-new")).toBe("something new");
  });
});
