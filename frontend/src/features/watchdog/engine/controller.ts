import { analyticsErrorClass, ANALYTICS_EVENTS, captureAnalyticsEvent, readAnalyticsSettings } from "../../analytics";
import { watchdogLockLabel, type ModuleLockQueue } from "../../sidecar";
import { comparablePath } from "../../../lib/paths";
import { isSettled, markBaseline, recoverInFlight, selectEligible, INTERRUPTED } from "../model/ledger";
import { normalizeWatch, validateWatch, validateWatchForEnable } from "../model/record";
import type { WatchdogPersistence } from "../model/store";
import type { RunTrigger, WatchCandidate, WatchRecord, WatchRunRecord } from "../model/types";
import type { WatchModuleClients } from "./clients";
import { CANCELLED_BEFORE_START, runWatchModule, WATCH_DELETED, type FlowWriter, type RunOutcome } from "./runEngine";
import type { WatchSourceActions } from "./sourceActions";

// The watch engine: the watch list, enabling, runs and their bookkeeping.

export interface WatchScanner {
  listCandidates(watch: WatchRecord): Promise<WatchCandidate[]>;
}

export interface ApiRunReview {
  watch: WatchRecord;
  candidates: WatchCandidate[];
}

export type WatchLockGate = Pick<ModuleLockQueue, "acquire" | "holder" | "dropQueued">;

export interface WatchdogControllerOptions {
  persistence: WatchdogPersistence;
  scanner: WatchScanner;
  clients: WatchModuleClients;
  gate: WatchLockGate;
  flow: FlowWriter;
  sourceActions: WatchSourceActions;
  clock?: () => number;
  /** Reports a failed run; analytics by default. */
  reportFailedRun?: (properties: Record<string, unknown>) => void;
}

const PROGRESS_FLUSH_MS = 250;
const SETTINGS_CHANGED = "Watch settings changed while waiting. Review again.";

export const serializeWatch = (watch: WatchRecord | undefined) => JSON.stringify(watch ?? null);

function reportToAnalytics(properties: Record<string, unknown>): void {
  try {
    void captureAnalyticsEvent(ANALYTICS_EVENTS.watchdogRunFailed, properties, { isActive: readAnalyticsSettings().isActive }).catch(() => undefined);
  } catch {
    // Reporting never affects a run.
  }
}

class Chain {
  private tails = new Map<string, Promise<unknown>>();
  run<T>(key: string, work: () => Promise<T>): Promise<T> {
    const result = (this.tails.get(key) ?? Promise.resolve()).then(work, work);
    const tail = result.then(
      () => undefined,
      () => undefined,
    );
    this.tails.set(key, tail);
    void tail.then(() => {
      if (this.tails.get(key) === tail) this.tails.delete(key);
    });
    return result;
  }
}

export class WatchdogController {
  private watches: WatchRecord[] = [];
  private readonly listChain = new Chain();
  private readonly watchChains = new Chain();
  private readonly runChain = new Chain();
  private readonly runCounts = new Map<string, number>();
  private readonly deleting = new Set<string>();
  private readonly deleted = new Set<string>();
  private holder: { watchId: string; module: WatchRecord["module"]; operationId?: string } | undefined;
  private readonly apiWaiting = new Map<string, string>();
  private readonly apiCancelled = new Set<string>();
  private readonly listeners = new Set<() => void>();
  private pendingProgress: { completed: number; total: number } | undefined;
  private flushTimer: ReturnType<typeof setInterval> | undefined;
  private readonly clock: () => number;

  constructor(private readonly options: WatchdogControllerOptions) {
    this.clock = options.clock ?? Date.now;
  }

  private now(): Date {
    return new Date(this.clock());
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private notify(): void {
    for (const listener of [...this.listeners]) {
      try {
        listener();
      } catch (error) {
        console.error("[watchdog] listener failed", error);
      }
    }
  }

  listWatches(): WatchRecord[] {
    return this.watches.map((watch) => structuredClone(watch));
  }

  getWatch(id: string): WatchRecord | undefined {
    const watch = this.watches.find((entry) => entry.id === id);
    return watch ? structuredClone(watch) : undefined;
  }

  previewCandidates(watch: WatchRecord): Promise<WatchCandidate[]> {
    return this.options.scanner.listCandidates(watch);
  }

  isRunning(id: string): boolean {
    return (this.runCounts.get(id) ?? 0) > 0;
  }

  private isDeleted(id: string): boolean {
    return this.deleting.has(id) || this.deleted.has(id);
  }

  async hydrate(): Promise<void> {
    const { persistence } = this.options;
    this.watches = await persistence.loadWatches();
    const now = this.now();
    for (const watch of this.watches) {
      try {
        const { ledger, changed } = recoverInFlight(await persistence.loadLedger(watch.id), now);
        if (changed) await persistence.saveLedger(watch.id, ledger);
        const runs = await persistence.loadRuns(watch.id);
        let interrupted = false;
        const repaired = runs.map((run) => {
          if (run.status !== "queued" && (run.status as string) !== "running") return run;
          interrupted = true;
          return { ...run, status: "failed" as const, finishedAt: now.toISOString(), errorSummary: INTERRUPTED };
        });
        if (interrupted) await persistence.replaceRuns(watch.id, repaired);
      } catch (error) {
        // A damaged ledger or history fails only this watch's recovery.
        console.error("[watchdog] could not recover the saved activity of a watch", error);
      }
    }
    this.notify();
  }

  saveWatch(watch: WatchRecord, expected?: WatchRecord): Promise<WatchRecord> {
    return this.listChain.run("list", async () => {
      if (this.isDeleted(watch.id)) throw new Error("Watch is being deleted.");
      if (expected !== undefined && serializeWatch(this.watches.find((entry) => entry.id === watch.id)) !== serializeWatch(expected)) {
        throw new Error("WATCH_CHANGED_REVIEW_AGAIN");
      }
      const saved = normalizeWatch({ ...structuredClone(watch), updatedAt: this.now().toISOString() });
      const index = this.watches.findIndex((entry) => entry.id === saved.id);
      const next = index >= 0 ? this.watches.map((entry, i) => (i === index ? saved : entry)) : [...this.watches, saved];
      await this.options.persistence.saveWatches(next);
      this.watches = next;
      this.notify();
      return structuredClone(saved);
    });
  }

  async deleteWatch(id: string): Promise<void> {
    if (this.isDeleted(id)) return;
    this.deleting.add(id);
    const module = this.watches.find((entry) => entry.id === id)?.module;
    try {
      await this.listChain.run("list", async () => {
        const next = this.watches.filter((entry) => entry.id !== id);
        await this.options.persistence.saveWatches(next);
        this.watches = next;
        this.deleted.add(id);
      });
    } catch (error) {
      this.deleting.delete(id);
      throw error;
    }
    if (module) this.options.gate.dropQueued(module, { owner: "watchdog", key: id });
    let failure: unknown;
    try {
      await this.options.persistence.deleteLedger(id);
    } catch (error) {
      failure = error;
    }
    if (this.holder?.watchId === id) this.cancelModule(this.holder.module, "watch-deleted");
    this.notify();
    if (failure !== undefined) {
      const message = failure instanceof Error ? failure.message : "unknown error";
      throw new Error(`Watch deleted, but its saved activity could not be removed: ${message}`);
    }
  }

  private cancelModule(module: WatchRecord["module"], reason: string): void {
    try {
      const client = module === "audio" ? this.options.clients.audio() : module === "pictures" ? this.options.clients.pictures() : this.options.clients.video();
      void client?.cancelConversion({ reason }).catch(() => undefined);
    } catch {
      // The run ends on its own.
    }
  }

  listRuns(id: string): Promise<WatchRunRecord[]> {
    return this.options.persistence.loadRuns(id);
  }

  resetWatchFailures(id: string): Promise<void> {
    return this.watchChains.run(id, async () => {
      if (this.isDeleted(id)) return;
      const ledger = await this.options.persistence.loadLedger(id);
      const kept = Object.fromEntries(Object.entries(ledger).filter(([, entry]) => entry.lastStatus !== "failed" && entry.lastStatus !== "poison"));
      await this.options.persistence.saveLedger(id, kept);
      this.notify();
    });
  }

  clearWatchLedger(id: string): Promise<void> {
    return this.watchChains.run(id, async () => {
      if (this.isDeleted(id)) return;
      await this.options.persistence.saveLedger(id, {});
      this.notify();
    });
  }

  async setEnabled(id: string, enabled: boolean, expected?: WatchRecord): Promise<WatchRecord> {
    if (this.isDeleted(id)) throw new Error("Watch is being deleted.");
    if (!enabled) {
      const current = this.watches.find((entry) => entry.id === id);
      if (!current) throw new Error("Watch not found.");
      return this.saveWatch({ ...current, enabled: false }, expected);
    }
    return this.watchChains.run(id, () => this.executeEnable(id, expected));
  }

  private async executeEnable(id: string, expected?: WatchRecord): Promise<WatchRecord> {
    if (this.isDeleted(id)) throw new Error("Watch is being deleted.");
    const watch = this.watches.find((entry) => entry.id === id);
    if (!watch) throw new Error("Watch not found.");
    const validation = validateWatchForEnable(watch);
    if (!validation.canEnable) throw new Error(validation.errors[0] ?? "This watch is not ready to enable.");
    if (watch.existingFilesPolicy !== "new-only") return this.saveWatch({ ...watch, enabled: true }, expected);
    const { persistence } = this.options;
    const candidates = await this.options.scanner.listCandidates(watch);
    const previous = await persistence.loadLedger(id);
    await persistence.saveLedger(id, markBaseline(previous, candidates, this.now()));
    try {
      return await this.saveWatch({ ...structuredClone(watch), enabled: true }, expected);
    } catch (error) {
      if (!this.isDeleted(id)) await persistence.saveLedger(id, previous);
      throw error;
    }
  }

  private deletedRun(id: string, trigger: RunTrigger): WatchRunRecord {
    const stamp = this.now().toISOString();
    return { id: crypto.randomUUID(), watchId: id, trigger, startedAt: stamp, finishedAt: stamp, status: "cancelled", fileCount: 0, successCount: 0, failCount: 0, errorSummary: WATCH_DELETED };
  }

  async runNow(id: string, trigger: RunTrigger = "manual"): Promise<WatchRunRecord> {
    if (this.isDeleted(id)) return this.deletedRun(id, trigger);
    return this.counted(id, () => this.executeRun(id, trigger));
  }

  async runReviewedApi(id: string, review: ApiRunReview, operationId: string): Promise<WatchRunRecord> {
    this.apiWaiting.set(operationId, id);
    try {
      if (this.isDeleted(id)) return this.deletedRun(id, "api");
      return await this.counted(id, () => this.executeRun(id, "api", review, operationId));
    } finally {
      this.apiWaiting.delete(operationId);
      this.apiCancelled.delete(operationId);
    }
  }

  cancelApiRun(watchId: string, operationId: string): void {
    if (this.apiWaiting.get(operationId) !== watchId) throw new Error("WATCH_RUN_NOT_ACTIVE");
    this.apiCancelled.add(operationId);
    if (this.holder?.watchId === watchId && this.holder.operationId === operationId) this.cancelModule(this.holder.module, "watchdog-api-cancel");
  }

  async previewApiRun(id: string): Promise<ApiRunReview> {
    const watch = this.watches.find((entry) => entry.id === id);
    if (!watch) throw new Error("Watch not found.");
    if (!watch.enabled || !watch.triggers.allowApiTrigger) throw new Error("WATCH_API_TRIGGER_DISABLED");
    const candidates = await this.options.scanner.listCandidates(watch);
    const ledger = await this.options.persistence.loadLedger(id);
    const nowMs = this.clock();
    const settled = candidates.filter((candidate) => isSettled(candidate, watch.folderWatch.settleMs, nowMs, ledger[comparablePath(candidate.path)]));
    return { watch: structuredClone(watch), candidates: structuredClone(selectEligible(watch, ledger, settled)) };
  }

  private async counted<T>(id: string, work: () => Promise<T>): Promise<T> {
    this.runCounts.set(id, (this.runCounts.get(id) ?? 0) + 1);
    try {
      return await this.watchChains.run(id, () => this.runChain.run("run", work));
    } finally {
      const left = (this.runCounts.get(id) ?? 1) - 1;
      if (left > 0) this.runCounts.set(id, left);
      else this.runCounts.delete(id);
    }
  }

  private async storeRun(run: WatchRunRecord): Promise<void> {
    await this.options.persistence.appendRun(run);
    this.notify();
  }

  private async executeRun(id: string, trigger: RunTrigger, review?: ApiRunReview, operationId?: string): Promise<WatchRunRecord> {
    if (this.isDeleted(id)) return this.deletedRun(id, trigger);
    const watch = this.watches.find((entry) => entry.id === id);
    if (!watch) throw new Error("Watch not found.");
    if (review && (!watch.enabled || !watch.triggers.allowApiTrigger || serializeWatch(watch) !== serializeWatch(review.watch))) {
      throw new Error("WATCH_CHANGED_REVIEW_AGAIN");
    }
    const started = this.now().toISOString();
    const base = { watchId: id, trigger, startedAt: started, fileCount: 0, successCount: 0, failCount: 0 };
    const validation = trigger === "manual" ? validateWatch(watch) : validateWatchForEnable(watch);
    if (validation.errors.length > 0) {
      const run: WatchRunRecord = { id: crypto.randomUUID(), ...base, status: "failed", errorSummary: validation.errors[0] };
      await this.storeRun(run);
      return run;
    }
    if (trigger !== "manual" && !watch.enabled) {
      return { id: crypto.randomUUID(), ...base, finishedAt: started, status: "skipped-empty" };
    }
    const { persistence } = this.options;
    const candidates = await this.options.scanner.listCandidates(watch);
    const ledger = await persistence.loadLedger(id);
    const nowMs = this.clock();
    const pool = trigger === "manual" ? candidates : candidates.filter((c) => isSettled(c, watch.folderWatch.settleMs, nowMs, ledger[comparablePath(c.path)]));
    let selected = selectEligible(watch, ledger, pool);
    if (review) {
      selected = selected.filter((file) => review.candidates.some((c) => c.path === file.path && c.size === file.size && c.mtimeMs === file.mtimeMs));
    }
    if (selected.length === 0) {
      const run: WatchRunRecord = { id: crypto.randomUUID(), ...base, status: "skipped-empty" };
      await this.storeRun(run);
      return run;
    }

    const module = watch.module;
    const lockHolder = this.options.gate.holder(module);
    const queued: WatchRunRecord = {
      id: crypto.randomUUID(),
      ...base,
      status: "queued",
      fileCount: selected.length,
      ...(lockHolder ? { queuedReason: `Waiting: ${lockHolder.label}` } : {}),
    };
    await this.storeRun(queued);
    const { flow } = this.options;
    flow.setMany({
      step: "queued",
      activeRunId: queued.id,
      activeWatchId: id,
      activeWatchName: watch.name,
      activeModule: module,
      queuedLabel: queued.queuedReason ?? "",
      isPreparingBatch: false,
      isStartingRun: false,
    });

    const release = await this.options.gate.acquire(module, "watchdog", watchdogLockLabel(watch.name), id);
    const held = this.options.gate.holder(module);
    if (held?.owner === "watchdog" && held.key === id) this.holder = { watchId: id, module, ...(operationId ? { operationId } : {}) };
    const attemptId = crypto.randomUUID();
    this.startFlush();
    let outcome: RunOutcome;
    try {
      outcome = await this.runHeld(watch, selected, attemptId, review, operationId);
    } finally {
      this.stopFlush();
      this.holder = undefined;
      release();
      flow.setMany({ step: "idle", activeRunId: null, isPreparingBatch: false, isStartingRun: false, isCancellingConversion: false, queuedLabel: "", progressSnapshot: null });
    }
    return this.finish(watch, queued, outcome);
  }

  private async runHeld(watch: WatchRecord, selected: WatchCandidate[], attemptId: string, review?: ApiRunReview, operationId?: string): Promise<RunOutcome> {
    const id = watch.id;
    if (this.isDeleted(id)) return { status: "cancelled", successCount: 0, failCount: 0, errorSummary: WATCH_DELETED };
    if (operationId && this.apiCancelled.has(operationId)) return { status: "cancelled", successCount: 0, failCount: 0, errorSummary: CANCELLED_BEFORE_START };
    let files = selected;
    if (review) {
      let fresh: ApiRunReview;
      try {
        fresh = await this.previewApiRun(id);
      } catch {
        return { status: "failed", successCount: 0, failCount: 0, errorSummary: SETTINGS_CHANGED };
      }
      if (serializeWatch(fresh.watch) !== serializeWatch(review.watch)) return { status: "failed", successCount: 0, failCount: 0, errorSummary: SETTINGS_CHANGED };
      const paths = new Set(fresh.candidates.map((c) => c.path));
      files = selected.filter((file) => paths.has(file.path));
      if (files.length === 0) return { status: "skipped-empty", successCount: 0, failCount: 0 };
    }
    const { persistence } = this.options;
    const ledger = await persistence.loadLedger(id);
    return runWatchModule(
      {
        watch,
        files,
        attemptId,
        persistence,
        listCandidates: (w) => this.options.scanner.listCandidates(w),
        sourceActions: this.options.sourceActions,
        clients: this.options.clients,
        flow: this.options.flow,
        now: () => this.now(),
        isDeleted: () => this.isDeleted(id),
        isApiCancelled: () => operationId !== undefined && this.apiCancelled.has(operationId),
        noteProgress: (completed, total) => {
          this.pendingProgress = { completed, total };
        },
      },
      ledger,
    );
  }

  private async finish(watch: WatchRecord, queued: WatchRunRecord, outcome: RunOutcome): Promise<WatchRunRecord> {
    const run: WatchRunRecord = { ...queued, ...outcome, finishedAt: this.now().toISOString() };
    if (outcome.errorSummary === undefined) delete run.errorSummary;
    if (this.isDeleted(watch.id)) return run;
    if (run.status === "failed") {
      (this.options.reportFailedRun ?? reportToAnalytics)({
        error_class: analyticsErrorClass(run.errorSummary).errorClass,
        module_id: watch.module,
        file_count: run.fileCount,
        fail_count: run.failCount,
      });
    }
    await this.options.persistence.appendRun(run);
    this.options.flow.setMany({
      lastRunSummary: {
        watchId: watch.id,
        watchName: watch.name,
        status: run.status,
        fileCount: run.fileCount,
        successCount: run.successCount,
        failCount: run.failCount,
        finishedAt: run.finishedAt,
        errorSummary: run.errorSummary ?? null,
      },
    });
    this.notify();
    return run;
  }

  private startFlush(): void {
    this.stopFlush();
    this.pendingProgress = undefined;
    this.flushTimer = setInterval(() => this.flushProgress(), PROGRESS_FLUSH_MS);
  }

  private flushProgress(): void {
    if (!this.pendingProgress) return;
    this.options.flow.setMany({ progressSnapshot: this.pendingProgress });
    this.pendingProgress = undefined;
  }

  private stopFlush(): void {
    if (this.flushTimer !== undefined) clearInterval(this.flushTimer);
    this.flushTimer = undefined;
    this.flushProgress();
  }
}
