import { describe, expect, it } from "vitest";
import { estimatePrepareBatch, planConversionsProgress, preparePercent, preparePhaseText, timeCurvePercent } from "./prepareEstimate";

describe("planning estimate", () => {
  it("sizes an answer that carries rows by the rows it will hold", () => {
    const request = { inputFiles: ["/a.wav", "/b.wav"], outputFormats: ["mp3", "flac", "opus"] };
    const estimate = estimatePrepareBatch(request, 99);
    const requestKb = JSON.stringify(request).length / 1024;
    expect(estimate.estimatedOutputRows).toBe(6);
    expect(estimate.estimatedResponseBytes).toBe(5_168);
    expect(estimate.estimatedDurationMs).toBe(Math.max(2_500, (5_168 / 1024) * 120 + requestKb * 40 + 500));
    expect(estimate.estimatedDurationMs).toBe(2_500);
  });

  it("expects a small answer and a time by row count when rows are omitted", () => {
    const estimate = estimatePrepareBatch({ omitRows: true, outputFormats: ["mp3"] }, 10_000);
    expect(estimate).toMatchObject({ inputFileCount: 10_000, slimTransfer: true, estimatedResponseBytes: 6_144, estimatedDurationMs: 4_300 });
    expect(estimatePrepareBatch({ omitRows: true }, 5_000_000).estimatedDurationMs).toBe(300_000);
    expect(estimatePrepareBatch({}, -3).estimatedOutputRows).toBe(0);
  });

  it("follows the phase the module reports, never past 99 before the answer", () => {
    const estimate = estimatePrepareBatch({ omitRows: true }, 10);
    expect(preparePercent(0, estimate, 0, { phase: "planning-rows", completed: 30, total: 60 })).toBe(42);
    expect(preparePercent(0, estimate, 0, { phase: "preflight", completed: 9, total: 1 })).toBe(98);
    expect(preparePercent(0, estimate, 0, { phase: "mystery", completed: 1, total: 2 })).toBe(0);
    expect(preparePercent(0, estimate, 3_072, undefined)).toBe(93.5);
    expect(preparePercent(0, estimate, 1e9, undefined)).toBe(99);
    expect(preparePercent(0, { ...estimate, estimatedResponseBytes: 0 }, 500, undefined)).toBe(0);
  });

  it("eases towards 90 at the expected time and never passes 95", () => {
    expect(timeCurvePercent(0, 1000)).toBe(0);
    expect(timeCurvePercent(500, 1000)).toBeCloseTo(78.75, 5);
    expect(timeCurvePercent(2000, 1000)).toBeCloseTo(90 + 5 * (1 - Math.exp(-1)), 5);
    expect(timeCurvePercent(1e12, 1000)).toBe(95);
  });

  it("words the phase or the time left", () => {
    const estimate = estimatePrepareBatch({ omitRows: true, outputFormats: ["mp3"] }, 1_234);
    expect(preparePhaseText(estimate, 0, 10, { phase: "planning-rows", completed: 1_000, total: 2_000, currentInput: "/m/x/song.wav" })).toBe(
      "Planning outputs: 1,000 of 2,000. Current file: song.wav.",
    );
    expect(preparePhaseText(estimate, 0, 10, undefined)).toBe("Planning 1,234 outputs. About 3 seconds left.");
    expect(preparePhaseText(estimate, 0, 98, undefined)).toBe("Planning 1,234 outputs. Finishing up.");
    expect(preparePhaseText(estimate, 10_000, 50, undefined)).toBe("Planning 1,234 outputs. Still working.");
    const long = estimatePrepareBatch({ omitRows: true }, 400_000);
    expect(preparePhaseText(long, 0, 1, undefined)).toBe("Planning 400,000 outputs. About 3 minutes left.");
    expect(preparePhaseText(estimatePrepareBatch({ omitRows: true }, 1), 1_600, 1, undefined)).toBe("Planning 1 output. About 1 second left.");
  });
});

describe("picture and video planning progress", () => {
  it.each([
    ["pictures", { completed: 250, total: 1_000, phase: "resolving-conflicts" }, 25, "Resolving conflicts…"],
    ["pictures", { completed: 1_234, total: 5_000, phase: "probing-sources", currentInput: "/p/a.png" }, 25, "Planning outputs… 1,234 / 5,000"],
    ["video", { completed: 3, total: 8, phase: "probing-sources", currentInput: "/v/a.mkv" }, 38, "Probing sources… 3 / 8"],
    ["video", { completed: 1, total: 1, phase: "finalizing" }, 99, "Finalizing plan…"],
    ["video", { completed: 0, total: 0 }, 0, "Planning outputs…"],
  ] as const)("%s event %o reads %s percent, %s", (media, event, percent, text) => {
    expect(planConversionsProgress(media, event, 0, 10)).toEqual({ percent, text });
  });

  it("follows a time curve sized by the supported files until the first event", () => {
    // 100 files would take 800 ms, so the curve runs over at least 2 seconds:
    // half of it gone reads 90 × (1 − 0.5³).
    expect(planConversionsProgress("pictures", undefined, 1_000, 100)).toEqual({ percent: 78.75, text: "Planning output paths for your images." });
    expect(planConversionsProgress("video", undefined, 4_000, 1_000).percent).toBe(78.75);
    expect(planConversionsProgress("video", undefined, 0, 1).text).toBe("Planning output paths for your videos.");
  });
});
