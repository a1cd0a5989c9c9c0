import { bulkAnswerApplies, type ConflictDecision, type ReviewRow } from "../../convert-wizard";
import { answerVideoRow, type PlannedRow } from "./requests";

// Conflict answers over the Review rows and the planned rows behind them,
// kept in step: a renamed Review row renames every file its planned row
// writes.

export interface AnsweredRows {
  reviewRows: ReviewRow[];
  planRows: PlannedRow[];
}

/** The setting that answers a row: the in-place one for a row that would write over its own source. */
export function conflictPolicyOf(row: { conflictKind: string }, policies: { conflict: string; self: string }): string {
  return row.conflictKind === "same-type-in-place" ? policies.self : policies.conflict;
}

type Answer = [index: number, answer: ReturnType<typeof answerVideoRow>];

export function applyVideoAnswers(rows: AnsweredRows, answers: readonly Answer[]): AnsweredRows {
  const reviewRows = [...rows.reviewRows];
  const planned = new Map<string, PlannedRow>();
  for (const [index, answer] of answers) {
    reviewRows[index] = answer.review;
    if (answer.planned) planned.set(answer.planned.id, answer.planned);
  }
  return { reviewRows, planRows: rows.planRows.map((row) => planned.get(row.id) ?? row) };
}

/** Pending rows answered by the settings, unless the setting for their kind is "ask"; renames go by the row's place. */
export function answerWithDefaults(rows: AnsweredRows, policies: { conflict: string; self: string }): AnsweredRows {
  const byId = new Map(rows.planRows.map((row) => [row.id, row]));
  const answers: Answer[] = [];
  rows.reviewRows.forEach((row, index) => {
    if (row.decision !== "pending") return;
    const policy = conflictPolicyOf(row, policies);
    if (policy === "rename" || policy === "overwrite" || policy === "skip") answers.push([index, answerVideoRow(row, byId.get(row.id), policy, index)]);
  });
  return applyVideoAnswers(rows, answers);
}

/** Whether a one-click run must stop for the person: a pending row whose setting is "ask". */
export function asksForConflicts(rows: readonly ReviewRow[], policies: { conflict: string; self: string }): boolean {
  return rows.some((row) => row.decision === "pending" && conflictPolicyOf(row, policies) === "ask");
}

/** One Review row's answer; unchanged when the row is not pending. */
export function answerOneRow(rows: AnsweredRows, rowId: string, decision: ConflictDecision): AnsweredRows {
  const index = rows.reviewRows.findIndex((row) => row.id === rowId && row.decision === "pending");
  if (index < 0) return rows;
  return applyVideoAnswers(rows, [[index, answerVideoRow(rows.reviewRows[index]!, rows.planRows.find((row) => row.id === rowId), decision)]]);
}

/**
 * Every pending row answered in chunks, yielding to the page between them so
 * a long Review stays responsive; undefined once `stillCurrent` says the
 * wizard moved on.
 */
export async function answerAllRows(rows: AnsweredRows, decision: ConflictDecision, pause: () => Promise<void>, stillCurrent: () => boolean): Promise<AnsweredRows | undefined> {
  const byId = new Map(rows.planRows.map((row) => [row.id, row]));
  const answers: Answer[] = [];
  for (let start = 0; start < rows.reviewRows.length; start += 50) {
    await pause();
    if (!stillCurrent()) return undefined;
    for (let index = start; index < Math.min(rows.reviewRows.length, start + 50); index += 1) {
      const row = rows.reviewRows[index]!;
      if (bulkAnswerApplies(row, decision)) answers.push([index, answerVideoRow(row, byId.get(row.id), decision, index)]);
    }
  }
  return applyVideoAnswers(rows, answers);
}
