import { afterEach, describe, expect, it, vi } from "vitest";
import { subscribeShellNotices, type ShellNotice } from "../../../lib/notices";
import type { ExplorerConvertJob } from "../../explorer-convert";
import { ModuleLockQueue } from "../../sidecar";
import type { PictureSidecarApi } from "../api/pictureSidecarApi";
import { DEFAULT_PICTURE_SETTINGS } from "../model/settings";
import { EXPLORER_OUTPUT_REFUSED } from "./explorerJob";
import { PictureConvertController } from "./PictureConvertController";

const stops: (() => void)[] = [];
afterEach(() => stops.splice(0).forEach((stop) => stop()));

function job(id: string, patch: Partial<ExplorerConvertJob> = {}): ExplorerConvertJob {
  return {
    requestId: "req-1",
    module: "pictures",
    output: { id, label: id.toUpperCase(), kind: "image-format", module: "pictures" },
    files: ["/shots/a.jpg"],
    folders: ["/shots/album"],
    outputPath: "/shots/Norvo Converted",
    skippedUnsupportedCount: 0,
    preserveStructure: true,
    ...patch,
  };
}

function setup(scanned: string[]) {
  const queue = new ModuleLockQueue();
  const ownersDuringRun: (string | undefined)[] = [];
  const rows = scanned.filter((path) => path.endsWith(".jpg")).map((path, i) => ({
    id: `r${i}`,
    input: { path, format: "jpeg", width: 8, height: 8, bytes: 10, hasAlpha: false },
    outputFile: path.replace(/^\/shots/, "/shots/Norvo Converted").replace(/\.\w+$/, ".png"),
    outputFormat: "png",
    conflictKind: i === 0 ? "existing-output" : "none",
    decision: i === 0 ? "pending" : "convert",
  }));
  const api = {
    scanImages: vi.fn(async () => ({ files: scanned.map((path) => ({ path })) })),
    planConversions: vi.fn(async () => ({ planId: "p1", rows, warnings: [], preflightFindings: [] })),
    convertImages: vi.fn(async () => {
      ownersDuringRun.push(queue.holder("pictures")?.owner);
      return { completed: rows.length, failed: 0, skipped: 0, results: [] };
    }),
    onPictureEvent: vi.fn(() => () => {}),
  } as unknown as PictureSidecarApi;
  const c = new PictureConvertController({ api, operation: "convert", getSettings: () => ({ ...DEFAULT_PICTURE_SETTINGS, defaultConflict: "ask" }), lockQueue: queue, yieldToIdle: async () => {} });
  return { api, c, queue, ownersDuringRun };
}

describe("a file-manager job on the picture wizard", () => {
  it("refuses an output that is not a picture format before touching anything", async () => {
    const { api, c } = setup([]);
    c.receivePaths(["/mine/a.png"]);
    await expect(c.startExplorerJob(job("mp3"))).rejects.toThrow(EXPLORER_OUTPUT_REFUSED);
    expect(api.scanImages).not.toHaveBeenCalled();
    expect(c.state.sourceEntries.map((entry) => entry.path)).toEqual(["/mine/a.png"]);
  });

  it("runs the job's pictures in its format in one click under the file-manager lock, renaming what exists", async () => {
    const { api, c, queue, ownersDuringRun } = setup(["/shots/a.jpg", "/shots/album/b.jpg", "/shots/album/notes.txt"]);
    await c.startExplorerJob(job("png"));
    expect(api.scanImages).toHaveBeenCalledWith({ paths: ["/shots/a.jpg", "/shots/album"], recursive: true, maxFiles: 50_000 });
    expect(vi.mocked(api.planConversions).mock.calls[0]![0]).toMatchObject({
      inputs: ["/shots/a.jpg", "/shots/album/b.jpg"],
      outputDir: "/shots/Norvo Converted",
      outputFormats: ["png"],
      preserveStructure: true,
      sourceRoots: ["/shots/a.jpg", "/shots/album"],
    });
    const sent = vi.mocked(api.convertImages).mock.calls[0]![0] as { rows: { outputFile: string }[] };
    expect(sent.rows.map((row) => row.outputFile)).toEqual(["/shots/Norvo Converted/a-copy(1).png", "/shots/Norvo Converted/album/b.png"]);
    expect(ownersDuringRun).toEqual(["explorer"]);
    expect(queue.isHeld("pictures")).toBe(false);
    expect(c.state.step).toBe("results");
    expect(c.state.explorerSession).toEqual({ requestId: "req-1", label: "PNG" });
  });

  it("writes the job's pictures at its format's quality, whatever single files were given in the wizard", async () => {
    const { api, c } = setup(["/shots/a.jpg", "/shots/album/b.jpg"]);
    c.overrides.applyOutputPreviewEncoding({ inputFile: "/shots/a.jpg", outputFormat: "png", scope: "this-file", encoding: { preset: "custom", qualityValue: 1, lossless: false } });
    await c.startExplorerJob(job("png"));
    const sent = vi.mocked(api.convertImages).mock.calls[0]![0] as { rows: { quality?: unknown }[] };
    expect(sent.rows).toHaveLength(2);
    expect(sent.rows.map((row) => row.quality)).toEqual([undefined, undefined]);
    expect(c.state.runtimeError).toBeNull();
  });

  it("ends on the results when the job holds no picture", async () => {
    const { api, c } = setup(["/shots/notes.txt"]);
    await c.startExplorerJob(job("webp"));
    expect(api.planConversions).not.toHaveBeenCalled();
    expect(c.state.step).toBe("results");
    expect(c.state.runtimeError).toBe("No supported pictures files to convert to webp.");
  });

  it("puts an unfinished setup aside with a notice, and Start over gives it back", async () => {
    const notices: ShellNotice[] = [];
    stops.push(subscribeShellNotices((notice) => notices.push(notice)));
    const { c } = setup(["/shots/a.jpg"]);
    c.receivePaths(["/mine/a.png"]);
    c.set({ outputPath: "/mine/out", outputFormats: ["avif", "png"] });
    await c.startExplorerJob(job("png"));
    expect(notices.map((notice) => notice.message)).toEqual([expect.stringContaining("Your unfinished Convert setup was saved")]);
    c.startOver(false);
    expect(c.state.sourceEntries.map((entry) => entry.path)).toEqual(["/mine/a.png"]);
    expect(c.state).toMatchObject({ outputPath: "/mine/out", outputFormats: ["avif", "png"], parkedDraft: null, step: "setup-source" });
  });

  it("counts as busy while anyone holds the picture lock", async () => {
    const { c, queue } = setup([]);
    expect(c.isExplorerBusy()).toBe(false);
    const release = await queue.acquire("pictures", "watchdog", "Watchdog Pictures");
    expect(c.isExplorerBusy()).toBe(true);
    release();
  });
});
