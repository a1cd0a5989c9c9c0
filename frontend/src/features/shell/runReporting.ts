import {
  analyticsErrorClass,
  analyticsRunProperties,
  ANALYTICS_EVENTS,
  durationBucket,
  flowFileCount,
  runOutcome,
  type RunOutcome,
} from "../analytics";
import { FLOW_ACTIVITY, isRunCancelled, type FlowActivity, type FlowStore } from "../jobs";

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

/** The flow id as analytics names it: the catalog's flow is its scan. */
export function analyticsFlowId(flowId: string): string {
  return flowId === "cleanup" ? "cleanup.scan" : flowId;
}

function moduleOfFlow(flowId: string): string {
  const dot = flowId.indexOf(".");
  return dot === -1 ? flowId : flowId.slice(0, dot);
}

const isConvertOrCompress = (flowId: string): boolean => flowId.endsWith(".convert") || flowId.endsWith(".compress");

function flowResult(store: FlowStore): unknown {
  const result = store.get<unknown>("runResult", undefined);
  return result === undefined || result === null ? store.get<unknown>("result", undefined) : result;
}

function flowErrorText(store: FlowStore): string | undefined {
  for (const key of ["runtimeError", "errorMessage", "error"]) {
    const value = store.get<unknown>(key, undefined);
    if (typeof value === "string" && value.trim() !== "") return value;
  }
  return undefined;
}

// Results are compared by content: a store may hold an equal copy after a
// restore, and that is not a new result.
function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  try {
    return JSON.stringify(a) === JSON.stringify(b);
  } catch {
    return false;
  }
}

const CANCEL_WORD = /\bcancell?ed\b/i;
const KNOWN_SCAN_STATUSES = new Set(["complete", "completed", "error", "failed", "cancelled"]);

export interface RunEnd {
  outcome: RunOutcome;
  errorClass?: string;
  exitCode?: number;
}

/** What became of a run that just stopped being active, from the flow's state then and at its start. */
export function judgeRunEnd(
  flowId: string,
  store: FlowStore,
  atStart: { result: unknown; errorText: string | undefined },
): RunEnd {
  const result = flowResult(store);
  const newResult = result !== undefined && result !== null && !sameValue(result, atStart.result) ? result : undefined;
  const record = isRecord(newResult) ? newResult : undefined;
  const errorText = flowErrorText(store);
  const newError = errorText !== undefined && errorText !== atStart.errorText ? errorText : undefined;
  const scanStatus = store.get<unknown>("scanStatus", undefined);

  const cancelled =
    record?.cancelled === true ||
    record?.outcome === "cancelled" ||
    scanStatus === "cancelled" ||
    (errorText !== undefined && CANCEL_WORD.test(errorText)) ||
    (isConvertOrCompress(flowId) && isRunCancelled(store));
  const newErrorIsCancel = newError !== undefined && CANCEL_WORD.test(newError);
  const inError = scanStatus === "error" || record?.success === false || (newError !== undefined && !newErrorIsCancel);

  const summary = record && isRecord(record.summary) ? record.summary : {};
  const failureCount = [record?.failedCount, record?.failed, summary.failedCount].find(
    (value): value is number => typeof value === "number" && Number.isFinite(value),
  );
  const writeProgress = store.get<unknown>("writeProgress", undefined);
  const writesDone =
    isRecord(writeProgress) &&
    typeof writeProgress.total === "number" &&
    writeProgress.total > 0 &&
    typeof writeProgress.completed === "number" &&
    writeProgress.completed >= writeProgress.total;
  const known =
    newResult !== undefined ||
    (typeof scanStatus === "string" && KNOWN_SCAN_STATUSES.has(scanStatus)) ||
    writesDone ||
    (failureCount ?? 0) > 0 ||
    newError !== undefined;

  const outcome = runOutcome({
    cancelled,
    hasRuntimeError: inError,
    failedCount: failureCount ?? 0,
    resultKnown: known,
  });
  if (outcome === "failed") {
    const { errorClass, ffmpegExitCode } = analyticsErrorClass(newError ?? "");
    return ffmpegExitCode === undefined ? { outcome, errorClass } : { outcome, errorClass, exitCode: ffmpegExitCode };
  }
  if (outcome === "mixed") return { outcome, errorClass: "partial-failure" };
  if (outcome === "unknown") return { outcome, errorClass: "unknown" };
  return { outcome };
}

export type SendRunEvent = (name: string, properties: Record<string, unknown>) => void;

interface RunState {
  startedAt: number;
  runId: string;
  result: unknown;
  errorText: string | undefined;
}

export interface RunReporterOptions {
  getStore: (flowId: FlowActivity["id"]) => FlowStore;
  /** The routes that are busy now, to name the route a run belongs to. */
  busyRoutes: () => ReadonlySet<string>;
  send: SendRunEvent;
  now?: () => number;
  newRunId?: () => string;
}

function defaultRunId(): string {
  return `run-${globalThis.crypto.randomUUID()}`;
}

/**
 * Watches every flow of the activity table and sends the run-start event
 * when one becomes active and the completion or cancellation event when it
 * stops; returns the function that stops watching.
 */
export function startRunReporting(options: RunReporterOptions): () => void {
  const now = options.now ?? Date.now;
  const newRunId = options.newRunId ?? defaultRunId;
  const runs = new Map<string, RunState>();

  const routeOf = (flow: FlowActivity): string => {
    const busy = options.busyRoutes();
    return flow.routes.find((route) => busy.has(route)) ?? flow.routes[0] ?? "unknown";
  };

  const properties = (flow: FlowActivity, store: FlowStore, runId: string): Record<string, unknown> => {
    const base: Record<string, unknown> = {
      flow_id: analyticsFlowId(flow.id),
      module_id: moduleOfFlow(flow.id),
      route_path: routeOf(flow),
      run_id: runId,
    };
    if (isConvertOrCompress(flow.id)) return { ...base, ...analyticsRunProperties(store) };
    const fileCount = flowFileCount(store);
    return fileCount === undefined ? base : { ...base, file_count: fileCount };
  };

  const check = (flow: FlowActivity): void => {
    const store = options.getStore(flow.id);
    const active = flow.isActive(store);
    const run = runs.get(flow.id);
    if (active && !run) {
      const started: RunState = {
        startedAt: now(),
        runId: newRunId(),
        result: flowResult(store),
        errorText: flowErrorText(store),
      };
      runs.set(flow.id, started);
      options.send(ANALYTICS_EVENTS.jobStarted, properties(flow, store, started.runId));
    } else if (!active && run) {
      runs.delete(flow.id);
      const end = judgeRunEnd(flow.id, store, run);
      const event = {
        ...properties(flow, store, run.runId),
        outcome: end.outcome,
        duration_bucket: durationBucket(now() - run.startedAt),
        ...(end.errorClass === undefined ? {} : { error_class: end.errorClass }),
        ...(end.exitCode === undefined ? {} : { ffmpeg_exit_code: end.exitCode }),
      };
      options.send(end.outcome === "cancelled" ? ANALYTICS_EVENTS.jobCancelled : ANALYTICS_EVENTS.jobSucceeded, event);
    }
  };

  const unsubscribes = FLOW_ACTIVITY.map((flow) => {
    check(flow);
    return options.getStore(flow.id).subscribeAny(() => check(flow));
  });
  return () => {
    for (const unsubscribe of unsubscribes) unsubscribe();
  };
}
