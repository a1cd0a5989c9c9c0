import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { runResult, SAMPLE_REPLIES } from "../../../test/audioReplies";
import { installFakeSidecars, type FakeChild, type FakeSidecars } from "../../../test/fakeSidecars";
import { subscribeSidecarFatalNotices, type SidecarFatalNotice } from "../fatalNotices";
import { ModuleLockQueue, watchdogLockLabel } from "../lockQueue";
import { subscribeShellNotices, type ShellNotice } from "../../../lib/notices";
import { AudioSidecarHost } from "./AudioSidecarHost";
import { LockedAudioSidecarHost, rawAudioSidecarApi } from "./LockedAudioSidecarHost";

let sidecars: FakeSidecars;
let fatals: SidecarFatalNotice[];
let notices: ShellNotice[];
const stops: Array<() => void> = [];

beforeEach(() => {
  vi.useFakeTimers();
  sidecars = installFakeSidecars();
  fatals = [];
  notices = [];
  stops.push(subscribeSidecarFatalNotices((notice) => fatals.push(notice)));
  stops.push(subscribeShellNotices((notice) => notices.push(notice)));
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "debug").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  for (const stop of stops.splice(0)) stop();
  vi.useRealTimers();
});

const tick = (ms = 0) => vi.advanceTimersByTimeAsync(ms);

/** The outcome of a promise, readable at any time without awaiting it. */
function track<T>(promise: Promise<T>) {
  const state: { status: "pending" | "resolved" | "rejected"; value?: T; error?: string } = { status: "pending" };
  promise.then(
    (value) => Object.assign(state, { status: "resolved", value }),
    (error: Error) => Object.assign(state, { status: "rejected", error: error.message }),
  );
  return state;
}

function audio(): FakeChild {
  return sidecars.last("norvo-audio-sidecar");
}

describe("starting", () => {
  it("does not start until the first command, then starts once for two commands and writes both", async () => {
    const host = new AudioSidecarHost();
    await tick();
    expect(sidecars.children).toHaveLength(0);
    const first = track(host.preflight());
    const second = track(host.listJobs({ limit: 5 }));
    await tick();
    expect(sidecars.of("norvo-audio-sidecar")).toHaveLength(1);
    expect(audio().args).toEqual(["--gui"]);
    expect(audio().commands()).toEqual([
      { type: "command", requestId: "request-1", command: "preflight", payload: {} },
      { type: "command", requestId: "request-2", command: "list_jobs", payload: { limit: 5 } },
    ]);
    audio().respond("list_jobs", SAMPLE_REPLIES.list_jobs);
    audio().respond("preflight", SAMPLE_REPLIES.preflight);
    await tick(300);
    expect(first).toMatchObject({ status: "resolved", value: SAMPLE_REPLIES.preflight });
    expect(second).toMatchObject({ status: "resolved", value: SAMPLE_REPLIES.list_jobs });
    expect(host.status).toBe("running");
  });

  it("sends no payload for a command without a default one", async () => {
    const host = new AudioSidecarHost();
    void host.getTagWindow().catch(() => {});
    await tick();
    expect(audio().commands()[0]).toEqual({ type: "command", requestId: "request-1", command: "get_tag_window" });
    expect(typeof host.lookupMusicBrainz).toBe("function");
    expect(typeof host.fingerprintAcoustId).toBe("function");
  });

  it("fails a command when the spawn fails, without a notice, and tries again next time", async () => {
    sidecars.spawnError = "no such file";
    const host = new AudioSidecarHost();
    await expect(host.preflight()).rejects.toThrow("no such file");
    expect(fatals).toEqual([]);
    expect(host.status).toBe("stopped");
    sidecars.spawnError = undefined;
    void host.preflight().catch(() => {});
    await tick();
    expect(sidecars.of("norvo-audio-sidecar")).toHaveLength(1);
  });
});

describe("time limits", () => {
  it.each([
    ["cancel_conversion", "cancelConversion", 5000],
    ["preflight", "preflight", 15_000],
    ["read_tags", "readTags", 60_000],
    ["get_prepared_batch", "getPreparedBatch", 30_000],
    ["prepare_batch", "prepareBatch", 300_000],
    ["download_and_install_soundfont", "downloadAndInstallSoundfont", 900_000],
  ] as const)("%s fails after %i ms with the time-out text", async (command, method, limit) => {
    const host = new AudioSidecarHost();
    const call = track((host[method] as (payload?: unknown) => Promise<unknown>)());
    await tick();
    await tick(limit - 1);
    expect(call.status).toBe("pending");
    await tick(1);
    expect(call).toEqual({ status: "rejected", error: `Sidecar command "${command}" timed out after ${limit}ms` });
  });

  it("a time-out leaves the conversion in flight alone and discards a late answer", async () => {
    const host = new AudioSidecarHost();
    const run = track(host.runConversion({ planId: "p" }));
    const cancel = track(host.cancelConversion());
    await tick();
    await tick(5000);
    expect(cancel.error).toBe('Sidecar command "cancel_conversion" timed out after 5000ms');
    expect(run.status).toBe("pending");
    audio().respond("cancel_conversion", { cancelled: true });
    await tick(10 * 60_000);
    expect(run.status).toBe("pending");
    expect(console.warn).toHaveBeenCalledWith('[sidecar] Discarding response for unknown requestId="request-2"');
    audio().respond("run_conversion", runResult());
    await tick(300);
    expect(run).toMatchObject({ status: "resolved", value: runResult() });
  });
});

describe("one conversion at a time", () => {
  it("refuses a retry while a run is pending and accepts it after the run's answer", async () => {
    const host = new AudioSidecarHost();
    const run = track(host.runConversion({ planId: "p" }));
    await tick();
    await expect(host.retryFailedJob({ jobId: "j" })).rejects.toThrow(
      "An audio conversion is already running. Wait for it to finish or cancel it before starting another.",
    );
    audio().respond("run_conversion", runResult());
    await tick(300);
    expect(run.status).toBe("resolved");
    const retry = track(host.retryFailedJob({ jobId: "j" }));
    await tick();
    // The refused retry used up request-2.
    expect(audio().commands().at(-1)).toMatchObject({ requestId: "request-3", command: "retry_failed_job" });
    expect(retry.status).toBe("pending");
  });
});

describe("reading output", () => {
  it("keeps the order of a long line and the short lines after it", async () => {
    const host = new AudioSidecarHost();
    const seen: unknown[] = [];
    host.onTagScanProgress((payload) => seen.push(payload));
    void host.preflight().catch(() => {});
    await tick();
    const long = { type: "event", event: "tag-scan-progress", payload: { scanned: 1, total: 2, pad: "x".repeat(70_000) } };
    const short = { type: "event", event: "tag-scan-progress", payload: { scanned: 2, total: 2 } };
    audio().emit(long, short);
    expect(seen).toEqual([]);
    await tick(100);
    expect(seen.map((p) => (p as { scanned: number }).scanned)).toEqual([1, 2]);
  });

  it("delivers a long final response that is followed at once by a clean exit", async () => {
    const host = new AudioSidecarHost();
    const call = track(host.getConversionResultWindow({ offset: 0 }));
    await tick();
    audio().emit({ type: "response", requestId: "request-1", command: "get_conversion_result_window", ok: true, payload: "r".repeat(70_000) });
    audio().exit(0);
    await tick(300);
    expect(call.status).toBe("resolved");
    expect(call.value).toHaveLength(70_000);
  });

  it("delivers answers while the window is hidden, when no animation frame comes", async () => {
    // A hidden web view runs no animation frames at all.
    vi.stubGlobal("requestAnimationFrame", () => 0);
    const hidden = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    const host = new AudioSidecarHost();
    const call = track(host.preflight());
    await tick();
    audio().respond("preflight", SAMPLE_REPLIES.preflight);
    await tick(49);
    expect(call.status).toBe("pending");
    await tick(1);
    expect(call.status).toBe("resolved");
    hidden.mockRestore();
    vi.unstubAllGlobals();
  });

  it.each([
    ["{}", "Unsupported sidecar message: {}…"],
    ["not json", "Sidecar emitted invalid JSON: not json…"],
    [JSON.stringify({ type: "ready", protocolVersion: 2 }), "Sidecar protocol version mismatch: expected 1, got 2"],
  ])("the line %s is a transport failure", async (line, error) => {
    const host = new AudioSidecarHost();
    const fatal: unknown[] = [];
    host.onFatalError((payload) => fatal.push(payload));
    const call = track(host.preflight());
    await tick();
    audio().stdout(`${line}\n`);
    await tick();
    expect(call).toEqual({ status: "rejected", error });
    expect(fatal).toEqual([{ message: "Sidecar transport failed", detail: error }]);
    expect(fatals.map((n) => n.message)).toEqual(["Sidecar transport failed"]);
    expect(audio().killed).toBe(true);
    expect(host.status).toBe("stopped");
  });

  it("accepts a ready with version 1 and no instance id", async () => {
    const host = new AudioSidecarHost();
    const call = track(host.preflight());
    await tick();
    audio().emit({ type: "ready", protocolVersion: 1 });
    audio().respond("preflight", SAMPLE_REPLIES.preflight);
    await tick(300);
    expect(call.status).toBe("resolved");
  });

  it("dispatches events to their listener sets and raises a notice for an interrupted conversion", async () => {
    const host = new AudioSidecarHost();
    const progress: unknown[] = [];
    const stop = host.onProgress((payload) => progress.push(payload));
    void host.preflight().catch(() => {});
    await tick();
    audio().emit(
      { type: "event", event: "conversion-progress", payload: { completed: 1, total: 3 } },
      { type: "event", event: "something-else", payload: 1 },
      { type: "event", event: "conversion-interrupted", payload: { message: "Disk removed" } },
    );
    stop();
    audio().emit({ type: "event", event: "conversion-progress", payload: { completed: 2, total: 3 } });
    expect(progress).toEqual([{ completed: 1, total: 3 }]);
    expect(notices).toEqual([
      expect.objectContaining({ level: "warning", source: "audio", message: "Conversion stopped early", detail: "Disk removed" }),
    ]);
  });

  it("reports prepare-batch transfer progress against the expected answer size", async () => {
    const host = new AudioSidecarHost();
    const transfers: unknown[] = [];
    host.onPrepareBatchTransferProgress((transfer) => transfers.push(transfer));
    void host.prepareBatch({ inputFiles: ["a", "b"], outputFormats: ["mp3", "flac", "wav"] }).catch(() => {});
    await tick();
    audio().stdout("abcd");
    expect(transfers).toEqual([{ responseBytesReceived: 4, estimatedResponseBytes: 520 * 6 + 2048 }]);
  });
});

describe("process failures", () => {
  it("a clean exit during a conversion fails it with the stopped-before-completing text and no notice", async () => {
    const host = new AudioSidecarHost();
    const run = track(host.runConversion({ planId: "p" }));
    await tick();
    audio().exit(0);
    await tick();
    expect(run.error).toBe("Sidecar stopped before completing the request (exit code 0)");
    expect(fatals).toEqual([]);
  });

  it("an exit by signal fails requests with the exit text and the next command starts a new process", async () => {
    const host = new AudioSidecarHost();
    const call = track(host.preflight());
    await tick();
    audio().stderr("segfault in encoder\npartial line");
    audio().exit(null, 11);
    await tick();
    expect(call.error).toBe("Sidecar process exited (signal 11) stderr: partial line [audio]");
    expect(fatals).toEqual([
      expect.objectContaining({ moduleId: "audio", message: "Sidecar exited unexpectedly", detail: call.error }),
    ]);
    void host.preflight().catch(() => {});
    await tick();
    expect(sidecars.of("norvo-audio-sidecar")).toHaveLength(2);
    expect(audio().commands()[0]!.requestId).toBe("request-2");
  });

  it("a fatal-error fails requests in flight and keeps the process", async () => {
    const host = new AudioSidecarHost();
    const call = track(host.readTags({ paths: [] }));
    await tick();
    audio().emit({ type: "fatal-error", message: "decoder crashed", detail: "trace" });
    await tick();
    expect(call.error).toBe("Sidecar fatal: decoder crashed");
    expect(fatals.map((n) => [n.message, n.detail])).toEqual([["decoder crashed", "trace"]]);
    expect(audio().killed).toBe(false);
    expect(host.status).toBe("running");
  });

  it("shutdown fails requests, asks the process to stop and a later command starts it again", async () => {
    const host = new AudioSidecarHost();
    const call = track(host.preflight());
    await tick();
    const done = host.shutdown();
    expect(host.shutdown()).toBe(done);
    await done;
    await tick();
    expect(call.error).toBe("Audio sidecar is shutting down");
    expect([audio().stopped(), audio().ended, audio().killed]).toEqual([true, true, false]);
    expect(fatals).toEqual([]);
    expect(host.status).toBe("stopped");
    void host.preflight().catch(() => {});
    await tick();
    expect(sidecars.of("norvo-audio-sidecar")).toHaveLength(2);
  });

  it("a command sent while a shutdown runs fails with the shutting-down text", async () => {
    const host = new AudioSidecarHost();
    void host.preflight().catch(() => {});
    await tick();
    const done = host.shutdown();
    await expect(host.preflight()).rejects.toThrow("Audio sidecar is shutting down");
    await done;
  });
});

describe("LockedAudioSidecarHost", () => {
  it("refuses control of a watch run from the audio screens while the raw adapter still sends it", async () => {
    const queue = new ModuleLockQueue();
    const host = new LockedAudioSidecarHost(queue);
    await queue.acquire("audio", "watchdog", watchdogLockLabel("Inbox"), "w1");
    await expect(host.cancelConversion()).rejects.toThrow("Cannot control Watchdog Inbox from Audio Convert.");
    await expect(host.pauseConversion()).rejects.toThrow("Cannot control Watchdog Inbox from Audio Convert.");
    const raw = rawAudioSidecarApi(host)!;
    void raw.cancelConversion().catch(() => {});
    await tick();
    expect(audio().commands().map((c) => c.command)).toEqual(["cancel_conversion"]);
  });

  it("a dry run waits for the lock unless a wizard holds it, and releases it whatever the outcome", async () => {
    const queue = new ModuleLockQueue();
    const host = new LockedAudioSidecarHost(queue);
    const watch = await queue.acquire("audio", "watchdog", "Watchdog Inbox", "w1");
    const dry = track(host.runConversion({ dryRun: true }));
    await tick();
    expect(sidecars.children).toHaveLength(0);
    watch();
    await tick();
    expect(queue.holder("audio")).toMatchObject({ owner: "wizard", label: "Audio Convert" });
    audio().fail("run_conversion", "no inputs");
    await tick();
    expect(dry.error).toBe("no inputs");
    expect(queue.isHeld("audio")).toBe(false);

    const wizard = await queue.acquire("audio", "wizard", "Audio Convert");
    void host.runConversion({ dryRun: true }).catch(() => {});
    await tick();
    expect(audio().commands().filter((c) => c.command === "run_conversion")).toHaveLength(2);
    wizard();
  });

  it("a retry takes the lock for its duration", async () => {
    const queue = new ModuleLockQueue();
    const host = new LockedAudioSidecarHost(queue);
    const retry = track(host.retryFailedJob({ jobId: "j" }));
    await tick();
    expect(queue.holder("audio")?.owner).toBe("wizard");
    audio().respond("retry_failed_job", runResult());
    await tick(300);
    expect(retry.status).toBe("resolved");
    expect(queue.isHeld("audio")).toBe(false);
  });

  it("a retry from a screen that holds the lock itself is sent at once", async () => {
    const queue = new ModuleLockQueue();
    const host = new LockedAudioSidecarHost(queue);
    const release = await queue.acquire("audio", "wizard", "Audio Retry");
    const retry = track(host.retryFailedJobRaw({ jobId: "j" }));
    await tick();
    expect(audio().commands().at(-1)).toMatchObject({ command: "retry_failed_job", payload: { jobId: "j" } });
    audio().respond("retry_failed_job", runResult());
    await tick(300);
    expect(retry.status).toBe("resolved");
    expect(queue.holder("audio")).toMatchObject({ label: "Audio Retry" });
    release();
  });

  it("the raw adapter of a plain host is the host itself, and of none is nothing", () => {
    const plain = new AudioSidecarHost();
    expect(rawAudioSidecarApi(plain)).toBe(plain);
    expect(rawAudioSidecarApi(null)).toBeUndefined();
  });
});
