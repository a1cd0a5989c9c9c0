// A run that answers with no completed, failed or skipped file did nothing a
// person could see: instead of an empty results page the results show what
// was sent and what came back, so the report names the fault.

export type SentRun =
  | { mode: "prepared-plan"; planId: string }
  | { mode: "inline-rows"; rows: number; runnableRows: number; inputs: number };

export interface RunCounts {
  completed?: number;
  failed?: number;
  skipped?: number;
  results?: readonly unknown[];
}

export const NO_WORK_PREFIX = "The converter reported no work at all. Diagnostic: ";

function count(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

/** The diagnostic sentence for an answer that reports no work, else null. */
export function noWorkDiagnostic(answer: RunCounts | null | undefined, sent: SentRun, outputFormats: readonly string[], outputDir: string): string | null {
  const completed = count(answer?.completed);
  const failed = count(answer?.failed);
  const skipped = count(answer?.skipped);
  if (completed + failed + skipped !== 0) return null;
  const results = Array.isArray(answer?.results) ? answer.results.length : 0;
  return NO_WORK_PREFIX + JSON.stringify({ sent, outputFormats, outputDir, got: { completed, failed, skipped, results } });
}
