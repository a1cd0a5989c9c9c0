import type { FlowStore } from "./flowStore";

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

export function isRunCancelled(store: FlowStore): boolean {
  if (store.get<unknown>("runCancelled", false) === true) return true;
  const result = store.get<unknown>("runResult", null);
  return isRecord(result) && (result.cancelled === true || result.interruptedReason === "cancel");
}

export function isConvertRunning(store: FlowStore): boolean {
  return store.get<unknown>("step", "setup-source") === "progress" && !isRunCancelled(store);
}

function nonZeroNumber(value: unknown): number | undefined {
  return typeof value === "number" && value !== 0 && Number.isFinite(value) ? value : undefined;
}

export interface RunProgressEstimate {
  total: number;
  completed: number;
  skipped: number;
  jobStartTime: string;
}

export function estimateRunProgress(store: FlowStore, now: number = Date.now()): RunProgressEstimate {
  const snapshot = store.get<unknown>("progressSnapshot", null);
  const snap = isRecord(snapshot) ? snapshot : {};
  const runTotal = store.get<unknown>("runTotalCount", 0);
  const rows = store.get<unknown>("reviewRows", []);
  const total =
    typeof runTotal === "number" && runTotal > 0
      ? runTotal
      : (nonZeroNumber(snap.total) ?? (Array.isArray(rows) ? rows.length : 0));
  const index = store.get<unknown>("progressIndex", 0);
  const rawCompleted = nonZeroNumber(snap.completed) ?? (typeof index === "number" ? index : 0);
  const completed = Math.min(Math.max(rawCompleted, 0), total);
  const startedAt = store.get<unknown>("runStartedAt", null);
  return {
    total,
    completed,
    skipped: Math.max(total - completed, 0),
    jobStartTime: new Date(typeof startedAt === "number" ? startedAt : now).toISOString(),
  };
}

const FINISHED_RUN_STATE = {
  runCancelled: true,
  runtimeError: null,
  resultItems: [],
  step: "results",
  isCancellingConversion: false,
  isStartingRun: false,
  isRetryingFailed: false,
  isProgressPaused: false,
  runStartedAt: null,
  pauseStartedAt: null,
  pausedDurationMs: 0,
  workerStats: null,
};

/** Ends an audio run that was cancelled, with what is known of its progress. */
export function finishCancelledRun(store: FlowStore, now?: number): void {
  const { total, completed, skipped, jobStartTime } = estimateRunProgress(store, now);
  const previous = store.get<unknown>("runResult", null);
  const runResult: Record<string, unknown> = {
    summary: { totalCount: total, completedCount: completed, failedCount: 0, skippedCount: skipped, jobStartTime },
    rows: [],
    cancelled: true,
    interruptedReason: "cancel",
    successfulRowsOmitted: true,
    skippedRowsOmitted: true,
  };
  if (isRecord(previous) && previous.jobId !== undefined) runResult.jobId = previous.jobId;
  store.setMany({ runResult, ...FINISHED_RUN_STATE, resultItems: [] });
}

/** Ends a picture or video run that was cancelled. */
export function finishCancelledRunCounts(store: FlowStore, now?: number): void {
  const { completed, skipped, jobStartTime } = estimateRunProgress(store, now);
  store.setMany({
    runResult: { jobStartTime, completed, failed: 0, skipped, totalBytesIn: 0, totalBytesOut: 0, results: [] },
    ...FINISHED_RUN_STATE,
    resultItems: [],
  });
}

export function recordLastRunSummary(store: FlowStore): void {
  const result = store.get<unknown>("runResult", null);
  if (!isRecord(result)) return;
  const summary: Record<string, unknown> = { cancelled: isRunCancelled(store) };
  if (isRecord(result.summary)) {
    const source = result.summary;
    const copied: Record<string, unknown> = {
      totalCount: source.totalCount,
      completedCount: source.completedCount,
      failedCount: source.failedCount,
      skippedCount: source.skippedCount,
    };
    if (typeof source.jobStartTime === "string") copied.jobStartTime = source.jobStartTime;
    summary.summary = copied;
  } else {
    for (const key of ["jobStartTime", "completed", "failed", "skipped"]) {
      if (key in result) summary[key] = result[key];
    }
  }
  if (typeof result.interruptedReason === "string") summary.interruptedReason = result.interruptedReason;
  store.set("lastRunSummary", summary);
}
