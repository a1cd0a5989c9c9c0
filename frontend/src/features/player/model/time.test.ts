import { describe, expect, it } from "vitest";
import { clockText, counted, elapsedText, remainingText, sliderPosition } from "./time";

describe("time texts", () => {
  it.each([
    [0, "0:00"],
    [5.9, "0:05"],
    [65, "1:05"],
    [3599.99, "59:59"],
    [3600, "1:00:00"],
    [3723, "1:02:03"],
    [36_000, "10:00:00"],
    [NaN, "0:00"],
    [-3, "0:00"],
    [Infinity, "0:00"],
  ])("%s seconds reads %s", (seconds, text) => {
    expect(clockText(seconds)).toBe(text);
  });

  it("elapsed and remaining, or --:-- when nothing plays or the duration is unknown", () => {
    expect(elapsedText(61, 200, true)).toBe("1:01");
    expect(remainingText(61, 200, true)).toBe("-2:19");
    expect(remainingText(250, 200, true)).toBe("-0:00");
    expect(elapsedText(61, 200, false)).toBe("--:--");
    expect(remainingText(0, NaN, true)).toBe("--:--");
    expect(elapsedText(0, 0, true)).toBe("--:--");
    expect(remainingText(0, Infinity, true)).toBe("--:--");
  });

  it("the seek slider runs in thousandths of the duration", () => {
    expect(sliderPosition(50, 200)).toBe(250);
    expect(sliderPosition(500, 200)).toBe(1000);
    expect(sliderPosition(10, 0)).toBe(0);
  });

  it("counted nouns are plural unless the count is 1, with grouped digits", () => {
    expect(counted(1, "file")).toBe("1 file");
    expect(counted(0, "audio")).toBe("0 audios");
    expect(counted(12_345, "item")).toBe("12,345 items");
    expect(counted(9, "match")).toBe("9 matches");
    expect(counted(1, "match")).toBe("1 match");
    expect(counted(4, "queued")).toBe("4 queued");
  });
});
