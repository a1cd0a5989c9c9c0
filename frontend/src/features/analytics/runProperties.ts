import { localStore, type KeyValueStorage } from "../../platform/storage";

/** The read side of a flow store, which is all the run properties need. */
export interface FlowValues {
  get<T>(key: string, fallback: T): T;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

function firstNumber(...values: unknown[]): number | undefined {
  return values.find((value): value is number => typeof value === "number" && Number.isFinite(value));
}

function positive(value: unknown): number | undefined {
  return typeof value === "number" && value > 0 ? value : undefined;
}

/** What a run event says about the run, taken from the flow's state; nothing that names a file. */
export function analyticsRunProperties(store: FlowValues): Record<string, unknown> {
  const properties: Record<string, unknown> = {};
  const total = positive(store.get<unknown>("runTotalCount", undefined));
  if (total !== undefined) properties.file_count = total;

  const formats = store.get<unknown>("outputFormats", undefined);
  let outputFormats: string[] = Array.isArray(formats) ? formats.filter((f): f is string => typeof f === "string") : [];
  if (outputFormats.length === 0) {
    const targets = store.get<unknown>("outputTargets", undefined);
    if (Array.isArray(targets)) {
      outputFormats = targets
        .map((target) => (isRecord(target) ? (target.outputContainer ?? target.container) : undefined))
        .filter((container): container is string => typeof container === "string");
    }
  }
  if (outputFormats.length > 0) properties.output_formats = outputFormats.slice(0, 8);

  const result = store.get<unknown>("runResult", undefined);
  const summary = isRecord(result) && isRecord(result.summary) ? result.summary : {};
  const record = isRecord(result) ? result : {};
  const completed = firstNumber(
    record.completedCount,
    record.completed,
    record.succeeded,
    summary.completedCount,
    store.get<unknown>("runCompletedCount", undefined),
  );
  const failed = firstNumber(
    record.failedCount,
    record.failed,
    summary.failedCount,
    store.get<unknown>("runFailedCount", undefined),
  );
  if (completed !== undefined) properties.completed_count = completed;
  if (failed !== undefined) properties.failed_count = failed;
  if (record.cancelled === true || store.get<unknown>("runCancelled", false) === true) properties.cancelled = true;
  return properties;
}

/** The file count of a flow that is not a convert or compress flow. */
export function flowFileCount(store: FlowValues): number | undefined {
  const values = ["runTotalCount", "scanFilesFound", "total"].map((key) => store.get<unknown>(key, 0));
  const largest = Math.max(0, ...values.filter((v): v is number => typeof v === "number" && Number.isFinite(v)));
  return largest > 0 ? largest : undefined;
}

export type RunOutcome = "cancelled" | "failed" | "mixed" | "unknown" | "succeeded";

export function runOutcome(facts: {
  cancelled: boolean;
  hasRuntimeError: boolean;
  failedCount: number;
  resultKnown: boolean;
}): RunOutcome {
  if (facts.cancelled) return "cancelled";
  if (facts.hasRuntimeError) return "failed";
  if (facts.failedCount > 0) return "mixed";
  if (!facts.resultKnown) return "unknown";
  return "succeeded";
}

export function durationBucket(ms: number): string {
  if (!Number.isFinite(ms) || ms < 0) return "unknown";
  if (ms < 1_000) return "under_1s";
  if (ms < 10_000) return "1s_10s";
  if (ms < 60_000) return "10s_1m";
  if (ms < 300_000) return "1m_5m";
  return "5m_plus";
}

export const FIRST_RUN_KEY = "norvo.analytics.first_run_reported";

/** True exactly once per installation. */
export function takeFirstRun(storage: KeyValueStorage = localStore()): boolean {
  try {
    if (storage.getItem(FIRST_RUN_KEY) !== null) return false;
    storage.setItem(FIRST_RUN_KEY, "1");
    return true;
  } catch {
    return false;
  }
}

export function moduleFromRoute(path: string): "audio" | "pictures" | "video" | "cleanup" | undefined {
  for (const id of ["audio", "pictures", "video", "cleanup"] as const) {
    if (path === `/${id}` || path.startsWith(`/${id}/`)) return id;
  }
  return undefined;
}
