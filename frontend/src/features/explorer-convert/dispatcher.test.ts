import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ShellNoticeInput } from "../../lib/notices";
import { ExplorerBindingRegistry } from "./bindingRegistry";
import { ExplorerDispatcher, type ExplorerDispatcherInputs } from "./dispatcher";
import { guessPathEntry } from "./plan";
import type { ExplorerRequest } from "./request";
import type { ExplorerConvertJob, ExplorerConvertModule } from "./types";

const convert = (requestId: string, paths: string[] = ["/music/a.wav"], module: ExplorerConvertModule = "audio", id = "mp3"): ExplorerRequest => ({
  version: 1,
  requestId,
  action: "explorer-convert",
  module,
  output: { kind: { audio: "audio-format", pictures: "image-format", video: "video-container" }[module], id },
  paths,
  receivedAt: "1970-01-01T00:00:00.000Z",
});
const addFolder = (requestId: string, paths: string[]): ExplorerRequest => ({ version: 1, requestId, action: "explorer-catalog-add-folder", paths, receivedAt: "1970-01-01T00:00:00.000Z" });

/** The host's queue, the binding registry and everything the dispatcher tells, in one place. */
function harness() {
  const hostQueue: ExplorerRequest[] = [];
  const acks: string[] = [];
  const notices: ShellNoticeInput[] = [];
  const events: [string, Record<string, unknown>][] = [];
  const navigations: string[] = [];
  const starts: { requestId: string; outputPath: string }[] = [];
  const registry = new ExplorerBindingRegistry();
  let announce: (() => void) | null = null;
  let busy = false;
  let runningJob: Promise<void> = Promise.resolve();
  let finishJob: (() => void) | null = null;
  let holdJobs = false;
  const addFolders = vi.fn(async (folders: readonly string[]) => ({ added: folders.length, message: `Added ${folders.length}`, cancelled: false }));
  const dispatcher = new ExplorerDispatcher({
    drain: async () => hostQueue.splice(0),
    ack: async (requestId) => void acks.push(requestId),
    listen: async (callback) => {
      announce = callback;
      return () => {
        announce = null;
      };
    },
    statPaths: async (paths) => paths.map(guessPathEntry),
    waitForBinding: (module, timeoutMs) => registry.waitFor(module, timeoutMs),
    addFolders,
    notify: (notice) => void notices.push(notice),
    capture: (event, properties) => void events.push([event, properties]),
    now: () => Date.now(),
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  });
  const registerAudio = () =>
    registry.register({
      module: "audio",
      isBusy: () => busy,
      start: async (job: ExplorerConvertJob) => {
        starts.push({ requestId: job.requestId, outputPath: job.outputPath });
        if (!holdJobs) return;
        runningJob = new Promise((resolve) => (finishJob = resolve));
        await runningJob;
      },
    });
  const inputs = (overrides: Partial<ExplorerDispatcherInputs> = {}): ExplorerDispatcherInputs => ({
    termsAccepted: true,
    consentAnswered: true,
    modules: new Set(["audio", "pictures", "video", "cleanup"]),
    navigate: (path) => void navigations.push(path),
    ...overrides,
  });
  return {
    dispatcher,
    registry,
    hostQueue,
    acks,
    notices,
    events,
    navigations,
    starts,
    addFolders,
    inputs,
    registerAudio,
    setBusy: (value: boolean) => void (busy = value),
    holdJobs: () => void (holdJobs = true),
    finishJob: () => finishJob?.(),
    announce: async (...requests: ExplorerRequest[]) => {
      hostQueue.push(...requests);
      announce?.();
      await dispatcher.idle();
      await vi.advanceTimersByTimeAsync(0);
    },
    messages: () => notices.map((notice) => notice.message),
  };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("file-manager request dispatcher", () => {
  it("drains on start, routes a convert request to its wizard, runs its jobs in order and acknowledges it once", async () => {
    const h = harness();
    h.registerAudio();
    h.hostQueue.push(convert("r-1", ["/music/a.wav", "/photos", "/music/cover.jpg"]));
    h.dispatcher.start(h.inputs());
    await h.dispatcher.idle();
    await vi.advanceTimersByTimeAsync(0);

    expect(h.navigations).toEqual(["/audio/convert"]);
    expect(h.starts).toEqual([
      { requestId: "r-1", outputPath: "/music/Norvo Converted" },
      { requestId: "r-1", outputPath: "/photos/Norvo Converted" },
    ]);
    expect(h.messages()).toEqual(["Convert to MP3 started"]);
    expect(h.acks).toEqual(["r-1"]);
    expect(h.events).toEqual([
      ["explorer.convert_accepted", { request_id: "r-1", module: "audio", output_id: "mp3", path_count: 3, job_count: 2, skipped_unsupported: 1 }],
    ]);

    // Delivered again (a second event, a drain after a restart): only acknowledged.
    await h.announce(convert("r-1"));
    expect(h.starts).toHaveLength(2);
    expect(h.acks).toEqual(["r-1", "r-1"]);
    expect(h.notices).toHaveLength(1);
  });

  it("waits in steps while the module is busy, says so once, and runs when it is free", async () => {
    const h = harness();
    h.registerAudio();
    h.setBusy(true);
    h.dispatcher.start(h.inputs());
    await h.announce(convert("r-1"));
    expect(h.messages()).toEqual(["Convert to MP3 queued"]);
    await vi.advanceTimersByTimeAsync(4_000);
    expect(h.starts).toEqual([]);
    expect(h.acks).toEqual([]);
    // Ten steps of 400 ms have each found the module busy again.
    expect(await h.dispatcher.state()).toEqual({ queued: [], handled: [], working: true, waiting: { requestId: "r-1", busyChecks: 11 } });
    h.setBusy(false);
    await vi.advanceTimersByTimeAsync(400);
    expect(h.starts.map((start) => start.requestId)).toEqual(["r-1"]);
    expect(h.messages()).toEqual(["Convert to MP3 queued", "Convert to MP3 started"]);
    expect(await h.dispatcher.state()).toEqual({ queued: [], handled: ["r-1"], working: false, waiting: null });
  });

  it("puts a waiting request back when the dispatcher restarts, and runs it once after", async () => {
    const h = harness();
    h.registerAudio();
    h.setBusy(true);
    const stop = h.dispatcher.start(h.inputs());
    await h.announce(convert("r-1"));
    stop();
    await vi.advanceTimersByTimeAsync(400);
    expect(h.dispatcher.queue.peek()?.request.requestId).toBe("r-1");
    expect(h.acks).toEqual([]);

    h.setBusy(false);
    h.dispatcher.start(h.inputs());
    await h.dispatcher.idle();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.starts.map((start) => start.requestId)).toEqual(["r-1"]);
    expect(h.acks).toEqual(["r-1"]);
  });

  it("keeps convert requests until the welcome and the analytics question are answered", async () => {
    const h = harness();
    h.registerAudio();
    const stop = h.dispatcher.start(h.inputs({ termsAccepted: false, consentAnswered: false }));
    await h.announce(convert("r-1"));
    expect(h.starts).toEqual([]);
    expect(await h.dispatcher.state()).toEqual({ queued: ["r-1"], handled: [], working: false, waiting: null });
    stop();
    const stopAgain = h.dispatcher.start(h.inputs({ consentAnswered: false }));
    await h.dispatcher.idle();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.starts).toEqual([]);
    stopAgain();
    h.dispatcher.start(h.inputs());
    await h.dispatcher.idle();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.starts.map((start) => start.requestId)).toEqual(["r-1"]);
  });

  it("holds an add-folder request drained before the welcome and adds its folders once it is accepted", async () => {
    const h = harness();
    const stop = h.dispatcher.start(h.inputs({ termsAccepted: false }));
    await h.announce(addFolder("c-1", ["/music", "/music/a.wav"]));
    expect(h.addFolders).not.toHaveBeenCalled();
    expect(h.acks).toEqual([]);
    stop();
    h.dispatcher.start(h.inputs());
    await h.dispatcher.idle();
    expect(h.addFolders).toHaveBeenCalledTimes(1);
    expect(h.addFolders).toHaveBeenCalledWith(["/music"]);
    expect(h.navigations).toEqual(["/cleanup/library"]);
    expect(h.notices).toEqual([{ level: "info", source: "Catalog", message: "Added 1" }]);
    expect(h.events).toEqual([["explorer.catalog_accepted", { path_count: 2, added_count: 1 }]]);
    expect(h.acks).toEqual(["c-1"]);
  });

  it.each([
    ["cancelled", { added: 0, message: "Add to Norvo Catalog cancelled.", cancelled: true }, []],
    ["no folder", { added: 0, message: "No folder was selected to add to Norvo Catalog.", cancelled: false }, [["explorer.catalog_failed", { path_count: 1, error_class: "no_folders" }]]],
  ])("an add-folder request that adds nothing (%s) warns and acknowledges", async (_name, outcome, events) => {
    const h = harness();
    h.addFolders.mockResolvedValueOnce(outcome);
    h.dispatcher.start(h.inputs());
    await h.announce(addFolder("c-1", ["/"]));
    expect(h.notices).toEqual([{ level: "warning", source: "Catalog", message: outcome.message }]);
    expect(h.events).toEqual(events);
    expect(h.navigations).toEqual([]);
    expect(h.acks).toEqual(["c-1"]);
  });

  it("answers requests for modules this build lacks, and a failing catalog, without waiting", async () => {
    const h = harness();
    h.addFolders.mockRejectedValueOnce(new Error("The catalog module stopped."));
    h.dispatcher.start(h.inputs({ modules: new Set(["audio", "cleanup"]) }));
    await h.announce(convert("v-1", ["/v/a.mp4"], "video", "mkv"), addFolder("c-1", ["/music"]));
    expect(h.notices).toEqual([
      { level: "error", source: "Catalog", message: "Could not add the folder to Norvo Catalog.", detail: "The catalog module stopped." },
      { level: "warning", source: "Convert", message: "This install cannot convert to that type." },
    ]);
    expect(h.events).toEqual([["explorer.catalog_failed", { path_count: 1, error_class: "dispatch_failed" }]]);
    expect(h.acks.sort()).toEqual(["c-1", "v-1"]);
  });

  it("fails a request whose wizard does not mount within 8 seconds and goes on with the next", async () => {
    const h = harness();
    h.dispatcher.start(h.inputs());
    await h.announce(convert("p-1", ["/p/a.png"], "pictures", "jpeg"), convert("r-2"));
    await vi.advanceTimersByTimeAsync(7_999);
    expect(h.notices).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.notices[0]).toEqual({
      level: "error",
      source: "Convert",
      message: "Could not start Convert to from the file manager.",
      detail: "Explorer convert controller for pictures did not mount.",
    });
    expect(h.events[0]).toEqual(["explorer.convert_failed", { module: "pictures", output_id: "jpeg", path_count: 1, error_class: "dispatch_failed" }]);
    h.registerAudio();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.starts.map((start) => start.requestId)).toEqual(["r-2"]);
    expect(h.acks).toEqual(["p-1", "r-2"]);
  });

  it("warns when nothing matches, except for a classic-menu request", async () => {
    const h = harness();
    h.registerAudio();
    h.dispatcher.start(h.inputs());
    await h.announce(convert("r-1", ["/p/a.jpg"]), convert("classic-2", ["/p/b.jpg"]));
    expect(h.notices).toEqual([{ level: "warning", source: "Convert", message: "No supported audio files to convert to MP3." }]);
    expect(h.starts).toEqual([]);
    expect(h.acks).toEqual(["r-1", "classic-2"]);
  });

  it("keeps the pictures request of a selection sent to pictures and video, acknowledging the other silently", async () => {
    const h = harness();
    const started: string[] = [];
    h.registry.register({ module: "pictures", isBusy: () => false, start: async (job) => void started.push(job.requestId) });
    h.dispatcher.start(h.inputs());
    const photos = ["/p/1.jpg", "/p/2.jpg", "/p/3.jpg"];
    await h.announce(convert("v", photos, "video", "mp4"), convert("p", photos, "pictures", "png"));
    expect(started).toEqual(["p"]);
    expect(h.acks).toEqual(["v", "p"]);
    expect(h.messages()).toEqual(["Convert to PNG started"]);
  });

  it("queues a request arriving during a run and coalesces the same work sent again within 2 seconds", async () => {
    const h = harness();
    h.registerAudio();
    h.holdJobs();
    h.dispatcher.start(h.inputs());
    await h.announce(convert("r-1"));
    expect(h.starts).toHaveLength(1);
    await h.announce(convert("r-2", ["/music/b.wav"]));
    await vi.advanceTimersByTimeAsync(1_500);
    await h.announce(convert("r-3", ["/music/b.wav"]));
    await vi.advanceTimersByTimeAsync(1_000);
    await h.announce(convert("r-4", ["/music/b.wav"]));
    expect(h.dispatcher.queue.length).toBe(2);
    h.finishJob();
    await vi.advanceTimersByTimeAsync(0);
    h.finishJob();
    await vi.advanceTimersByTimeAsync(0);
    h.finishJob();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.starts.map((start) => start.requestId)).toEqual(["r-1", "r-2", "r-4"]);
    // The coalesced request is never acknowledged: the queued one stands for it.
    expect(h.acks).toEqual(["r-1", "r-2", "r-4"]);
  });
});
