import { describe, expect, it, vi } from "vitest";
import { FLOW_PERSISTENCE, FlowStore, trimFlowSnapshot } from "../../jobs";
import type { PictureSidecarApi } from "../api/pictureSidecarApi";
import { DEFAULT_PICTURE_SETTINGS } from "../model/settings";
import { PictureConvertController } from "./PictureConvertController";

// A reload of the page: what the flow saves is written out, read back and
// repaired as the next page's start-up does, into a new flow.
function reload(store: FlowStore): FlowStore {
  const spec = FLOW_PERSISTENCE["pictures.convert"];
  const saved: Record<string, unknown> = JSON.parse(JSON.stringify(trimFlowSnapshot(store.exportSnapshot(spec.keys))));
  const next = new FlowStore();
  next.importSnapshot(spec.sanitizeOnLoad(saved));
  return next;
}

const planRow = (i: number) => ({ id: `r${i}`, input: { path: `/in/p ${i}.png`, format: "png" }, outputFile: `/out/p ${i}.webp`, outputFormat: "webp", conflictKind: "none", decision: "convert" });
const item = (i: number, status = "completed") => ({ input: `/in/p ${i}.png`, output: `/out/p ${i}.webp`, status, durationMs: 5, inputBytes: 100, outputBytes: 40 });

function fakeApi(convert: (payload: { plan: Record<string, unknown>; rows?: Array<{ id: string }> }) => Promise<unknown>) {
  const rows = [0, 1, 2].map(planRow);
  return {
    planConversions: vi.fn(async () => ({ planId: "plan-1", rows, rowCount: 3, readyRowCount: 3, pendingConflictCount: 0, warnings: [], preflightFindings: [] })),
    getPreparedPlan: vi.fn(),
    convertImages: vi.fn(convert),
    scanImages: vi.fn(),
    onPictureEvent: vi.fn(() => () => {}),
  } as unknown as PictureSidecarApi & { convertImages: ReturnType<typeof vi.fn> };
}

function controller(api: PictureSidecarApi, store: FlowStore) {
  return new PictureConvertController({ api, operation: "convert", store, getSettings: () => ({ ...DEFAULT_PICTURE_SETTINGS, defaultConflict: "overwrite" }), yieldToIdle: async () => {} });
}

/** A page that planned three pictures and started their run, which the module never answers. */
async function pageUnderRun(): Promise<{ store: FlowStore; first: PictureSidecarApi & { convertImages: ReturnType<typeof vi.fn> } }> {
  const store = new FlowStore();
  const first = fakeApi(() => new Promise(() => {}));
  const c = controller(first, store);
  c.receivePaths([0, 1, 2].map((i) => `/in/p ${i}.png`));
  c.set({ outputPath: "/out", outputFormats: ["webp"] });
  await c.prepare();
  void c.start();
  await vi.waitFor(() => expect(first.convertImages).toHaveBeenCalledTimes(1));
  // What the jobs model writes from the module's progress events.
  store.setMany({ progressIndex: 1, progressSnapshot: { completed: 1, total: 3 }, resultItems: [item(0)] });
  return { store, first };
}

describe("a picture run and a reload of the page", () => {
  it("comes back at its progress and sends again only the rows that had not finished, ending with the results of all three", async () => {
    const { store, first } = await pageUnderRun();
    const restored = reload(store);
    let answer!: (value: unknown) => void;
    const second = fakeApi(() => new Promise((resolve) => (answer = resolve)));
    const c = controller(second, restored);
    expect(c.state).toMatchObject({ step: "progress", runTotal: 3, progressIndex: 1, runOperation: "convert", isStarting: false });
    expect(c.state.lastItem).toMatchObject({ input: "/in/p 0.png" });

    const resumed = c.resumeInterruptedRun();
    expect(c.state).toMatchObject({ step: "progress", isStarting: true, runTotal: 3, progressIndex: 1 });
    expect(restored.get("resumedCount", 0)).toBe(1);
    // The speed counts only the files done since the resume.
    expect(c.runControls.filesDoneBeforeResume()).toBe(1);
    const sent = second.convertImages.mock.calls[0]![0] as { plan: Record<string, unknown>; rows: Array<{ id: string; replacesExisting?: boolean }> };
    expect(sent.rows.map((row) => row.id)).toEqual(["r1", "r2"]);
    // A file the old page wrote without its progress being saved is replaced, not copied beside itself.
    expect(sent.rows.every((row) => row.replacesExisting === true)).toBe(true);
    expect(sent.plan).toEqual((first.convertImages.mock.calls[0]![0] as { plan: unknown }).plan);
    // Only one run of the flow per page, however often the resume is asked for.
    expect(await controller(second, restored).resumeInterruptedRun()).toBe(false);

    answer({ completed: 1, failed: 1, skipped: 0, totalBytesIn: 200, totalBytesOut: 40, results: [item(1), { ...item(2, "failed"), output: undefined, detail: "decode: invalid data" }] });
    expect(await resumed).toBe(true);
    expect(c.state).toMatchObject({ step: "results", isStarting: false, runtimeError: null });
    expect(c.state.result).toMatchObject({ completed: 2, failed: 1, skipped: 0, totalBytesIn: 300, totalBytesOut: 80 });
    expect(c.state.resultRows.map((row) => [row.inputFile, row.status])).toEqual([
      ["/in/p 0.png", "completed"],
      ["/in/p 1.png", "completed"],
      ["/in/p 2.png", "failed"],
    ]);
    expect(restored.get("resumableRun", undefined)).toBeNull();
    expect(second.convertImages).toHaveBeenCalledTimes(1);
  });

  it("shows a finished run's results after a reload, and sends nothing", async () => {
    const store = new FlowStore();
    const api = fakeApi(async () => ({ completed: 3, failed: 0, skipped: 0, totalBytesIn: 300, totalBytesOut: 120, results: [item(0), item(1), item(2)] }));
    const c = controller(api, store);
    c.receivePaths([0, 1, 2].map((i) => `/in/p ${i}.png`));
    c.set({ outputPath: "/out", outputFormats: ["webp"] });
    await c.prepare();
    await c.start();
    const restored = reload(store);
    const after = controller(api, restored);
    expect(after.state).toMatchObject({ step: "results", runOperation: "convert" });
    expect(after.state.result).toMatchObject({ completed: 3, totalBytesOut: 120 });
    expect(after.state.resultRows.map((row) => [row.outputFile, row.outputFormat])).toEqual([
      ["/out/p 0.webp", "webp"],
      ["/out/p 1.webp", "webp"],
      ["/out/p 2.webp", "webp"],
    ]);
    expect(await after.resumeInterruptedRun()).toBe(false);
    expect(api.convertImages).toHaveBeenCalledTimes(1);
  });

  it("ends a run cancelled just before the reload as cancelled, without sending it again", async () => {
    const { store } = await pageUnderRun();
    store.set("runCancelled", true);
    const restored = reload(store);
    const second = fakeApi(async () => ({}));
    const c = controller(second, restored);
    expect(await c.resumeInterruptedRun()).toBe(false);
    expect(c.state).toMatchObject({ step: "results", runCancelled: true });
    expect(c.state.result).toMatchObject({ completed: 1, skipped: 2 });
    expect(second.convertImages).not.toHaveBeenCalled();
  });

  it("shares one state between the screens of the three operations, so a run started on one is shown on another", async () => {
    const store = new FlowStore();
    const { first } = { first: fakeApi(() => new Promise(() => {})) };
    const convert = controller(first, store);
    const web = new PictureConvertController({ api: first, operation: "optimize-web", store, getSettings: () => DEFAULT_PICTURE_SETTINGS });
    convert.receivePaths(["/in/p 0.png"]);
    convert.set({ outputPath: "/out" });
    await convert.prepare();
    void convert.start();
    expect(web.state).toMatchObject({ step: "progress", runOperation: "convert", isStarting: true });
    expect(web.isExplorerBusy()).toBe(true);
  });
});
