import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { newWatchRecord } from "../model/record";
import type { RunTrigger, WatchRecord } from "../model/types";
import { WatchdogScheduler, type SchedulerController } from "./scheduler";

function fakeController(watches: WatchRecord[]) {
  const listeners = new Set<() => void>();
  const running = new Set<string>();
  const runs: [string, RunTrigger][] = [];
  const controller: SchedulerController = {
    listWatches: () => watches.map((w) => structuredClone(w)),
    getWatch: (id) => watches.find((w) => w.id === id),
    isRunning: (id) => running.has(id),
    runNow: async (id, trigger) => {
      runs.push([id, trigger]);
    },
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
  return { controller, runs, running, changed: () => listeners.forEach((l) => l()) };
}

function watch(patch: (w: WatchRecord) => void): WatchRecord {
  const w = newWatchRecord("audio");
  w.enabled = true;
  w.input.folders = ["/m/In"];
  patch(w);
  return w;
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("the scheduler", () => {
  it("polls every 5 s and runs after the debounce; a poll never restarts a pending debounce, a notification does", async () => {
    const w = watch(() => {});
    const fake = fakeController([w]);
    let notify!: () => void;
    const scheduler = new WatchdogScheduler(fake.controller, {
      startWatch: async (_folder, _recursive, onChange) => {
        notify = onChange;
        return async () => {};
      },
    });
    scheduler.start();
    await vi.advanceTimersByTimeAsync(1_499);
    expect(fake.runs).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(fake.runs).toEqual([[w.id, "folder"]]);

    await vi.advanceTimersByTimeAsync(3_500); // the poll at 5 s starts a debounce
    await vi.advanceTimersByTimeAsync(1_000);
    notify(); // restarts it: 1,500 ms from now
    await vi.advanceTimersByTimeAsync(1_000);
    expect(fake.runs).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(500);
    expect(fake.runs).toHaveLength(2);
    scheduler.stop();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(fake.runs).toHaveLength(2);
  });

  it("runs an interval watch at the first tick, then whenever its interval has passed, never while running or quiet", async () => {
    const clock = { now: Date.parse("2026-03-01T12:00:00") };
    const w = watch((x) => {
      x.triggers.onNewFiles = false;
      x.triggers.intervalMs = 60_000;
    });
    const quiet = watch((x) => {
      x.triggers.onNewFiles = false;
      x.triggers.intervalMs = 60_000;
      x.triggers.quietHours = { start: "00:00", end: "00:00" };
    });
    const fake = fakeController([w, quiet]);
    const scheduler = new WatchdogScheduler(fake.controller, { clock: () => clock.now, startWatch: async () => async () => {} });
    scheduler.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(fake.runs).toEqual([[w.id, "interval"]]);
    for (let i = 0; i < 4; i += 1) {
      clock.now += 15_000;
      await vi.advanceTimersByTimeAsync(15_000);
    }
    expect(fake.runs).toEqual([[w.id, "interval"], [w.id, "interval"]]);
    fake.running.add(w.id);
    clock.now += 60_000;
    await vi.advanceTimersByTimeAsync(60_000);
    expect(fake.runs).toHaveLength(2);
    scheduler.stop();
  });

  it("keeps one folder watch per watch, folder and depth, and stops those no longer wanted", async () => {
    const w = watch((x) => (x.input.folders = ["/m/In", "/m/in", " "]));
    const fake = fakeController([w]);
    const started: string[] = [];
    const stopped: string[] = [];
    const scheduler = new WatchdogScheduler(fake.controller, {
      startWatch: async (folder, recursive) => {
        started.push(`${folder}:${recursive}`);
        return async () => void stopped.push(folder);
      },
    });
    scheduler.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(started).toEqual(["/m/In:true"]);
    w.input.recursive = false;
    fake.changed();
    await vi.advanceTimersByTimeAsync(0);
    expect(started).toEqual(["/m/In:true", "/m/In:false"]);
    expect(stopped).toEqual(["/m/In"]);
    w.enabled = false;
    fake.changed();
    await vi.advanceTimersByTimeAsync(0);
    expect(stopped).toEqual(["/m/In", "/m/In"]);
    scheduler.stop();
  });
});
