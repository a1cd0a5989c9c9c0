import { audioOutputFormatLabel, isAudioOutputFormat } from "../../../lib/audioFormats";
import type { ReviewRow } from "../../convert-wizard";
import type { Finding } from "./findings";

// Loop points (LOOPSTART/LOOPLENGTH tags, used by games and samplers) survive
// only in formats that carry free-form tags. For the others the Review warns
// once it knows that a source has them.

export const LOOPLESS_OUTPUT_FORMATS: ReadonlySet<string> = new Set(["wav", "m4a-aac", "m4a-alac", "wma", "ac3", "mp2"]);

export const LOOP_TAGS_UNSUPPORTED = "loop-tags-unsupported";

/** A row is worth probing when its format would drop loop tags and nobody knows yet whether its source has any. */
export function needsLoopTagProbe(row: Pick<ReviewRow, "outputFormat" | "sourceHasLoopTags">): boolean {
  return LOOPLESS_OUTPUT_FORMATS.has(row.outputFormat) && typeof row.sourceHasLoopTags !== "boolean";
}

function formatLabel(format: string): string {
  return isAudioOutputFormat(format) ? audioOutputFormatLabel(format) : format.toUpperCase();
}

/**
 * The rows and findings after a probe of one source: every loop-less row of
 * that source (compared case-insensitively) learns the answer, and when the
 * source has loop tags each of them gets one warning.
 */
export function applyLoopTagProbe(
  rows: readonly ReviewRow[],
  findings: readonly Finding[],
  inputFile: string,
  hasLoopTags: boolean,
): { rows: ReviewRow[]; findings: Finding[] } {
  const source = inputFile.toLowerCase();
  const reached = (row: ReviewRow) => row.inputFile.toLowerCase() === source && LOOPLESS_OUTPUT_FORMATS.has(row.outputFormat);
  const nextRows = rows.map((row) => (reached(row) && row.sourceHasLoopTags !== hasLoopTags ? { ...row, sourceHasLoopTags: hasLoopTags } : row));
  if (!hasLoopTags) return { rows: nextRows, findings: [...findings] };
  const warned = new Set(findings.filter((finding) => finding.code === LOOP_TAGS_UNSUPPORTED && finding.rowId).map((finding) => finding.rowId));
  const added: Finding[] = nextRows
    .filter((row) => reached(row) && !warned.has(row.id))
    .map((row) => ({
      severity: "warning",
      code: LOOP_TAGS_UNSUPPORTED,
      message: `${formatLabel(row.outputFormat)} cannot store loop tags. Any LOOPSTART/LOOPLENGTH on the source will be lost.`,
      rowId: row.id,
    }));
  return { rows: nextRows, findings: [...findings, ...added] };
}
