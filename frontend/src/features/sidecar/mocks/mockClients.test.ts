import Ajv from "ajv";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import pictureContract from "../../../../../contracts/picture-module.schema.json";
import videoContract from "../../../../../contracts/video-module.schema.json";
import { audioEventProblems, audioReplyProblems } from "../../../test/audioContract";
import { createMockSidecarClient, MOCK_ITEM_MS } from "./mockMediaClient";
import { MockAudioSidecarHost } from "./MockAudioSidecarHost";
import { clearMockFolders, mockFolderFilePath, registerMockFolder } from "./mockPaths";

// The mocks answer in the shapes of the module contracts. The one deliberate
// difference: in a browser, paths are stand-ins ("browser:…") where the
// contract names absolute paths, so the contract's path rule accepts those.
function contractChecker(contract: { $id: string; definitions: Record<string, unknown> }) {
  const relaxed = structuredClone(contract);
  relaxed.definitions.Path = { type: "string", pattern: "^(/|browser:)" };
  const ajv = new Ajv({ allErrors: true, strictTypes: false });
  ajv.addSchema(relaxed);
  const problems = (definition: string, line: unknown) => {
    const validate = ajv.getSchema(`${relaxed.$id}#/definitions/${definition}`)!;
    return validate(line) ? [] : (validate.errors ?? []).filter((e) => e.keyword !== "if").map((e) => `${e.instancePath} ${e.message}`);
  };
  return {
    reply: (command: string, payload: unknown) => problems("ResponseLine", { type: "response", requestId: "r", command, ok: true, payload }),
    event: (event: string, payload: unknown) => problems("EventLine", { type: "event", event, payload }),
  };
}

const CONTRACTS = { pictures: contractChecker(pictureContract), video: contractChecker(videoContract) };

type Reply = Record<string, unknown> & { files?: Record<string, unknown>[]; rows?: Record<string, unknown>[]; results?: Record<string, unknown>[] };

/** Sends one command, moving the fake clock until it is answered, and checks the answer against the contract. */
async function send(moduleId: "pictures" | "video", client: ReturnType<typeof createMockSidecarClient>, command: string, payload: unknown): Promise<Reply> {
  const answer = client.send<Reply>(command, payload);
  await vi.runAllTimersAsync();
  const reply = await answer;
  if (command !== "preview_conversion" || moduleId === "pictures") expect(CONTRACTS[moduleId].reply(command, reply)).toEqual([]);
  return reply;
}

describe("mock picture and video clients", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    clearMockFolders();
  });

  it.each([
    {
      name: "a registered folder gives its files, filtered by the default picture types",
      module: "pictures" as const,
      setup: () => registerMockFolder("Trip", [{ relativePath: "a.png", size: 10 }, { relativePath: "notes.txt", size: 5 }, { relativePath: "day 2/b.JPG", size: 20 }]),
      payload: { paths: ["browser:folder:Trip"] },
      paths: [mockFolderFilePath("Trip", "a.png", 10), mockFolderFilePath("Trip", "day 2/b.JPG", 20)],
      truncated: false,
    },
    {
      name: "an unregistered folder gives three generated files of the first requested type, jpeg meaning .jpg",
      module: "pictures" as const,
      payload: { paths: ["browser:folder:Empty"], extensions: ["jpeg", "png"] },
      paths: [1, 2, 3].map((n) => mockFolderFilePath("Empty", `mock-0${n}.jpg`, 1024)),
      truncated: false,
    },
    {
      name: "picked files and folders together, cut to maxFiles",
      module: "video" as const,
      payload: { paths: ["/clips/a.mp4", "/clips/b.avi", "browser:folder:Cam"], maxFiles: 2 },
      paths: ["/clips/a.mp4", mockFolderFilePath("Cam", "mock-01.mp4", 1024)],
      truncated: true,
    },
  ])("scan: $name", async ({ module, setup, payload, paths, truncated }) => {
    setup?.();
    const client = createMockSidecarClient(module);
    const reply = await send(module, client, module === "pictures" ? "scan_images" : "scan_videos", payload);
    expect(reply.files!.map((file) => file.path)).toEqual(paths);
    expect(reply.truncated).toBe(truncated);
    // Sizes grow with the position; videos also get 12 s plus their position.
    expect(reply.files!.map((file) => file.bytes)).toEqual(paths.map((_, index) => 1024 * (index + 1)));
    if (module === "video") expect(reply.files!.map((file) => file.durationSeconds)).toEqual(paths.map((_, index) => 13 + index));
    else expect(reply.files![0]).toMatchObject({ width: 1920, height: 1080 });
  });

  it("plans one row per input and format, named by the input's base name and the format's extension", async () => {
    const pictures = createMockSidecarClient("pictures");
    const plan = await send("pictures", pictures, "plan_conversions", {
      inputs: ["browser:file:holiday.png:2048:0", "/photos/cat.webp"],
      outputDir: "/Exports",
      outputFormats: ["jpeg", "webp"],
    });
    expect(plan.rows!.map((row) => [row.id, row.outputFile, row.outputFormat, row.conflictKind, row.decision])).toEqual([
      ["mock-pic-0-0", "/Exports/holiday.jpg", "jpeg", "none", "convert"],
      ["mock-pic-0-1", "/Exports/holiday.webp", "webp", "none", "convert"],
      ["mock-pic-1-0", "/Exports/cat.jpg", "jpeg", "none", "convert"],
      ["mock-pic-1-1", "/Exports/cat.webp", "webp", "none", "convert"],
    ]);
    expect(plan).toMatchObject({ rowCount: 4, readyRowCount: 4, pendingConflictCount: 0 });

    const video = createMockSidecarClient("video");
    const videoPlan = await send("video", video, "plan_conversions", {
      inputs: [{ path: "/clips/talk.mov" }],
      outputDir: "/out",
      targets: [{ id: "mp4-h264", label: "MP4 (H.264)", container: "mp4" }, { id: "webm-vp9", label: "WebM (VP9)", container: "webm" }],
    });
    expect(videoPlan.rows!.map((row) => [row.id, row.targetId, row.outputFiles])).toEqual([
      ["mock-vid-0-0", "mp4-h264", ["/out/talk.mp4"]],
      ["mock-vid-0-1", "webm-vp9", ["/out/talk.webm"]],
    ]);
  });

  async function startRun(client: ReturnType<typeof createMockSidecarClient>, progress: unknown[]) {
    const plan = await send("pictures", client, "plan_conversions", { inputs: ["/p/a.png", "/p/b.png", "/p/c.png", "/p/d.png"], outputDir: "/o", outputFormats: ["webp"] });
    client.on("convert-progress", (payload) => progress.push(payload));
    const run = client.send<Reply>("convert_images", { rows: plan.rows });
    await vi.advanceTimersByTimeAsync(40 + 1);
    expect(progress).toEqual([{ completed: 1, total: 4, currentInput: "/p/a.png" }]);
    // Paused before the second row starts, the run stays where it is.
    const paused = client.send("pause_conversion");
    await vi.advanceTimersByTimeAsync(40);
    expect(await paused).toEqual({ paused: true });
    await vi.advanceTimersByTimeAsync(20 * MOCK_ITEM_MS);
    expect(progress).toHaveLength(1);
    // Wrapped, so that awaiting this helper does not wait for the run itself.
    return { run };
  }

  it("converts row by row with progress, and a paused run goes on where it stood once resumed", async () => {
    const client = createMockSidecarClient("pictures");
    const progress: unknown[] = [];
    const { run } = await startRun(client, progress);
    const resumed = client.send("resume_conversion");
    await vi.runAllTimersAsync();
    expect(await resumed).toEqual({ resumed: true });
    const result = await run;
    expect(progress.map((event) => (event as { completed: number }).completed)).toEqual([1, 2, 3, 4]);
    for (const event of progress) expect(CONTRACTS.pictures.event("convert-progress", event)).toEqual([]);
    expect(CONTRACTS.pictures.reply("convert_images", result)).toEqual([]);
    expect(result).toMatchObject({ completed: 4, failed: 0, skipped: 0 });
    expect(result.results!.map((item) => item.detail)).toEqual(Array(4).fill("Mock conversion complete."));
  });

  it("stops a cancelled run and reports the rows it never started as skipped", async () => {
    const client = createMockSidecarClient("pictures");
    const { run } = await startRun(client, []);
    const cancelled = client.send("cancel_conversion");
    await vi.runAllTimersAsync();
    expect(await cancelled).toEqual({ cancelled: true });
    const result = await run;
    expect(CONTRACTS.pictures.reply("convert_images", result)).toEqual([]);
    expect(result.results!.map((item) => item.status)).toEqual(["completed", "skipped", "skipped", "skipped"]);
    expect(result).toMatchObject({ completed: 1, failed: 0, skipped: 3, cancelled: true });
    // With no run going on there is nothing to stop.
    expect(await send("pictures", client, "cancel_conversion", {})).toEqual({ cancelled: false });
  });

  it("answers capabilities, a picture preview, and an empty object for anything else", async () => {
    const pictures = createMockSidecarClient("pictures");
    expect(Object.keys((await send("pictures", pictures, "get_capabilities", {})).formats as object)).toEqual(["webp", "png", "jpeg"]);
    expect(await send("pictures", pictures, "preview_conversion", { outputFormats: ["webp"] })).toMatchObject({ mimeType: "image/png", outputFormat: "webp" });
    const video = createMockSidecarClient("video");
    expect(Object.keys((await send("video", video, "get_capabilities", {})).containers as object)).toEqual(["mp4", "webm"]);
    const other = video.send("read_thumbnail", {});
    await vi.runAllTimersAsync();
    expect(await other).toEqual({});
  });

  it("names the module and the command when a module has no mock, and logs a throwing event handler", async () => {
    const catalog = createMockSidecarClient("cleanup");
    const failed = expect(catalog.send("scan_library", {})).rejects.toThrow('Dev mock sidecar has no handler for module "cleanup" [scan_library]');
    await vi.runAllTimersAsync();
    await failed;

    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    const client = createMockSidecarClient("video");
    client.on("convert-progress", () => {
      throw new Error("handler broke");
    });
    const run = client.send("convert_videos", { rows: [{ id: "r", input: { path: "/v/a.mp4" }, outputFiles: ["/o/a.mp4"], decision: "convert" }] });
    await vi.runAllTimersAsync();
    expect((await run) as Reply).toMatchObject({ completed: 1 });
    expect(logged).toHaveBeenCalledWith("[dev-mock-sidecar:video]", expect.any(Error));
  });
});

describe("mock audio host", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  async function settle<T>(promise: Promise<T>): Promise<T> {
    await vi.runAllTimersAsync();
    return promise;
  }

  it("plans, converts with progress in the contract's shapes, and pages the results it kept", async () => {
    const host = new MockAudioSidecarHost();
    const events: [string, unknown][] = [];
    host.onProgress((payload) => events.push(["conversion-progress", payload]));
    host.onWorkerStats((payload) => events.push(["worker-stats", payload]));

    const plan = await settle(host.prepareBatch<Reply>({ inputFiles: ["/music/a.wav", "/music/b.flac"], outputPath: "/out", outputFormats: ["mp3", "ogg-opus"], omitRows: true }));
    expect(audioReplyProblems("prepare_batch", plan)).toEqual([]);
    expect(plan).toMatchObject({ rowCount: 4, rows: [], rowsOmitted: true });
    const page = await settle(host.getPreparedBatch<Reply>({ planId: plan.planId, offset: 0, limit: 10 }));
    expect(audioReplyProblems("get_prepared_batch", page)).toEqual([]);
    expect(page.rows!.map((row) => [row.id, row.outputFile])).toEqual([
      ["mock-row-1", "/out/a.mp3"],
      ["mock-row-2", "/out/a.ogg"],
      ["mock-row-3", "/out/b.mp3"],
      ["mock-row-4", "/out/b.ogg"],
    ]);

    const result = await settle(host.runConversion<Reply>({ conversionItems: [], usePreparedBatch: true, planId: plan.planId, attemptId: "attempt-7" }));
    expect(audioReplyProblems("run_conversion", result)).toEqual([]);
    expect(result.summary).toMatchObject({ totalCount: 4, completedCount: 4, failedCount: 0, skippedCount: 0 });
    for (const [event, payload] of events) expect(audioEventProblems(event, payload)).toEqual([]);
    const progress = events.filter(([event]) => event === "conversion-progress").map(([, payload]) => payload as { completed: number; attemptId: string; sequence: number });
    expect(progress.map((event) => event.completed)).toEqual([0, 1, 2, 3, 4]);
    expect(progress.every((event) => event.attemptId === "attempt-7")).toBe(true);
    const sequences = events.map(([, payload]) => (payload as { sequence: number }).sequence);
    expect(sequences).toEqual([...sequences].sort((a, b) => a - b));

    const window = await settle(host.getConversionResultWindow<Reply>({ resultId: result.resultId, offset: 2, limit: 10 }));
    expect(audioReplyProblems("get_conversion_result_window", window)).toEqual([]);
    expect(window).toMatchObject({ offset: 2, total: 4, hasMore: false });
    expect(window.rows).toHaveLength(2);
  });

  it("pauses and cancels a run, one run at a time", async () => {
    const host = new MockAudioSidecarHost();
    const items = ["a", "b", "c"].map((name, index) => ({ id: `r${index}`, inputFile: `/m/${name}.wav`, outputFile: `/o/${name}.mp3`, outputFormat: "mp3", decision: "convert" }));
    const run = host.runConversion<Reply>({ conversionItems: items, attemptId: "x" });
    await vi.advanceTimersByTimeAsync(60);
    await expect(host.runConversionRaw({ conversionItems: items })).rejects.toThrow("An audio conversion is already running");
    const paused = host.pauseConversion();
    await vi.advanceTimersByTimeAsync(1_000);
    expect(await paused).toEqual({ paused: true });
    const cancelled = host.cancelConversion();
    const result = await settle(run);
    expect(await cancelled).toEqual({ cancelled: true });
    expect(audioReplyProblems("run_conversion", result)).toEqual([]);
    expect(result).toMatchObject({ cancelled: true, interruptedReason: "cancel" });
    expect((result.summary as Record<string, number>).skippedCount).toBeGreaterThan(0);
  });

  it("answers presets, soundfonts, previews, jobs and the mock CD in their real shapes", async () => {
    const host = new MockAudioSidecarHost();
    for (const [command, call] of [
      ["list_saved_presets", () => host.listSavedPresets()],
      ["list_soundfonts", () => host.listSoundfonts()],
      ["list_jobs", () => host.listJobs()],
      ["preflight", () => host.preflight()],
      ["read_audio_preview", () => host.readAudioPreview({ path: "/m/a.wav" })],
      ["preview_conversion", () => host.previewConversion({ inputFile: "/m/a.wav", outputFormat: "flac" })],
    ] as const) {
      expect(audioReplyProblems(command, await settle(call())), command).toEqual([]);
    }
    const disc = await settle(host.readDisc<{ toc: { tracks: { number: number; cdText: { title: string } }[] } }>({ driveId: "mock-cd-0" }));
    expect(disc.toc.tracks).toHaveLength(5);
    expect(disc.toc.tracks.every((track) => track.cdText.title !== "")).toBe(true);
    const failed = expect(host.embedArt({})).rejects.toThrow('Dev mock audio host has no canned answer for "embed_art".');
    await vi.runAllTimersAsync();
    await failed;
  });
});
