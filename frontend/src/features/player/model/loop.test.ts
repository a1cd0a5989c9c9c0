import { describe, expect, it } from "vitest";
import { loopRangeOf } from "./loop";

describe("loop ranges", () => {
  const tagged = { sourceHasLoopTags: true, loopStart: 44_100, loopLength: 88_200, sampleRateHz: 44_100 };
  it("gives start and end in seconds", () => {
    expect(loopRangeOf(tagged)).toEqual({ startSeconds: 1, endSeconds: 3 });
    expect(loopRangeOf({ ...tagged, loopStart: 0 })).toEqual({ startSeconds: 0, endSeconds: 2 });
  });

  it.each([
    { name: "sample rate 0", probe: { ...tagged, sampleRateHz: 0 } },
    { name: "no loop tags", probe: { ...tagged, sourceHasLoopTags: false } },
    { name: "unknown tags", probe: { ...tagged, sourceHasLoopTags: null } },
    { name: "negative start", probe: { ...tagged, loopStart: -1 } },
    { name: "zero length", probe: { ...tagged, loopLength: 0 } },
    { name: "infinite length", probe: { ...tagged, loopLength: Infinity } },
    { name: "NaN sample rate", probe: { ...tagged, sampleRateHz: NaN } },
    { name: "numbers as text", probe: { ...tagged, loopStart: "44100" } },
    { name: "fields missing", probe: { sourceHasLoopTags: true } },
    { name: "no result", probe: undefined },
  ])("ignores $name", ({ probe }) => {
    expect(loopRangeOf(probe)).toBeNull();
  });
});
