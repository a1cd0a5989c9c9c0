import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AppConfirmationOwner, type ConfirmationHost } from "./confirmationOwner";
import type { AutomationAnswer, AutomationApiRequest } from "./request";

const BODY = { inputs: ["/music/a.wav", "/music/b.wav", "/music/c.wav"], outputDirectory: "/out", operations: { outputs: [{ format: "mp3" }] } };
const PREVIEW = {
  inputCount: 3,
  outputCount: 3,
  files: BODY.inputs.map((input) => ({ input, outputs: [input.replace("/music/", "/out/").replace(".wav", ".mp3")] })),
  request: { outputDirectory: "/out", operations: { outputs: [{ format: "mp3" }] }, options: { overwrite: false, preserveMetadata: true } },
};
const STARTED: AutomationAnswer = { status: 202, data: { jobId: "m-1", status: "running" } };
const CONFIRMATION_ID = "0123456789abcdef0123456789abcdef";

const command = (extra: Record<string, unknown> = {}) => ({ method: "POST", path: "/jobs", mediaType: "audio", key: "k1", body: BODY, confirmation: "app", ...extra });
const code = (answer: AutomationAnswer) => (answer.data as { error?: { code?: string } }).error?.code;

function harness() {
  const sent: { request: AutomationApiRequest; deadline: number }[] = [];
  const dispatch = vi.fn(async (request: unknown, deadline: number): Promise<AutomationAnswer> => {
    const r = request as AutomationApiRequest;
    sent.push({ request: r, deadline });
    if (r.path === "/jobs/preview") return { status: 200, data: PREVIEW };
    if (r.path === "/service/prepare-run") return { status: 200, data: { planId: "plan-1", affectedCount: 2, watch: { id: "w1", name: "Inbox" }, candidates: [{ path: "/in/a.wav" }, { path: "/in/b.wav" }], operation: "Convert once", effects: "Keeps sources." } };
    return STARTED;
  });
  const host = {
    open: vi.fn(async () => ({ id: CONFIRMATION_ID, expires: Date.now() + 600_000 })),
    cancel: vi.fn(async () => {}),
    consume: vi.fn(async () => {}),
  } satisfies ConfirmationHost;
  const owner = new AppConfirmationOwner({ dispatcher: { dispatch }, host });
  return { owner, host, dispatch, sent };
}

const far = () => Date.now() + 120_000;

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("app confirmations", () => {
  it("opens a review, waits for the person, and starts the confirmed request once accepted", async () => {
    const { owner, host, sent } = harness();
    const answer = owner.dispatch(command(), far());
    await vi.advanceTimersByTimeAsync(0);
    const review = owner.review();
    expect(review).toMatchObject({ id: CONFIRMATION_ID, title: "Convert 3 audio files?", actionLabel: "Convert 3 files" });
    expect(host.open).toHaveBeenCalledWith({ method: "POST", path: "/jobs", mediaType: "audio", key: "k1", body: BODY });
    owner.decide(CONFIRMATION_ID, true);
    owner.decide(CONFIRMATION_ID, true);
    expect(await answer).toEqual(STARTED);
    expect(owner.review()).toBeNull();
    const starts = sent.filter((s) => s.request.path === "/jobs");
    expect(starts).toHaveLength(1);
    expect(starts[0]!.request).toEqual({ method: "POST", path: "/jobs", mediaType: "audio", key: "k1", body: BODY, appConfirmation: CONFIRMATION_ID });
    expect(starts[0]!.deadline - Date.now()).toBe(30_000);
    // The same command again, even with its keys in another order, gets the same answer without a second start.
    const reordered = { operations: BODY.operations, inputs: BODY.inputs, outputDirectory: BODY.outputDirectory };
    expect(await owner.dispatch(command({ body: reordered }), far())).toEqual(STARTED);
    expect(sent.filter((s) => s.request.path === "/jobs")).toHaveLength(1);
  });

  it("answers 202 pending at once when under 15 s remain, and the repeat after acceptance gets the job's answer", async () => {
    const { owner } = harness();
    const pending = await owner.dispatch(command(), Date.now() + 14_000);
    expect(pending).toEqual({ status: 202, data: { confirmation: { status: "pending", expiresInSeconds: 600 } } });
    expect(owner.review()).not.toBeNull();
    await vi.advanceTimersByTimeAsync(1_500);
    expect(await owner.dispatch(command(), Date.now() + 10_000)).toEqual({ status: 202, data: { confirmation: { status: "pending", expiresInSeconds: 599 } } });
    owner.decide(CONFIRMATION_ID, true);
    expect(await owner.dispatch(command(), far())).toEqual(STARTED);
  });

  it("a declined request stays declined; a changed body conflicts; closing the review cancels it on the host", async () => {
    const { owner, host, sent } = harness();
    const answer = owner.dispatch(command(), far());
    await vi.advanceTimersByTimeAsync(0);
    owner.decide(CONFIRMATION_ID, false);
    expect(code(await answer)).toBe("CONFIRMATION_DECLINED");
    expect(host.cancel).toHaveBeenCalledWith(CONFIRMATION_ID);
    expect(code(await owner.dispatch(command(), far()))).toBe("CONFIRMATION_DECLINED");
    expect(code(await owner.dispatch(command({ body: { ...BODY, outputDirectory: "/elsewhere" } }), far()))).toBe("CONFIRMATION_CONFLICT");
    expect(sent.filter((s) => s.request.path === "/jobs")).toHaveLength(0);
  });

  it("allows one review at a time and lets it expire on its own", async () => {
    const { owner, host } = harness();
    const first = owner.dispatch(command(), Date.now() + 700_000);
    await vi.advanceTimersByTimeAsync(0);
    expect(code(await owner.dispatch(command({ key: "k2" }), far()))).toBe("CONFIRMATION_BUSY");
    expect(code(await owner.dispatch(command({ body: { ...BODY, inputs: ["/x.wav"] } }), far()))).toBe("CONFIRMATION_CONFLICT");
    const repeat = owner.dispatch(command(), Date.now() + 700_000);
    await vi.advanceTimersByTimeAsync(600_000);
    expect(code(await first)).toBe("CONFIRMATION_EXPIRED");
    expect(code(await repeat)).toBe("CONFIRMATION_EXPIRED");
    expect(host.cancel).toHaveBeenCalledWith(CONFIRMATION_ID);
    expect(owner.review()).toBeNull();
  });

  it.each([
    ["an assistant's own appConfirmation", { appConfirmation: CONFIRMATION_ID }, "INVALID_OR_UNAVAILABLE_OPERATION"],
    ["a GET", { method: "GET", path: "/jobs/preview" }, "APP_CONFIRMATION_INVALID"],
    ["a job start without a key", { key: undefined }, "APP_CONFIRMATION_INVALID"],
    ["humanConfirmed beside it", { humanConfirmed: true }, "APP_CONFIRMATION_INVALID"],
    ["a past deadline", { }, "COMMAND_EXPIRED"],
  ])("refuses %s", async (name, extra, expected) => {
    const { owner, host } = harness();
    const deadline = name === "a past deadline" ? Date.now() - 1 : far();
    expect(code(await owner.dispatch(JSON.parse(JSON.stringify(command(extra))), deadline))).toBe(expected);
    expect(host.open).not.toHaveBeenCalled();
  });

  it("keeps another confirmation value in the request, which then fails the check", async () => {
    const { owner, dispatch } = harness();
    await owner.dispatch({ ...command(), confirmation: "assistant" }, far());
    expect(dispatch.mock.calls[0]![0]).toMatchObject({ confirmation: "assistant" });
  });

  it("opening failures answer the host's code; a stop while opening cancels the new confirmation", async () => {
    const failing = harness();
    failing.host.open.mockRejectedValueOnce("TOO_MANY_CONFIRMATIONS");
    expect(code(await failing.owner.dispatch(command(), far()))).toBe("TOO_MANY_CONFIRMATIONS");
    failing.host.open.mockRejectedValueOnce(new Error("lost"));
    expect(code(await failing.owner.dispatch(command(), far()))).toBe("CONFIRMATION_UNAVAILABLE");

    const stopping = harness();
    let opened!: (value: { id: string; expires: number }) => void;
    stopping.host.open.mockReturnValueOnce(new Promise((resolve) => (opened = resolve)));
    const answer = stopping.owner.dispatch(command(), far());
    await vi.advanceTimersByTimeAsync(0);
    stopping.owner.stop();
    opened({ id: CONFIRMATION_ID, expires: Date.now() + 600_000 });
    expect(code(await answer)).toBe("CONFIRMATION_CANCELLED");
    expect(stopping.host.cancel).toHaveBeenCalledWith(CONFIRMATION_ID);
  });

  it("a watch run is reviewed from its prepare answer and consumed on the host before it starts", async () => {
    const { owner, host, sent } = harness();
    await owner.dispatch({ method: "POST", path: "/service/prepare-run", mediaType: "watchdog", body: { watchId: "w1" } }, far());
    const apply = { method: "POST", path: "/service/apply-run", mediaType: "watchdog", body: { planId: "plan-1" }, confirmation: "app" };
    const answer = owner.dispatch(apply, far());
    await vi.advanceTimersByTimeAsync(0);
    expect(owner.review()).toMatchObject({ title: 'Run watch "Inbox" on 2 files?', items: ["/in/a.wav", "/in/b.wav"], itemsLabel: "All 2 items", actionLabel: "Apply to 2 items" });
    owner.decide(CONFIRMATION_ID, true);
    await answer;
    expect(host.consume).toHaveBeenCalledWith(CONFIRMATION_ID, { method: "POST", path: "/service/apply-run", mediaType: "watchdog", body: { planId: "plan-1" } });
    expect(sent.at(-1)!.request).toMatchObject({ path: "/service/apply-run", appConfirmation: CONFIRMATION_ID });
    expect(code(await owner.dispatch({ ...apply, body: { planId: "unknown" } }, far()))).toBe("PREVIEW_EXPIRED");
  });
});
