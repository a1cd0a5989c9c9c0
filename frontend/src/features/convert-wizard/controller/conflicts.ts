import { copyOutputName, type ReviewRow } from "../model/review";

// The Review's answers to output conflicts, one row at a time or for every
// pending row, shared by every module's wizard.

export type ConflictDecision = "rename" | "overwrite" | "skip";

export const BULK_BY_PLAN_THRESHOLD = 500;
const BULK_CHUNK = 50;

/** The first pending row with `rowId` answered; a rename takes the first copy name. */
export function answerConflictRow(rows: readonly ReviewRow[], rowId: string, decision: ConflictDecision): ReviewRow[] {
  let done = false;
  return rows.map((row) => {
    if (done || row.id !== rowId || row.decision !== "pending") return row;
    done = true;
    const outputFile = decision === "rename" ? copyOutputName(row.outputFile, 1) : row.outputFile;
    return { ...row, decision, conflictKind: "none", outputFile };
  });
}

/** Whether a bulk answer applies to a row: pending, and never an overwrite of the row's own source. */
export function bulkAnswerApplies(row: ReviewRow, decision: ConflictDecision): boolean {
  return row.decision === "pending" && !(decision === "overwrite" && row.conflictKind === "same-type-in-place");
}

/**
 * Every pending row answered in chunks, yielding to the page between them so
 * a long list keeps the window responsive. Renames number copies by the row's
 * place in the list. Undefined when `stillCurrent` says the wizard moved on.
 */
export async function answerPendingRows(
  rows: readonly ReviewRow[],
  decision: ConflictDecision,
  pause: () => Promise<void>,
  stillCurrent: () => boolean,
): Promise<ReviewRow[] | undefined> {
  const next = [...rows];
  for (let start = 0; start < next.length; start += BULK_CHUNK) {
    await pause();
    if (!stillCurrent()) return undefined;
    for (let index = start; index < Math.min(next.length, start + BULK_CHUNK); index += 1) {
      const row = next[index]!;
      if (!bulkAnswerApplies(row, decision)) continue;
      const outputFile = decision === "rename" ? copyOutputName(row.outputFile, index + 1) : row.outputFile;
      next[index] = { ...row, decision, conflictKind: "none", outputFile };
    }
  }
  return next;
}
