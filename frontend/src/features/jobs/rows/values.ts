import { formatCount } from "../../../lib/text";

// Flow values come from saved state and module events, so every reader
// checks the type it needs and treats anything else as absent.

export type Dict = Record<string, unknown>;

/** A non-blank text, else undefined. */
export function text(value: unknown): string | undefined {
  return typeof value === "string" && value.trim() !== "" ? value : undefined;
}

export function num(value: unknown): number | undefined {
  return typeof value === "number" && Number.isFinite(value) ? value : undefined;
}

export function list(value: unknown): unknown[] | undefined {
  return Array.isArray(value) ? value : undefined;
}

export function obj(value: unknown): Dict | undefined {
  return value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Dict) : undefined;
}

export const listLength = (value: unknown): number => list(value)?.length ?? 0;

/** A positive number, else undefined; lets "x, else y" chains skip zeros. */
export function positive(value: unknown): number | undefined {
  const n = num(value);
  return n !== undefined && n > 0 ? n : undefined;
}

export function nonZero(value: unknown): number | undefined {
  const n = num(value);
  return n !== undefined && n !== 0 ? n : undefined;
}

export function clampRatio(value: number): number {
  if (!(value > 0)) return 0;
  return value > 1 ? 1 : value;
}

/** "1 file", "1,234 files". */
export function countNoun(n: number, noun: string): string {
  return `${formatCount(n)} ${noun}${n === 1 ? "" : "s"}`;
}

export function fraction(done: number, total: number): string {
  return `${formatCount(done)}/${formatCount(total)}`;
}

export function formatCountsMetric(done: number, failed: number, skipped: number): string {
  if (failed > 0) return `${formatCount(failed)} failed · ${formatCount(done)} done`;
  if (skipped > 0) return `${formatCount(done)} done · ${formatCount(skipped)} skipped`;
  return `${formatCount(done)} done`;
}

export function itemsCountsText(items: readonly unknown[]): string {
  let failed = 0;
  let skipped = 0;
  for (const item of items) {
    const status = obj(item)?.status;
    if (status === "failed") failed += 1;
    else if (status === "skipped") skipped += 1;
  }
  return formatCountsMetric(items.length - failed - skipped, failed, skipped);
}

/** Counts of a run summary (`completedCount` and friends); none for an empty run. */
export function summaryCountsText(summary: Dict): string | undefined {
  const done = num(summary.completedCount) ?? 0;
  const failed = num(summary.failedCount) ?? 0;
  const skipped = num(summary.skippedCount) ?? 0;
  if ((num(summary.totalCount) ?? 0) <= 0 && done + failed + skipped <= 0) return undefined;
  return formatCountsMetric(done, failed, skipped);
}

/** Counts of a result record (`completed`, `failed`, `skipped`); none when they add up to nothing. */
export function resultCountsText(result: Dict): string | undefined {
  const done = num(result.completed) ?? 0;
  const failed = num(result.failed) ?? 0;
  const skipped = num(result.skipped) ?? 0;
  if (done + failed + skipped === 0) return undefined;
  return formatCountsMetric(done, failed, skipped);
}

export function capitalize(value: string): string {
  return value.charAt(0).toUpperCase() + value.slice(1);
}
