import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SAMPLE_EVENTS } from "../../test/audioReplies";
import { installFakeSidecars, type FakeChild, type FakeSidecars } from "../../test/fakeSidecars";
import { AudioSidecarHost, createSidecarClient, resetSidecarClientsForTests } from "../sidecar";
import { AttemptFilter } from "./attemptFilter";
import { FLOW_IDS, type FlowId } from "./flowActivity";
import { FlowStore } from "./flowStore";
import { wireAudioProgress, wireMediaProgress } from "./progressWiring";

describe("AttemptFilter", () => {
  it.each([
    {
      name: "a lower sequence of the same attempt is dropped; a new attempt starts again at 1",
      runAttemptId: "",
      events: [
        { attemptId: "a1", sequence: 2 },
        { attemptId: "a1", sequence: 1 },
        { attemptId: "a1", sequence: 3 },
        { attemptId: "a2", sequence: 1 },
      ],
      accepted: [true, false, true, true],
    },
    {
      name: "an event of another attempt than the flow's is dropped",
      runAttemptId: "a1",
      events: [{ attemptId: "a2", sequence: 5 }, { attemptId: "a1", sequence: 1 }],
      accepted: [false, true],
    },
    {
      name: "sequence 0 is dropped because every attempt starts at 0",
      runAttemptId: "a1",
      events: [{ attemptId: "a1", sequence: 0 }],
      accepted: [false],
    },
    {
      name: "events without an attempt are never dropped by sequence",
      runAttemptId: "a1",
      events: [{ sequence: 1 }, { sequence: 1 }, {}],
      accepted: [true, true, true],
    },
  ])("$name", ({ runAttemptId, events, accepted }) => {
    const filter = new AttemptFilter();
    expect(events.map((event) => filter.accepts(event, runAttemptId))).toEqual(accepted);
  });
});

let sidecars: FakeSidecars;
let stores: Map<FlowId, FlowStore>;
const tick = (ms = 0) => vi.advanceTimersByTimeAsync(ms);

beforeEach(() => {
  vi.useFakeTimers();
  sidecars = installFakeSidecars();
  stores = new Map(FLOW_IDS.map((id) => [id, new FlowStore()]));
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
  resetSidecarClientsForTests();
});

async function startedAudio(): Promise<{ host: AudioSidecarHost; child: FakeChild }> {
  const host = new AudioSidecarHost();
  void host.preflight().catch(() => {});
  await tick();
  return { host, child: sidecars.last("norvo-audio-sidecar") };
}

const progress = (payload: Record<string, unknown>) => ({ type: "event", event: "conversion-progress", payload });

describe("audio progress wiring", () => {
  it("applies the latest values once per frame, never lowers the index, and drops stale attempts", async () => {
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
    vi.stubGlobal("cancelAnimationFrame", () => {});
    const { host, child } = await startedAudio();
    const convert = stores.get("audio.convert")!;
    convert.setMany({ step: "progress", runAttemptId: "a1", progressIndex: 5 });
    const writes = vi.fn();
    convert.subscribeAny(writes);
    const stop = wireAudioProgress(host, stores);
    const stats = { ...SAMPLE_EVENTS["worker-stats"], attemptId: "a1", sequence: 1 };
    child.event("conversion-progress", { completed: 3, total: 10, attemptId: "a1", sequence: 1, phase: "encoding" });
    child.event("conversion-progress", { completed: 4, total: 10, attemptId: "a1", sequence: 2, phase: "encoding" });
    child.event("conversion-progress", { completed: 9, total: 10, attemptId: "old", sequence: 9, phase: "encoding" });
    child.event("worker-stats", stats);
    expect(frames).toHaveLength(1);
    frames[0]!(0);
    expect(writes).toHaveBeenCalledTimes(1);
    expect(convert.exportSnapshot(["progressIndex", "runTotalCount", "progressPhase", "workerStats"])).toEqual({
      progressIndex: 5,
      runTotalCount: 10,
      progressPhase: "encoding",
      workerStats: stats,
    });
    stop();
  });

  it("applies a run's figures at most four times a second, each time the latest", async () => {
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
    vi.stubGlobal("cancelAnimationFrame", () => {});
    const { host, child } = await startedAudio();
    const convert = stores.get("audio.convert")!;
    convert.set("step", "progress");
    const stop = wireAudioProgress(host, stores);
    child.emit(progress({ completed: 1, total: 9 }));
    frames.shift()!(0);
    expect(convert.get("progressIndex", 0)).toBe(1);
    child.emit(progress({ completed: 2, total: 9 }));
    child.emit(progress({ completed: 3, total: 9 }));
    await tick(249);
    // No frame is asked for before the quarter of a second is up.
    expect(frames).toHaveLength(0);
    expect(convert.get("progressIndex", 0)).toBe(1);
    await tick(1);
    expect(frames).toHaveLength(1);
    child.emit(progress({ completed: 4, total: 9 }));
    frames.shift()!(0);
    expect(convert.get("progressIndex", 0)).toBe(4);
    stop();
  });

  it("gives a compress run's progress to the compress flow, leaving the convert draft as it was", async () => {
    vi.stubGlobal("requestAnimationFrame", () => 0);
    const { host, child } = await startedAudio();
    const convert = stores.get("audio.convert")!;
    const compress = stores.get("audio.compress")!;
    convert.setMany({ step: "setup-output", runAttemptId: "convert-earlier" });
    compress.setMany({ step: "progress", runAttemptId: "c1" });
    const stop = wireAudioProgress(host, stores, { coalesce: false });
    child.event("conversion-progress", { completed: 2, total: 4, attemptId: "c1", sequence: 1, phase: "encoding" });
    child.emit(progress({ completed: 3, total: 4 }));
    expect(compress.exportSnapshot(["progressIndex", "runTotalCount"])).toEqual({ progressIndex: 3, runTotalCount: 4 });
    expect(convert.get("progressIndex", 0)).toBe(0);
    expect(convert.get("step", "")).toBe("setup-output");
    stop();
  });

  it("applies from the timer when no frame comes, and at 50 ms while hidden", async () => {
    vi.stubGlobal("requestAnimationFrame", () => 0);
    const { host, child } = await startedAudio();
    const convert = stores.get("audio.convert")!;
    convert.set("step", "progress");
    const stop = wireAudioProgress(host, stores);
    child.emit(progress({ completed: 1, total: 4 }));
    await tick(249);
    expect(convert.get("progressIndex", 0)).toBe(0);
    await tick(1);
    expect(convert.get("progressIndex", 0)).toBe(1);
    // The next apply may come a quarter of a second after the last.
    await tick(250);
    const hidden = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    child.emit(progress({ completed: 2, total: 4 }));
    await tick(50);
    expect(convert.get("progressIndex", 0)).toBe(2);
    hidden.mockRestore();
    stop();
  });

  it("discards progress once the run is no longer running, and applies what is pending when the wiring ends", async () => {
    vi.stubGlobal("requestAnimationFrame", () => 0);
    const { host, child } = await startedAudio();
    const convert = stores.get("audio.convert")!;
    convert.set("step", "progress");
    const stop = wireAudioProgress(host, stores);
    child.emit(progress({ completed: 1, total: 4 }));
    stop();
    expect(convert.get("progressIndex", 0)).toBe(1);
    const again = wireAudioProgress(host, stores);
    convert.set("runCancelled", true);
    child.emit(progress({ completed: 3, total: 4 }));
    await tick(300);
    expect(convert.get("progressIndex", 0)).toBe(1);
    again();
  });

  it("turns a fatal error into the user's sentence on the busy flows", async () => {
    const { host, child } = await startedAudio();
    const convert = stores.get("audio.convert")!;
    const metadata = stores.get("audio.metadata")!;
    const rip = stores.get("audio.rip-cd")!;
    convert.set("isStartingRun", true);
    metadata.set("writeProgress", { completed: 1, total: 3 });
    const stop = wireAudioProgress(host, stores);
    child.emit({ type: "fatal-error", message: "Encoder crashed." });
    expect(convert.exportSnapshot(["runtimeError", "step"])).toEqual({ runtimeError: "Encoder crashed.", step: "results" });
    expect(metadata.get("errorMessage", "")).toBe("Encoder crashed.");
    expect(rip.has("runtimeError")).toBe(false);
    rip.set("step", "ripping");
    child.exit(null, 9);
    expect(rip.get("runtimeError", "")).toBe("The background helper closed unexpectedly. (signal 9) [audio]");
    stop();
  });

  it("applies rip and tag events to their flows", async () => {
    const { host, child } = await startedAudio();
    const rip = stores.get("audio.rip-cd")!;
    const metadata = stores.get("audio.metadata")!;
    const stop = wireAudioProgress(host, stores);
    child.emit(
      { type: "event", event: "rip-track-complete", payload: { track: { number: 1, ok: false } } },
      { type: "event", event: "rip-track-complete", payload: { track: { number: 2, ok: true } } },
      { type: "event", event: "rip-track-complete", payload: { track: { number: 1, ok: true } } },
      { type: "event", event: "metadata-write-progress", payload: { completed: 2, total: 5, extra: 1 } },
      { type: "event", event: "tag-scan-progress", payload: { scanned: 7, total: 9 } },
    );
    expect(rip.get("trackResults", [])).toEqual([{ number: 1, ok: true }, { number: 2, ok: true }]);
    expect(metadata.exportSnapshot(["writeProgress", "scanned", "total"])).toEqual({
      writeProgress: { completed: 2, total: 5 },
      scanned: 7,
      total: 9,
    });
    stop();
  });
});

describe("picture progress wiring", () => {
  it("keeps the last 500 result items and moves a repeated input and output to the end", async () => {
    vi.stubGlobal("requestAnimationFrame", () => 0);
    const client = createSidecarClient({ moduleId: "pictures", binaryName: "norvo-picture-sidecar", protocolVersion: 1 });
    await tick();
    const child = sidecars.last("norvo-picture-sidecar");
    const flow = stores.get("pictures.convert")!;
    flow.set("step", "progress");
    const stop = wireMediaProgress(client, flow, "pictures");
    const events = Array.from({ length: 600 }, (_, i) => ({
      type: "event",
      event: "convert-progress",
      payload: { completed: i + 1, total: 600, item: { input: `/in/${i}.png`, output: `/out/${i}.webp` } },
    }));
    events.push({
      type: "event",
      event: "convert-progress",
      payload: { completed: 600, total: 600, item: { input: "/in/150.png", output: "/out/150.webp", again: true } as never },
    });
    child.emit(...events);
    await tick(250);
    const items = flow.get<Array<{ input: string }>>("resultItems", []);
    expect(items).toHaveLength(500);
    expect(items[0]!.input).toBe("/in/100.png");
    expect(items.at(-1)).toEqual({ input: "/in/150.png", output: "/out/150.webp", again: true });
    expect(flow.get("progressSnapshot", null)).toEqual({ completed: 600, total: 600 });
    expect(flow.get("progressIndex", 0)).toBe(600);
    stop();
  });

  it("counts a run resumed after a reload on from the files it finished before", async () => {
    vi.stubGlobal("requestAnimationFrame", () => 0);
    const client = createSidecarClient({ moduleId: "pictures", binaryName: "norvo-picture-sidecar", protocolVersion: 1 });
    await tick();
    const child = sidecars.last("norvo-picture-sidecar");
    const flow = stores.get("pictures.convert")!;
    flow.setMany({ step: "progress", progressIndex: 12, resumedCount: 12, resultItems: [{ input: "/in/0.png", output: "/out/0.webp" }] });
    const stop = wireMediaProgress(client, flow, "pictures");
    child.emit(
      { type: "event", event: "convert-progress", payload: { completed: 0, total: 28 } },
      { type: "event", event: "convert-progress", payload: { completed: 3, total: 28, currentInput: "/in/15.png", item: { input: "/in/15.png", output: "/out/15.webp" } } },
    );
    await tick(250);
    expect(flow.get("progressSnapshot", null)).toEqual({ completed: 15, total: 40, currentInput: "/in/15.png" });
    expect(flow.get("progressIndex", 0)).toBe(15);
    expect(flow.get<unknown[]>("resultItems", [])).toHaveLength(2);
    stop();
  });
});
