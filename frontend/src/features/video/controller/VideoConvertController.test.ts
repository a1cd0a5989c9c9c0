import { describe, expect, it } from "vitest";
import type { VideoResultItem } from "../api/contract.gen";
import { DEFAULT_VIDEO_SETTINGS, type VideoConvertSettings } from "../model/settings";
import { defaultVideoTarget } from "../model/targets";
import { fakeVideoProcess, planAnswer, planRow, scannedVideo, settle, type FakeVideoProcess } from "../testing/fakeVideoProcess";
import { RETRY_LOAD_FAILED, VideoConvertController, type VideoControllerDeps } from "./VideoConvertController";

function scanOf(paths: string[]) {
  return { files: paths.map((path) => scannedVideo(path)), truncated: false };
}

const ok = (input: string, targetId: string, status: VideoResultItem["status"] = "completed", detail?: string): VideoResultItem => ({
  input,
  targetId,
  outputs: status === "completed" ? [{ path: `/o/${targetId}.mp4`, container: "mp4", bytes: 10 }] : [],
  status,
  durationMs: 1,
  ...(detail ? { detail } : {}),
});

async function controllerWith(fake: FakeVideoProcess, files: string[], settings: Partial<VideoConvertSettings> = {}, deps: Partial<VideoControllerDeps> = {}) {
  fake.reply("scan_videos", scanOf(files));
  const c = new VideoConvertController({ api: fake.api, operation: "convert", getSettings: () => ({ ...DEFAULT_VIDEO_SETTINGS, ...settings }), yieldToIdle: async () => {}, ...deps });
  c.receivePaths(files);
  await settle();
  c.set({ outputPath: "/o" });
  return c;
}

function runAnswer(results: VideoResultItem[]) {
  return {
    completed: results.filter((r) => r.status === "completed").length,
    failed: results.filter((r) => r.status === "failed").length,
    skipped: results.filter((r) => r.status === "skipped").length,
    results,
  };
}

describe("planning video batches", () => {
  it("asks for omitted rows when inputs times targets reach 500, and pages them in", async () => {
    const files = Array.from({ length: 250 }, (_, i) => `/in/v${i}.mp4`);
    const fake = fakeVideoProcess({
      plan_conversions: planAnswer([], { rowsOmitted: true, rowCount: 500, readyRowCount: 500 }),
      get_prepared_plan: (p: { offset: number; limit: number }) => ({
        planId: "plan-1",
        rows: Array.from({ length: p.limit }, (_, i) => planRow(`r${p.offset + i}`, files[(p.offset + i) % 250]!, i % 2 ? "target-2" : "target-1", [`/o/${p.offset + i}.mp4`])),
        rowCount: 500,
        hasMore: false,
        offset: p.offset,
      }),
    });
    const c = await controllerWith(fake, files);
    c.setOutputPresets(["mp4-h264", "webm-vp9"]);
    await c.prepare();
    expect(fake.sent("plan_conversions")[0]).toMatchObject({ omitRows: true, selfConvert: "ask", preserveStructure: true });
    expect(c.state.reviewRows).toHaveLength(500);
    expect(c.state.step).toBe("review");
  });

  it("turns plan warnings into warning findings and refuses to plan without videos", async () => {
    const fake = fakeVideoProcess({ plan_conversions: planAnswer([planRow("r1", "/in/a.mp4", "target-1", ["/o/a.mp4"])], { warnings: ["Two sources share a name."] }) });
    const empty = await controllerWith(fake, []);
    await empty.prepare();
    expect(empty.state.runtimeError).toMatch(/None of the chosen files is a video/);
    const c = await controllerWith(fake, ["/in/a.mp4"]);
    await c.prepare(true);
    expect(c.state.findings).toEqual([{ severity: "warning", code: "plan-warning-0", message: "Two sources share a name." }]);
    // A warning asks for a look, so the one-click road stops at the Review.
    expect(fake.sent("convert_videos")).toHaveLength(0);
  });

  it("keeps the start blocked by files that will fail until the person goes on anyway", async () => {
    const missing = { severity: "warning" as const, code: "source-missing" as const, message: "a.mkv is gone.", rowId: "r1" };
    const fake = fakeVideoProcess({ plan_conversions: planAnswer([planRow("r1", "/in/a.mkv", "target-1", ["/o/a.mp4"])], { preflightFindings: [missing] }) });
    const c = await controllerWith(fake, ["/in/a.mkv"]);
    await c.prepare();
    expect(c.startBlockReason()).toMatch(/will fail/);
    c.acknowledgeRowFailures();
    expect(c.startBlockReason()).toBeUndefined();
  });

  it("drops a scan answer overtaken by a newer scan", async () => {
    let release: (v: unknown) => void = () => {};
    const fake = fakeVideoProcess({ scan_videos: () => new Promise((resolve) => (release = resolve)) });
    const c = new VideoConvertController({ api: fake.api, operation: "convert", getSettings: () => DEFAULT_VIDEO_SETTINGS });
    c.receivePaths(["/in/folder"]);
    const first = release;
    c.setContainerFilter(["mkv"]);
    release(scanOf(["/in/folder/new.mkv"]));
    await settle();
    first(scanOf(["/in/folder/old.mp4"]));
    await settle();
    expect(c.includedFiles()).toEqual(["/in/folder/new.mkv"]);
    expect(fake.sent("scan_videos")[1]).toMatchObject({ containers: ["mkv"], recursive: true, maxFiles: 50_000 });
  });
});

describe("one-click runs", () => {
  it("renames conflicts by the settings and numbers every file of a renamed row", async () => {
    const rows = [
      planRow("r1", "/in/a.mkv", "target-1", ["/o/a.mp4"]),
      planRow("r2", "/in/b.mkv", "target-1", ["/o/b.mp4", "/o/b.srt"], { conflictKind: "existing-output", decision: "pending" }),
    ];
    const fake = fakeVideoProcess({ plan_conversions: planAnswer(rows), convert_videos: runAnswer([ok("/in/a.mkv", "target-1")]) });
    const c = await controllerWith(fake, ["/in/a.mkv", "/in/b.mkv"], { defaultConflict: "rename" });
    await c.prepare(true);
    const sent = fake.sent("convert_videos")[0] as { rows: { id: string; outputFiles: string[]; decision: string }[] };
    expect(sent.rows.map((row) => [row.id, row.decision, row.outputFiles])).toEqual([
      ["r1", "convert", ["/o/a.mp4"]],
      ["r2", "convert", ["/o/b-copy(2).mp4", "/o/b-copy(3).srt"]],
    ]);
    expect(c.state.step).toBe("results");
  });

  it("stops at the Review when a conflict's setting is ask", async () => {
    const rows = [planRow("r1", "/in/a.mkv", "target-1", ["/o/a.mp4"], { conflictKind: "existing-output", decision: "pending" })];
    const fake = fakeVideoProcess({ plan_conversions: planAnswer(rows) });
    const c = await controllerWith(fake, ["/in/a.mkv"], { defaultConflict: "ask" });
    await c.prepare(true);
    expect(c.state.step).toBe("review");
    expect(c.startBlockReason()).toMatch(/already exist/);
    expect(fake.sent("convert_videos")).toHaveLength(0);
  });

  it("goes by plan id with 500 planned rows", async () => {
    const files = Array.from({ length: 500 }, (_, i) => `/in/v${i}.mp4`);
    const rows = files.map((file, i) => planRow(`r${i}`, file, "target-1", [`/o/v${i}.mp4`]));
    const fake = fakeVideoProcess({ plan_conversions: planAnswer(rows), convert_videos: runAnswer([]) });
    const c = await controllerWith(fake, files);
    await c.prepare(true);
    expect(fake.sent("convert_videos")[0]).toEqual({ plan: expect.objectContaining({ usePreparedPlan: true, planId: "plan-1", inputs: [] }) });
    expect(fake.sent("resolve_prepared_plan_conflicts")).toEqual([]);
  });

  it("tells a plan run by id how the settings answered its conflicts", async () => {
    const files = Array.from({ length: 500 }, (_, i) => `/in/v${i}.mp4`);
    const rows = files.map((file, i) => planRow(`r${i}`, file, "target-1", [`/o/v${i}.mp4`], i < 3 ? { conflictKind: "existing-output", decision: "pending" } : {}));
    const fake = fakeVideoProcess({
      plan_conversions: planAnswer(rows),
      resolve_prepared_plan_conflicts: { planId: "plan-1", rowCount: 500, readyRowCount: 500, pendingConflictCount: 0 },
      convert_videos: runAnswer([]),
    });
    const c = await controllerWith(fake, files, { defaultConflict: "skip" });
    await c.prepare(true);
    expect(fake.sent("resolve_prepared_plan_conflicts")).toEqual([{ planId: "plan-1", resolution: "skip" }]);
    expect(fake.calls.map((call) => call.command).slice(-2)).toEqual(["resolve_prepared_plan_conflicts", "convert_videos"]);
  });
});

describe("after a run", () => {
  it("retries only the failed target of an input whose other target finished", async () => {
    const rows = [planRow("r1", "/in/a.mkv", "target-1", ["/o/a.mp4"]), planRow("r2", "/in/a.mkv", "target-2", ["/o/a.webm"])];
    const fake = fakeVideoProcess({
      plan_conversions: planAnswer(rows),
      convert_videos: runAnswer([ok("/in/a.mkv", "target-1"), ok("/in/a.mkv", "target-2", "failed", "ffmpeg exited with code 1: Invalid argument")]),
    });
    const c = await controllerWith(fake, ["/in/a.mkv"]);
    await c.prepare();
    await c.start();
    await c.retryFailed();
    const retried = fake.sent("convert_videos")[1] as { rows: { id: string }[] };
    expect(retried.rows.map((row) => row.id)).toEqual(["r2"]);
  });

  it("says so when the plan cannot be paged in for a retry", async () => {
    const fake = fakeVideoProcess({
      plan_conversions: planAnswer([], { rowsOmitted: true, rowCount: 0 }),
      convert_videos: runAnswer([ok("/in/a.mkv", "target-1", "failed", "Cancelled")]),
      get_prepared_plan: new Error("That conversion plan is no longer available."),
    });
    const c = await controllerWith(fake, ["/in/a.mkv"]);
    await c.prepare();
    c.set({ reviewRows: [{ id: "r1", inputFile: "/in/a.mkv", outputFile: "/o/a.mp4", outputFormat: "mp4", conflictKind: "none", decision: "convert" }] });
    await c.start();
    await c.retryFailed();
    expect(c.state.runtimeError).toContain(RETRY_LOAD_FAILED);
  });

  it("reads an all-skipped result after a cancel-like failure as interrupted by cancel", async () => {
    const fake = fakeVideoProcess({ plan_conversions: planAnswer([planRow("r1", "/in/a.mkv", "target-1", ["/o/a.mp4"])]) });
    const c = await controllerWith(fake, ["/in/a.mkv"]);
    c.set({ step: "results", runtimeError: "Cancelled", runResult: runAnswer([ok("/in/a.mkv", "target-1", "skipped")]) });
    expect(c.interruptedReason()).toBe("cancel");
    c.set({ runResult: { ...runAnswer([]), interruptedReason: "disk-space" } });
    expect(c.interruptedReason()).toBe("disk-space");
  });
});

describe("sample previews", () => {
  it("cancels a running preview before sending the next, and shows only the latest answer", async () => {
    const answers: ((value: unknown) => void)[] = [];
    const rows = [planRow("r1", "/in/a.mkv", "target-1", ["/o/a.mp4"])];
    const fake = fakeVideoProcess({ plan_conversions: planAnswer(rows), cancel_preview: { cancelled: true }, preview_encode: () => new Promise((resolve) => answers.push(resolve)) });
    const c = await controllerWith(fake, ["/in/a.mkv"], {}, { inDesktopApp: () => true });
    await c.prepare();
    const row = c.state.reviewRows[0]!;
    void c.preview.previewItem(row, 2);
    await settle();
    void c.preview.previewItem(row, 5);
    await settle();
    expect(fake.calls.map((call) => call.command).filter((command) => command.includes("preview"))).toEqual(["preview_encode", "cancel_preview", "preview_encode"]);
    const reply = (at: number) => ({ inputPath: "/in/a.mkv", atSeconds: at, previewSeconds: 4, sourceDurationSeconds: 10, variants: [], planWarnings: [] });
    answers[1]!(reply(5));
    await settle();
    answers[0]!(reply(2));
    await settle();
    expect(c.state.preview?.result?.atSeconds).toBe(5);
    expect(fake.sent("preview_encode")[1]).toMatchObject({ plan: { atSeconds: 5, previewSeconds: 4, mode: "clip", variants: [{ id: "target-1", outputContainer: "mp4" }] } });
  });
});

describe("file-manager jobs", () => {
  it("converts to the requested container with its preferred codec", async () => {
    const fake = fakeVideoProcess({ scan_videos: scanOf(["/in/a.mp4"]), plan_conversions: planAnswer([planRow("r1", "/in/a.mp4", "target-1", ["/o/a.webm"])]), convert_videos: runAnswer([]) });
    const c = new VideoConvertController({ api: fake.api, operation: "convert", getSettings: () => DEFAULT_VIDEO_SETTINGS, yieldToIdle: async () => {} });
    const output = { id: "video-webm", label: "WebM", kind: "video", module: "video" as const };
    await c.startExplorerJob({ requestId: "q", module: "video", output, files: ["/in/a.mp4"], folders: [], outputPath: "/o", skippedUnsupportedCount: 0, preserveStructure: false });
    expect(c.state.outputTargets).toEqual([expect.objectContaining({ label: "WEBM (VP9)", outputContainer: "webm", conflict: "rename", videoCodec: expect.objectContaining({ codec: "vp9" }) })]);
    expect(fake.sent("plan_conversions")[0]).toMatchObject({ sourceRoots: [], outputDir: "/o" });
    expect(fake.sent("convert_videos")).toHaveLength(1);
  });

  it("gives back the person's own setup when they start over after the job", async () => {
    const fake = fakeVideoProcess({ plan_conversions: planAnswer([planRow("r1", "/in/a.mp4", "target-1", ["/o/a.webm"])]), convert_videos: runAnswer([]) });
    const c = await controllerWith(fake, ["/mine/x.mkv"]);
    c.setOutputPresets(["mov-prores"]);
    const output = { id: "video-webm", label: "WebM", kind: "video", module: "video" as const };
    fake.reply("scan_videos", scanOf(["/in/a.mp4"]));
    await c.startExplorerJob({ requestId: "q", module: "video", output, files: ["/in/a.mp4"], folders: [], outputPath: "/fm", skippedUnsupportedCount: 0, preserveStructure: false });
    expect(c.state.outputPath).toBe("/fm");
    c.startOver(false);
    expect(c.state.sourceEntries.map((entry) => entry.path)).toEqual(["/mine/x.mkv"]);
    expect(c.state).toMatchObject({ outputPath: "/o", explorerSession: false });
    expect(c.outputPresetIds()).toEqual(["mov-prores"]);
  });

  it("refuses an output that is not a video container", async () => {
    const fake = fakeVideoProcess();
    const c = new VideoConvertController({ api: fake.api, operation: "convert", getSettings: () => DEFAULT_VIDEO_SETTINGS });
    await c.startExplorerJob({ requestId: "q", module: "video", output: { id: "video-mp3", label: "MP3", kind: "video", module: "video" }, files: ["/in/a.mp4"], folders: [], outputPath: "/o", skippedUnsupportedCount: 0, preserveStructure: false });
    expect(c.state.runtimeError).toBe("Explorer convert output is not a shipped video type.");
    expect(fake.calls).toEqual([]);
  });
});

describe("targets", () => {
  it("keeps at least one target and a valid active one", async () => {
    const c = await controllerWith(fakeVideoProcess(), []);
    c.removeTarget("target-1");
    expect(c.state.outputTargets).toHaveLength(1);
    c.duplicateTarget("target-1");
    expect(c.state.activeTargetId).toBe("target-2");
    expect(c.activeTarget()?.label).toBe("MP4 (H264) copy");
    c.removeTarget("target-2");
    expect(c.state.activeTargetId).toBe("target-1");
    c.setOutputTargets([defaultVideoTarget("target-9", "mkv", "vp9")]);
    expect(c.state.activeTargetId).toBe("target-9");
  });
});
