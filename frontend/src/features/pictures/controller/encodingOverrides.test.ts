import { describe, expect, it, vi } from "vitest";
import type { PictureSidecarApi } from "../api/pictureSidecarApi";
import { pictureRowEncodingSummary, type PictureEncoding } from "../model/formats";
import { DEFAULT_PICTURE_SETTINGS } from "../model/settings";
import { HANDOVER_FAILED } from "./encodingOverrides";
import { PictureConvertController } from "./PictureConvertController";

// One picture of a batch is given its own quality on the Output step; the
// module keeps the plan, as it does for every Review.

type Row = { id: string; input: { path: string }; outputFile: string; outputFormat: string; conflictKind: string; decision: string; quality?: PictureEncoding | null };

const OWN: PictureEncoding = { preset: "custom", qualityValue: 6, lossless: false };

function planRow(i: number, conflictKind = "none", decision = "convert"): Row {
  return { id: `r${i}`, input: { path: `/in/p${i}.png` }, outputFile: `/out/p${i}.jpg`, outputFormat: "jpeg", conflictKind, decision };
}

function harness(rows: Row[]) {
  // The module's copy of the plan: qualities and conflict answers are kept there and read back.
  let kept = rows.map((row) => ({ ...row }));
  const api = {
    scanImages: vi.fn(),
    planConversions: vi.fn(async (request: { omitRows?: boolean }) => ({ planId: "plan-1", rows: request.omitRows ? [] : rows, rowsOmitted: request.omitRows === true, rowCount: rows.length, warnings: [], preflightFindings: [] })),
    getPreparedPlan: vi.fn(async ({ offset, limit }: { offset: number; limit: number }) => ({ rows: kept.slice(offset, offset + limit), rowCount: kept.length, hasMore: offset + limit < kept.length })),
    applyPreparedEncodingOverrides: vi.fn(async ({ rowId, encoding }: { rowId: string; encoding: PictureEncoding }) => {
      kept = kept.map((row) => (row.id === rowId ? { ...row, quality: encoding } : row));
      return { planId: "plan-1", rowId, outputFormat: "jpeg", matchingFormatCount: kept.length, affectedCount: 1, encoding };
    }),
    resolvePreparedPlanConflicts: vi.fn(async ({ rowId }: { rowId?: string }) => {
      kept = kept.map((row) => (row.id === rowId ? { ...row, conflictKind: "none", decision: "convert", outputFile: row.outputFile.replace(".jpg", " (1).jpg") } : row));
      return { rowCount: kept.length, pendingConflictCount: 0 };
    }),
    convertImages: vi.fn(async (payload: unknown) => ({ completed: payload ? 1 : 0, failed: 0, skipped: 0, results: [] })),
    onPictureEvent: vi.fn(() => () => {}),
  };
  const c = new PictureConvertController({ api: api as unknown as PictureSidecarApi, operation: "convert", getSettings: () => ({ ...DEFAULT_PICTURE_SETTINGS, defaultConflict: "ask" }), yieldToIdle: async () => {} });
  c.receivePaths(rows.map((row) => row.input.path));
  c.set({ outputPath: "/out", outputFormats: ["jpeg"], encodingByFormat: { jpeg: { preset: "custom", qualityValue: 9, lossless: false } } });
  return { api, c, kept: () => kept };
}

function giveOwnQuality(c: PictureConvertController, file = "/in/p1.png") {
  c.overrides.applyOutputPreviewEncoding({ inputFile: file, outputFormat: "jpeg", scope: "this-file", encoding: OWN });
}

describe("qualities given to single pictures", () => {
  it("reach the file's Review row, the kept plan and the run; the other files keep the format's", async () => {
    const { api, c } = harness([planRow(0), planRow(1), planRow(2)]);
    giveOwnQuality(c);
    await c.prepare();
    expect(c.state.step).toBe("review");
    expect(c.state.reviewRows.map((row) => pictureRowEncodingSummary(row, c.state.encodingByFormat))).toEqual(["Quality (q:v 9)", "Quality (q:v 6)", "Quality (q:v 9)"]);
    expect(api.applyPreparedEncodingOverrides).toHaveBeenCalledTimes(1);
    expect(api.applyPreparedEncodingOverrides).toHaveBeenCalledWith({ planId: "plan-1", rowId: "r1", scope: "row", encoding: OWN });
    await c.start();
    const sent = api.convertImages.mock.calls[0]![0] as { rows: Row[] };
    expect(sent.rows.map((row) => row.quality)).toEqual([undefined, OWN, undefined]);
  });

  it("stay with a large batch that runs from the module's copy and whose Review reloads after a conflict answer", async () => {
    const rows = Array.from({ length: 500 }, (_, i) => planRow(i, i === 3 ? "existing-output" : "none", i === 3 ? "pending" : "convert"));
    const { api, c, kept } = harness(rows);
    giveOwnQuality(c, "/in/p7.png");
    await c.prepare();
    expect(vi.mocked(api.planConversions).mock.calls[0]![0]).toMatchObject({ omitRows: true });
    expect(kept()[7]!.quality).toEqual(OWN);
    await c.resolveConflictRow("r3", "rename");
    expect(c.state.reviewRows[7]!.outputEncoding).toEqual(OWN);
    await c.start();
    expect(api.convertImages.mock.calls[0]![0]).toMatchObject({ plan: { usePreparedPlan: true, planId: "plan-1" } });
  });

  it("keep the Review closed, saying why, when the module cannot take them", async () => {
    const { api, c } = harness([planRow(0), planRow(1)]);
    giveOwnQuality(c);
    c.set({ step: "setup-output" });
    api.applyPreparedEncodingOverrides.mockRejectedValueOnce(new Error("That prepared plan is no longer available."));
    await c.prepare(true);
    expect(c.state.step).toBe("setup-output");
    expect(c.state.runtimeError).toContain(HANDOVER_FAILED);
    expect(c.state.isPreparing).toBe(false);
    expect(api.convertImages).not.toHaveBeenCalled();
  });

  it("are dropped by Start over, by a preset and by setting the format's quality", async () => {
    const { api, c } = harness([planRow(0), planRow(1)]);
    giveOwnQuality(c);
    c.startOver(true);
    await c.prepare();
    expect(api.applyPreparedEncodingOverrides).not.toHaveBeenCalled();
    expect(c.state.reviewRows.map((row) => row.outputEncoding)).toEqual([undefined, undefined]);

    giveOwnQuality(c);
    c.setEncoding("jpeg", { preset: "custom", qualityValue: 4, lossless: false });
    expect(c.overrides.resolveOutputPreviewEncoding("/in/p1.png", "jpeg").qualityValue).toBe(4);

    giveOwnQuality(c);
    c.clearPresetPreviewOverrides();
    expect(c.overrides.isEmpty()).toBe(true);
    expect(c.state).toMatchObject({ planId: null, planRows: [], reviewRows: [] });
  });

  it("counts, when compressing, only the files of the type in question", () => {
    const { c } = harness([planRow(0)]);
    const compress = new PictureConvertController({ api: {} as PictureSidecarApi, operation: "compress", getSettings: () => DEFAULT_PICTURE_SETTINGS });
    compress.receivePaths(["/in/a.jpg", "/in/b.jpg", "/in/c.png", "/in/d.jpeg"]);
    compress.setFilesIncluded(["/in/d.jpeg"], false);
    expect(compress.overrides.setupCounts("/in/a.jpg", "jpeg")).toEqual({ thisFile: 1, folder: 3, selected: 2, unselected: 1, all: 3 });
    expect(c.overrides.setupCounts("/in/p0.png", "jpeg")).toEqual({ thisFile: 1, folder: 1, selected: 1, unselected: 0, all: 1 });
  });
});
