import { describe, expect, it } from "vitest";
import { makeLibraryItem, type MediaLibraryItem } from "./library";
import { actionAtEnd, appendMissing, clearQueue, nextRepeatMode, shownRepeatMode, stepInQueue, visibleQueue } from "./queue";

const items: MediaLibraryItem[] = [
  makeLibraryItem("/m/a.mp3", "audio", 0, (p) => p),
  makeLibraryItem("/m/b.mp4", "video", 0, (p) => p),
  makeLibraryItem("/m/c.ogg", "audio", 0, (p) => p),
  makeLibraryItem("/m/d.png", "image", 0, (p) => p),
];
const byId = new Map(items.map((item) => [item.id, item]));
const queue = items.map((item) => item.id);
const [a, b, c, d] = queue as [string, string, string, string];

describe("previous and next", () => {
  it.each([
    { name: "next goes to the neighbour", active: a, direction: 1, expected: b },
    { name: "next after the last wraps to the first", active: d, direction: 1, expected: a },
    { name: "previous before the first wraps to the last", active: a, direction: -1, expected: d },
    { name: "with no active item the first counts as current", active: null, direction: 1, expected: b },
    { name: "an active item outside the queue counts as the first", active: "/gone.mp3", direction: -1, expected: d },
  ] as const)("$name", ({ active, direction, expected }) => {
    expect(stepInQueue(queue, active, direction, false)).toBe(expected);
  });

  it("acts on the visible queue only", () => {
    const audio = visibleQueue(queue, byId, "audio");
    expect(audio).toEqual([a, c]);
    expect(stepInQueue(audio, c, 1, false)).toBe(a);
    expect(visibleQueue([...queue, "/missing.mp3"], byId, "all")).toEqual(queue);
  });

  it("with shuffle picks a random item other than the active one", () => {
    for (const roll of [0, 0.34, 0.67, 0.999]) expect(stepInQueue(queue, b, 1, true, () => roll)).not.toBe(b);
    expect(stepInQueue(queue, b, 1, true, () => 0)).toBe(a);
    expect(stepInQueue(queue, b, -1, true, () => 0.999)).toBe(d);
  });

  it("with shuffle and one item the only item comes back", () => {
    expect(stepInQueue([c], c, 1, true, () => 0.5)).toBe(c);
    expect(stepInQueue([], null, 1, true)).toBeNull();
    expect(stepInQueue([], null, 1, false)).toBeNull();
  });
});

describe("end of an item", () => {
  const base = { hasLoopRange: false, shuffle: false, visible: queue, activeId: d } as const;
  it.each([
    { name: "repeat one restarts", repeat: "one", autoplay: true, expected: { kind: "restart" } },
    { name: "autoplay on, repeat off: after the last comes the first", repeat: "off", autoplay: true, expected: { kind: "advance", id: a } },
    { name: "autoplay off, repeat all: advances and wraps", repeat: "all", autoplay: false, expected: { kind: "advance", id: a } },
    { name: "autoplay off, repeat off: stops", repeat: "off", autoplay: false, expected: { kind: "stop" } },
    { name: "loop tags without a range repeat the item", repeat: "tags", autoplay: true, expected: { kind: "restart" } },
  ] as const)("$name", ({ repeat, autoplay, expected }) => {
    expect(actionAtEnd({ ...base, repeat, autoplay })).toEqual(expected);
  });

  it("loop tags with a range go back to its start", () => {
    expect(actionAtEnd({ ...base, repeat: "tags", autoplay: false, hasLoopRange: true })).toEqual({ kind: "loop-start" });
  });

  it("with shuffle the next item is a random other one", () => {
    expect(actionAtEnd({ ...base, repeat: "off", autoplay: true, shuffle: true, random: () => 0 })).toEqual({ kind: "advance", id: a });
  });
});

describe("repeat button", () => {
  it.each([
    ["off", false, "all"],
    ["all", false, "one"],
    ["one", false, "off"],
    ["one", true, "tags"],
    ["tags", true, "off"],
  ] as const)("%s (loop range %s) -> %s", (mode, hasRange, next) => {
    expect(nextRepeatMode(mode, hasRange)).toBe(next);
  });

  it("loop tags without a range show as repeat one", () => {
    expect(shownRepeatMode("tags", false)).toBe("one");
    expect(shownRepeatMode("tags", true)).toBe("tags");
  });
});

describe("queue editing", () => {
  it("appends only missing ids, each once", () => {
    expect(appendMissing([a], [b, a, b, c])).toEqual([a, b, c]);
  });

  it("clear empties the queue or only the filtered kind", () => {
    expect(clearQueue(queue, byId, "all")).toEqual([]);
    expect(clearQueue(queue, byId, "audio")).toEqual([b, d]);
  });
});
