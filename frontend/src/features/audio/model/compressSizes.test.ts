import { describe, expect, it } from "vitest";
import { compressSizeText, compressSummaryText } from "./compressSizes";
import type { AudioResultRow } from "./resultWording";

function row(id: string, inputSizeBytes: number, outputSizeBytes: number, keptOriginal = false, status: AudioResultRow["status"] = "completed"): AudioResultRow {
  return { id, inputFile: `/in/${id}`, outputFile: `/out/${id}`, outputFormat: "ogg-vorbis", status, compression: { inputSizeBytes, outputSizeBytes, keptOriginal } };
}

const convertRow: AudioResultRow = { id: "c", inputFile: "/c", outputFile: "/d", outputFormat: "mp3", status: "completed" };

describe("compress sizes", () => {
  it.each([
    ["a smaller file", row("a", 73_696, 52_000), "72 KB → 51 KB (\u221229%)"],
    ["a kept file", row("b", 2_000_000, 2_000_000, true), "1.9 MB, kept as it was"],
    ["a row of a convert run", convertRow, undefined],
  ])("%s", (_name, given, text) => {
    expect(compressSizeText(given)).toBe(text);
  });

  it("sums the batch in compress words, counting kept files apart", () => {
    const rows = [row("a", 100_000, 60_000), row("b", 50_000, 50_000, true), row("c", 10_000, 0, false, "failed")];
    expect(compressSummaryText({ completed: 2, failed: 1, notStarted: 0 }, rows)).toBe("1 compressed · 1 kept as it was · 1 failed · 146 KB → 107 KB (\u221227%)");
    expect(compressSummaryText({ completed: 3, failed: 0, notStarted: 2 }, [])).toBe("3 compressed · 2 not started");
  });
});
