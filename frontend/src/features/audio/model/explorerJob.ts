import { normalizeAudioOutputFormat, type AudioOutputFormat } from "../../../lib/audioFormats";
import { baseName, type SourceEntry } from "../../../lib/paths";
import { ALL_SEARCH_FAMILIES, OTHER_INPUT_EXTENSIONS, scanPayload } from "./inputFormats";

// A file-manager job in the audio wizard: the fixed input choice it scans
// and plans with, the request that replaces the wizard's own inputs, and
// the draft it puts aside.

export const EXPLORER_OUTPUT_NOT_AUDIO = "Explorer convert output is not a shipped audio type.";

/**
 * Every family, MIDI included, and every additional extension except
 * Matroska audio: the file-manager menu hands .mka files to the video
 * module, so an audio job must not pick them up from a folder either.
 */
export const EXPLORER_SEARCH_FAMILIES: readonly string[] = ALL_SEARCH_FAMILIES;
export const EXPLORER_OTHER_EXTENSIONS: readonly string[] = OTHER_INPUT_EXTENSIONS.filter((extension) => extension !== ".mka");

/** What one file-manager run plans in place of the wizard's sources and settings. */
export interface ExplorerRunOverride {
  outputFormat: AudioOutputFormat;
  files: string[];
  folders: string[];
  outputPath: string;
  preserveStructure: boolean;
  /**
   * The folders the job names: structure is kept below each of them, so a
   * chosen folder whose files all lie in one subfolder keeps that subfolder.
   */
  sourceRoots: string[];
}

export function explorerOutputFormat(id: unknown): AudioOutputFormat {
  const format = typeof id === "string" ? normalizeAudioOutputFormat(id.trim()) : undefined;
  if (!format) throw new Error(EXPLORER_OUTPUT_NOT_AUDIO);
  return format;
}

export function explorerScanRequest(folder: string): Record<string, unknown> {
  return { inputPath: folder, ...scanPayload(EXPLORER_SEARCH_FAMILIES, EXPLORER_OTHER_EXTENSIONS) };
}

/** A file-manager run always renames on conflict and never asks: nobody is watching the Review. */
export function explorerPrepareRequest(override: ExplorerRunOverride): Record<string, unknown> {
  const request: Record<string, unknown> = { ...scanPayload(EXPLORER_SEARCH_FAMILIES, EXPLORER_OTHER_EXTENSIONS) };
  if (override.files.length > 0) request.inputFiles = [...override.files];
  if (override.folders.length > 0) request.inputFolders = [...override.folders];
  if (override.preserveStructure && override.sourceRoots.length > 0) request.sourceRoots = [...override.sourceRoots];
  request.outputPath = override.outputPath;
  request.outputFormats = [override.outputFormat];
  request.policy = {
    oggCodec: "opus",
    onConflict: "rename",
    onSelfConvert: "rename",
    dedupeInputs: true,
    preserveStructure: override.preserveStructure,
  };
  request.omitRows = true;
  return request;
}

export function noSupportedAudioMessage(outputFormat: string | undefined): string {
  return `No supported audio files to convert to ${outputFormat || "the selected type"}.`;
}

/**
 * The job's files and the files found in its folders, each once, first
 * occurrence first. Paths are compared exactly: two names that differ only
 * in case are two files on most Linux file systems.
 */
export function uniqueFiles(paths: readonly string[]): string[] {
  return [...new Set(paths)];
}

export function fileSourceEntry(path: string): SourceEntry {
  return { kind: "file", path, displayName: baseName(path) };
}

/** The unfinished setup parked while a file-manager job uses the wizard. */
export interface AudioParkedDraft {
  sourceEntries: SourceEntry[];
  outputPath: string;
  outputFormats: string[];
  sourcePickerNote: string;
  outputPickerNote: string;
  preserveStructure: boolean;
}

export function isAudioParkedDraft(value: unknown): value is AudioParkedDraft {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return false;
  const draft = value as Record<string, unknown>;
  return (
    Array.isArray(draft.sourceEntries) &&
    typeof draft.outputPath === "string" &&
    Array.isArray(draft.outputFormats) &&
    typeof draft.sourcePickerNote === "string" &&
    typeof draft.outputPickerNote === "string" &&
    typeof draft.preserveStructure === "boolean"
  );
}
