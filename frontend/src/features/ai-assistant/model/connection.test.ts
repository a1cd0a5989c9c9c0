import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ModuleLockQueue } from "../../sidecar";
import { AppConfirmationOwner } from "./confirmationOwner";
import { PollLoop, stopAutomationConnection, type ConnectionStatus } from "./connection";
import { AutomationJobDispatcher } from "./dispatcher";
import type { AutomationAnswer } from "./request";

function harness(polls: (() => unknown)[]) {
  const statuses: ConnectionStatus[] = [];
  const replies: { id: string; result: AutomationAnswer }[] = [];
  const api = vi.fn(async (): Promise<AutomationAnswer> => ({ status: 200, data: { module: "audio" } }));
  const host = {
    poll: vi.fn(async () => {
      const next = polls.shift();
      return next ? next() : { command: null };
    }),
    reply: vi.fn(async (id: string, result: AutomationAnswer) => {
      replies.push({ id, result });
    }),
    disconnect: vi.fn(async () => {}),
  };
  const dispatcher = new AutomationJobDispatcher({ api, watchdog: () => null, jobs: { save() {} }, locks: new ModuleLockQueue() });
  const owner = new AppConfirmationOwner({
    dispatcher,
    host: { open: async () => ({ id: "0".repeat(32), expires: Date.now() + 600_000 }), cancel: async () => {}, consume: async () => {} },
  });
  let disconnecting = false;
  const onExpired = vi.fn();
  const loop = new PollLoop({ host, dispatcher, owner, setStatus: (s) => statuses.push(s), onExpired, userDisconnecting: () => disconnecting });
  return { loop, host, api, replies, statuses, onExpired, owner, setDisconnecting: (v: boolean) => (disconnecting = v) };
}

const health = (id: string) => () => ({ command: { id, request: { method: "GET", path: "/health", mediaType: "audio" }, expires: Date.now() + 60_000 }, longPoll: false });

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("poll loop", () => {
  it("answers each command and polls again 250 ms after a long poll, else 2,000 ms after", async () => {
    const { loop, host, replies, statuses } = harness([() => ({ command: null, longPoll: true }), health("c1")]);
    loop.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(host.poll).toHaveBeenCalledTimes(1);
    expect(statuses).toEqual(["connected"]);
    await vi.advanceTimersByTimeAsync(249);
    expect(host.poll).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(host.poll).toHaveBeenCalledTimes(2);
    expect(replies).toEqual([{ id: "c1", result: { status: 200, data: { module: "audio" } } }]);
    await vi.advanceTimersByTimeAsync(1_999);
    expect(host.poll).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(host.poll).toHaveBeenCalledTimes(3);
    await loop.stop();
  });

  it("keeps polling every 2,000 ms after an error and never replays a failed command", async () => {
    const { loop, host, statuses, api } = harness([
      () => {
        throw "AI_CONNECTION_UNAVAILABLE";
      },
      health("c1"),
    ]);
    host.reply.mockRejectedValueOnce("AI_CONNECTION_UNAVAILABLE");
    loop.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(statuses).toEqual(["interrupted"]);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(statuses).toEqual(["interrupted", "connected", "interrupted"]);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(host.poll).toHaveBeenCalledTimes(3);
    expect(api).toHaveBeenCalledTimes(1);
    await loop.stop();
  });

  it.each(["AI_NOT_CONNECTED", "DEVICE_UNAUTHORIZED"])("ends the connection when a poll fails with %s", async (failure) => {
    const { loop, host, statuses, onExpired } = harness([
      () => {
        throw failure;
      },
    ]);
    loop.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(statuses).toEqual(["expired"]);
    expect(onExpired).toHaveBeenCalledTimes(1);
    expect(host.disconnect).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(host.poll).toHaveBeenCalledTimes(1);
  });

  it("polls on while an app confirmation waits, and ignores what arrives during a user disconnect", async () => {
    const appCommand = () => ({
      command: {
        id: "c-app",
        request: { method: "POST", path: "/jobs", mediaType: "audio", key: "k", body: {}, confirmation: "app" },
        expires: Date.now() + 60_000,
      },
      longPoll: true,
    });
    const { loop, host, replies, setDisconnecting, api } = harness([appCommand, health("c2")]);
    api.mockResolvedValueOnce({ status: 200, data: { inputCount: 1, outputCount: 1, files: [{ input: "/a.wav", outputs: ["/a.mp3"] }], request: { outputDirectory: "/", options: { overwrite: false } } } });
    loop.start();
    await vi.advanceTimersByTimeAsync(0);
    await vi.advanceTimersByTimeAsync(250);
    expect(host.poll).toHaveBeenCalledTimes(2);
    expect(replies.map((r) => r.id)).toEqual(["c2"]);
    setDisconnecting(true);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(host.poll).toHaveBeenCalledTimes(3);
    expect(replies.map((r) => r.id)).toEqual(["c2"]);
    await loop.stop();
    // Stopping closed the review, so the waiting command is answered as cancelled.
    await vi.advanceTimersByTimeAsync(0);
    expect(host.reply).toHaveBeenCalledTimes(1);
  });

  it("stops once: quiesce, drain, disconnect even after a failed drain, then stop", async () => {
    const dispatcher = new AutomationJobDispatcher({ api: vi.fn(), watchdog: () => null, jobs: { save() {} }, locks: new ModuleLockQueue() });
    const order: string[] = [];
    vi.spyOn(dispatcher, "drain").mockImplementation(async () => {
      order.push(`drain:${dispatcher.isStopped}`);
      throw new Error("lost");
    });
    vi.spyOn(dispatcher, "stop").mockImplementation(() => order.push("stop"));
    const disconnect = vi.fn(async () => {
      order.push("disconnect");
      throw "AI_CONNECTION_UNAVAILABLE";
    });
    const first = stopAutomationConnection(dispatcher, disconnect);
    expect(stopAutomationConnection(dispatcher, disconnect)).toBe(first);
    await expect(first).rejects.toBe("AI_CONNECTION_UNAVAILABLE");
    expect(order).toEqual(["drain:true", "disconnect", "stop"]);
    expect(disconnect).toHaveBeenCalledTimes(1);
  });
});
