import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ModuleLockQueue } from "../../sidecar";
import { AutomationJobDispatcher, type AutomationJobRecord } from "./dispatcher";
import type { AutomationAnswer, AutomationApiRequest } from "./request";

const FILES = { inputs: ["/music/a.wav", "/music/b.wav"], outputDirectory: "/out", operations: { outputs: [{ format: "mp3" }] } };
const start = (extra: Partial<AutomationApiRequest> = {}): AutomationApiRequest => ({
  method: "POST",
  path: "/jobs",
  mediaType: "audio",
  body: FILES,
  key: "k1",
  humanConfirmed: true,
  ...extra,
});

type Route = (request: AutomationApiRequest) => AutomationAnswer | Promise<AutomationAnswer>;

/** A fake automation API: a table of answers by method and path, with every call kept. */
function fakeApi(routes: Record<string, Route>) {
  const calls: AutomationApiRequest[] = [];
  const api = vi.fn(async (request: AutomationApiRequest) => {
    calls.push(request);
    const route = routes[`${request.method} ${request.path}`] ?? routes[`${request.method} *`];
    if (!route) throw new Error(`no route for ${request.method} ${request.path}`);
    return route(request);
  });
  return { api, calls };
}

const PREVIEW: Route = () => ({ status: 200, data: { inputCount: 2, outputCount: 2 } });
const STARTED: Route = () => ({ status: 202, data: { jobId: "m-1", status: "running" } });

function harness(routes: Record<string, Route>, options: { now?: () => number } = {}) {
  const { api, calls } = fakeApi(routes);
  const saved: AutomationJobRecord[] = [];
  const records = new Map<string, AutomationJobRecord>();
  const locks = new ModuleLockQueue();
  let n = 0;
  const dispatcher = new AutomationJobDispatcher({
    api,
    watchdog: () => null,
    jobs: {
      save(record, replaces) {
        saved.push(record);
        if (replaces) records.delete(replaces);
        records.set(record.id, record);
      },
    },
    locks,
    clock: options.now ?? (() => Date.now()),
    newJobId: () => `job_${++n}`,
  });
  return { dispatcher, api, calls, saved, records, locks };
}

const future = () => Date.now() + 60_000;
const code = (answer: AutomationAnswer) => (answer.data as { error?: { code?: string } }).error?.code;

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("request check and confirmation rules", () => {
  it.each([
    ["an unknown key", { method: "GET", path: "/health", mediaType: "audio", extra: 1 }, "INVALID_OR_UNAVAILABLE_OPERATION"],
    ["a path outside the list", { method: "GET", path: "/jobs/../etc", mediaType: "audio" }, "INVALID_OR_UNAVAILABLE_OPERATION"],
    ["an unknown service action", { method: "POST", path: "/service/delete-all", mediaType: "cleanup" }, "INVALID_OR_UNAVAILABLE_OPERATION"],
    ["a key of 129 characters", { ...start(), key: "x".repeat(129) }, "INVALID_OR_UNAVAILABLE_OPERATION"],
    ["an app confirmation that is not 32 hex digits", { ...start(), humanConfirmed: undefined, appConfirmation: "ABC" }, "INVALID_OR_UNAVAILABLE_OPERATION"],
    ["a job start without any confirmation", { ...start(), humanConfirmed: false }, "HUMAN_CONFIRMATION_REQUIRED"],
    ["an apply without any confirmation", { method: "POST", path: "/service/apply-run", mediaType: "watchdog", body: {} }, "HUMAN_CONFIRMATION_REQUIRED"],
    ["a job start without a key", { ...start(), key: undefined }, "IDEMPOTENCY_KEY_REQUIRED"],
    ["a catalog job start", { ...start(), mediaType: "cleanup" }, "UNSUPPORTED_ENGINE"],
  ])("refuses %s", async (_name, request, expected) => {
    const { dispatcher, api } = harness({});
    const answer = await dispatcher.dispatch(JSON.parse(JSON.stringify(request)), future());
    expect(answer).toEqual({ status: 409, data: { error: { code: expected, message: expected } } });
    expect(api).not.toHaveBeenCalled();
  });

  it("refuses expired commands and every command once stopped", async () => {
    const { dispatcher, api } = harness({ "GET *": () => ({ status: 200, data: {} }) });
    expect(code(await dispatcher.dispatch({ method: "GET", path: "/health", mediaType: "audio" }, Date.now()))).toBe("COMMAND_EXPIRED");
    dispatcher.quiesce();
    expect(code(await dispatcher.dispatch({ method: "GET", path: "/health", mediaType: "audio" }, future()))).toBe("COMMAND_EXPIRED");
    expect(api).not.toHaveBeenCalled();
  });

  it("relays module answers of any status unchanged and turns a host failure into INVALID_OR_UNAVAILABLE_OPERATION", async () => {
    const { dispatcher } = harness({
      "GET /presets": () => ({ status: 404, data: { error: { code: "NOT_FOUND" } } }),
      "GET /health": () => {
        throw "API_START_FAILED";
      },
    });
    expect(await dispatcher.dispatch({ method: "GET", path: "/presets", mediaType: "audio" }, future())).toEqual({ status: 404, data: { error: { code: "NOT_FOUND" } } });
    expect(code(await dispatcher.dispatch({ method: "GET", path: "/health", mediaType: "audio" }, future()))).toBe("INVALID_OR_UNAVAILABLE_OPERATION");
  });
});

describe("job starts", () => {
  it("previews, takes the lock as the assistant, starts under its own job id and records the module's id", async () => {
    const { dispatcher, calls, records, locks } = harness({ "POST /jobs/preview": PREVIEW, "POST /jobs": STARTED, "GET /jobs/m-1": () => ({ status: 200, data: { status: "running" } }) });
    const answer = await dispatcher.dispatch(start(), future());
    expect(answer).toEqual({ status: 202, data: { jobId: "m-1", status: "running" } });
    expect(calls[0]).toMatchObject({ path: "/jobs/preview", body: FILES });
    expect(calls[0]!.key).toBeUndefined();
    expect(calls[1]).toMatchObject({ path: "/jobs", key: "job_1", humanConfirmed: true });
    expect([...records.values()]).toEqual([{ id: "m-1", mediaType: "audio", status: "running", count: 2, updated: expect.any(Number) }]);
    expect(locks.holder("audio")).toEqual({ module: "audio", owner: "automation", label: "AI assistant conversion" });
  });

  it("answers a repeat with the same key and body (in any key order) from memory, another body with IDEMPOTENCY_CONFLICT", async () => {
    const { dispatcher, api } = harness({ "POST /jobs/preview": PREVIEW, "POST /jobs": STARTED, "GET *": () => ({ status: 200, data: { status: "running" } }) });
    const first = await dispatcher.dispatch(start(), future());
    const reordered = { operations: FILES.operations, outputDirectory: FILES.outputDirectory, inputs: FILES.inputs };
    expect(await dispatcher.dispatch(start({ body: reordered }), future())).toBe(first);
    expect(code(await dispatcher.dispatch(start({ body: { ...FILES, inputs: ["/music/c.wav"] } }), future()))).toBe("IDEMPOTENCY_CONFLICT");
    expect(api.mock.calls.filter(([request]) => request.path === "/jobs")).toHaveLength(1);
  });

  it("answers JOB_START_IN_PROGRESS while the same key is starting", async () => {
    let release!: () => void;
    const { dispatcher } = harness({
      "POST /jobs/preview": () => new Promise((resolve) => (release = () => resolve({ status: 200, data: { inputCount: 1, outputCount: 1 } }))),
      "POST /jobs": STARTED,
      "GET *": () => ({ status: 200, data: { status: "running" } }),
    });
    const first = dispatcher.dispatch(start(), future());
    await vi.advanceTimersByTimeAsync(0);
    expect(code(await dispatcher.dispatch(start(), future()))).toBe("JOB_START_IN_PROGRESS");
    release();
    expect((await first).status).toBe(202);
  });

  it("answers ENGINE_BUSY without waiting when a wizard holds the module", async () => {
    const { dispatcher, locks, calls } = harness({ "POST /jobs/preview": PREVIEW, "POST /jobs": STARTED });
    const wizard = await locks.acquire("audio", "wizard", "Audio Convert");
    expect(code(await dispatcher.dispatch(start(), future()))).toBe("ENGINE_BUSY");
    expect(calls.map((c) => c.path)).toEqual(["/jobs/preview"]);
    wizard();
    expect(locks.isHeld("audio")).toBe(false);
  });

  it.each([
    ["a preview refusal is returned as it is", { status: 400, data: { error: { code: "INPUT_NOT_FOUND" } } }, { status: 400, data: { error: { code: "INPUT_NOT_FOUND" } } }],
    ["a preview without counts", { status: 200, data: { inputCount: 0, outputCount: 2 } }, { status: 409, data: { error: { code: "INVALID_API_RESPONSE", message: "INVALID_API_RESPONSE" } } }],
  ])("%s", async (_name, preview, expected) => {
    const { dispatcher, locks, saved } = harness({ "POST /jobs/preview": () => preview });
    expect(await dispatcher.dispatch(start(), future())).toEqual(expected);
    expect(locks.isHeld("audio")).toBe(false);
    expect(saved).toEqual([]);
  });

  it("a refused start releases the lock and drops the record's entry", async () => {
    const { dispatcher, locks } = harness({ "POST /jobs/preview": PREVIEW, "POST /jobs": () => ({ status: 400, data: { error: { code: "JOB_TOO_LARGE" } } }) });
    expect(await dispatcher.dispatch(start(), future())).toEqual({ status: 400, data: { error: { code: "JOB_TOO_LARGE" } } });
    expect(locks.isHeld("audio")).toBe(false);
    expect(dispatcher.runningJobIds()).toEqual([]);
  });

  it.each([
    ["an exception", () => Promise.reject(new Error("API_UNAVAILABLE"))],
    ["a 500 answer", () => ({ status: 500, data: {} })],
    ["a 2xx answer without a job id", () => ({ status: 202, data: { status: "running" } })],
  ])("an uncertain start (%s) keeps the lock, records interrupted and repeats its answer", async (_name, route) => {
    const { dispatcher, locks, records, api } = harness({ "POST /jobs/preview": PREVIEW, "POST /jobs": route });
    const answer = await dispatcher.dispatch(start(), future());
    expect(code(answer)).toBe("JOB_START_UNCERTAIN_CHECK_OUTPUTS");
    expect(records.get("job_1")?.status).toBe("interrupted");
    expect(locks.holder("audio")?.owner).toBe("automation");
    expect(await dispatcher.dispatch(start(), future())).toBe(answer);
    expect(api.mock.calls.filter(([request]) => request.path === "/jobs")).toHaveLength(1);
    dispatcher.stop();
    expect(locks.isHeld("audio")).toBe(false);
  });

  it("stores at most 128 results, then refuses new starts", async () => {
    const full = harness({
      "POST /jobs/preview": PREVIEW,
      "POST /jobs": (request) => ({ status: 202, data: { jobId: `m-${request.key}`, status: "running" } }),
      "GET *": (request) => (request.path.endsWith("/results") ? { status: 200, data: { summary: { outputs: 2 } } } : { status: 200, data: { status: "completed" } }),
    });
    for (let i = 0; i < 128; i += 1) {
      expect((await full.dispatcher.dispatch(start({ key: `k${i}` }), future())).status).toBe(202);
      await vi.advanceTimersByTimeAsync(1_000);
    }
    expect(code(await full.dispatcher.dispatch(start({ key: "k128" }), future()))).toBe("TOO_MANY_OPERATIONS");
    // A stored key is still answered from memory.
    expect((await full.dispatcher.dispatch(start({ key: "k5" }), future())).status).toBe(202);
  });
});

describe("job follow-up", () => {
  it("polls every second until the status is final, then reads the results and releases the lock", async () => {
    const statuses = ["running", "running", "completed"];
    const { dispatcher, locks, records, calls } = harness({
      "POST /jobs/preview": PREVIEW,
      "POST /jobs": STARTED,
      "GET /jobs/m-1": () => ({ status: 200, data: { status: statuses.shift() } }),
      "GET /jobs/m-1/results": () => ({ status: 200, data: { jobId: "m-1", status: "completed", summary: { outputs: 2 } } }),
    });
    await dispatcher.dispatch(start(), future());
    await vi.advanceTimersByTimeAsync(999);
    expect(calls.filter((c) => c.path === "/jobs/m-1")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(3_001);
    expect(records.get("m-1")?.status).toBe("completed");
    expect(calls.at(-1)?.path).toBe("/jobs/m-1/results");
    expect(locks.isHeld("audio")).toBe(false);
    expect(dispatcher.runningJobIds()).toEqual([]);
  });

  it.each([
    ["a status poll that fails", { status: 404, data: {} }, { status: 200, data: { summary: { outputs: 2 } } }],
    ["results with more outputs than planned", { status: 200, data: { status: "completed" } }, { status: 200, data: { summary: { outputs: 3 } } }],
  ])("%s ends the record interrupted and keeps the lock until the connection stops", async (_name, status, results) => {
    const { dispatcher, locks, records } = harness({
      "POST /jobs/preview": PREVIEW,
      "POST /jobs": STARTED,
      "GET /jobs/m-1": () => status,
      "GET /jobs/m-1/results": () => results,
    });
    await dispatcher.dispatch(start(), future());
    await vi.advanceTimersByTimeAsync(1_000);
    expect(records.get("m-1")?.status).toBe("interrupted");
    expect(locks.holder("audio")?.owner).toBe("automation");
    dispatcher.stop();
    expect(locks.isHeld("audio")).toBe(false);
  });
});

describe("drain and stop", () => {
  it("cancels a running job, waits for its final results and records them; stop then releases the lock", async () => {
    let cancelled = false;
    let resultPolls = 0;
    const { dispatcher, locks, records, calls } = harness({
      "POST /jobs/preview": PREVIEW,
      "POST /jobs": STARTED,
      "GET /jobs/m-1": () => ({ status: 200, data: { status: "running" } }),
      "POST /jobs/m-1/cancel": () => {
        cancelled = true;
        return { status: 200, data: {} };
      },
      "GET /jobs/m-1/results": () =>
        cancelled && ++resultPolls > 2
          ? { status: 200, data: { jobId: "m-1", status: "cancelled", summary: { outputs: 1 } } }
          : { status: 409, data: { error: { code: "JOB_NOT_FINISHED" } } },
    });
    await dispatcher.dispatch(start(), future());
    const drained = dispatcher.drain();
    expect(dispatcher.drain()).toBe(drained);
    await vi.advanceTimersByTimeAsync(600);
    await drained;
    expect(records.get("m-1")?.status).toBe("cancelled");
    expect(calls.filter((c) => c.path === "/jobs/m-1/cancel")).toHaveLength(1);
    expect(code(await dispatcher.dispatch({ method: "GET", path: "/health", mediaType: "audio" }, future()))).toBe("COMMAND_EXPIRED");
    dispatcher.stop();
    expect(records.get("m-1")?.status).toBe("cancelled");
    expect(locks.isHeld("audio")).toBe(false);
  });

  it("gives up after six seconds when a job never ends; stop records it interrupted", async () => {
    const { dispatcher, records, locks } = harness({
      "POST /jobs/preview": PREVIEW,
      "POST /jobs": STARTED,
      "GET /jobs/m-1": () => ({ status: 200, data: { status: "running" } }),
      "POST /jobs/m-1/cancel": () => ({ status: 200, data: {} }),
      "GET /jobs/m-1/results": () => ({ status: 409, data: {} }),
    });
    await dispatcher.dispatch(start(), future());
    let done = false;
    void dispatcher.drain().then(() => (done = true));
    await vi.advanceTimersByTimeAsync(5_900);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(200);
    expect(done).toBe(true);
    dispatcher.stop();
    expect(records.get("m-1")?.status).toBe("interrupted");
    expect(locks.isHeld("audio")).toBe(false);
  });

  it("a start answered after the connection stopped is recorded interrupted and says so", async () => {
    let answer!: (value: AutomationAnswer) => void;
    const { dispatcher, records } = harness({
      "POST /jobs/preview": PREVIEW,
      "POST /jobs": () => new Promise((resolve) => (answer = resolve)),
    });
    const pending = dispatcher.dispatch(start(), future());
    await vi.advanceTimersByTimeAsync(0);
    dispatcher.quiesce();
    answer({ status: 202, data: { jobId: "m-1", status: "running" } });
    expect(code(await pending)).toBe("CONNECTION_STOPPED_CHECK_OUTPUTS");
    expect(records.get("m-1")?.status).toBe("interrupted");
    expect(records.has("job_1")).toBe(false);
  });
});

describe("catalog previews and watch folders", () => {
  it("applies only a plan it saw prepared, for the matching action, within ten minutes", async () => {
    let now = Date.now();
    const { dispatcher, calls } = harness(
      {
        "POST /service/prepare-rename": () => ({ status: 200, data: { planId: "p1", affectedCount: 3 } }),
        "POST /service/apply-rename": () => ({ status: 200, data: { applied: 3 } }),
        "POST /service/apply-undo": () => ({ status: 200, data: {} }),
      },
      { now: () => now },
    );
    const apply = (path: string, planId: string) => dispatcher.dispatch({ method: "POST", path, mediaType: "cleanup", body: { planId }, humanConfirmed: true }, now + 60_000);
    expect(code(await apply("/service/apply-rename", "p1"))).toBe("PREVIEW_EXPIRED");
    await dispatcher.dispatch({ method: "POST", path: "/service/prepare-rename", mediaType: "cleanup", body: {} }, now + 60_000);
    expect(code(await apply("/service/apply-undo", "p1"))).toBe("PREVIEW_EXPIRED");
    expect((await apply("/service/apply-rename", "p1")).status).toBe(200);
    now += 600_000;
    expect(code(await apply("/service/apply-rename", "p1"))).toBe("PREVIEW_EXPIRED");
    expect(calls.filter((c) => c.path.startsWith("/service/apply-"))).toHaveLength(1);
  });

  it("answers watch requests itself: WATCHDOG_UNAVAILABLE without the engine, the handler's answers and codes with it", async () => {
    const { api } = fakeApi({});
    let handler: ((action: string, body: unknown) => Promise<unknown>) | null = null;
    const dispatcher = new AutomationJobDispatcher({ api, watchdog: () => handler, jobs: { save() {} }, locks: new ModuleLockQueue() });
    expect(code(await dispatcher.dispatch({ method: "GET", path: "/health", mediaType: "watchdog" }, future()))).toBe("WATCHDOG_UNAVAILABLE");
    handler = async (action) => {
      if (action === "health") return { status: "ok" };
      if (action === "runs") throw new Error("INVALID_REQUEST");
      throw new Error("Watch not found.");
    };
    expect(await dispatcher.dispatch({ method: "GET", path: "/health", mediaType: "watchdog" }, future())).toEqual({
      status: 200,
      data: { status: "ok", apiVersion: "v1", version: "1.0.0", uptimeSeconds: 0 },
    });
    expect(code(await dispatcher.dispatch({ method: "POST", path: "/service/runs", mediaType: "watchdog", body: {} }, future()))).toBe("INVALID_REQUEST");
    expect(code(await dispatcher.dispatch({ method: "POST", path: "/service/list", mediaType: "watchdog" }, future()))).toBe("INVALID_OR_UNAVAILABLE_OPERATION");
    expect(api).not.toHaveBeenCalled();
  });
});
