import { completeItemEncoding, type EncodingByFormat, type FormatEncodingSettings } from "../../../lib/audioEncoding";
import type { SourceEntry } from "../../../lib/paths";
import type { FolderScans, ReviewRow } from "../../convert-wizard";
import { exclusionKey, lookupByFolder } from "../../convert-wizard";
import type { AudioConvertSettings } from "./convertSettings";
import { compressOutputFormats, isMidiPath, scanPayload, ownOutputFormat } from "./inputFormats";

// The requests the audio wizard sends to plan and run a batch, built from
// the flow's state by pure functions so every rule has a table of cases.

/** Excluded files are compared in one spelling: slashes forward, lower case. */
export { exclusionKey };

/** A folder of this many untouched files travels as the folder itself. */
export const FOLDER_AS_FOLDER_THRESHOLD = 500;

export interface SourceState {
  sourceEntries: readonly SourceEntry[];
  folderScans: FolderScans;
  folderFiles: Readonly<Record<string, readonly string[]>>;
  excludedSourceFilePaths: readonly string[];
  searchFormats: readonly string[];
  otherInputExtensions: readonly string[];
}

function midiAllowed(state: SourceState): boolean {
  return state.searchFormats.includes("midi");
}

function excludedSet(state: SourceState): Set<string> {
  return new Set(state.excludedSourceFilePaths.map(exclusionKey));
}

/** How many supported files the sources hold now; pending and failed folders count nothing. */
export function supportedFileCount(state: SourceState): number {
  const midi = midiAllowed(state);
  const excluded = excludedSet(state);
  let count = 0;
  for (const entry of state.sourceEntries) {
    if (entry.kind === "file") {
      if (midi || !isMidiPath(entry.path)) count += 1;
      continue;
    }
    const scan = lookupByFolder(state.folderScans, entry.path);
    if (scan?.state !== "ready") continue;
    const files = lookupByFolder(state.folderFiles, entry.path);
    count += files ? files.filter((file) => !excluded.has(exclusionKey(file)) && (midi || !isMidiPath(file))).length : scan.count;
  }
  return count;
}

/**
 * Every file the sources would convert that is known by path: picked files
 * and the listed files of scanned folders, without excluded files and
 * without MIDI files unless MIDI is a chosen input format.
 */
export function includedSourceFiles(state: SourceState): string[] {
  const midi = midiAllowed(state);
  const excluded = excludedSet(state);
  const files: string[] = [];
  for (const entry of state.sourceEntries) {
    if (entry.kind === "file") {
      if (midi || !isMidiPath(entry.path)) files.push(entry.path);
      continue;
    }
    if (lookupByFolder(state.folderScans, entry.path)?.state !== "ready") continue;
    for (const file of lookupByFolder(state.folderFiles, entry.path) ?? []) {
      if (!excluded.has(exclusionKey(file)) && (midi || !isMidiPath(file))) files.push(file);
    }
  }
  return files;
}

export function hasPendingFolder(state: SourceState): boolean {
  return state.sourceEntries.some((entry) => entry.kind === "folder" && lookupByFolder(state.folderScans, entry.path)?.state !== "ready" && lookupByFolder(state.folderScans, entry.path)?.state !== "error");
}

export interface PlannedInputs {
  inputFiles: string[];
  inputFolders: string[];
}

export function plannedInputs(state: SourceState): PlannedInputs {
  const midi = midiAllowed(state);
  const excluded = excludedSet(state);
  const files: string[] = [];
  const folders: string[] = [];
  const seen = new Set<string>();
  const addFile = (path: string) => {
    const key = exclusionKey(path);
    if (seen.has(key)) return;
    seen.add(key);
    files.push(path);
  };
  for (const entry of state.sourceEntries) {
    if (entry.kind === "file") {
      if (midi || !isMidiPath(entry.path)) addFile(entry.path);
      continue;
    }
    const scan = lookupByFolder(state.folderScans, entry.path);
    const list = lookupByFolder(state.folderFiles, entry.path);
    if (scan?.state !== "ready" || !list || list.length === 0) {
      folders.push(entry.path);
      continue;
    }
    const untouched = !list.some((file) => excluded.has(exclusionKey(file)));
    if (untouched && list.length >= FOLDER_AS_FOLDER_THRESHOLD) {
      folders.push(entry.path);
      continue;
    }
    for (const file of list) if (!excluded.has(exclusionKey(file)) && (midi || !isMidiPath(file))) addFile(file);
  }
  return { inputFiles: files, inputFolders: folders };
}

export interface PrepareContext {
  outputPath: string;
  outputFormats: readonly string[];
  preserveStructure: boolean;
  settings: AudioConvertSettings;
  oneClick: boolean;
}

export function buildPrepareRequest(state: SourceState, context: PrepareContext): Record<string, unknown> {
  const { inputFiles, inputFolders } = plannedInputs(state);
  const request: Record<string, unknown> = { ...scanPayload(state.searchFormats, state.otherInputExtensions) };
  if (inputFiles.length > 0) request.inputFiles = inputFiles;
  if (inputFolders.length > 0) request.inputFolders = inputFolders;
  request.outputPath = context.outputPath;
  request.outputFormats = [...context.outputFormats];
  request.policy = {
    oggCodec: "opus",
    onConflict: context.settings.defaultConflictPolicy,
    onSelfConvert: context.settings.defaultSelfConvertPolicy,
    dedupeInputs: context.oneClick ? true : context.settings.dedupeInputs,
    preserveStructure: context.preserveStructure,
  };
  if (!context.settings.skipJunkDirectories) request.skipJunkDirectories = false;
  request.omitRows = true;
  return request;
}

/** What a compress run asks of the planner: each file re-encoded into its own type. */
export function compressPrepareRequest(request: Record<string, unknown>): Record<string, unknown> {
  const families = Array.isArray(request.inputFormats) ? (request.inputFormats as string[]) : [];
  const extensions = Array.isArray(request.otherInputExtensions) ? (request.otherInputExtensions as string[]) : [];
  const policy = typeof request.policy === "object" && request.policy !== null ? request.policy : {};
  return {
    ...request,
    outputFormats: compressOutputFormats(families, extensions),
    policy: { ...policy, sameAsInput: true, dedupeInputs: false },
  };
}

/** A compress preview samples the file in its own type. */
export function compressPreviewRequest(request: Record<string, unknown>): Record<string, unknown> {
  const item = request.item as Record<string, unknown> | undefined;
  const input = typeof item?.inputFile === "string" ? item.inputFile : "";
  const own = ownOutputFormat(input);
  if (!item || !own) return request;
  return { ...request, item: { ...item, outputFormat: own } };
}

export interface RunContextInput {
  outputChannelMode: string;
  outputQuality: number;
  outputEncodingByFormat: EncodingByFormat;
  midiSettings?: { soundfontPath: string; gain: number };
  loudnessNormalize: string;
  loudnessTargetLufs: number;
  trimSilence: string;
}

export function preparedBatchRunContext(input: RunContextInput): Record<string, unknown> {
  const context: Record<string, unknown> = {
    outputChannelMode: input.outputChannelMode,
    outputQuality: input.outputQuality,
    outputEncodingByFormat: input.outputEncodingByFormat,
  };
  if (input.midiSettings) context.midiSettings = input.midiSettings;
  if (input.loudnessNormalize !== "off") {
    context.loudnessNormalize = input.loudnessNormalize;
    context.loudnessTargetLufs = input.loudnessTargetLufs;
  }
  if (input.trimSilence !== "off") context.trimSilence = input.trimSilence;
  return context;
}

export function conversionItem(row: ReviewRow, input: RunContextInput): Record<string, unknown> {
  const item: Record<string, unknown> = {
    id: row.id,
    inputFile: row.inputFile,
    outputFile: row.outputFile,
    outputFormat: row.outputFormat,
    decision: row.decision,
  };
  if (row.sourceFingerprint) item.sourceFingerprint = row.sourceFingerprint;
  if (typeof row.sourceHasLoopTags === "boolean") item.sourceHasLoopTags = row.sourceHasLoopTags;
  if (input.outputChannelMode !== "source") item.outputChannelMode = input.outputChannelMode;
  if (input.loudnessNormalize !== "off") {
    item.loudnessNormalize = input.loudnessNormalize;
    item.loudnessTargetLufs = input.loudnessTargetLufs;
  }
  if (input.trimSilence !== "off") item.trimSilence = input.trimSilence;
  if (input.midiSettings && isMidiPath(row.inputFile)) {
    item.midi = { soundfontPath: input.midiSettings.soundfontPath, gain: input.midiSettings.gain };
  }
  const own = row.outputEncoding as Partial<FormatEncodingSettings> | undefined;
  item.outputEncoding = completeItemEncoding(row.outputFormat, own, input.outputEncodingByFormat, input.outputQuality);
  return item;
}

export interface RunPayloadInput {
  rows: readonly ReviewRow[];
  total: number;
  preparedPlanMode: boolean;
  planId?: string;
  reviewIncomplete: boolean;
  bulkDecision: string | null;
  dryRun: boolean;
  attemptId: string;
  outputPath: string;
  settings: AudioConvertSettings;
  runContext: RunContextInput;
  preparedFindings?: unknown[];
  preparedToolchainPin?: unknown;
}

export function isPreparedPlanRun(input: Pick<RunPayloadInput, "preparedPlanMode" | "total" | "rows">): boolean {
  return input.preparedPlanMode && input.total > 0 && (input.rows.length === 0 || input.total >= FOLDER_AS_FOLDER_THRESHOLD);
}

export function buildRunPayload(input: RunPayloadInput): Record<string, unknown> {
  const byPlan = isPreparedPlanRun(input);
  const payload: Record<string, unknown> = {
    conversionItems: byPlan ? [] : input.rows.map((row) => conversionItem(row, input.runContext)),
    outputFilePath: input.outputPath,
    convertWorkerCpuPercent: input.settings.convertWorkerCpuPercent,
    savePlayableValidationFailures: input.settings.savePlayableValidationFailures,
    attemptId: input.attemptId,
    preparedBatchRunContext: preparedBatchRunContext(input.runContext),
  };
  if (input.dryRun) payload.dryRun = true;
  if (input.preparedFindings && input.preparedFindings.length > 0) payload.preparedFindings = input.preparedFindings;
  if (input.preparedToolchainPin) payload.preparedToolchainPin = input.preparedToolchainPin;
  if (byPlan) {
    payload.usePreparedBatch = true;
    if (input.planId) payload.planId = input.planId;
    const resolution = input.bulkDecision ?? (input.reviewIncomplete ? undefined : "rename-pending");
    if (resolution) payload.preparedBatchConflictResolution = resolution;
  }
  if (!input.dryRun && (byPlan || input.total >= FOLDER_AS_FOLDER_THRESHOLD)) payload.omitSuccessfulResultRows = true;
  return payload;
}
