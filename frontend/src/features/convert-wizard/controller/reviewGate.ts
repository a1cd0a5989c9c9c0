import { displayedPanelFindings, panelRowFailureCount, type FindingTables, type PanelFinding } from "../model/findingsPanel";
import type { ReviewRow } from "../model/review";

// What stands between a module's Review and its run, read from the same
// findings the panel above the table shows: a blocker, an unanswered
// conflict, files that will fail and were not yet accepted, or nothing left
// to convert. The panel and the start button count alike, so the person is
// never held back by something the panel does not show.

export interface ReviewGateState {
  findings: readonly PanelFinding[];
  reviewRows: readonly Pick<ReviewRow, "id" | "decision">[];
  rowFailuresAcknowledged: boolean;
}

export type GateTables = Pick<FindingTables, "neverShown" | "rowFailures">;

export const REVIEW_GATE_TEXTS = {
  pendingConflicts: "Choose what to do with the files that already exist.",
  rowFailures: "Some files will fail during conversion. Convert anyway or drop them first.",
  nothingLeft: "Nothing is left to convert: every file is skipped.",
} as const;

export function skippedRowIds(rows: readonly Pick<ReviewRow, "id" | "decision">[]): Set<string> {
  return new Set(rows.filter((row) => row.decision === "skip").map((row) => row.id));
}

export function pendingConflictCount(rows: readonly Pick<ReviewRow, "decision">[]): number {
  return rows.filter((row) => row.decision === "pending").length;
}

/** The row failures the panel counts: those naming no row as well as those whose row is still in the batch. */
export function reviewRowFailureCount(state: ReviewGateState, tables: GateTables): number {
  return panelRowFailureCount(state.findings, tables, skippedRowIds(state.reviewRows));
}

function shownFindings(state: ReviewGateState, tables: GateTables): PanelFinding[] {
  return displayedPanelFindings(state.findings, { neverShown: tables.neverShown, hiddenInSimpleMode: new Set() }, skippedRowIds(state.reviewRows), false);
}

/** Why the run cannot start yet, in the words of the hint under the Review; undefined when it can. */
export function reviewStartBlockReason(state: ReviewGateState, tables: GateTables): string | undefined {
  const blocker = shownFindings(state, tables).find((finding) => finding.severity === "blocker");
  if (blocker) return blocker.message;
  if (pendingConflictCount(state.reviewRows) > 0) return REVIEW_GATE_TEXTS.pendingConflicts;
  if (reviewRowFailureCount(state, tables) > 0 && !state.rowFailuresAcknowledged) return REVIEW_GATE_TEXTS.rowFailures;
  if (!state.reviewRows.some((row) => row.decision !== "skip")) return REVIEW_GATE_TEXTS.nothingLeft;
  return undefined;
}

/** Whether a one-click run stops at the Review: anything that blocks the start, or a warning the panel shows. */
export function reviewNeedsAttention(state: ReviewGateState, tables: GateTables): boolean {
  return reviewStartBlockReason(state, tables) !== undefined || shownFindings(state, tables).some((finding) => finding.severity === "warning");
}
