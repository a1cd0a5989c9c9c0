import { describe, expect, it } from "vitest";
import { isBuffered, planWindow, segmentAt, segmentsWithin, type MediaSegment, type StreamWindow } from "./streamWindow";

// Ten 2-second segments of 1 MB each.
const segments: MediaSegment[] = Array.from({ length: 10 }, (_, i) => ({ startSeconds: 2 * i, endSeconds: 2 * i + 2, byteStart: i * 1_000_000, byteEnd: (i + 1) * 1_000_000 }));
const window: StreamWindow = { behindSeconds: 3, aheadSeconds: 6, aheadBytes: 10_000_000 };

describe("the segment under the play head", () => {
  it.each([
    [-1, 0],
    [0, 0],
    [1.99, 0],
    [2, 1],
    [13.5, 6],
    [19.9, 9],
    [500, 9],
  ])("at %s s is segment %s", (seconds, index) => {
    expect(segmentAt(segments, seconds)).toBe(index);
  });

  it("counts a segment as buffered by its midpoint", () => {
    expect(isBuffered([[0.04, 2]], segments[0]!)).toBe(true);
    expect(isBuffered([[1.2, 4]], segments[0]!)).toBe(false);
    expect(isBuffered([[1.2, 4]], segments[1]!)).toBe(true);
  });
});

describe("the window around the play head", () => {
  it.each<[string, readonly (readonly [number, number])[], number, number | null]>([
    ["nothing buffered: the segment under the play head first", [], 5, 2],
    ["the next gap ahead", [[4, 8]], 5, 4],
    ["ahead full up to the seconds of the window", [[4, 12]], 5, null],
    ["after a seek far ahead, the segment there", [[0, 8]], 15.2, 7],
    ["at the end nothing more", [[14, 20]], 19, null],
  ])("%s", (_, buffered, playhead, fetch) => {
    expect(planWindow(segments, buffered, playhead, window).fetch).toBe(fetch);
  });

  it("removes what lies behind the kept seconds and past the window ahead", () => {
    // Play head 10 s after a seek back: keep from 7 s (3 s behind) up to the end of the segment at 14–16 s.
    expect(planWindow(segments, [[0, 20]], 10, window).remove).toEqual([
      [0, 7],
      [16, 20],
    ]);
  });

  it("keeps the whole segment under the play head even when the behind window is shorter", () => {
    const plan = planWindow(segments, [[0, 8]], 4.5, { ...window, behindSeconds: 0 });
    expect(plan.remove).toEqual([[0, 4]]);
  });

  it("stops fetching ahead at the byte limit, but always allows the next segment", () => {
    const tight = { ...window, aheadBytes: 1_500_000 };
    expect(planWindow(segments, [[4, 6]], 4.5, tight).fetch).toBe(3);
    expect(planWindow(segments, [[4, 8]], 4.5, tight).fetch).toBeNull();
  });

  it("does not fetch again a segment appended since the last seek that yielded no media", () => {
    expect(planWindow(segments, [], 0, window, new Set([0])).fetch).toBe(1);
  });

  it("plans nothing for a file without segments", () => {
    expect(planWindow([], [[0, 5]], 1, window)).toEqual({ fetch: null, remove: [] });
  });

  it("names the segments a removal takes out", () => {
    expect(segmentsWithin(segments, [0, 7])).toEqual([0, 1, 2]);
    expect(segmentsWithin(segments, [16, 20])).toEqual([8, 9]);
  });
});
