import { describe, expect, it, vi } from "vitest";
import type { PictureSidecarApi } from "../api/pictureSidecarApi";
import { DEFAULT_PICTURE_SETTINGS } from "../model/settings";
import { NO_PICTURES_MESSAGE, PictureConvertController } from "./PictureConvertController";

function planRow(i: number, conflictKind = "none", decision = "convert") {
  return { id: `r${i}`, input: { path: `/in/p${i}.png`, format: "png", width: 16, height: 16, bytes: 10, hasAlpha: true }, outputFile: `/out/p${i}.jpg`, outputFormat: "jpeg", conflictKind, decision };
}

function fakeApi(rows: ReturnType<typeof planRow>[], findings: unknown[] = []) {
  const convertImages = vi.fn(async (payload: unknown): Promise<Record<string, unknown>> => {
    void payload;
    return { completed: 1, failed: 1, skipped: 0, totalBytesIn: 20, totalBytesOut: 8, results: [
      { input: "/in/p0.png", output: "/out/p0.jpg", status: "completed", durationMs: 1 },
      { input: "/in/p1.png", output: "/out/p1.jpg", status: "failed", detail: "decode: invalid data", durationMs: 1 },
    ] };
  });
  // The module's plan: conflict answers are made there and read back.
  let kept = rows.map((row) => ({ ...row }));
  const api = {
    planConversions: vi.fn(async () => ({ planId: "plan-1", rows, rowCount: rows.length, readyRowCount: rows.length, pendingConflictCount: 0, warnings: [], preflightFindings: findings })),
    resolvePreparedPlanConflicts: vi.fn(async ({ rowId, resolution }: { rowId?: string; resolution: string }) => {
      kept = kept.map((row) => {
        if (row.decision !== "pending" || (rowId && row.id !== rowId)) return row;
        if (resolution === "skip") return { ...row, decision: "skip" };
        const outputFile = resolution === "rename" ? row.outputFile.replace(/\.jpg$/, " (1).jpg") : row.outputFile;
        // Like the module, an overwrite keeps its conflict kind and is marked as replacing the file.
        if (resolution === "overwrite") return { ...row, decision: "convert", replacesExisting: true };
        return { ...row, outputFile, conflictKind: "none", decision: "convert" };
      });
      return { rowCount: kept.length, pendingConflictCount: kept.filter((row) => row.decision === "pending").length };
    }),
    getPreparedPlan: vi.fn(async ({ offset, limit }: { offset: number; limit: number }) => ({ rows: kept.slice(offset, offset + limit), hasMore: offset + limit < kept.length })),
    convertImages,
    cancelConversion: vi.fn(async () => ({ cancelled: true })),
    scanImages: vi.fn(),
    onPictureEvent: vi.fn(() => () => {}),
  } as unknown as PictureSidecarApi;
  return { api, convertImages };
}

function controller(api: PictureSidecarApi, settings = DEFAULT_PICTURE_SETTINGS) {
  const c = new PictureConvertController({ api, operation: "convert", getSettings: () => ({ ...settings, defaultConflict: "ask" }), yieldToIdle: async () => {} });
  c.receivePaths(Array.from({ length: 3 }, (_, i) => `/in/p${i}.png`));
  c.set({ outputPath: "/out" });
  return c;
}

describe("picture convert controller", () => {
  it("takes picked files as they are and scans only picked folders, so the wizard is never left scanning", async () => {
    const { api } = fakeApi([]);
    vi.mocked(api.scanImages).mockResolvedValue({ files: [{ path: "/in/album/a.jpg" }, { path: "/in/album/b.png" }] });
    const c = new PictureConvertController({ api, operation: "convert", getSettings: () => DEFAULT_PICTURE_SETTINGS });
    c.receivePaths(["/in/p0.png", "/in/album"]);
    await vi.waitFor(() => expect(c.isScanning()).toBe(false));
    expect(api.scanImages).toHaveBeenCalledTimes(1);
    expect(api.scanImages).toHaveBeenCalledWith(expect.objectContaining({ paths: ["/in/album"] }));
    expect([...c.inputs()].sort()).toEqual(["/in/album/a.jpg", "/in/album/b.png", "/in/p0.png"]);
  });

  it("finishes a folder scan that was under way when Start over kept the sources, instead of showing it scanning forever", async () => {
    const { api } = fakeApi([]);
    let answer!: (value: unknown) => void;
    vi.mocked(api.scanImages).mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    const c = new PictureConvertController({ api, operation: "convert", getSettings: () => DEFAULT_PICTURE_SETTINGS });
    c.receivePaths(["/in/album"]);
    expect(c.isScanning()).toBe(true);
    c.startOver(true);
    answer({ files: [{ path: "/in/album/a.jpg" }] });
    await vi.waitFor(() => expect(c.isScanning()).toBe(false));
    expect(c.state.folderScans["/in/album"]).toEqual({ state: "ready", count: 1 });
    expect(c.inputs()).toEqual(["/in/album/a.jpg"]);
  });

  it("refuses to plan without a picture among the sources", async () => {
    const { api } = fakeApi([]);
    const c = new PictureConvertController({ api, operation: "convert", getSettings: () => DEFAULT_PICTURE_SETTINGS });
    c.addSources([{ path: "/in/notes.txt", kind: "file", displayName: "notes.txt" }]);
    await c.prepare();
    expect(c.state.runtimeError).toBe(NO_PICTURES_MESSAGE);
    expect(api.planConversions).not.toHaveBeenCalled();
  });

  it("runs the rows with the settings they were planned with", async () => {
    const { api, convertImages } = fakeApi([planRow(0), planRow(1)]);
    const c = controller(api);
    c.setOutputFormats(["webp", "avif"]);
    c.set({ resize: { mode: "fit", width: 800, height: 800, noUpscale: true }, metadata: "safe" });
    await c.prepare();
    await c.start();
    const planned = vi.mocked(api.planConversions).mock.calls[0]![0];
    const { plan } = convertImages.mock.calls[0]![0] as { plan: Record<string, unknown> };
    for (const key of ["inputs", "outputDir", "outputFormat", "outputFormats", "quality", "qualityByFormat", "resize", "metadata", "autoRotate", "preserveStructure", "conflict", "rename"]) {
      expect(plan[key], key).toEqual(planned[key]);
    }
    expect(plan.resize).toEqual({ mode: "fit", width: 800, height: 800, noUpscale: true });
    expect(plan).toMatchObject({ outputFormat: "webp", outputFormats: ["webp", "avif"], qualityByFormat: { webp: { qualityValue: 85 }, avif: { qualityValue: 9 } } });
    expect(plan).not.toHaveProperty("dryRun");
  });

  it("holds the start until a conflict is answered, then runs the answered rows and shows the results", async () => {
    const { api, convertImages } = fakeApi([planRow(0), planRow(1, "existing-output", "pending")]);
    const c = controller(api);
    await c.prepare();
    expect(c.state.step).toBe("review");
    expect(c.startBlockReason()).toMatch(/already exist/);
    await c.resolveConflictRow("r1", "rename");
    expect(api.resolvePreparedPlanConflicts).toHaveBeenCalledWith({ planId: "plan-1", rowId: "r1", resolution: "rename" });
    expect(c.startBlockReason()).toBeUndefined();
    await c.start();
    const sent = convertImages.mock.calls[0]![0] as { rows: { outputFile: string; decision: string }[] };
    expect(sent.rows.map((row) => [row.outputFile, row.decision])).toEqual([
      ["/out/p0.jpg", "convert"],
      ["/out/p1 (1).jpg", "convert"],
    ]);
    expect(c.state.step).toBe("results");
    expect(c.state.resultRows.map((row) => row.status)).toEqual(["completed", "failed"]);
  });

  it.each([
    [499, "rows"],
    [500, "plan"],
  ])("sends %d ready rows inline or runs them from the kept plan (%s)", async (count, form) => {
    const { api, convertImages } = fakeApi(Array.from({ length: count }, (_, i) => planRow(i)));
    const c = controller(api);
    await c.prepare();
    await c.start();
    const sent = convertImages.mock.calls[0]![0] as { rows?: unknown[]; plan: Record<string, unknown> };
    if (form === "rows") {
      expect(sent.rows).toHaveLength(count);
      expect(sent.plan.usePreparedPlan).toBeUndefined();
    } else {
      expect(sent.rows).toBeUndefined();
      expect(sent.plan).toMatchObject({ usePreparedPlan: true, planId: "plan-1" });
    }
  });

  it("keeps an overwrite answered in the kept plan when the Review reloads, and replaces only that file", async () => {
    const { api, convertImages } = fakeApi([planRow(0), planRow(1, "existing-output", "pending")]);
    const c = controller(api);
    await c.prepare();
    expect(c.state.reviewRows.map((row) => row.decision)).toEqual(["overwrite", "pending"]);
    await c.resolveConflictRow("r1", "overwrite");
    expect(c.state.reviewRows.map((row) => [row.decision, row.conflictKind])).toEqual([
      ["overwrite", "none"],
      ["overwrite", "existing-output"],
    ]);
    expect(c.pendingConflictCount()).toBe(0);
    expect(c.startBlockReason()).toBeUndefined();
    await c.start();
    const sent = convertImages.mock.calls[0]![0] as { rows: { id: string; decision: string; replacesExisting?: boolean }[] };
    expect(sent.rows.map((row) => [row.id, row.decision, row.replacesExisting === true])).toEqual([
      ["r0", "convert", false],
      ["r1", "convert", true],
    ]);
  });

  it("answers every pending conflict of a kept plan there, so a run from that plan writes what the Review shows", async () => {
    const rows = Array.from({ length: 600 }, (_, i) => planRow(i, i % 2 ? "existing-output" : "none", i % 2 ? "pending" : "convert"));
    const { api, convertImages } = fakeApi(rows);
    const c = controller(api);
    await c.prepare();
    expect(c.pendingConflictCount()).toBe(300);
    await c.applyBulkConflictDecision("skip");
    expect(api.resolvePreparedPlanConflicts).toHaveBeenCalledWith({ planId: "plan-1", resolution: "skip" });
    expect(c.pendingConflictCount()).toBe(0);
    await c.start();
    expect(convertImages.mock.calls[0]![0]).toEqual({ plan: expect.objectContaining({ inputs: [], usePreparedPlan: true, planId: "plan-1" }) });
    expect(c.state.runTotal).toBe(300);
  });

  it("plans a dry run from the Review without writing, and opens the results", async () => {
    const { api, convertImages } = fakeApi([planRow(0), planRow(1)]);
    convertImages.mockResolvedValueOnce({ completed: 2, failed: 0, skipped: 0, dryRun: true, totalBytesIn: 0, totalBytesOut: 0, results: [] });
    const c = controller(api);
    await c.prepare();
    const steps: string[] = [];
    c.subscribe(() => steps.push(c.state.step));
    await c.runDryPlan();
    expect(convertImages.mock.calls[0]![0]).toMatchObject({ plan: { dryRun: true } });
    // A dry run never shows the progress step.
    expect(steps).not.toContain("progress");
    expect(c.state).toMatchObject({ step: "results", isStarting: false, result: { dryRun: true } });
  });

  it.each([
    ["inline rows", 2, { mode: "inline-rows", rows: 2, runnableRows: 2, inputs: 3 }],
    ["a kept plan", 500, { mode: "prepared-plan", planId: "plan-1" }],
  ])("shows what was sent when a run over %s reports no work at all", async (_, count, sent) => {
    const { api, convertImages } = fakeApi(Array.from({ length: count }, (_, i) => planRow(i)));
    convertImages.mockResolvedValueOnce({ completed: 0, failed: 0, skipped: 0, totalBytesIn: 0, totalBytesOut: 0, results: [] });
    const c = controller(api);
    c.setOutputFormats(["jpeg", "webp"]);
    await c.prepare();
    await c.start();
    expect(c.state.step).toBe("results");
    const error = c.state.runtimeError ?? "";
    expect(error.startsWith("The converter reported no work at all. Diagnostic: ")).toBe(true);
    expect(JSON.parse(error.slice(error.indexOf("{")))).toEqual({ sent, outputFormats: ["jpeg", "webp"], outputDir: "/out", got: { completed: 0, failed: 0, skipped: 0, results: 0 } });
  });

  it("keeps at least one output format chosen", () => {
    const { api } = fakeApi([]);
    const c = controller(api);
    c.setOutputFormats(["png"]);
    c.toggleOutputFormat("webp");
    c.toggleOutputFormat("png");
    c.toggleOutputFormat("webp");
    expect(c.state.outputFormats).toEqual(["webp"]);
  });

  it("keeps a blocker from the plan in front of the start", async () => {
    const { api, convertImages } = fakeApi([planRow(0)], [{ severity: "blocker", code: "unsupported-output-format", message: "SVG output is not available." }]);
    const c = controller(api);
    await c.prepare(true);
    expect(convertImages).not.toHaveBeenCalled();
    expect(c.startBlockReason()).toBe("SVG output is not available.");
  });

  it("holds the start for a file the panel says will fail, even when the finding names no row", async () => {
    const { api, convertImages } = fakeApi([planRow(0)], [{ severity: "warning", code: "source-empty", message: "An input is empty." }]);
    const c = controller(api);
    await c.prepare(true);
    expect(convertImages).not.toHaveBeenCalled();
    expect(c.rowFailureCount()).toBe(1);
    expect(c.startBlockReason()).toMatch(/will fail/);
    c.acknowledgeRowFailures();
    expect(c.startBlockReason()).toBeUndefined();
  });

  it("retries only the failed rows", async () => {
    const { api, convertImages } = fakeApi([planRow(0), planRow(1)]);
    const c = controller(api);
    await c.prepare();
    await c.start();
    await c.retryFailed();
    const retried = convertImages.mock.calls[1]![0] as { rows: { id: string }[] };
    expect(retried.rows.map((row) => row.id)).toEqual(["r1"]);
  });

  it("says so when no failed picture matches a planned row", async () => {
    const { api, convertImages } = fakeApi([planRow(0), planRow(1)]);
    convertImages.mockResolvedValueOnce({ completed: 1, failed: 1, skipped: 0, totalBytesIn: 0, totalBytesOut: 0, results: [{ input: "/elsewhere/x.png", output: "/elsewhere/x.jpg", status: "failed", durationMs: 1 }] });
    const c = controller(api);
    await c.prepare();
    await c.start();
    await c.retryFailed();
    expect(convertImages).toHaveBeenCalledTimes(1);
    expect(c.state.runtimeError).toBe("No failed pictures are available to retry.");
  });

  describe("Optimize for Web", () => {
    function webController(api: PictureSidecarApi) {
      return new PictureConvertController({ api, operation: "optimize-web", getSettings: () => ({ ...DEFAULT_PICTURE_SETTINGS, defaultConflict: "ask", defaultSelfConvert: "ask" }), yieldToIdle: async () => {} });
    }

    it.each([
      [[["/photos/trip", "folder"]], "/photos/trip/optimized"],
      [[["/photos/a.jpg", "file"]], "/photos/optimized"],
      [[["C:\\pics\\a.jpg", "file"]], "C:\\pics\\optimized"],
      [[["/photos/a.jpg", "file"], ["/albums/trip", "folder"]], "/albums/trip/optimized"],
    ] as const)("writes beside the sources %j into %s", (entries, folder) => {
      const { api } = fakeApi([]);
      vi.mocked(api.scanImages).mockResolvedValue({ files: [] });
      const c = webController(api);
      c.addSources(entries.map(([path, kind]) => ({ path, kind, displayName: path })));
      expect(c.outputDir()).toBe(folder);
    });

    it("follows the sources until a folder is typed, then keeps the typed one", () => {
      const { api } = fakeApi([]);
      const c = webController(api);
      c.receivePaths(["/a/one.jpg"]);
      c.receivePaths(["/b/two.jpg"]);
      expect(c.outputDir()).toBe("/b/optimized");
      c.removeSource("/b/two.jpg");
      expect(c.outputDir()).toBe("/a/optimized");
      c.set({ outputPath: "/mine" });
      c.receivePaths(["/c/three.jpg"]);
      expect(c.outputDir()).toBe("/mine");
    });

    it("never reads back the copies of an earlier run", async () => {
      const { api } = fakeApi([]);
      vi.mocked(api.scanImages).mockResolvedValue({ files: [{ path: "/photos/a.jpg" }, { path: "/photos/optimized/a.webp" }, { path: "/photos/optimized/sub/b.webp" }] });
      const c = webController(api);
      c.receivePaths(["/photos"]);
      await vi.waitFor(() => expect(c.isScanning()).toBe(false));
      expect(c.inputs()).toEqual(["/photos/a.jpg"]);
    });

    it("runs in one click: conflicts take the next free name whatever the settings say, and no Review is shown", async () => {
      const { api, convertImages } = fakeApi([planRow(0), planRow(1, "existing-output", "pending"), planRow(2, "same-as-input", "pending")]);
      const c = webController(api);
      c.receivePaths(["/in/p0.png", "/in/p1.png", "/in/p2.png"]);
      const steps: string[] = [];
      c.subscribe(() => steps.push(c.state.step));
      await c.quickConvert();
      expect(steps).not.toContain("review");
      const request = vi.mocked(api.planConversions).mock.calls[0]![0];
      expect(request).toMatchObject({ outputDir: "/in/optimized", outputFormats: ["webp"], resize: { mode: "fit", width: 1920, height: 1920, noUpscale: true }, metadata: "strip-all" });
      const sent = convertImages.mock.calls[0]![0] as { rows: { outputFile: string }[] };
      expect(sent.rows.map((row) => row.outputFile)).toEqual(["/out/p0.jpg", "/out/p1-copy(2).jpg", "/out/p2-copy(3).jpg"]);
      expect(c.state.step).toBe("results");
      expect(c.state.isPreparing).toBe(false);
      expect(c.isExplorerBusy()).toBe(false);
    });

    it("says what blocks the run on the sources instead of opening a Review", async () => {
      const { api, convertImages } = fakeApi([planRow(0)], [{ severity: "blocker", code: "read-only-volume", message: "The output folder is on a read-only volume." }]);
      const c = webController(api);
      c.receivePaths(["/in/p0.png"]);
      await c.quickConvert();
      expect(convertImages).not.toHaveBeenCalled();
      expect(c.state.step).toBe("setup-source");
      expect(c.state.runtimeError).toBe("The output folder is on a read-only volume.");
    });
  });
});
