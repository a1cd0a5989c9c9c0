import { describe, expect, it } from "vitest";
import { FLOW_PERSISTENCE, FlowStore, trimFlowSnapshot } from "../../jobs";
import type { VideoResultItem } from "../api/contract.gen";
import { DEFAULT_VIDEO_SETTINGS } from "../model/settings";
import { fakeVideoProcess, planAnswer, planRow, scannedVideo, settle, type FakeVideoProcess } from "../testing/fakeVideoProcess";
import { VideoConvertController } from "./VideoConvertController";

// A reload of the page: what the flow saves is written out, read back and
// repaired as the next page's start-up does, into a new flow.
function reload(store: FlowStore): FlowStore {
  const spec = FLOW_PERSISTENCE["video.convert"];
  const next = new FlowStore();
  const saved: Record<string, unknown> = JSON.parse(JSON.stringify(trimFlowSnapshot(store.exportSnapshot(spec.keys))));
  next.importSnapshot(spec.sanitizeOnLoad(saved));
  return next;
}

const done = (input: string, status: VideoResultItem["status"] = "completed"): VideoResultItem => ({
  input,
  targetId: "target-1",
  outputs: status === "completed" ? [{ path: input.replace("/in/", "/o/").replace(".mkv", ".mp4"), container: "mp4", bytes: 10 }] : [],
  status,
  durationMs: 1,
});

const files = ["/in/a.mkv", "/in/b.mkv", "/in/c.mkv"];

function controller(fake: FakeVideoProcess, store: FlowStore) {
  return new VideoConvertController({ api: fake.api, operation: "convert", store, getSettings: () => DEFAULT_VIDEO_SETTINGS, yieldToIdle: async () => {} });
}

describe("a video run and a reload of the page", () => {
  it("comes back at its progress, sends again only the unfinished videos, and shows the results of all of them", async () => {
    const store = new FlowStore();
    const rows = files.map((input, i) => planRow(`r${i}`, input, "target-1", [input.replace("/in/", "/o/").replace(".mkv", ".mp4")]));
    const first = fakeVideoProcess({ scan_videos: { files: files.map((path) => scannedVideo(path)), truncated: false }, plan_conversions: planAnswer(rows), convert_videos: () => new Promise(() => {}) });
    const c = controller(first, store);
    c.receivePaths(files);
    await settle();
    c.set({ outputPath: "/o" });
    void c.prepare(true);
    await settle();
    expect(first.sent("convert_videos")).toHaveLength(1);
    // The run's progress reports its first video finished before the page goes.
    first.event("convert-progress", { completed: 1, total: 3, currentInput: "/in/a.mkv", item: done("/in/a.mkv") });
    expect(c.state).toMatchObject({ progressIndex: 1, lastItem: { input: "/in/a.mkv" } });

    const restored = reload(store);
    const second = fakeVideoProcess({ convert_videos: { completed: 2, failed: 0, skipped: 0, results: [done("/in/b.mkv"), done("/in/c.mkv")] } });
    const after = controller(second, restored);
    expect(after.state).toMatchObject({ step: "progress", runTotalCount: 3, runOperation: "convert" });
    expect(await after.resumeInterruptedRun()).toBe(true);
    const sent = second.sent("convert_videos")[0] as { rows: Array<{ id: string }> };
    expect(sent.rows.map((row) => row.id)).toEqual(["r1", "r2"]);
    expect(after.state).toMatchObject({ step: "results", runtimeError: null });
    expect(after.state.runResult).toMatchObject({ completed: 3, failed: 0 });
    expect(after.state.resultRows.map((row) => row.inputFile)).toEqual(files);
    // The finished run comes back after a further reload, and nothing is sent again.
    const later = controller(second, reload(restored));
    expect(later.state.resultRows).toHaveLength(3);
    expect(await later.resumeInterruptedRun()).toBe(false);
    expect(second.sent("convert_videos")).toHaveLength(1);
  });
});
