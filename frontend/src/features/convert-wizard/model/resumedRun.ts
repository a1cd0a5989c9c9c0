// A run the page was reloaded under. The module process of the old page
// ends with it, so the run's request is kept with the flow and the new page
// sends again the rows that had not finished; the results then cover every
// file of the run, those finished before the reload included.

export const RESUMABLE_RUN_KEY = "resumableRun";
/** The flow key counting the files a resumed run finished before it was resumed. */
export const RESUMED_COUNT_KEY = "resumedCount";
/** A run whose request is larger than this is not kept: the flow would no longer fit its storage. */
const MAX_RESUMABLE_CHARACTERS = 200_000;

/** What a result item of a picture or video run carries that a resume reads. */
export interface FinishedItem {
  input: string;
  output?: string | null;
  status: string;
  inputBytes?: number;
  outputBytes?: number;
}

export interface ResumableRun<R> {
  /** The plan part of the run request, sent again as it was. */
  plan: Record<string, unknown>;
  /** Every row the run was started with. */
  rows: R[];
  /** The items finished before the last resume. */
  doneItems: FinishedItem[];
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

function isItem(value: unknown): value is FinishedItem {
  return isRecord(value) && typeof value.input === "string" && typeof value.status === "string";
}

/** The kept form of a run started with these rows, or null when it is too large to keep. */
export function resumableRun<R>(plan: Record<string, unknown>, rows: readonly R[]): ResumableRun<R> | null {
  const run: ResumableRun<R> = { plan, rows: [...rows], doneItems: [] };
  return JSON.stringify(run).length <= MAX_RESUMABLE_CHARACTERS ? run : null;
}

/** A kept run read back from storage, or undefined when it is not one. */
export function readResumableRun<R>(value: unknown): ResumableRun<R> | undefined {
  if (!isRecord(value) || !isRecord(value.plan) || !Array.isArray(value.rows) || value.rows.length === 0) return undefined;
  const doneItems = Array.isArray(value.doneItems) ? value.doneItems.filter(isItem) : [];
  return { plan: value.plan, rows: value.rows as R[], doneItems };
}

/** Which output of its input an item stands for: a picture's output file, a video's target. */
export type ItemOutput<T> = (item: T) => string | null | undefined;
const outputFile: ItemOutput<FinishedItem> = (item) => item.output;

/** The finished items of both lists, one per input and output, a later item replacing an earlier one. */
export function finishedItems<T extends FinishedItem>(earlier: readonly T[], later: unknown, outputOf: ItemOutput<T> = outputFile): T[] {
  const byKey = new Map<string, T>();
  const key = (item: T) => `${item.input}\u0000${outputOf(item) ?? ""}`;
  for (const item of [...earlier, ...(Array.isArray(later) ? (later.filter(isItem) as T[]) : [])]) {
    byKey.delete(key(item));
    byKey.set(key(item), item);
  }
  return [...byKey.values()];
}

/**
 * The rows no finished item stands for. An item stands for the row with its
 * input and output; an item without an output (a failure before writing)
 * stands for its input's row when that input has only one row.
 */
export function unfinishedRows<R, T extends FinishedItem>(
  rows: readonly R[],
  done: readonly T[],
  input: (row: R) => string,
  output: (row: R) => string,
  outputOf: ItemOutput<T> = outputFile,
): R[] {
  const finished = new Set(done.filter((item) => outputOf(item)).map((item) => `${item.input}\u0000${outputOf(item)}`));
  const failedEarly = new Set(done.filter((item) => !outputOf(item)).map((item) => item.input));
  const rowsOfInput = new Map<string, number>();
  for (const row of rows) rowsOfInput.set(input(row), (rowsOfInput.get(input(row)) ?? 0) + 1);
  return rows.filter((row) => {
    if (finished.has(`${input(row)}\u0000${output(row)}`)) return false;
    return !(failedEarly.has(input(row)) && rowsOfInput.get(input(row)) === 1);
  });
}

export interface RunAnswerCounts {
  completed?: number;
  failed?: number;
  skipped?: number;
  totalBytesIn?: number;
  totalBytesOut?: number;
  results?: unknown[];
}

/** The answer of a resumed run with the files finished before it, so its counts and results cover the whole run. */
export function withEarlierItems<A extends RunAnswerCounts>(answer: A, earlier: readonly FinishedItem[]): A {
  const count = (status: string) => earlier.filter((item) => item.status === status).length;
  const completed = earlier.filter((item) => item.status === "completed");
  const bytes = (field: "inputBytes" | "outputBytes") => completed.reduce((sum, item) => sum + (typeof item[field] === "number" ? item[field] : 0), 0);
  const number = (value: unknown) => (typeof value === "number" ? value : 0);
  return {
    ...answer,
    completed: number(answer.completed) + count("completed"),
    failed: number(answer.failed) + count("failed"),
    skipped: number(answer.skipped) + earlier.length - count("completed") - count("failed"),
    totalBytesIn: number(answer.totalBytesIn) + bytes("inputBytes"),
    totalBytesOut: number(answer.totalBytesOut) + bytes("outputBytes"),
    results: [...earlier, ...(Array.isArray(answer.results) ? answer.results : [])],
  };
}

/** What a wizard's state tells of its Review, read by `reviewLostItsRows`. */
export interface RestoredReviewState {
  step: string;
  reviewRows: readonly unknown[];
  isPreparing?: boolean;
  isStarting?: boolean;
}

/**
 * Whether a Review came back from a reload without its rows, so it must be
 * planned again before it can start: a long row list is left out when the
 * flow is saved, and the plan the module kept ended with its process. A run
 * the page was reloaded under comes back at its progress and a finished one
 * at its results, so neither is planned again; nor is a Review being
 * planned or started in this page.
 */
export function reviewLostItsRows(state: RestoredReviewState, inputs: readonly unknown[]): boolean {
  const atReview = state.step === "review" || state.step === "confirm";
  return atReview && state.reviewRows.length === 0 && inputs.length > 0 && state.isPreparing !== true && state.isStarting !== true;
}
