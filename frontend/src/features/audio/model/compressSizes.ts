import { formatBytes, formatCount } from "../../../lib/text";
import type { AudioResultRow } from "./resultWording";

// What a compress run did to each file's size, and to the batch's.

function percentSmaller(before: number, after: number): number {
  return before > 0 ? Math.round(((before - after) / before) * 100) : 0;
}

/** "73 KB → 52 KB (−29%)", "73 KB, kept as it was", or nothing for a row without sizes. */
export function compressSizeText(row: AudioResultRow): string | undefined {
  const sizes = row.compression;
  if (!sizes) return undefined;
  if (sizes.keptOriginal) return `${formatBytes(sizes.inputSizeBytes)}, kept as it was`;
  return `${formatBytes(sizes.inputSizeBytes)} → ${formatBytes(sizes.outputSizeBytes)} (\u2212${percentSmaller(sizes.inputSizeBytes, sizes.outputSizeBytes)}%)`;
}

/** The results' subtitle of a compress run: counts in compress words, and the size of the rows loaded before and after. */
export function compressSummaryText(
  counts: { completed: number; failed: number; notStarted: number },
  rows: readonly AudioResultRow[],
): string {
  const sized = rows.filter((row) => row.status === "completed" && row.compression);
  const kept = sized.filter((row) => row.compression!.keptOriginal).length;
  const parts = [`${formatCount(counts.completed - kept)} compressed`];
  if (kept > 0) parts.push(`${formatCount(kept)} kept as ${kept === 1 ? "it was" : "they were"}`);
  if (counts.failed > 0) parts.push(`${formatCount(counts.failed)} failed`);
  if (counts.notStarted > 0) parts.push(`${formatCount(counts.notStarted)} not started`);
  if (sized.length > 0) {
    const before = sized.reduce((sum, row) => sum + row.compression!.inputSizeBytes, 0);
    const after = sized.reduce((sum, row) => sum + row.compression!.outputSizeBytes, 0);
    parts.push(`${formatBytes(before)} → ${formatBytes(after)} (\u2212${percentSmaller(before, after)}%)`);
  }
  return parts.join(" · ");
}
