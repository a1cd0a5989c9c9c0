import * as fs from "../../../platform/fs";
import { isQuietTime } from "../model/ledger";
import type { RunTrigger, WatchRecord } from "../model/types";

// Starts watch runs: when files appear (file-system notifications and a
// folder poll) and on intervals.

export interface SchedulerController {
  listWatches(): WatchRecord[];
  getWatch(id: string): WatchRecord | undefined;
  isRunning(id: string): boolean;
  runNow(id: string, trigger: RunTrigger): Promise<unknown>;
  subscribe(listener: () => void): () => void;
}

export type StartFolderWatch = (folder: string, recursive: boolean, onChange: () => void) => Promise<() => Promise<void>>;

export const shellFolderWatch: StartFolderWatch = (folder, recursive, onChange) =>
  fs.watch(folder, () => onChange(), { recursive, delayMs: 500 });

export interface SchedulerOptions {
  pollMs?: number;
  intervalTickMs?: number;
  clock?: () => number;
  startWatch?: StartFolderWatch;
}

const MIN_DEBOUNCE_MS = 250;

function watchKey(watch: WatchRecord, folder: string): string {
  return `${watch.id}:${folder.toLowerCase()}:${watch.input.recursive ? 1 : 0}`;
}

export class WatchdogScheduler {
  private readonly pollMs: number;
  private readonly intervalTickMs: number;
  private readonly clock: () => number;
  private readonly startWatch: StartFolderWatch;
  private pollTimer: ReturnType<typeof setInterval> | undefined;
  private intervalTimer: ReturnType<typeof setInterval> | undefined;
  private readonly debounces = new Map<string, ReturnType<typeof setTimeout>>();
  private readonly lastIntervalStart = new Map<string, number>();
  private readonly folderWatches = new Map<string, { stop: () => Promise<void> }>();
  private readonly starting = new Set<string>();
  private unsubscribe: (() => void) | undefined;
  private resyncs: Promise<void> = Promise.resolve();
  private generation = 0;
  private started = false;
  private intervalTickRunning = false;

  constructor(
    private readonly controller: SchedulerController,
    options: SchedulerOptions = {},
  ) {
    this.pollMs = options.pollMs ?? 5_000;
    this.intervalTickMs = options.intervalTickMs ?? 15_000;
    this.clock = options.clock ?? Date.now;
    this.startWatch = options.startWatch ?? shellFolderWatch;
  }

  start(): void {
    this.stop();
    this.started = true;
    this.generation += 1;
    this.unsubscribe = this.controller.subscribe(() => this.queueResync());
    this.pollTimer = setInterval(() => this.folderTick(), this.pollMs);
    this.intervalTimer = setInterval(() => void this.intervalTick(), this.intervalTickMs);
    this.queueResync();
    this.folderTick();
    void this.intervalTick();
  }

  stop(): void {
    if (this.pollTimer !== undefined) clearInterval(this.pollTimer);
    if (this.intervalTimer !== undefined) clearInterval(this.intervalTimer);
    this.pollTimer = undefined;
    this.intervalTimer = undefined;
    for (const timer of this.debounces.values()) clearTimeout(timer);
    this.debounces.clear();
    for (const entry of this.folderWatches.values()) void entry.stop().catch(() => undefined);
    this.folderWatches.clear();
    this.unsubscribe?.();
    this.unsubscribe = undefined;
    this.started = false;
    this.generation += 1;
  }

  private folderTick(): void {
    for (const watch of this.controller.listWatches()) {
      if (watch.enabled && watch.triggers.onNewFiles && !this.controller.isRunning(watch.id)) this.scheduleFolderRun(watch, "poll");
    }
  }

  /** A poll leaves a pending debounce alone; a notification restarts it. */
  private scheduleFolderRun(watch: WatchRecord, source: "poll" | "notification"): void {
    if (this.controller.isRunning(watch.id)) return;
    const pending = this.debounces.get(watch.id);
    if (pending !== undefined) {
      if (source === "poll") return;
      clearTimeout(pending);
    }
    const timer = setTimeout(() => {
      this.debounces.delete(watch.id);
      if (this.controller.isRunning(watch.id)) return;
      void this.controller.runNow(watch.id, "folder").catch((error) => console.error("[watchdog] folder run failed", error));
    }, Math.max(watch.folderWatch.debounceMs, MIN_DEBOUNCE_MS));
    this.debounces.set(watch.id, timer);
  }

  private async intervalTick(): Promise<void> {
    if (this.intervalTickRunning) return;
    this.intervalTickRunning = true;
    const generation = this.generation;
    try {
      for (const watch of this.controller.listWatches()) {
        if (!this.started || generation !== this.generation) return;
        const interval = watch.triggers.intervalMs;
        if (!watch.enabled || typeof interval !== "number" || interval <= 0) continue;
        const now = this.clock();
        if (isQuietTime(new Date(now), watch.triggers.quietHours)) continue;
        if (this.controller.isRunning(watch.id)) continue;
        if (now - (this.lastIntervalStart.get(watch.id) ?? 0) < interval) continue;
        this.lastIntervalStart.set(watch.id, now);
        try {
          await this.controller.runNow(watch.id, "interval");
        } catch (error) {
          console.error("[watchdog] interval run failed", error);
        }
      }
    } finally {
      this.intervalTickRunning = false;
    }
  }

  private queueResync(): void {
    const generation = this.generation;
    this.resyncs = this.resyncs.then(() => this.resync(generation)).catch((error) => console.error("[watchdog] folder watching failed", error));
  }

  private async resync(generation: number): Promise<void> {
    if (!this.started || generation !== this.generation) return;
    const wanted = new Map<string, { watch: WatchRecord; folder: string }>();
    for (const watch of this.controller.listWatches()) {
      if (!watch.enabled || !watch.triggers.onNewFiles) continue;
      for (const folder of watch.input.folders) {
        const key = watchKey(watch, folder);
        if (folder.trim() !== "" && !wanted.has(key)) wanted.set(key, { watch, folder });
      }
    }
    for (const [key, entry] of this.folderWatches) {
      if (wanted.has(key)) continue;
      this.folderWatches.delete(key);
      void entry.stop().catch(() => undefined);
    }
    for (const [key, { watch, folder }] of wanted) {
      if (this.folderWatches.has(key) || this.starting.has(key)) continue;
      this.starting.add(key);
      let stop: (() => Promise<void>) | undefined;
      try {
        stop = await this.startWatch(folder, watch.input.recursive, () => this.notified(watch.id));
      } catch {
        // The poll still covers this folder.
      } finally {
        this.starting.delete(key);
      }
      if (!stop) continue;
      const current = this.controller.getWatch(watch.id);
      const stillWanted = current?.enabled === true && current.triggers.onNewFiles && current.input.folders.includes(folder) && current.input.recursive === watch.input.recursive;
      if (!this.started || generation !== this.generation || this.folderWatches.has(key) || !stillWanted) {
        void stop().catch(() => undefined);
        continue;
      }
      this.folderWatches.set(key, { stop });
    }
  }

  private notified(id: string): void {
    if (!this.started) return;
    const watch = this.controller.getWatch(id);
    if (watch?.enabled && watch.triggers.onNewFiles) this.scheduleFolderRun(watch, "notification");
  }
}
