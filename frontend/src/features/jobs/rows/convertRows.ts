import { baseName } from "../../../lib/paths";
import { isRunCancelled } from "../runFunctions";
import type { FlowStore } from "../flowStore";
import type { ModuleId } from "../../registry";
import type { RowDraft } from "./types";
import {
  clampRatio,
  countNoun,
  fraction,
  itemsCountsText,
  list,
  listLength,
  nonZero,
  num,
  obj,
  positive,
  resultCountsText,
  summaryCountsText,
  text,
  type Dict,
} from "./values";

export type MediaModuleId = Exclude<ModuleId, "cleanup">;

const CONVERT_TITLES: Record<MediaModuleId, string> = {
  audio: "Audio conversion",
  pictures: "Picture conversion",
  video: "Video conversion",
};

export const flag = (store: FlowStore, key: string): boolean => store.get<unknown>(key, false) === true;

/** A run flag set, or the wizard at its progress step. */
export function isConvertBusy(store: FlowStore): boolean {
  return (
    flag(store, "isPreparingBatch") ||
    flag(store, "isStartingRun") ||
    flag(store, "isCancellingConversion") ||
    store.get<unknown>("step", "setup-source") === "progress"
  );
}

function nonSkippedReviewRows(store: FlowStore): number {
  return (list(store.get("reviewRows", undefined)) ?? []).filter((row) => obj(row)?.decision !== "skip").length;
}

/** Sources are given and the wizard is still reading their file lists. */
export function isFileListLoading(store: FlowStore): boolean {
  const sources = list(store.get("sourceEntries", undefined)) ?? [];
  if (sources.length === 0) return false;
  const scanStatus = store.get<unknown>("scanStatus", "idle");
  if (scanStatus === "scanning") return true;
  if (scanStatus === "ready" || scanStatus === "error") return false;
  const scans = obj(store.get("folderScans", undefined)) ?? {};
  return sources.some((source) => {
    const entry = obj(source);
    if (entry?.kind !== "folder" || typeof entry.path !== "string") return false;
    return obj(scans[entry.path])?.state === "pending";
  });
}

function runTotal(store: FlowStore): number {
  const snapshot = obj(store.get("progressSnapshot", undefined));
  return (
    nonZero(snapshot?.total) ??
    positive(listLength(store.get("plannedRows", undefined))) ??
    positive(nonSkippedReviewRows(store)) ??
    positive(store.get("runTotalCount", undefined)) ??
    0
  );
}

function runDone(store: FlowStore): number {
  const snapshot = obj(store.get("progressSnapshot", undefined));
  if (snapshot) return num(snapshot.completed) ?? 0;
  return num(store.get("progressIndex", undefined)) ?? 0;
}

function resultItems(store: FlowStore): unknown[] {
  const items = list(store.get("resultItems", undefined));
  if (items && items.length > 0) return items;
  const result = obj(store.get("runResult", undefined));
  const rows = list(result?.rows);
  if (rows && rows.length > 0) return rows;
  return list(result?.results) ?? [];
}

/** The failed count and counts text of a run result or of the summary record kept after it. */
function recordOutcome(record: Dict): { failed: number; metric: string | undefined } {
  const summary = obj(record.summary);
  const failed = (summary ? num(summary.failedCount) : undefined) ?? num(record.failed) ?? 0;
  const metric = (summary ? summaryCountsText(summary) : undefined) ?? resultCountsText(record);
  return { failed, metric };
}

/**
 * A run keeps its start flag until the module answers the whole run, so the
 * flag alone would call a run "Starting" to its end; once a file is under way
 * or done, the run is running.
 */
function stillStarting(store: FlowStore, done: number): boolean {
  if (!flag(store, "isStartingRun") || done > 0) return false;
  return text(obj(store.get("progressSnapshot", undefined))?.currentInput) === undefined;
}

function runStateWord(store: FlowStore, done: number): string {
  if (flag(store, "isCancellingConversion")) return "Cancelling";
  if (flag(store, "isPreparingBatch")) return "Preparing";
  if (stillStarting(store, done)) return "Starting";
  if (flag(store, "isProgressPaused")) return "Paused";
  return "Running";
}

/**
 * A failed stop of the running run, kept with the run's start marker so it
 * is shown for that run only.
 */
export function stopFailureOf(store: FlowStore): string | undefined {
  const failure = obj(store.get("stopFailure", undefined));
  if (!failure || failure.runStartedAt !== store.get("runStartedAt", null)) return undefined;
  return text(failure.message);
}

function runKeyOf(value: unknown): string | number | undefined {
  return typeof value === "number" || typeof value === "string" ? value : undefined;
}

interface ConvertIdentity {
  id: string;
  title: string;
  routePath: string;
}

function identity(module: MediaModuleId, store: FlowStore, total: number, flowOperation?: string): ConvertIdentity {
  const operation = flowOperation ?? text(store.get("runOperation", undefined)) ?? "convert";
  const n = total > 0 ? total : listLength(store.get("sourceEntries", undefined));
  if (operation === "compress") {
    return { id: `${module}.compress`, title: `Compress: ${countNoun(n, "file")}`, routePath: `/${module}/compress` };
  }
  if (operation === "optimize-web" && module === "pictures") {
    return { id: "pictures.optimize-web", title: `Optimize for Web: ${countNoun(n, "file")}`, routePath: "/pictures/optimize-web" };
  }
  return { id: `${module}.convert`, title: CONVERT_TITLES[module], routePath: `/${module}/convert` };
}

/**
 * The row of a convert flow (which also runs compress and web-optimisation
 * jobs), or none; `flowOperation` names a flow that runs only that operation.
 */
export function buildConvertRow(module: MediaModuleId, store: FlowStore, flowOperation?: string): RowDraft | undefined {
  const total = runTotal(store);
  const done = runDone(store);
  const base = identity(module, store, total, flowOperation);
  const items = resultItems(store);
  const result = obj(store.get("runResult", undefined));
  const step = store.get<unknown>("step", "setup-source");
  const cancelledDetail = (cancelled: boolean): string => (cancelled ? "Cancelled" : "Finished");

  if (isConvertBusy(store)) {
    const word = runStateWord(store, done);
    const current = text(obj(store.get("progressSnapshot", undefined))?.currentInput);
    const stopFailure = stopFailureOf(store);
    const row: RowDraft = {
      ...base,
      bucket: "current",
      status: "running",
      detail: stopFailure ?? (current && word !== "Paused" ? `${word} · ${baseName(current)}` : word),
    };
    const runKey = runKeyOf(store.get("runStartedAt", undefined));
    if (runKey !== undefined) row.runKey = runKey;
    if (total > 0) {
      row.metric = fraction(done, total);
      row.progress = clampRatio(done / total);
    }
    return row;
  }

  const runtimeError = text(store.get("runtimeError", undefined));
  if (runtimeError) {
    const row: RowDraft = { ...base, bucket: "past", status: "failed", detail: runtimeError };
    if (items.length > 0) row.metric = itemsCountsText(items);
    return row;
  }

  if (items.length > 0) {
    const failed = items.some((item) => obj(item)?.status === "failed");
    return {
      ...base,
      bucket: "past",
      status: failed ? "failed" : "complete",
      detail: cancelledDetail(isRunCancelled(store)),
      metric: itemsCountsText(items),
    };
  }

  if (result) {
    const { failed, metric } = recordOutcome(result);
    const row: RowDraft = { ...base, bucket: "past", status: failed > 0 ? "failed" : "complete", detail: cancelledDetail(isRunCancelled(store)) };
    if (metric) row.metric = metric;
    return row;
  }

  if (isFileListLoading(store)) {
    return { ...base, bucket: "current", status: "running", detail: "Loading file list" };
  }

  if (step === "review" || step === "confirm") {
    const n =
      positive(listLength(store.get("plannedRows", undefined))) ??
      positive(nonSkippedReviewRows(store)) ??
      positive(store.get("runTotalCount", undefined));
    if (n !== undefined) {
      return {
        ...base,
        bucket: "pending",
        status: "pending",
        detail: step === "confirm" ? "Ready to start" : "Needs review",
        metric: countNoun(n, "file"),
      };
    }
  }

  const sources = listLength(store.get("sourceEntries", undefined));
  if (sources > 0 && (step === "setup-source" || step === "setup-output")) {
    return {
      ...base,
      bucket: "pending",
      status: "pending",
      detail: step === "setup-output" ? "Choose output" : "Choose sources",
      metric: countNoun(sources, "source"),
    };
  }

  const summary = obj(store.get("lastRunSummary", undefined));
  if (summary) {
    const { failed, metric } = recordOutcome(summary);
    const cancelled = summary.cancelled === true || summary.interruptedReason === "cancel";
    const row: RowDraft = { ...base, bucket: "past", status: failed > 0 ? "failed" : "complete", detail: cancelledDetail(cancelled) };
    if (metric) row.metric = metric;
    return row;
  }
  return undefined;
}

function compressStateWord(store: FlowStore, done: number): string {
  if (flag(store, "isCancellingConversion")) return "Cancelling";
  if (flag(store, "isPreparingBatch")) return "Preparing";
  if (stillStarting(store, done)) return "Starting";
  return "Running";
}

function compressBusy(store: FlowStore): boolean {
  return (
    flag(store, "isPreparingBatch") ||
    flag(store, "isStartingRun") ||
    flag(store, "isCancellingConversion") ||
    store.get<unknown>("step", "idle") === "progress"
  );
}

/**
 * The row of a queue-driven run (a compress job or a watch-folder run):
 * running, waiting for the module lock, or its last summary.
 */
export function buildQueuedRunRow(
  store: FlowStore,
  id: string,
  shape: { title: string; routePath: string; runKey?: string | number; total: number; done: number },
  pastDetail: (summary: Dict, failed: boolean) => string,
): RowDraft | undefined {
  const { title, routePath, runKey, total, done } = shape;
  const withKey = (row: RowDraft): RowDraft => (runKey === undefined ? row : { ...row, runKey });
  if (compressBusy(store)) {
    const row: RowDraft = withKey({ id, title, routePath, bucket: "current", status: "running", detail: compressStateWord(store, done) });
    if (total > 0) {
      row.metric = fraction(done, total);
      row.progress = clampRatio(done / total);
    }
    return row;
  }
  if (store.get<unknown>("step", "idle") === "queued") {
    return withKey({
      id,
      title,
      routePath,
      bucket: "pending",
      status: "pending",
      detail: text(store.get("queuedLabel", undefined)) ?? "Waiting for Convert",
      queuedForExecution: true,
    });
  }
  const summary = obj(store.get("lastRunSummary", undefined));
  if (!summary) return undefined;
  const failed = summary.status === "failed" || (num(summary.failCount) ?? 0) > 0;
  const row: RowDraft = {
    id: `${id}.past`,
    title,
    routePath,
    bucket: "past",
    status: failed ? "failed" : "complete",
    detail: pastDetail(summary, failed),
  };
  const fileCount = num(summary.fileCount) ?? 0;
  if (fileCount > 0) row.metric = fraction(num(summary.successCount) ?? 0, fileCount);
  return row;
}

/** The row of a compress flow; none while its convert flow runs the compress job itself. */
export function buildCompressRow(module: MediaModuleId, store: FlowStore, convertStore: FlowStore): RowDraft | undefined {
  if (convertStore.get<unknown>("runOperation", "convert") === "compress") return undefined;
  const snapshot = obj(store.get("progressSnapshot", undefined));
  const summary = obj(store.get("lastRunSummary", undefined));
  const n = nonZero(snapshot?.total) ?? nonZero(summary?.fileCount) ?? listLength(store.get("sourceEntries", undefined));
  const done = num(snapshot?.completed) ?? 0;
  return buildQueuedRunRow(
    store,
    `${module}.compress`,
    { title: `Compress: ${countNoun(n, "file")}`, routePath: `/${module}/compress`, total: n, done },
    (record, failed) => {
      if (record.status === "cancelled") return "Cancelled";
      if (failed) return text(record.errorSummary) ?? "Failed";
      return "Finished";
    },
  );
}
