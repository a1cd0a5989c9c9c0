import { describe, expect, it } from "vitest";
import type { ReviewRow } from "../../convert-wizard";
import { applyLoopTagProbe, needsLoopTagProbe } from "./loopTags";

const row = (id: string, inputFile: string, outputFormat: string, sourceHasLoopTags?: boolean): ReviewRow => ({
  id,
  inputFile,
  outputFile: `/out/${id}`,
  outputFormat,
  conflictKind: "none",
  decision: "convert",
  ...(sourceHasLoopTags === undefined ? {} : { sourceHasLoopTags }),
});

describe("loop-tag probe", () => {
  it.each([
    ["wav", undefined, true],
    ["m4a-alac", undefined, true],
    ["mp2", undefined, true],
    ["wav", false, false],
    ["ogg-vorbis", undefined, false],
    ["flac", undefined, false],
  ] as const)("a %s row whose loop tags are %s needs a probe: %s", (format, known, expected) => {
    expect(needsLoopTagProbe(row("r", "/a.ogg", format, known))).toBe(expected);
  });

  const ROWS = [
    row("wav", "/Games/Loop.ogg", "wav"),
    row("aac", "/games/loop.OGG", "m4a-aac"),
    row("vorbis", "/Games/Loop.ogg", "ogg-vorbis"),
    row("other", "/Games/Other.ogg", "wav"),
  ];

  it("tells every loop-less row of the source and warns once per row", () => {
    const earlier = { severity: "warning", code: "loop-tags-unsupported", message: "earlier", rowId: "aac" };
    const { rows, findings } = applyLoopTagProbe(ROWS, [earlier], "/Games/Loop.ogg", true);
    expect(rows.map((candidate) => candidate.sourceHasLoopTags)).toEqual([true, true, undefined, undefined]);
    expect(findings).toEqual([
      earlier,
      {
        severity: "warning",
        code: "loop-tags-unsupported",
        message: "WAV cannot store loop tags. Any LOOPSTART/LOOPLENGTH on the source will be lost.",
        rowId: "wav",
      },
    ]);
    expect(applyLoopTagProbe(rows, findings, "/Games/Loop.ogg", true).findings).toHaveLength(2);
  });

  it("records a source without loop tags and adds no warning", () => {
    const { rows, findings } = applyLoopTagProbe(ROWS, [], "/games/loop.ogg", false);
    expect(rows.map((candidate) => candidate.sourceHasLoopTags)).toEqual([false, false, undefined, undefined]);
    expect(findings).toEqual([]);
    expect(rows[3]).toBe(ROWS[3]);
  });
});
