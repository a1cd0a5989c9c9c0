import { describe, expect, it } from "vitest";
import { FlowStore } from "../../jobs";
import type { VideoScanReply } from "../api/contract.gen";
import { DEFAULT_VIDEO_SETTINGS, type VideoConvertSettings } from "../model/settings";
import { fakeVideoProcess, scannedVideo, settle } from "../testing/fakeVideoProcess";
import { VideoConvertController } from "./VideoConvertController";

// Folder sources are listed by the video module one folder at a time; what
// it probed of each video is kept for the plan.

type ScanRequest = { paths: string[]; containers?: string[]; skipJunkDirectories?: boolean };

const scanOf = (paths: string[]): VideoScanReply => ({ files: paths.map((path) => scannedVideo(path)), truncated: false });

/** A module that answers each folder from a table, or holds the answer until the test lets it go. */
function folderModule(table: Record<string, string[] | Error>, hold = false) {
  const held: { folder: string; release: () => void }[] = [];
  const fake = fakeVideoProcess({
    scan_videos: (payload: ScanRequest) => {
      const folder = payload.paths[0]!;
      const answer = table[folder] ?? [];
      const value = answer instanceof Error ? answer : scanOf(answer);
      if (!hold) return value;
      return new Promise((resolve) => held.push({ folder, release: () => resolve(value) }));
    },
  });
  return { fake, held };
}

function controller(fake: ReturnType<typeof fakeVideoProcess>, settings: Partial<VideoConvertSettings> = {}, store?: FlowStore) {
  return new VideoConvertController({ api: fake.api, operation: "convert", store, getSettings: () => ({ ...DEFAULT_VIDEO_SETTINGS, ...settings }), yieldToIdle: async () => {} });
}

describe("video folder scans", () => {
  it("asks once per folder, in the source list's order, with the filter and the junk setting, and never for a file source", async () => {
    const { fake } = folderModule({ "/m/a": ["/m/a/1.mp4", "/m/a/.hidden/2.mp4"], "/m/b": ["/m/b/3.mkv"] });
    const c = controller(fake, { skipJunkDirectories: false });
    c.setContainerFilter(["mp4", "mkv"]);
    c.receivePaths(["/m/a", "/m/b", "/elsewhere/clip.mov"]);
    await settle();
    const sent = fake.sent("scan_videos") as ScanRequest[];
    expect(sent.map((request) => request.paths)).toEqual([["/m/b"], ["/m/a"]]);
    expect(sent[0]).toMatchObject({ containers: ["mp4", "mkv"], skipJunkDirectories: false, recursive: true, maxFiles: 50_000 });
    // The parent of a file source is no scanned folder.
    expect(Object.keys(c.state.folderScans).sort()).toEqual(["/m/a", "/m/b"]);
    expect(c.state.folderScans["/m/a"]).toEqual({ state: "ready", count: 1 });
    expect(c.includedFiles().sort()).toEqual(["/elsewhere/clip.mov", "/m/a/1.mp4", "/m/b/3.mkv"]);
    expect(c.inputs().find((input) => input.path === "/m/b/3.mkv")?.durationSeconds).toBe(10);
  });

  it("shows one failing folder as failed and keeps what the others found", async () => {
    const { fake } = folderModule({ "/m/a": ["/m/a/1.mp4"], "/m/bad": new Error("Permission denied") });
    const c = controller(fake);
    c.receivePaths(["/m/a", "/m/bad"]);
    await settle();
    expect(c.state.folderScans["/m/bad"]).toMatchObject({ state: "error", count: 0 });
    expect(c.state.folderScans["/m/bad"]?.message).toBeTruthy();
    expect(c.state.folderScans["/m/a"]).toEqual({ state: "ready", count: 1 });
    expect(c.includedFiles()).toEqual(["/m/a/1.mp4"]);
    expect(c.isScanning()).toBe(false);
  });

  it("lists every folder again for a new filter, and asks nothing for an empty one", async () => {
    const { fake } = folderModule({ "/m/a": ["/m/a/1.mp4"], "/m/b": ["/m/b/2.mp4"] });
    const c = controller(fake);
    c.receivePaths(["/m/a", "/m/b"]);
    await settle();
    expect(fake.sent("scan_videos")).toHaveLength(2);
    c.setContainerFilter(["webm"]);
    await settle();
    expect((fake.sent("scan_videos") as ScanRequest[]).slice(2).map((request) => [request.paths[0], request.containers])).toEqual([
      ["/m/b", ["webm"]],
      ["/m/a", ["webm"]],
    ]);
    c.setContainerFilter([]);
    await settle();
    expect(fake.sent("scan_videos")).toHaveLength(4);
    expect(c.state.folderScans).toEqual({ "/m/a": { state: "ready", count: 0 }, "/m/b": { state: "ready", count: 0 } });
    expect(c.includedFiles()).toEqual([]);
  });

  it("drops an answer that arrives after Start over", async () => {
    const { fake, held } = folderModule({ "/m/a": ["/m/a/1.mp4"] }, true);
    const c = controller(fake);
    c.receivePaths(["/m/a"]);
    await settle();
    expect(held).toHaveLength(1);
    c.startOver(false);
    held[0]!.release();
    await settle();
    expect(c.state.sourceEntries).toEqual([]);
    expect(c.state.folderScans).toEqual({});
    expect(c.state.folderFiles).toEqual({});
    expect(c.state.scanned).toEqual({});
  });

  it("keeps a folder's scan going when Start over keeps the sources", async () => {
    const { fake, held } = folderModule({ "/m/a": ["/m/a/1.mp4"] }, true);
    const c = controller(fake);
    c.receivePaths(["/m/a"]);
    await settle();
    c.startOver(true);
    await settle();
    for (const answer of held) answer.release();
    await settle();
    expect(c.state.folderScans["/m/a"]).toEqual({ state: "ready", count: 1 });
    expect(c.includedFiles()).toEqual(["/m/a/1.mp4"]);
  });

  it("lists the folders again after a reload, which keeps their scans but not their files", async () => {
    const { fake } = folderModule({ "/m/a": ["/m/a/1.mp4", "/m/a/2.mp4"], "/m/empty": [] });
    const flow = new FlowStore();
    flow.setMany({
      sourceEntries: [
        { path: "/m/a", kind: "folder" },
        { path: "/m/empty", kind: "folder" },
      ],
      folderScans: { "/m/a": { state: "ready", count: 2 }, "/m/empty": { state: "ready", count: 0 } },
    });
    const c = controller(fake, {}, flow);
    expect(c.includedFiles()).toEqual([]);
    await c.restoreFolderFiles();
    expect(c.includedFiles()).toEqual(["/m/a/1.mp4", "/m/a/2.mp4"]);
    expect(Object.keys(c.state.scanned)).toEqual(["/m/a/1.mp4", "/m/a/2.mp4"]);
    // With every list back, another mount asks nothing.
    const asked = fake.sent("scan_videos").length;
    await controller(fake, {}, flow).restoreFolderFiles();
    expect(fake.sent("scan_videos")).toHaveLength(asked);
  });
});
