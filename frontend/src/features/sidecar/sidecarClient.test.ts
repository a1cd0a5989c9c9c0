import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeSidecars, settle, type FakeChild, type FakeSidecars } from "../../test/fakeSidecars";
import { createSidecarClient, resetSidecarClientsForTests, shutdownAllSidecarClients } from "./createSidecarClient";
import { subscribeSidecarFatalNotices, type SidecarFatalNotice } from "./fatalNotices";
import { spawnSidecarClient } from "./spawnSidecarClient";
import { MODULE_STOP_GRACE_MS } from "./stopModuleProcess";

let sidecars: FakeSidecars;
let notices: SidecarFatalNotice[];
let stopNotices: () => void;

beforeEach(() => {
  sidecars = installFakeSidecars();
  notices = [];
  stopNotices = subscribeSidecarFatalNotices((notice) => notices.push(notice));
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "info").mockImplementation(() => {});
  vi.spyOn(console, "debug").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  stopNotices();
  resetSidecarClientsForTests();
});

function pictureClient() {
  return createSidecarClient({ moduleId: "pictures", binaryName: "norvo-picture-sidecar", protocolVersion: 1 });
}

async function startedChild(): Promise<FakeChild> {
  await settle();
  return sidecars.last("norvo-picture-sidecar");
}

describe("standard output framing", () => {
  const response = (requestId: string, extra: Record<string, unknown> = {}) =>
    JSON.stringify({ type: "response", requestId, command: "probe", ok: true, payload: requestId, ...extra });

  // Each case feeds chunks after "ready" and a pending command "probe"; the
  // request id in the chunks is replaced by the id the client really sent.
  const cases: Array<{ name: string; chunks: (id: string) => string[]; answered: boolean; events?: number }> = [
    { name: "one whole line", chunks: (id) => [`${response(id)}\n`], answered: true },
    {
      name: "one envelope split over three chunks",
      chunks: (id) => {
        const line = `${response(id)}\n`;
        return [line.slice(0, 10), line.slice(10, 30), line.slice(30)];
      },
      answered: true,
    },
    {
      name: "two envelopes in one chunk",
      chunks: (id) => [`${JSON.stringify({ type: "event", event: "convert-progress", payload: 1 })}\n${response(id)}\n`],
      answered: true,
      events: 1,
    },
    { name: "blank lines around the envelope", chunks: (id) => ["\n   \n", `  ${response(id)}  \n`, "\n"], answered: true },
    { name: "a line that is not JSON", chunks: () => ["progress: 50%\n"], answered: false },
    { name: "a JSON array", chunks: (id) => [`[${response(id)}]\n`], answered: false },
    { name: "a response without command", chunks: (id) => [`${response(id, { command: undefined })}\n`], answered: false },
    { name: "a response whose ok is a text", chunks: (id) => [`${response(id, { ok: "true" })}\n`], answered: false },
    {
      name: "a command envelope coming back",
      chunks: (id) => [`${JSON.stringify({ type: "command", requestId: id, command: "probe" })}\n`],
      answered: false,
    },
    { name: "an event without a name", chunks: () => [`${JSON.stringify({ type: "event", payload: 1 })}\n`], answered: false },
    { name: "an unterminated line", chunks: (id) => [response(id)], answered: false },
  ];

  it.each(cases)("$name", async ({ chunks, answered, events = 0 }) => {
    const client = pictureClient();
    const child = await startedChild();
    const seen: unknown[] = [];
    client.on("convert-progress", (payload) => seen.push(payload));
    child.ready();
    let outcome: unknown = "pending";
    client.send("probe", {}).then(
      (value) => (outcome = value),
      (error: Error) => (outcome = error.message),
    );
    await settle();
    const id = child.commands()[0]!.requestId;
    for (const chunk of chunks(id)) child.stdout(chunk);
    await settle();
    expect(outcome).toBe(answered ? id : "pending");
    expect(seen).toHaveLength(events);
  });

  it("does not accept a ready whose protocol version is a text", async () => {
    const client = pictureClient();
    const child = await startedChild();
    let ready = false;
    void client.ready.then(() => (ready = true));
    child.ready("1");
    await settle();
    expect(ready).toBe(false);
    child.ready(1);
    await settle();
    expect(ready).toBe(true);
  });
});

describe("start and requests", () => {
  it("starts the program with --gui and the thread pool size, and tells it the analytics policy", async () => {
    pictureClient();
    const child = await startedChild();
    expect(child.program).toBe("binaries/norvo-picture-sidecar");
    expect(child.args).toEqual(["--gui"]);
    expect(child.env.UV_THREADPOOL_SIZE).toMatch(/^\d+$/);
    expect(child.lines()[0]).toEqual({ type: "analytics-policy", excluded: false, enabled: false });
  });

  it("waits for ready before writing, matches responses by id in any order and ignores unknown or repeated ids", async () => {
    const client = pictureClient();
    const child = await startedChild();
    const first = client.send("first", { n: 1 });
    const second = client.send("second", { n: 2 });
    await settle();
    expect(child.commands()).toHaveLength(0);
    child.ready();
    await settle();
    const [a, b] = child.commands();
    expect(a).toMatchObject({ command: "first", payload: { n: 1 } });
    expect(a!.requestId).toMatch(/^[0-9a-z]+-[0-9a-z]{1,8}$/);
    child.emit(
      { type: "response", requestId: "nobody", command: "x", ok: true, payload: 0 },
      { type: "response", requestId: b!.requestId, command: "second", ok: true, payload: "two" },
      { type: "response", requestId: a!.requestId, command: "first", ok: false },
      { type: "response", requestId: a!.requestId, command: "first", ok: true, payload: "late" },
    );
    await expect(second).resolves.toBe("two");
    await expect(first).rejects.toThrow("Unknown sidecar error");
  });

  it("passes events to every handler in order, even when one throws", async () => {
    const client = pictureClient();
    const child = await startedChild();
    const calls: string[] = [];
    client.on("convert-progress", () => {
      calls.push("a");
      throw new Error("boom");
    });
    const stop = client.on("convert-progress", (payload) => calls.push(`b${String(payload)}`));
    child.emit({ type: "event", event: "convert-progress", payload: 1 });
    stop();
    child.emit({ type: "event", event: "convert-progress", payload: 2 });
    expect(calls).toEqual(["a", "b1", "a"]);
    expect(console.error).toHaveBeenCalledWith("[sidecar:pictures] event handler threw", expect.any(Error));
  });

  it("sends a command to a process that announced itself before the spawn call answered", async () => {
    // A fast process can write "ready" before the host has answered the
    // spawn call; the command still goes to it.
    sidecars.readyBeforeSpawnAnswers = true;
    const client = pictureClient();
    const answer = client.send("probe", { n: 1 });
    await settle();
    const child = sidecars.last("norvo-picture-sidecar");
    child.respond("probe", "answered");
    await expect(answer).resolves.toBe("answered");
  });

  it("fails a command whose write fails and forgets it", async () => {
    const client = pictureClient();
    const child = await startedChild();
    child.ready();
    sidecars.writeError = "broken pipe";
    await expect(client.send("probe")).rejects.toThrow("broken pipe");
  });
});

describe("failures", () => {
  it("a protocol mismatch fails waiting calls, kills the process and the next call starts a new one", async () => {
    const client = pictureClient();
    const child = await startedChild();
    const waiting = client.send("probe");
    child.ready(2);
    await expect(waiting).rejects.toThrow("Sidecar protocol version mismatch: expected 1, got 2");
    await settle();
    expect(child.killed).toBe(true);
    expect(notices.map((n) => n.message)).toEqual(["Sidecar protocol version mismatch"]);
    const next = client.send("probe");
    await settle();
    expect(sidecars.of("norvo-picture-sidecar")).toHaveLength(2);
    const replacement = sidecars.last("norvo-picture-sidecar");
    replacement.ready();
    await settle();
    replacement.respond("probe", "ok");
    await expect(next).resolves.toBe("ok");
  });

  it("a spawn that fails fails the waiting calls, publishes a notice and is tried again by the next call", async () => {
    sidecars.spawnError = "binaries/norvo-picture-sidecar: not found";
    const client = pictureClient();
    await expect(client.send("probe")).rejects.toThrow("binaries/norvo-picture-sidecar: not found");
    expect(notices).toEqual([
      expect.objectContaining({ moduleId: "pictures", message: "Sidecar spawn failed", detail: "binaries/norvo-picture-sidecar: not found" }),
    ]);
    sidecars.spawnError = undefined;
    void client.send("probe").catch(() => {});
    await settle();
    expect(sidecars.of("norvo-picture-sidecar")).toHaveLength(1);
  });

  it("a channel error is a spawn error naming the module", async () => {
    const client = pictureClient();
    const child = await startedChild();
    const waiting = client.send("probe");
    child.error("reading output failed");
    await expect(waiting).rejects.toThrow("Sidecar spawn error (pictures): reading output failed");
    expect(notices.map((n) => n.message)).toEqual(["Sidecar spawn failed"]);
  });

  it("fatal-error envelopes fail calls in flight, keep the process and are reported once", async () => {
    const client = pictureClient();
    const child = await startedChild();
    const waiting = client.send("probe");
    child.emit({ type: "fatal-error", message: "engine crashed", detail: "stack" });
    await expect(waiting).rejects.toThrow("Sidecar fatal: engine crashed");
    // The fatal arrived before "ready", so every call fails with it while this process lives.
    await expect(client.send("again")).rejects.toThrow("Sidecar fatal: engine crashed");
    child.emit({ type: "fatal-error", message: "again" });
    expect(notices.map((n) => [n.message, n.detail])).toEqual([
      ["engine crashed", "stack"],
      ["again", undefined],
    ]);
    expect(child.killed).toBe(false);
    child.exit(1);
    const next = client.send("probe");
    await settle();
    expect(sidecars.of("norvo-picture-sidecar")).toHaveLength(2);
    sidecars.last("norvo-picture-sidecar").ready();
    await settle();
    sidecars.last("norvo-picture-sidecar").respond("probe", 1);
    await expect(next).resolves.toBe(1);
  });

  it.each([
    { termination: [3, null] as const, stderr: "", text: "Sidecar process exited (exit code 3) [pictures]", notice: true },
    { termination: [null, 9] as const, stderr: "", text: "Sidecar process exited (signal 9) [pictures]", notice: true },
    { termination: [null, null] as const, stderr: "", text: "Sidecar process exited (unknown termination) [pictures]", notice: true },
    {
      termination: [0, null] as const,
      stderr: "  warning: x\n",
      text: "Sidecar process exited (exit code 0) stderr: warning: x [pictures]",
      notice: false,
    },
  ])("an exit with $termination fails calls with '$text'", async ({ termination, stderr, text, notice }) => {
    const client = pictureClient();
    const child = await startedChild();
    child.ready();
    await settle();
    const waiting = client.send("probe");
    await settle();
    if (stderr) child.stderr(stderr);
    child.exit(termination[0], termination[1]);
    await expect(waiting).rejects.toThrow(text);
    expect(notices.map((n) => [n.message, n.detail])).toEqual(notice ? [["Sidecar exited unexpectedly", text]] : []);
  });

  it("quotes only the last 2,000 characters of standard error", async () => {
    const client = pictureClient();
    const child = await startedChild();
    const waiting = client.ready;
    child.stderr("a".repeat(13_000) + "b".repeat(2000));
    child.exit(1);
    await expect(waiting).rejects.toThrow(`Sidecar process exited (exit code 1) stderr: ${"b".repeat(2000)} [pictures]`);
  });

  it("keeps a final response written without a line break before the exit", async () => {
    const client = pictureClient();
    const child = await startedChild();
    child.ready();
    await settle();
    const waiting = client.send("probe");
    await settle();
    const id = child.commands()[0]!.requestId;
    child.stdout(JSON.stringify({ type: "response", requestId: id, command: "probe", ok: true, payload: "done" }));
    child.exit(0);
    await expect(waiting).resolves.toBe("done");
  });

  it("a handler registered before a process died receives the events of the next one", async () => {
    const client = pictureClient();
    const child = await startedChild();
    const seen: unknown[] = [];
    client.on("convert-progress", (payload) => seen.push(payload));
    child.exit(1);
    void client.send("probe").catch(() => {});
    await settle();
    sidecars.last("norvo-picture-sidecar").emit({ type: "event", event: "convert-progress", payload: "second process" });
    expect(seen).toEqual(["second process"]);
  });
});

describe("shutdown", () => {
  it("fails calls with the shutting-down text, stops the process quietly and refuses later calls", async () => {
    const client = pictureClient();
    const child = await startedChild();
    child.ready();
    await settle();
    const waiting = client.send("probe");
    await settle();
    const done = client.shutdown();
    expect(client.shutdown()).toBe(done);
    await expect(waiting).rejects.toThrow("Sidecar is shutting down (pictures)");
    await done;
    await settle();
    expect([child.stopped(), child.ended, child.killed]).toEqual([true, true, false]);
    expect(notices).toEqual([]);
    await expect(client.send("probe")).rejects.toThrow("Sidecar is shutting down (pictures)");
    expect(sidecars.of("norvo-picture-sidecar")).toHaveLength(1);
  });

  it("shutdownAllSidecarClients stops every client and any instance left without one", async () => {
    pictureClient();
    createSidecarClient({ moduleId: "video", binaryName: "norvo-video-sidecar", protocolVersion: 1 });
    const orphan = spawnSidecarClient({ moduleId: "cleanup", binaryName: "norvo-organize-sidecar", protocolVersion: 1 });
    await settle();
    await shutdownAllSidecarClients();
    expect(sidecars.children.map((child) => [child.program, child.stopped(), child.ended])).toEqual([
      ["binaries/norvo-picture-sidecar", true, true],
      ["binaries/norvo-video-sidecar", true, true],
      ["binaries/norvo-organize-sidecar", true, true],
    ]);
    expect(orphan.isUnavailable).toBe(true);
  });

  it("a process that does not stop in time is killed, and one that cannot be asked is killed at once", async () => {
    sidecars.stopLineEnds = false;
    const client = pictureClient();
    const child = await startedChild();
    vi.useFakeTimers();
    try {
      const done = client.shutdown();
      await vi.advanceTimersByTimeAsync(MODULE_STOP_GRACE_MS - 100);
      expect([child.stopped(), child.killed]).toEqual([true, false]);
      await vi.advanceTimersByTimeAsync(100);
      await done;
      expect(child.killed).toBe(true);
    } finally {
      vi.useRealTimers();
    }

    const second = pictureClient();
    const unwritable = await startedChild();
    sidecars.writeError = "broken pipe";
    await second.shutdown();
    expect([unwritable.stopped(), unwritable.killed]).toEqual([false, true]);
  });

  it("a kill that fails is logged and the shutdown still completes", async () => {
    const client = pictureClient();
    const child = await startedChild();
    sidecars.writeError = "broken pipe";
    sidecars.bridge.on("plugin:shell|kill", () => {
      throw "kill refused";
    });
    await client.shutdown();
    expect(console.warn).toHaveBeenCalledWith("[sidecar:pictures] kill failed", expect.anything());
    expect(child.killed).toBe(false);
  });
});

describe("outside the desktop app", () => {
  it("fails calls without publishing notices", async () => {
    delete window.__WEBSHELL__;
    const client = pictureClient();
    await expect(client.send("probe")).rejects.toThrow(/desktop bridge is not available/);
    expect(notices).toEqual([]);
  });
});
