import { AUDIO_OUTPUT_FORMATS, isAudioOutputFormat, type AudioOutputFormat } from "../../../lib/audioFormats";

// The keys of the flow "audio.metadata" the tag editor uses, with their defaults.

export const METADATA_FLOW_DEFAULTS = {
  step: "pick-files",
  sessionId: null,
  total: 0,
  scanned: 0,
  pickerNote: "Pick audio files (or a folder) to load their tags.",
  statusMessage: null,
  errorMessage: null,
  writeMode: "inPlace",
  outputFolder: "",
  outputFormat: "flac",
  oggCodec: "opus",
  createBackup: true,
  dryRun: true,
  writeProgress: { completed: 0, total: 0 },
  writeResult: null,
  history: [],
  overlay: {},
  selectionMode: "all",
  selectionExceptions: [],
  discoveredColumns: [],
  isWriting: false,
} as const;

export type MetadataFlowKey = keyof typeof METADATA_FLOW_DEFAULTS;
export type MetadataStep = "pick-files" | "editor" | "review-write" | "history";
export type WriteMode = "inPlace" | "convertPass";

/** A stored output format: one of the audio formats, anything else FLAC. */
export function normalizeMetadataOutputFormat(value: unknown): AudioOutputFormat {
  return isAudioOutputFormat(value) ? value : "flac";
}

export const METADATA_OUTPUT_FORMATS: readonly AudioOutputFormat[] = AUDIO_OUTPUT_FORMATS;

function plural(count: number, one: string, many: string): string {
  return `${count} ${count === 1 ? one : many}`;
}

export interface ReviewTextInput {
  operations: number;
  selected: number;
  editedFiles: number;
  preview: { changedFileCount: number; changedCellCount: number } | null;
  wroteForReal: boolean;
}

/** The review step's description under its title. */
export function reviewDescription(input: ReviewTextInput): string {
  if (input.wroteForReal) return "Write finished. Use History if you need to restore previous tags.";
  const what = input.operations > 0 ? plural(input.operations, "operation", "operations") : "Cell edits";
  const edits = input.editedFiles > 0 ? ` · ${input.editedFiles} with cell edits` : "";
  const changed = input.preview?.changedFileCount ?? 0;
  const effect =
    changed === 0 ? "Nothing would change." : `${changed} file(s) and ${input.preview?.changedCellCount ?? 0} tag cell(s) will change.`;
  return `${what} on ${input.selected} selected file(s)${edits}. ${effect} Nothing has been written yet.`;
}

/** How many files the write button names. */
export function writeFileCount(input: {
  preview: { changedFileCount: number } | null;
  operations: number;
  editedFiles: number;
  selected: number;
  editedUnselected: number;
}): number {
  if (input.preview) return input.preview.changedFileCount;
  if (input.operations === 0) return input.editedFiles;
  return input.selected + input.editedUnselected;
}

export function writeModeExplanation(mode: WriteMode, dryRun: boolean): string {
  if (mode === "inPlace") {
    return dryRun
      ? "Preview-only is on. Validate will not rewrite the original files."
      : "Apply rewrites tags in the original files. History is the recovery path after a successful write.";
  }
  return dryRun
    ? "Preview-only is on. Validate will not create converted files."
    : "Apply writes new files in the output folder. Originals stay unchanged.";
}

export function backupExplanation(mode: WriteMode, dryRun: boolean): string {
  if (mode === "convertPass") return "Not used for converted files. Originals stay in their current folder.";
  if (dryRun) return "Not used while preview-only is on. No backup is created, and no files will change.";
  return "Saves a copy next to each file before rewriting tags. History can restore the previous tags.";
}

export function writeButtonLabel(dryRun: boolean, count: number): string {
  return dryRun ? `Validate ${count} file(s)` : `Apply changes to ${count} file(s)`;
}

export function resultHeading(result: { completedCount: number; failedCount: number; skippedCount: number }, dryRun: boolean): string {
  const tail = dryRun ? ". Nothing was written." : ". Use History if you need to restore previous tags.";
  return `Result (${result.completedCount} ok, ${result.failedCount} failed, ${result.skippedCount} skipped)${tail}`;
}

/** "Changed fields" of a history entry: the union of both tag sets, sorted. */
export function historyChanges(prev: Record<string, string | undefined>, next: Record<string, string | undefined>): string {
  const fields = [...new Set([...Object.keys(prev), ...Object.keys(next)])].sort();
  return fields.map((field) => `${field}: ${prev[field] ?? "-"} -> ${next[field] ?? "-"}`).join(" · ");
}

/** The opening overlay's detail for a number of files. */
export function openingDetail(count: number): string {
  if (count <= 0) return "Opening tag session…";
  return count === 1 ? "Opening 1 file…" : `Opening ${count} files…`;
}
