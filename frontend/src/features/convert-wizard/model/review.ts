import { baseName } from "../../../lib/paths";

// The Review step's vocabulary: planned rows, their conflicts and decisions,
// the default policies that answer conflicts, copy names, and the paging of
// prepared plans.

export type ConflictKind = "none" | "existing-output" | "same-type-in-place" | "duplicate-in-batch";
export type Decision = "pending" | "skip" | "overwrite" | "rename";

export interface ReviewRow {
  id: string;
  inputFile: string;
  outputFile: string;
  outputFormat: string;
  conflictKind: ConflictKind | string;
  decision: Decision | string;
  encodingSummary?: string;
  detail?: string;
  quality?: number;
  outputEncoding?: unknown;
  sourceFingerprint?: string;
  sourceHasLoopTags?: boolean;
}

/** The module's conflict kind in the Review's words: a module's "same-as-input" is the Review's "same-type-in-place". */
export function reviewConflictKind(kind: string | undefined): string {
  return kind === "same-as-input" ? "same-type-in-place" : (kind ?? "none");
}

/** What a module plans for one row, as far as the Review's decision goes. */
export interface PlannedDecisionSource {
  decision?: string;
  conflictKind?: string;
  /** The module will write over a file that is already there (its answer to the conflict is known). */
  replacesExisting?: boolean;
}

/**
 * The Review's decision for a planned row. A module says "convert" for every
 * row it will write; the Review reads that as "overwrite" when nothing is in
 * the way (shown "Ready") or when the module already answered the conflict by
 * replacing the file, keeps a row with an unanswered conflict "pending", and
 * a skipped row "skip". "convert" itself is never a Review decision.
 */
export function plannedRowDecision(row: PlannedDecisionSource): "skip" | "overwrite" | "pending" {
  if (row.decision === "skip") return "skip";
  if (reviewConflictKind(row.conflictKind) === "none") return "overwrite";
  if (row.decision === "convert" && row.replacesExisting === true) return "overwrite";
  return "pending";
}

export const CONFLICT_LABELS: Record<ConflictKind, string> = {
  none: "Ready",
  "existing-output": "File already exists",
  "same-type-in-place": "Matches source file",
  "duplicate-in-batch": "Same filename used twice",
};

export const DECISION_LABELS: Record<Decision, string> = {
  pending: "Pending",
  skip: "Skipped",
  overwrite: "Overwrite",
  rename: "Renamed",
};

const DECISION_ORDER: Record<string, number> = { pending: 0, skip: 1, overwrite: 2, rename: 3 };
const CONFLICT_ORDER: Record<string, number> = { "existing-output": 0, "same-type-in-place": 1, "duplicate-in-batch": 2, none: 3 };

export function conflictLabel(kind: string): string {
  return CONFLICT_LABELS[kind as ConflictKind] ?? CONFLICT_LABELS.none;
}

export function decisionOrder(decision: string): number {
  return DECISION_ORDER[decision] ?? 4;
}

export function conflictOrder(kind: string): number {
  return CONFLICT_ORDER[kind] ?? 3;
}

export type ConflictPolicy = "ask" | "rename" | "overwrite" | "skip";

export interface PolicyChoice<V extends string> {
  value: V;
  label: string;
  hint: string;
}

export function conflictPolicyChoices<A extends string = "ask">(askValue: A = "ask" as A): PolicyChoice<A | "rename" | "overwrite" | "skip">[] {
  return [
    { value: askValue, label: "Ask me each time", hint: "Show each existing file before converting so I can choose what to do." },
    { value: "rename", label: "Keep both files", hint: "Rename the new file by adding a number to its name." },
    { value: "overwrite", label: "Overwrite the existing file", hint: "Replace the file with the same name in the save folder." },
    { value: "skip", label: "Skip this conversion", hint: "Leave the existing file unchanged and do not create a new one." },
  ];
}

export function selfConvertPolicyChoices<A extends string = "ask">(askValue: A = "ask" as A): PolicyChoice<A | "rename" | "skip">[] {
  return [
    { value: askValue, label: "Ask me each time", hint: "Show the file before converting so I can choose what to do." },
    { value: "rename", label: "Keep both files", hint: "Rename the converted file by adding a number to its name." },
    { value: "skip", label: "Skip this conversion", hint: "Leave the source file unchanged and do not create a new one." },
  ];
}

const DOUBLE_EXTENSIONS = [".opus.", ".alac."];

/**
 * The n-th copy name of an output path: "-copy(n)" before the extension, or
 * before both extensions of the formats that share one with another format
 * (".opus.ogg", ".alac.m4a"), so a copy keeps telling those formats apart.
 */
export function copyOutputName(path: string, n: number): string {
  const name = baseName(path);
  const folder = path.slice(0, path.length - name.length);
  const suffix = `-copy(${n})`;
  const lower = name.toLowerCase();
  for (const marker of DOUBLE_EXTENSIONS) {
    const at = lower.lastIndexOf(marker);
    if (at > 0 && !name.slice(at + marker.length).includes(".") && at + marker.length < name.length) {
      return `${folder}${name.slice(0, at)}${suffix}${name.slice(at)}`;
    }
  }
  const dot = name.lastIndexOf(".");
  if (dot <= 0) return `${folder}${name}${suffix}`;
  return `${folder}${name.slice(0, dot)}${suffix}${name.slice(dot)}`;
}

function policyFor(row: ReviewRow, conflictPolicy: string, selfPolicy: string): string {
  return row.conflictKind === "same-type-in-place" ? selfPolicy : conflictPolicy;
}

/** Answers pending rows with the default policies; rename numbers copies by the row's place in the list. */
export function applyDefaultConflictPolicies(rows: readonly ReviewRow[], conflictPolicy: string, selfPolicy: string): ReviewRow[] {
  return rows.map((row, index) => {
    if (row.decision !== "pending") return row;
    const policy = policyFor(row, conflictPolicy, selfPolicy);
    if (policy === "overwrite" || policy === "skip") return { ...row, conflictKind: "none", decision: policy };
    return { ...row, outputFile: copyOutputName(row.outputFile, index + 1), conflictKind: "none", decision: "rename" };
  });
}

export function hasAskConflicts(rows: readonly ReviewRow[], conflictPolicy: string, selfPolicy: string): boolean {
  return rows.some(
    (row) => row.decision === "pending" && row.conflictKind !== "none" && policyFor(row, conflictPolicy, selfPolicy) === "ask",
  );
}

/** Prepared plans are paged in at most this many rows, by every module. */
export const PREPARED_PAGE_LIMIT = 10_000;

export interface PageAnswer<R> {
  rows: R[];
  hasMore?: boolean;
}

export interface PagingOutcome<R> {
  rows: R[];
  complete: boolean;
}

/**
 * Loads `expected` rows page by page. Stops at the total, on an empty page or
 * when the answer says there is no more; `complete` tells whether every row
 * arrived. `beforePage` lets the caller yield to the page between pages.
 */
export async function loadPreparedPages<R>(
  expected: number,
  fetchPage: (offset: number, limit: number) => Promise<PageAnswer<R>>,
  options: { beforePage?: () => Promise<void>; onProgress?: (loaded: number, total: number) => void } = {},
): Promise<PagingOutcome<R>> {
  const rows: R[] = [];
  if (expected <= 0) return { rows, complete: true };
  options.onProgress?.(0, expected);
  while (rows.length < expected) {
    await options.beforePage?.();
    const page = await fetchPage(rows.length, Math.min(PREPARED_PAGE_LIMIT, expected - rows.length));
    const received = Array.isArray(page.rows) ? page.rows : [];
    if (received.length === 0) break;
    rows.push(...received);
    options.onProgress?.(rows.length, expected);
    if (page.hasMore === false) break;
  }
  return { rows, complete: rows.length >= expected };
}

/** The paths the table's path display samples: all of them for small lists, every 64th part of large ones. */
export function samplePaths(rows: readonly Pick<ReviewRow, "inputFile" | "outputFile">[]): string[] {
  if (rows.length <= 256) return rows.flatMap((row) => [row.inputFile, row.outputFile]);
  const step = Math.floor(rows.length / 64);
  const picked: string[] = [];
  for (let index = 0; index < rows.length; index += step) picked.push(rows[index]!.inputFile, rows[index]!.outputFile);
  const last = rows[rows.length - 1]!;
  picked.push(last.inputFile, last.outputFile);
  return picked;
}

export interface ReviewOutputCounts {
  plannedOutputCount: number;
  loadTotal: number;
  rowCount: number;
}

export function reviewOutputCount({ plannedOutputCount, loadTotal, rowCount }: ReviewOutputCounts): number {
  return Math.max(plannedOutputCount, loadTotal, rowCount);
}

export type EmptyReviewReason = "no-sources" | "no-formats" | "no-match";

export function emptyReviewText(reason: EmptyReviewReason): string {
  switch (reason) {
    case "no-sources":
      return "Go back to the source step and add some files or a folder - there's nothing to convert yet.";
    case "no-formats":
      return "No input formats are checked in the search filter. Go back and enable at least one.";
    default:
      return "Either the folders you picked contain no matching files, or the search-format filter excluded them. Try widening the filter or picking different sources.";
  }
}

/**
 * How many output formats a batch really writes: the distinct formats of the
 * rows that are not skipped. A compress batch names no format of its own, so
 * the rows are the only place its formats are known; before any row is
 * planned, the formats the person chose stand in.
 */
export function writtenFormatCount(rows: readonly Pick<ReviewRow, "outputFormat" | "decision">[], chosen: readonly string[] = []): number {
  const written = new Set(rows.filter((row) => row.decision !== "skip" && row.outputFormat !== "").map((row) => row.outputFormat.toLowerCase()));
  return rows.length > 0 ? written.size : new Set(chosen).size;
}
