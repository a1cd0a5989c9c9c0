import { describe, expect, it } from "vitest";
import {
  allowedValues,
  clampQualityLevel,
  committedLoudnessTarget,
  directValueConstraint,
  encodingSummary,
  invalidDirectValueMessage,
  isAllowedDirectValue,
  liveLoudnessTarget,
  nearestAllowedValue,
  nextAllowedValue,
  nudgeDirectValue,
  resolveFormatEncoding,
  validateFormatEncodings,
  defaultFormatEncoding,
  directValueAfterFieldChange,
  type NumberFieldChangeReason,
} from "./audioEncoding";

const MP3_CBR = [32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320];

describe("number-field changes of a direct value", () => {
  const mp3 = directValueConstraint("mp3", "cbr")!;
  const vorbis = directValueConstraint("ogg-vorbis", "vbr")!;
  it.each<[string, ReturnType<typeof directValueConstraint>, number, number | null, NumberFieldChangeReason, number]>([
    ["an arrow step from an off-list value goes to the next bitrate", mp3, 100, 101, "keyboard", 112],
    ["a decrement from an off-list value goes to the bitrate below", mp3, 100, 99, "decrement-press", 96],
    ["a wheel step moves one bitrate whatever the field's step", mp3, 128, 138, "wheel", 160],
    ["scrubbing down moves one bitrate", mp3, 128, 120, "scrub", 112],
    ["Home lands on the lowest bitrate", mp3, 192, 32, "keyboard", 32],
    ["End lands on the highest bitrate", mp3, 192, 320, "keyboard", 320],
    ["a step clamped at the top from a value above the range comes down", mp3, 400, 320, "increment-press", 320],
    ["an unchanged value stays", mp3, 320, 320, "increment-press", 320],
    ["a range steps on its grid", vorbis, 3.7, 3.8, "keyboard", 3.8],
    ["a range at its bottom stays", vorbis, -1, -1, "decrement-press", -1],
    ["stepping up from an empty field starts at the lowest value", mp3, Number.NaN, 1, "increment-press", 32],
    ["typing keeps a refused value", mp3, 128, 100, "input-change", 100],
    ["pasting keeps a refused value", vorbis, 4, 10.5, "input-paste", 10.5],
  ])("%s", (_name, constraint, previous, proposed, reason, expected) => {
    expect(directValueAfterFieldChange(constraint!, previous, proposed, reason)).toBeCloseTo(expected, 6);
  });

  it("clearing the field leaves no value", () => {
    expect(directValueAfterFieldChange(mp3, 128, null, "input-clear")).toBeNaN();
  });
});

describe("allowed direct values", () => {
  it("offers exactly the fourteen MP3 CBR bitrates and steps from an off-list value to the next one", () => {
    const constraint = directValueConstraint("mp3", "cbr")!;
    expect(allowedValues(constraint)).toEqual(MP3_CBR);
    expect(nextAllowedValue(constraint, 100, 1)).toBe(112);
    expect(nextAllowedValue(constraint, 100, -1)).toBe(96);
    expect(nextAllowedValue(constraint, Number.NaN, 1)).toBe(32);
    expect(nextAllowedValue(constraint, Number.NaN, -1)).toBe(320);
  });

  it.each([
    ["m4a-aac", "vbr", 2.5, true],
    ["m4a-aac", "vbr", 10.5, false],
    ["m4a-aac", "cbr", 264, true],
    ["m4a-aac", "cbr", 260, false],
    ["mp3", "vbr", 9, true],
    ["mp3", "vbr", 4.5, false],
    ["ogg-vorbis", "vbr", -1, true],
    ["ogg-vorbis", "vbr", 3.7, true],
    ["flac", "vbr", 13, false],
    ["ac3", "cbr", 448, true],
    ["ac3", "cbr", 416, false],
    ["opus", "cbr", 16, true],
  ] as const)("%s %s %s allowed: %s", (format, rate, value, allowed) => {
    expect(isAllowedDirectValue(directValueConstraint(format, rate)!, value)).toBe(allowed);
  });

  it("snaps ranges to their grid and lists to the closest value", () => {
    expect(nearestAllowedValue(directValueConstraint("ogg-vorbis", "vbr")!, 3.74)).toBe(3.7);
    expect(nearestAllowedValue(directValueConstraint("ogg-vorbis", "vbr")!, 42)).toBe(10);
    expect(nearestAllowedValue(directValueConstraint("mp3", "cbr")!, 100)).toBe(96);
    expect(nearestAllowedValue(directValueConstraint("mp3", "cbr")!, Number.NaN)).toBe(128);
  });

  it("nudges lists by whole moves and ranges by the step, never past the ends", () => {
    const vorbis = directValueConstraint("ogg-vorbis", "vbr")!;
    expect(nudgeDirectValue(vorbis, -1, -1)).toBe(-1);
    expect(nudgeDirectValue(vorbis, -1, -0.1)).toBe(-1);
    expect(nudgeDirectValue(vorbis, 4, 0.1)).toBe(4.1);
    expect(nudgeDirectValue(directValueConstraint("mp3", "cbr")!, 128, 2)).toBe(192);
    expect(nudgeDirectValue(directValueConstraint("mp3", "cbr")!, 320, 1)).toBe(320);
    expect(nudgeDirectValue(vorbis, Number.NaN, 0)).toBe(4);
  });
});

describe("validation messages", () => {
  it.each([
    ["mp3", "cbr", 100, `100 is not a valid MP3 CBR bitrate. Allowed: ${MP3_CBR.join(", ")} kbps.`],
    ["m4a-aac", "vbr", 10.5, "10.5 is not a valid M4A / AAC VBR quality. Use 0.1 to 10.0 in steps of 0.1."],
    ["flac", "vbr", 13, "13 is not a valid FLAC compression level. Use 0 to 12."],
    ["mp3", "cbr", Number.NaN, "Enter a valid MP3 CBR kbps."],
    ["wav", "vbr", 5, "Enter a valid WAV value."],
  ] as const)("%s %s %s", (format, rate, value, message) => {
    expect(invalidDirectValueMessage(format, rate, value)).toBe(message);
  });

  it("blocks the Output step only for a direct value the codec refuses", () => {
    expect(validateFormatEncodings(["mp3"], { mp3: { useDirectValue: true, rateControl: "cbr", directValue: 100 } }, 6)).toBe(
      "Enter a valid bitrate or quality for each selected format.",
    );
    expect(validateFormatEncodings(["mp3"], { mp3: { useDirectValue: false, rateControl: "cbr", directValue: 100 } }, 6)).toBeNull();
    expect(validateFormatEncodings(["mp3"], { mp3: { useDirectValue: true, rateControl: "cbr", directValue: 100 } }, 6, true)).toBeNull();
    expect(validateFormatEncodings(["wav"], {}, 6)).toBeNull();
  });
});

describe("resolving and describing settings", () => {
  it.each([
    ["opus", 7.3, 7.5],
    ["mp3", 7.3, 7],
    ["m4a-aac", 0.2, 1],
    ["flac", 12, 10],
  ] as const)("a stored level for %s of %s becomes %s", (format, stored, level) => {
    expect(resolveFormatEncoding(format, { [format]: { qualityLevel: stored } }, 6).qualityLevel).toBe(level);
    expect(clampQualityLevel(format, stored)).toBe(level);
  });

  it("fills defaults for missing or broken entries", () => {
    expect(resolveFormatEncoding("m4a-aac", undefined, 6)).toEqual({ rateControl: "cbr", useDirectValue: false, qualityLevel: 6, directValue: 256 });
    expect(resolveFormatEncoding("mp3", { mp3: { qualityLevel: Number.NaN, directValue: Number.POSITIVE_INFINITY } }, 5)).toEqual({
      rateControl: "vbr",
      useDirectValue: false,
      qualityLevel: 5,
      directValue: 128,
    });
    expect(defaultFormatEncoding("mp3")).toEqual({ rateControl: "vbr", useDirectValue: false, qualityLevel: 6, directValue: 4 });
    expect(defaultFormatEncoding("wav", 3)).toEqual({ rateControl: "vbr", useDirectValue: false, qualityLevel: 3, directValue: 128 });
  });

  it.each([
    ["wav", { rateControl: "vbr", useDirectValue: true, qualityLevel: 6, directValue: 1 }, "--"],
    ["flac", { rateControl: "vbr", useDirectValue: true, qualityLevel: 6, directValue: 8 }, "FLAC | Level 8"],
    ["flac", { rateControl: "vbr", useDirectValue: false, qualityLevel: 6, directValue: 8 }, "FLAC | Quality 6/10"],
    ["mp3", { rateControl: "cbr", useDirectValue: true, qualityLevel: 6, directValue: 192 }, "CBR | 192 kbps"],
    ["mp3", { rateControl: "vbr", useDirectValue: true, qualityLevel: 6, directValue: 2 }, "VBR | Value 2"],
    ["ogg-vorbis", { rateControl: "vbr", useDirectValue: true, qualityLevel: 6, directValue: 4.5 }, "Value 4.5"],
    ["opus", { rateControl: "cbr", useDirectValue: false, qualityLevel: 7.5, directValue: 96 }, "Quality 7.5/10"],
  ] as const)("summary of %s", (format, settings, text) => {
    expect(encodingSummary(format, settings)).toBe(text);
  });
});

describe("loudness target field", () => {
  it("applies typed values inside the range at once and clamps the rest on leaving", () => {
    expect(liveLoudnessTarget("-20")).toBe(-20);
    expect(liveLoudnessTarget("-80")).toBeUndefined();
    expect(liveLoudnessTarget("")).toBeUndefined();
    expect(committedLoudnessTarget("-80", -14)).toBe(-70);
    expect(committedLoudnessTarget("0", -14)).toBe(-5);
    expect(committedLoudnessTarget("abc", -16)).toBe(-16);
  });
});
