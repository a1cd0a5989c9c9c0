import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { SaveInventory } from "../model/save";
import {
  INVENTORY_LOAD_FAILED,
  INVENTORY_UNAVAILABLE,
  JOBS_LOAD_FAILED,
  createSingleFlight,
  followInventory,
  followSaveJobs,
  type SavePollApi,
} from "./savePolls";

function inventory(
  status: SaveInventory["status"],
  check: SaveInventory["enrichment"]["status"],
): SaveInventory {
  return {
    id: "inventory-1",
    status,
    sourceRoot: "/media/card",
    filesSeen: 3,
    categories: [],
    coverage: {
      unreadableCount: 0,
      skippedDirectoryCount: 0,
      filteredFileCount: 0,
      unreadableSamples: [],
      skippedDirectorySamples: [],
      samplesTruncated: false,
    },
    enrichment: {
      status: check,
      hashed: 0,
      changed: 0,
      unreadable: 0,
      pending: 0,
    },
    reviewPile: [],
    cameraHints: [],
  };
}

function api(
  answers: Partial<
    Record<keyof SavePollApi, (...args: unknown[]) => Promise<unknown>>
  >,
): SavePollApi {
  return {
    getSaveInventory: vi.fn(
      answers.getSaveInventory ?? (async () => ({ inventory: null })),
    ),
    listSaveTransfers: vi.fn(
      answers.listSaveTransfers ?? (async () => ({ jobs: [], total: 0 })),
    ),
  } as unknown as SavePollApi;
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("inventory poll", () => {
  it("asks every 1,000 ms while the scan or its file check runs, then stops", async () => {
    const answers = [
      inventory("running", "pending"),
      inventory("complete", "running"),
      inventory("complete", "complete"),
    ];
    const calls = api({
      getSaveInventory: async () => ({ inventory: answers.shift() }),
    });
    const seen: string[] = [];
    followInventory(calls, "inventory-1", {
      onInventory: (i) => seen.push(`${i.status}/${i.enrichment.status}`),
      onUnknown: () => seen.push("unknown"),
      onError: () => seen.push("error"),
    });
    await vi.advanceTimersByTimeAsync(0);
    expect(seen).toEqual(["running/pending"]);
    await vi.advanceTimersByTimeAsync(999);
    expect(calls.getSaveInventory).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    await vi.advanceTimersByTimeAsync(1000);
    await vi.advanceTimersByTimeAsync(5000);
    expect(seen).toEqual([
      "running/pending",
      "complete/running",
      "complete/complete",
    ]);
    expect(calls.getSaveInventory).toHaveBeenCalledTimes(3);
  });

  it.each([
    [
      "an unknown inventory",
      async () => ({ inventory: null }),
      "unknown",
      INVENTORY_UNAVAILABLE,
    ],
    [
      "a failed request",
      async () => Promise.reject(new Error("closed")),
      "error",
      INVENTORY_LOAD_FAILED,
    ],
  ])("stops on %s with its sentence", async (_, answer, kind, sentence) => {
    const calls = api({ getSaveInventory: answer });
    const seen: string[] = [];
    followInventory(calls, "inventory-1", {
      onInventory: () => seen.push("inventory"),
      onUnknown: (message) => seen.push(`unknown: ${message}`),
      onError: (message) => seen.push(`error: ${message}`),
    });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(seen).toEqual([`${kind}: ${sentence}`]);
    expect(calls.getSaveInventory).toHaveBeenCalledTimes(1);
  });

  it("reports nothing once stopped", async () => {
    let answer: (value: unknown) => void = () => undefined;
    const calls = api({
      getSaveInventory: () => new Promise((resolve) => (answer = resolve)),
    });
    const onInventory = vi.fn();
    const stop = followInventory(calls, "inventory-1", {
      onInventory,
      onUnknown: vi.fn(),
      onError: vi.fn(),
    });
    stop();
    answer({ inventory: inventory("running", "pending") });
    await vi.advanceTimersByTimeAsync(5000);
    expect(onInventory).not.toHaveBeenCalled();
    expect(calls.getSaveInventory).toHaveBeenCalledTimes(1);
  });
});

describe("jobs poll", () => {
  it("asks 1,500 ms after each answer, never while one is out", async () => {
    let answer: (value: unknown) => void = () => undefined;
    const calls = api({
      listSaveTransfers: () => new Promise((resolve) => (answer = resolve)),
    });
    const onJobs = vi.fn();
    const poll = followSaveJobs(calls, { onJobs, onError: vi.fn() });
    await vi.advanceTimersByTimeAsync(5000);
    expect(calls.listSaveTransfers).toHaveBeenCalledTimes(1);
    expect(calls.listSaveTransfers).toHaveBeenCalledWith({
      offset: 0,
      limit: 50,
      query: "",
    });
    answer({ jobs: [], total: 0 });
    await vi.advanceTimersByTimeAsync(1499);
    expect(calls.listSaveTransfers).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls.listSaveTransfers).toHaveBeenCalledTimes(2);
    // A refresh while a request is out asks once more right after it.
    poll.refresh();
    poll.refresh();
    answer({ jobs: [], total: 0 });
    await vi.advanceTimersByTimeAsync(0);
    expect(calls.listSaveTransfers).toHaveBeenCalledTimes(3);
    expect(onJobs).toHaveBeenCalledTimes(2);
    poll.stop();
  });

  it("stops after a failure until retried", async () => {
    let fail = true;
    const calls = api({
      listSaveTransfers: async () =>
        fail ? Promise.reject(new Error("gone")) : { jobs: [], total: 0 },
    });
    const onError = vi.fn();
    const onJobs = vi.fn();
    const poll = followSaveJobs(calls, { onJobs, onError });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(onError).toHaveBeenCalledWith(JOBS_LOAD_FAILED);
    expect(calls.listSaveTransfers).toHaveBeenCalledTimes(1);
    fail = false;
    poll.refresh();
    await vi.advanceTimersByTimeAsync(1500);
    expect(onJobs).toHaveBeenCalledTimes(2);
    poll.stop();
  });
});

describe("single-flight actions", () => {
  it("ignores a second press of the same action while the first runs", async () => {
    const run = createSingleFlight();
    let finish: (value: string) => void = () => undefined;
    const start = vi.fn(
      () => new Promise<string>((resolve) => (finish = resolve)),
    );
    const first = run("start", start);
    const second = run("start", start);
    const other = run("pause", async () => "paused");
    expect(start).toHaveBeenCalledTimes(1);
    expect(await second).toBeUndefined();
    expect(await other).toBe("paused");
    finish("started");
    expect(await first).toBe("started");
    expect(await run("start", async () => "again")).toBe("again");
  });

  it("frees the action after a failure", async () => {
    const run = createSingleFlight();
    await expect(
      run("scan", async () => Promise.reject(new Error("busy"))),
    ).rejects.toThrow("busy");
    expect(await run("scan", async () => "scanned")).toBe("scanned");
  });
});
