import { etaText } from "../../../lib/text";
import type { ReviewRow } from "./review";

// The figures of the Progress step, derived from the flow's progress keys and
// the module's worker statistics.

export interface WorkerSlotStats {
  slot: number;
  pid: number | null;
  currentFile: string | null;
  currentOutputFormat?: string;
}

export interface WorkerStats {
  activeWorkerCount?: number;
  taskWorkerCount?: number;
  filesPerSecond?: number;
  etaSeconds?: number | null;
  slots?: WorkerSlotStats[];
}

export interface WorkerSlotRow {
  slot: number;
  row: ReviewRow | null;
  hasTask: boolean;
  isEncoding: boolean;
  currentFile?: string;
}

export type SlotPhase = "idle" | "paused" | "preparing" | "encoding";

export const SLOT_PHASE_LABELS: Record<SlotPhase, string> = {
  idle: "Idle",
  preparing: "Preparing",
  encoding: "Encoding",
  paused: "Paused",
};

export function slotPhase(row: WorkerSlotRow, paused: boolean, canPause: boolean): SlotPhase {
  if (!row.hasTask) return "idle";
  if (paused && canPause) return "paused";
  return row.isEncoding ? "encoding" : "preparing";
}

export function progressValue(progressIndex: number, total: number): number {
  return total > 0 ? Math.min(progressIndex / total, 1) : 0;
}

export function averageFilesPerSecond(progressIndex: number, elapsedMs: number): number {
  if (progressIndex <= 0) return 0;
  return progressIndex / Math.max(elapsedMs / 1000, 0.001);
}

// The rows of each input file, made once per list: the slots are looked up
// on every progress frame, and a batch may hold thousands of rows.
const rowsByInput = new WeakMap<readonly ReviewRow[], Map<string, ReviewRow[]>>();

function rowsOfInput(rows: readonly ReviewRow[], file: string): readonly ReviewRow[] {
  let index = rowsByInput.get(rows);
  if (!index) {
    index = new Map();
    for (const row of rows) {
      const list = index.get(row.inputFile);
      if (list) list.push(row);
      else index.set(row.inputFile, [row]);
    }
    rowsByInput.set(rows, index);
  }
  return index.get(file) ?? [];
}

function findRow(rows: readonly ReviewRow[], file: string, format: string | undefined): ReviewRow | null {
  const matches = rowsOfInput(rows, file);
  if (format) {
    const exact = matches.find((row) => row.outputFormat === format);
    if (exact) return exact;
  }
  return matches.length === 1 || !format ? (matches[0] ?? null) : null;
}

/** One row per worker slot, or stand-ins from the review list when the module sends no statistics. */
export function workerSlotRows(input: {
  stats: WorkerStats | null | undefined;
  reviewRows: readonly ReviewRow[];
  progressIndex: number;
  workerCount: number;
  total: number;
  paused: boolean;
}): WorkerSlotRow[] {
  const slots = input.stats?.slots;
  if (slots && slots.length > 0) {
    return [...slots]
      .sort((a, b) => a.slot - b.slot)
      .map((slot) => {
        const file = slot.currentFile ?? undefined;
        const row: WorkerSlotRow = {
          slot: slot.slot + 1,
          row: file ? findRow(input.reviewRows, file, slot.currentOutputFormat) : null,
          hasTask: Boolean(file),
          isEncoding: slot.pid !== null && slot.pid !== undefined,
        };
        if (file) row.currentFile = file;
        return row;
      });
  }
  const count = Math.min(input.workerCount, input.total);
  const rows = input.reviewRows.slice(input.progressIndex, input.progressIndex + count);
  return rows.map((row, index) => ({ slot: index + 1, row, hasTask: !input.paused, isEncoding: !input.paused }));
}

export function lastStartedWorker(rows: readonly WorkerSlotRow[]): WorkerSlotRow | undefined {
  for (let index = rows.length - 1; index >= 0; index -= 1) if (rows[index]!.hasTask) return rows[index];
  return rows[rows.length - 1];
}

/** What each worker slot was last seen working on, and the file that most recently left a slot. */
export interface FinishedFileMemory {
  slotFiles: Record<number, string | undefined>;
  lastFinished?: string;
}

function slotFile(row: WorkerSlotRow): string | undefined {
  return row.row?.outputFile || row.currentFile || row.row?.inputFile || undefined;
}

/** A slot that moves on from a file has finished it; the newest such file is the last finished one. */
export function rememberFinishedFiles(memory: FinishedFileMemory, rows: readonly WorkerSlotRow[]): FinishedFileMemory {
  const slotFiles = { ...memory.slotFiles };
  let lastFinished = memory.lastFinished;
  for (const row of rows) {
    const current = slotFile(row);
    const previous = slotFiles[row.slot];
    if (previous !== undefined && previous !== current) lastFinished = previous;
    slotFiles[row.slot] = current;
  }
  return { slotFiles, lastFinished };
}

export interface ProgressFigures {
  remaining: number;
  activeWorkers: number;
  filesPerSecond: number;
  remainingSeconds: number;
  percent: number;
  done: number;
  activeThreads: number;
}

export function progressFigures(input: {
  progressIndex: number;
  total: number;
  stats: WorkerStats | null | undefined;
  averageFilesPerSecond: number;
  slotRows: readonly WorkerSlotRow[];
  paused: boolean;
}): ProgressFigures {
  const { progressIndex, total, stats } = input;
  const remaining = Math.max(total - progressIndex, 0);
  const activeWorkers = stats?.activeWorkerCount ?? stats?.taskWorkerCount ?? remaining;
  const filesPerSecond = (stats?.filesPerSecond ?? 0) > 0 ? stats!.filesPerSecond! : input.averageFilesPerSecond;
  const eta = stats?.etaSeconds ?? 0;
  const remainingSeconds = eta > 0 ? eta : filesPerSecond > 0 ? remaining / filesPerSecond : 0;
  const withTask = input.slotRows.filter((row) => row.hasTask).length;
  const activeThreads = input.paused
    ? 0
    : Math.max(stats?.activeWorkerCount ?? 0, stats?.taskWorkerCount ?? 0, withTask);
  return {
    remaining,
    activeWorkers,
    filesPerSecond,
    remainingSeconds,
    percent: Math.round(progressValue(progressIndex, total) * 100),
    done: Math.min(progressIndex, total),
    activeThreads,
  };
}

export function remainingTimeText(seconds: number, total: number, done: number): string {
  // The first few files of a long run say little about the rest.
  if (total >= 100 && done < 10) return "Estimating time…";
  return etaText(seconds);
}

export function elapsedClock(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  const h = Math.floor(whole / 3600);
  const m = Math.floor((whole % 3600) / 60);
  const s = whole % 60;
  const pad = (n: number) => String(n).padStart(2, "0");
  return h > 0 ? `${h}:${pad(m)}:${pad(s)} elapsed` : `${m}:${pad(s)} elapsed`;
}
