import type { JobSummaryRow } from "../rows";
import type { ConvertModule } from "./types";

// The row ids the builders give each kind of job; the actions key on them.

const CONVERT_ROWS: Record<string, ConvertModule> = {
  "audio.convert": "audio",
  "pictures.convert": "pictures",
  "pictures.optimize-web": "pictures",
  "video.convert": "video",
};

export function convertModuleOf(row: JobSummaryRow): ConvertModule | undefined {
  return CONVERT_ROWS[row.id];
}

export const isConvertRowId = (id: string): boolean => id in CONVERT_ROWS;
export const isMetadataRow = (row: JobSummaryRow): boolean => row.id === "audio.metadata";
export const isRipRow = (row: JobSummaryRow): boolean => row.id.startsWith("audio.rip-cd");
export const isSaveRow = (row: JobSummaryRow): boolean => row.id.startsWith("cleanup.save:") || row.id.startsWith("cleanup.inventory:");
export const isCatalogScanRow = (row: JobSummaryRow): boolean => row.id.startsWith("cleanup.") && !isSaveRow(row);

/** The id after the colon of a save or inventory row. */
export function saveIdOf(row: JobSummaryRow): string {
  return row.id.slice(row.id.indexOf(":") + 1);
}
