import { pushShellNotice } from "../../../lib/notices";
import { finishCancelledRun } from "../../jobs";
import { isRecord } from "../controller/basics";
import { togglePause, type PauseClient } from "../controller/runControl";
import type { ReviewRow } from "../model/review";
import type { WizardLocalState, WizardOperationHost, WizardResultRow } from "./host";
import type { PlanAnswer, PlanClient, PlanReviewOperation } from "./planReview";
import { PAUSE_RESET, type WizardFlowPatch } from "./wizardFlow";

/** How often, and how far apart, a cancel that found no run yet is asked again. */
const CANCEL_RETRIES = 40;
const CANCEL_RETRY_MS = 250;

// A batch run of a flow-kept wizard from its start to its results: the run
// itself, the dry run, the one-click road, retrying a saved job, cancel and
// pause. Every answer is checked against the generation, so one that
// arrives after Start over changes nothing.

export const INCOMPLETE_REVIEW_MESSAGE = "The Review list did not finish loading. Prepare the batch again before starting.";
export const NO_JOB_ID_MESSAGE = "No job id is associated with this run - retry needs a saved job manifest.";

export interface RunClient extends PauseClient {
  runConversion<T = unknown>(payload?: unknown): Promise<T>;
  retryFailedJob<T = unknown>(payload?: unknown): Promise<T>;
  /** The retry without the host's own lock, for a caller that holds the module's lock itself. */
  retryFailedJobRaw?<T = unknown>(payload?: unknown): Promise<T>;
  cancelConversion<T = unknown>(payload?: unknown): Promise<T>;
}

/** A run answer, read field by field. */
export interface RunAnswer {
  summary?: { totalCount?: number };
  rows?: WizardResultRow[];
  hasMore?: boolean;
}

export interface RunRules {
  /** The module's run request for these rows. */
  payload(run: { rows: ReviewRow[]; total: number; attemptId: string; dryRun: boolean }): Record<string, unknown>;
  /** The module's retry request for a saved job. */
  retryPayload(retry: { jobId: string; attemptId: string; scope: "failed" | "all-incomplete" }): Record<string, unknown>;
  /** The operation a run is recorded under ("convert", "compress"). */
  operation(): string;
  /** The stop reason of a run the window's closing cut short. */
  cutShortReason: string;
  /** The sentence when no module process can be reached. */
  unreachable: string;
  /** Whether a plan asks for a look at the Review before a one-click run. */
  needsAttention(plan: PlanAnswer): boolean;
}

/** A one-click run with inputs of its own (a file-manager job), which never stops at the Review. */
export interface OneClickOverride {
  /** The module's plan request for the job. */
  request: Record<string, unknown>;
  /** The client the job plans and runs with. */
  client: (PlanClient & RunClient) | null;
  /** The sentence when the job finds nothing to convert. */
  noWork: string;
}

type Client = PlanClient & RunClient;

export class RunOperation<K extends string, C extends Client> {
  constructor(
    private readonly host: WizardOperationHost<K, WizardLocalState, C>,
    private readonly plans: PlanReviewOperation<K, C>,
    private readonly rules: RunRules,
  ) {}

  private get flow() {
    return this.host.flow;
  }

  private runnableRows(): ReviewRow[] {
    return this.flow.list<ReviewRow>("reviewRows").filter((row) => row.decision !== "skip");
  }

  private busy(): boolean {
    return this.flow.flag("isStartingRun") || this.flow.flag("isPreparingBatch") || this.host.inFlight;
  }

  startBlockReason(): string | undefined {
    if (this.host.local.reviewIncomplete && typeof this.flow.get("preparedBatchConflictResolution") !== "string") return INCOMPLETE_REVIEW_MESSAGE;
    return undefined;
  }

  /** The settled end of a run: its flags cleared when it is still the current one, and the lock given back. */
  private finish(generation: number, release: () => void, patch: WizardFlowPatch): void {
    if (this.host.isCurrent(generation)) this.flow.set(patch);
    this.host.inFlight = false;
    release();
  }

  async start(): Promise<void> {
    const { host } = this;
    if (this.busy()) return;
    const refusal = this.startBlockReason();
    if (refusal) {
      this.flow.set({ runtimeError: refusal });
      return;
    }
    host.inFlight = true;
    const release = await host.acquireLock("convert");
    const generation = host.nextGeneration();
    const attemptId = host.deps.makeAttemptId();
    try {
      const rows = this.runnableRows();
      const stored = this.flow.number("runTotalCount");
      const total = stored > 0 ? stored : rows.length;
      this.flow.set({
        isStartingRun: true,
        runtimeError: null,
        runCancelled: false,
        progressIndex: 0,
        progressPhase: "starting",
        runStartedAt: host.deps.now(),
        ...PAUSE_RESET,
        workerStats: null,
        runAttemptId: attemptId,
        runTotalCount: total,
        runOperation: this.rules.operation(),
        step: "progress",
      });
      host.setLocal({ reportExpanded: false });
      await this.execute(host.client(), rows, total, attemptId, generation, false);
    } finally {
      this.finish(generation, release, { isStartingRun: false, isCancellingConversion: false, ...PAUSE_RESET });
    }
  }

  async dryRun(): Promise<void> {
    const { host } = this;
    if (this.busy()) return;
    host.inFlight = true;
    const generation = host.nextGeneration();
    const release = await host.acquireLock("dry-run");
    try {
      if (!host.isCurrent(generation)) return;
      const attemptId = host.deps.makeAttemptId();
      this.flow.set({ isStartingRun: true, runtimeError: null, runCancelled: false, workerStats: null, runAttemptId: attemptId });
      host.setLocal({ reportExpanded: false });
      const rows = this.runnableRows();
      const stored = this.flow.number("runTotalCount");
      await this.execute(host.client(), rows, stored > 0 ? stored : rows.length, attemptId, generation, true);
    } finally {
      this.finish(generation, release, { isStartingRun: false });
    }
  }

  /**
   * The one-click road: plan, then run unless the plan needs a look first.
   * A job with inputs of its own never stops at the Review, since nobody may
   * be at the screen to answer it.
   */
  async oneClick(override?: OneClickOverride): Promise<void> {
    const { host, plans } = this;
    if (this.busy()) return;
    host.inFlight = true;
    const release = await host.acquireLock("convert", override ? "explorer" : "wizard");
    const generation = host.nextGeneration();
    const attemptId = host.deps.makeAttemptId();
    const client = override ? override.client : host.client();
    try {
      let plan: PlanAnswer;
      try {
        plan = await plans.requestPlan(client as C | null, override ? override.request : plans.sourcesRequest(true), this.rules.unreachable);
      } catch (error) {
        if (host.isCurrent(generation)) this.flow.set({ isPreparingBatch: false, runtimeError: host.rules.errorMessage(error, "prepare") });
        return;
      }
      if (!host.isCurrent(generation)) return;
      const total = typeof plan.rowCount === "number" ? plan.rowCount : (plan.rows?.length ?? 0);
      if (override && total === 0) {
        plans.applyPlan(plan, { isPreparingBatch: false, runtimeError: override.noWork, step: "results" });
        return;
      }
      if (total === 0 || (!override && this.rules.needsAttention(plan))) {
        const { total: rows } = plans.applyPlan(plan, { step: "review" });
        await plans.loadReviewRows(rows, true, generation);
        return;
      }
      const { ready } = plans.applyPlan(plan, {
        workerStats: null,
        runAttemptId: attemptId,
        runOperation: override ? "convert" : this.rules.operation(),
        isPreparingBatch: false,
        isStartingRun: true,
        progressPhase: "starting",
        runStartedAt: host.deps.now(),
        step: "progress",
      });
      await this.execute(host.client(), [], ready, attemptId, generation, false);
    } finally {
      this.finish(generation, release, { isStartingRun: false, isCancellingConversion: false, ...PAUSE_RESET });
    }
  }

  private async execute(client: C | null, rows: ReviewRow[], total: number, attemptId: string, generation: number, dryRun: boolean): Promise<void> {
    if (!client) {
      this.flow.set({ runtimeError: this.rules.unreachable, step: "results" });
      return;
    }
    const payload = this.rules.payload({ rows, total, attemptId, dryRun });
    try {
      const answer = await client.runConversion<RunAnswer>(payload);
      if (!this.host.isCurrent(generation)) return;
      this.applyAnswer(answer ?? {});
    } catch (error) {
      if (!this.host.isCurrent(generation)) return;
      this.applyFailure(error);
    }
  }

  private applyAnswer(answer: RunAnswer): void {
    this.flow.set({
      runtimeError: null,
      runResult: answer,
      progressIndex: answer.summary?.totalCount ?? this.flow.number("progressIndex"),
      runStartedAt: null,
      step: "results",
      reviewRows: [],
    });
    this.host.setLocal({ resultRows: Array.isArray(answer.rows) ? answer.rows : [], resultHasMore: answer.hasMore === true, reportExpanded: true });
  }

  private applyFailure(error: unknown): void {
    const { host } = this;
    const result = this.flow.get("runResult");
    const cancelled = this.flow.flag("runCancelled") || (isRecord(result) && (result.cancelled === true || result.interruptedReason === "cancel"));
    if (cancelled) {
      finishCancelledRun(this.flow.store, host.deps.now());
    } else if (host.rules.isHostShutdown(error)) {
      this.recordCutShortByClosing();
    } else {
      this.flow.set({ runStartedAt: null, runtimeError: host.rules.errorMessage(error, "run"), step: "results" });
    }
    host.setLocal({ reportExpanded: true });
  }

  /** The total the progress fraction counts against. */
  progressTotal(): number {
    const stored = this.flow.number("runTotalCount");
    if (stored > 0) return stored;
    const result = this.flow.get("runResult");
    const summary = isRecord(result) && isRecord(result.summary) ? result.summary : undefined;
    if (summary && typeof summary.totalCount === "number" && summary.totalCount > 0) return summary.totalCount;
    return this.runnableRows().length;
  }

  /**
   * The window closed while the module converted. The run is kept as
   * interrupted with what the screen knew, until the module can say what
   * really finished.
   */
  private recordCutShortByClosing(): void {
    const total = this.progressTotal();
    const done = Math.min(Math.max(this.flow.number("progressIndex"), 0), total);
    const startedAt = this.flow.get("runStartedAt");
    const runResult = {
      jobId: null,
      summary: {
        totalCount: total,
        completedCount: done,
        failedCount: 0,
        skippedCount: total - done,
        jobStartTime: new Date(typeof startedAt === "number" ? startedAt : this.host.deps.now()).toISOString(),
      },
      rows: [],
      hasMore: false,
      cancelled: false,
      dryRun: false,
      interruptedReason: this.rules.cutShortReason,
      successfulRowsOmitted: false,
      skippedRowsOmitted: false,
    };
    this.flow.set({ runResult, runtimeError: null, runStartedAt: null, step: "results" });
  }

  private retryBlocked(): boolean {
    return this.busy() || this.flow.flag("isRetryingFailed");
  }

  private async retryJob(jobId: string, scope: "failed" | "all-incomplete"): Promise<void> {
    const { host } = this;
    if (this.retryBlocked()) return;
    const client = host.client();
    if (!client) {
      this.flow.set({ runtimeError: this.rules.unreachable });
      return;
    }
    host.inFlight = true;
    const generation = host.nextGeneration();
    const release = await host.acquireLock(scope === "failed" ? "retry" : "resume");
    try {
      if (!host.isCurrent(generation)) return;
      const attemptId = host.deps.makeAttemptId();
      this.flow.set({
        isRetryingFailed: true,
        runtimeError: null,
        runResult: null,
        runCancelled: false,
        progressIndex: 0,
        runStartedAt: host.deps.now(),
        ...PAUSE_RESET,
        workerStats: null,
        runAttemptId: attemptId,
        runOperation: this.rules.operation(),
        step: "progress",
      });
      host.setLocal({ resultRows: [], resultHasMore: false });
      // This screen holds the module's lock already; the host's own retry
      // would wait for that same lock and never run.
      const retry = (payload: unknown) => (client.retryFailedJobRaw ? client.retryFailedJobRaw(payload) : client.retryFailedJob(payload));
      try {
        const answer = (await retry(this.rules.retryPayload({ jobId, attemptId, scope }))) as RunAnswer | undefined;
        if (host.isCurrent(generation)) this.applyAnswer(answer ?? {});
      } catch (error) {
        if (host.isCurrent(generation)) this.applyFailure(error);
      }
    } finally {
      this.finish(generation, release, { isRetryingFailed: false, isCancellingConversion: false });
    }
  }

  async retryFailed(): Promise<void> {
    if (this.retryBlocked()) return;
    const result = this.flow.get("runResult");
    const jobId = isRecord(result) && typeof result.jobId === "string" ? result.jobId : "";
    if (!jobId) {
      this.flow.set({ runtimeError: NO_JOB_ID_MESSAGE });
      return;
    }
    await this.retryJob(jobId, "failed");
  }

  async resumeJob(jobId: string): Promise<void> {
    await this.retryJob(jobId, "all-incomplete");
  }

  async cancel(): Promise<void> {
    const { host } = this;
    const holder = host.deps.lockQueue.holder(host.rules.lockName);
    if (holder && (holder.owner === "watchdog" || holder.owner === "compress")) {
      pushShellNotice({ level: "warning", source: "Convert", message: "Another conversion is running. Cancel it from Compress, Watchdog, or Jobs." });
      return;
    }
    if (this.flow.text("step") !== "progress" || this.flow.flag("isCancellingConversion")) return;
    const client = host.client();
    if (!client) {
      this.flow.set({ runtimeError: this.rules.unreachable, step: "results" });
      return;
    }
    const starting = host.inFlight || this.flow.flag("isStartingRun") || this.flow.flag("isRetryingFailed");
    this.flow.set({ isCancellingConversion: true, runCancelled: true });
    try {
      let answer = await client.cancelConversion({ reason: "user-cancel" });
      // A cancel pressed while the run is being handed over can reach the
      // module before the run does; it answers that nothing runs. The cancel
      // is asked again until the run takes it or has ended.
      for (let tries = 0; starting && isRecord(answer) && answer.cancelled === false && tries < CANCEL_RETRIES; tries += 1) {
        await new Promise((resolve) => setTimeout(resolve, CANCEL_RETRY_MS));
        if (!host.inFlight || this.flow.text("step") !== "progress" || !this.flow.flag("runCancelled")) break;
        answer = await client.cancelConversion({ reason: "user-cancel" });
      }
      if (!starting) finishCancelledRun(this.flow.store, host.deps.now());
    } catch (error) {
      const message = host.rules.errorMessage(error, "cancel");
      if (starting) this.flow.set({ runCancelled: false, isCancellingConversion: false });
      else finishCancelledRun(this.flow.store, host.deps.now());
      this.flow.set({ runtimeError: message });
    }
  }

  async togglePause(): Promise<void> {
    const client = this.host.client();
    if (!client || this.flow.text("step") !== "progress" || this.flow.flag("isCancellingConversion")) return;
    try {
      const startedAt = this.flow.get("pauseStartedAt");
      const state = {
        isProgressPaused: this.flow.flag("isProgressPaused"),
        pauseStartedAt: typeof startedAt === "number" ? startedAt : null,
        pausedDurationMs: this.flow.number("pausedDurationMs"),
      };
      const next = await togglePause(client, state, this.host.deps.now());
      this.flow.set(next.isProgressPaused ? { isProgressPaused: true, pauseStartedAt: next.pauseStartedAt } : { ...next });
    } catch (error) {
      this.flow.set({ runtimeError: this.host.rules.errorMessage(error, "pause") });
    }
  }
}
