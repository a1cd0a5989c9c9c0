import { comparablePath } from "../../../lib/paths";
import { extensionOf, watchExtensions } from "./formats";
import { globMatches } from "./glob";
import { isInsideFolder } from "./record";
import type { QuietHours, WatchCandidate, WatchLedger, WatchLedgerEntry, WatchRecord } from "./types";

// Which files a run may take, and how the per-file ledger changes.

const PARTIAL_EXTENSIONS = new Set([".crdownload", ".part", ".tmp", ".download", ".partial"]);

/** Whether a scanned file may become a candidate of the watch. */
export function isWatchCandidatePath(watch: WatchRecord, path: string, extensions = watchExtensions(watch)): boolean {
  const extension = extensionOf(path);
  if (PARTIAL_EXTENSIONS.has(extension)) return false;
  if (path.replace(/\\/g, "/").split("/").some((segment) => segment.toLowerCase().startsWith(".norvo-"))) return false;
  if (isInsideFolder(path, watch.output.folder)) return false;
  const done = watch.onSuccess.processedFolder;
  if (watch.onSuccess.sourceAction === "move" && done && isInsideFolder(path, done)) return false;
  if (extensions.size > 0 && !extensions.has(extension)) return false;
  const include = watch.input.includeGlobs ?? [];
  if (include.length > 0 && !include.some((pattern) => globMatches(pattern, path))) return false;
  if ((watch.input.excludeGlobs ?? []).some((pattern) => globMatches(pattern, path))) return false;
  return true;
}

export function isSettled(candidate: WatchCandidate, settleMs: number, nowMs: number, entry?: WatchLedgerEntry): boolean {
  if (settleMs <= 0) return true;
  if (entry && entry.size !== candidate.size) return false;
  if (candidate.mtimeMs <= 0) return true;
  return nowMs - candidate.mtimeMs >= settleMs;
}

function ruledOut(watch: WatchRecord, candidate: WatchCandidate, entry: WatchLedgerEntry | undefined): boolean {
  if (!entry || entry.size !== candidate.size || entry.mtimeMs !== candidate.mtimeMs) return false;
  switch (entry.lastStatus) {
    case "in-flight":
    case "success":
    case "skipped":
    case "poison":
      return true;
    case "failed":
      return entry.attempts > watch.failure.maxRetries || entry.attempts >= watch.failure.poisonAfter;
  }
  return false;
}

/** The candidates a run may take, in scan order, at most `maxFilesPerRun`. */
export function selectEligible(watch: WatchRecord, ledger: WatchLedger, candidates: readonly WatchCandidate[]): WatchCandidate[] {
  const selected: WatchCandidate[] = [];
  for (const candidate of candidates) {
    if (selected.length >= watch.maxFilesPerRun) break;
    if (!ruledOut(watch, candidate, ledger[comparablePath(candidate.path)])) selected.push(candidate);
  }
  return selected;
}

function stamp(now: Date): string {
  return now.toISOString();
}

export function markInFlight(ledger: WatchLedger, files: readonly WatchCandidate[], now: Date): WatchLedger {
  const next = { ...ledger };
  for (const file of files) {
    const key = comparablePath(file.path);
    const previous = ledger[key];
    const entry: WatchLedgerEntry = { size: file.size, mtimeMs: file.mtimeMs, lastStatus: "in-flight", attempts: previous?.attempts ?? 0, updatedAt: stamp(now) };
    if (previous?.lastError !== undefined) entry.lastError = previous.lastError;
    next[key] = entry;
  }
  return next;
}

function settle(ledger: WatchLedger, file: WatchCandidate, now: Date, status: "success" | "skipped"): WatchLedger {
  const key = comparablePath(file.path);
  return { ...ledger, [key]: { size: file.size, mtimeMs: file.mtimeMs, lastStatus: status, attempts: ledger[key]?.attempts ?? 0, updatedAt: stamp(now) } };
}

export const markSuccess = (ledger: WatchLedger, file: WatchCandidate, now: Date) => settle(ledger, file, now, "success");
export const markSkipped = (ledger: WatchLedger, file: WatchCandidate, now: Date) => settle(ledger, file, now, "skipped");

export function markFailure(ledger: WatchLedger, file: WatchCandidate, message: string, poisonAfter: number, now: Date): WatchLedger {
  const key = comparablePath(file.path);
  const attempts = (ledger[key]?.attempts ?? 0) + 1;
  return {
    ...ledger,
    [key]: { size: file.size, mtimeMs: file.mtimeMs, lastStatus: attempts >= poisonAfter ? "poison" : "failed", attempts, lastError: message, updatedAt: stamp(now) },
  };
}

/** The "new-only" baseline: every current file counts as already converted. */
export function markBaseline(ledger: WatchLedger, files: readonly WatchCandidate[], now: Date): WatchLedger {
  const next = { ...ledger };
  for (const file of files) {
    next[comparablePath(file.path)] = { size: file.size, mtimeMs: file.mtimeMs, lastStatus: "success", attempts: 0, updatedAt: stamp(now) };
  }
  return next;
}

export function resetFailures(ledger: WatchLedger): WatchLedger {
  return Object.fromEntries(Object.entries(ledger).filter(([, entry]) => entry.lastStatus !== "failed" && entry.lastStatus !== "poison"));
}

export const INTERRUPTED = "Run interrupted when the app closed.";

/** Files left "in-flight" by a run that never ended count as failed (attempts unchanged). */
export function recoverInFlight(ledger: WatchLedger, now: Date): { ledger: WatchLedger; changed: boolean } {
  let changed = false;
  const next: WatchLedger = {};
  for (const [key, entry] of Object.entries(ledger)) {
    if (entry.lastStatus === "in-flight") {
      changed = true;
      next[key] = { ...entry, lastStatus: "failed", lastError: entry.lastError ?? INTERRUPTED, updatedAt: stamp(now) };
    } else {
      next[key] = entry;
    }
  }
  return { ledger: next, changed };
}

function minutesOf(text: unknown): number | undefined {
  const match = typeof text === "string" ? /^(\d{1,2}):(\d{2})$/.exec(text.trim()) : null;
  if (!match) return undefined;
  const hours = Number(match[1]);
  const minutes = Number(match[2]);
  if (hours > 23 || minutes > 59) return undefined;
  return hours * 60 + minutes;
}

/** Whether local time `now` falls in the quiet hours (which pause interval runs only). */
export function isQuietTime(now: Date, quiet: QuietHours | undefined): boolean {
  if (!quiet) return false;
  const start = minutesOf(quiet.start);
  const end = minutesOf(quiet.end);
  if (start === undefined || end === undefined) return false;
  if (start === end) return true;
  const current = now.getHours() * 60 + now.getMinutes();
  return start < end ? current >= start && current < end : current >= start || current < end;
}
