import { defaultOutputFolder, mergeSourceEntries, type SourceEntry } from "../../../lib/paths";
import { selectionSummary } from "../../../lib/text";
import { completeItemEncoding, type EncodingByFormat, type FormatEncodingSettings } from "../../../lib/audioEncoding";
import type { AudioOutputFormat } from "../../../lib/audioFormats";
import { openFolderInNative } from "../../../lib/nativeOpen";
import { pushShellNotice } from "../../../lib/notices";
import type { KeyValueStorage } from "../../../platform/storage";
import {
  applyDefaultConflictPolicies,
  copyOutputName,
  loadPreparedPages,
  lookupByFolder,
  normalizeFolderKey,
  pickOutputFolder,
  pickSourceFiles,
  pickSourceFolder,
  type FolderScanLiveProgress,
  type FolderScans,
  type ReviewRow,
} from "../../convert-wizard";
import {
  answerConflictRow,
  answerPendingRows,
  appendResultWindow,
  bulkAnswerApplies,
  BULK_BY_PLAN_THRESHOLD,
  isRecord,
  LocalStateStore,
  newAttemptId,
  RESULT_WINDOW_LIMIT,
  runWorkerCount,
  togglePause,
  yieldToIdle as defaultYield,
  type ConflictDecision,
} from "../../convert-wizard";
import type { FlowStore } from "../../jobs";
import { finishCancelledRun, recordLastRunSummary } from "../../jobs";
import {
  classifyErrorText,
  DESKTOP_APP_REQUIRED_MESSAGE,
  estimatePrepareBatch,
  isAudioHostShutdown,
  moduleLockQueue,
  userErrorMessage,
  type AudioDroppedInputGroup,
  type AudioReply,
  type AudioRunResult,
  type ModuleLockQueue,
  type PlanPhaseProgress,
  type PrepareBatchEstimate,
} from "../../sidecar";
import type { AudioConvertSettings } from "../model/convertSettings";
import { explorerPrepareRequest, noSupportedAudioMessage, type ExplorerRunOverride } from "../model/explorerJob";
import { APP_CLOSED, jobOfRunStartedAt } from "../model/jobHistory";
import { clearMigrationSession } from "../model/migrationHandoff";
import { isRowFailure, planNeedsAttention, type Finding } from "../model/findings";
import {
  ALL_SEARCH_FAMILIES,
  DEFAULT_SEARCH_FAMILIES,
  isMidiPath,
  OTHER_INPUT_EXTENSIONS,
  repairStoredSearchChoice,
  sanitizeOutputFormats,
  scanPayload,
  toggleAllExtensions,
  toggleExtension,
  toggleFamily,
  pickerExtensions,
  toggleOutputFormat,
} from "../model/inputFormats";
import {
  buildPrepareRequest,
  buildRunPayload,
  exclusionKey,
  hasPendingFolder,
  supportedFileCount,
  type RunContextInput,
  type SourceState,
} from "../model/requests";
import type { AudioResultRow } from "../model/resultWording";
import {
  applyRememberedOverrides,
  encodingScopeCounts,
  localAffectedCount,
  localScopeAnswer,
  moduleScope,
  patchRowsByScope,
  recordExcludedOverrides,
  removeFormatOverrides,
  type EncodingOverride,
  type EncodingOverrideMap,
  type EncodingOverrideScope,
  type EncodingScopeAnswer,
  type EncodingScopeCounts,
  type PreviewApplyScope,
} from "../model/encodingOverrides";
import { applyLoopTagProbe, needsLoopTagProbe } from "../model/loopTags";
import { keptSoundfontId, midiSettings, nextMidiGain, showsMidiOptions, soundfontList, type MidiSettings, type SoundfontEntry } from "../model/midi";
import { previewConversionRequest, type PreviewItem, type PreviewResult } from "../model/preview";
import type { AudioPresetSource } from "../model/presetAdapter";
import { compressClient } from "./compressProxy";
import { restoreParkedDraft, runExplorerJob, type AudioExplorerJob, type AudioExplorerRequest } from "./explorerJob";
import { AUDIO_FLOW_DEFAULTS, PAUSE_RESET, type AudioFlowKey } from "./flowKeys";

/** The audio host's commands and events this screen uses. */
export interface AudioConvertClient {
  scanFiles<T = unknown>(payload?: unknown): Promise<T>;
  prepareBatch<T = unknown>(payload?: unknown): Promise<T>;
  getPreparedBatch<T = unknown>(payload?: unknown): Promise<T>;
  runConversion<T = unknown>(payload?: unknown): Promise<T>;
  retryFailedJob<T = unknown>(payload?: unknown): Promise<T>;
  /** The retry without the host's own lock, for a caller that holds the audio lock itself. */
  retryFailedJobRaw?<T = unknown>(payload?: unknown): Promise<T>;
  getConversionResultWindow<T = unknown>(payload?: unknown): Promise<T>;
  cancelConversion<T = unknown>(payload?: unknown): Promise<T>;
  pauseConversion<T = unknown>(payload?: unknown): Promise<T>;
  resumeConversion<T = unknown>(payload?: unknown): Promise<T>;
  restoreQuarantinedOutput<T = unknown>(payload?: unknown): Promise<T>;
  listJobs<T = unknown>(payload?: unknown): Promise<T>;
  deleteJob<T = unknown>(payload?: unknown): Promise<T>;
  listSoundfonts<T = unknown>(payload?: unknown): Promise<T>;
  previewConversion<T = unknown>(payload?: unknown): Promise<T>;
  probeLoopTags<T = unknown>(payload?: unknown): Promise<T>;
  applyPreparedEncodingOverrides<T = unknown>(payload?: unknown): Promise<T>;
  onScanFilesProgress(listener: (payload: Record<string, unknown>) => void): () => void;
  onPrepareBatchProgress(listener: (payload: Record<string, unknown>) => void): () => void;
  onPrepareBatchTransferProgress(listener: (transfer: { responseBytesReceived: number; estimatedResponseBytes: number }) => void): () => void;
}

export type AudioOperation = "convert" | "compress";

export interface PrepareProgressState {
  estimate: PrepareBatchEstimate;
  startedAt: number;
  phase?: PlanPhaseProgress;
  bytes: number;
}

export type DroppedInputGroup = AudioDroppedInputGroup;

/** Screen state that is not kept with the flow. */
export interface AudioLocalState {
  folderFiles: Record<string, string[]>;
  liveScan?: FolderScanLiveProgress;
  scanStartedAt?: number;
  reviewLoad?: { loaded: number; total: number };
  isLoadingReviewRows: boolean;
  reviewIncomplete: boolean;
  resultRows: AudioResultRow[];
  resultHasMore: boolean;
  isLoadingMoreResults: boolean;
  restoringIds: string[];
  rowFailuresAcknowledged: boolean;
  droppedInputs: DroppedInputGroup[];
  preparedPlanMode: boolean;
  planId?: string;
  isApplyingBulk: boolean;
  prepare?: PrepareProgressState;
  reportExpanded: boolean;
  inFlight: boolean;
  soundfonts: SoundfontEntry[];
  soundfontError: string | null;
  preview: SamplePreviewState;
}

export interface SamplePreviewState {
  isPreviewing: boolean;
  result: PreviewResult | null;
  error: string | null;
}

const IDLE_PREVIEW: SamplePreviewState = { isPreviewing: false, result: null, error: null };

const INITIAL_LOCAL: AudioLocalState = {
  folderFiles: {},
  isLoadingReviewRows: false,
  reviewIncomplete: false,
  resultRows: [],
  resultHasMore: false,
  isLoadingMoreResults: false,
  restoringIds: [],
  rowFailuresAcknowledged: false,
  droppedInputs: [],
  preparedPlanMode: false,
  isApplyingBulk: false,
  reportExpanded: false,
  inFlight: false,
  soundfonts: [],
  soundfontError: null,
  preview: IDLE_PREVIEW,
};

const AUTOMATIC_OUTPUT_NOTES = ["Output folder defaulted to match input:", "Using last output folder:"];

export const INCOMPLETE_REVIEW_MESSAGE = "The Review list did not finish loading. Prepare the batch again before starting.";

// Answers are read field by field, so one that lacks a field (an older
// module, a saved result) degrades instead of breaking the screen.
type PrepareAnswer = Partial<AudioReply<"prepare_batch">>;
type RunAnswer = Partial<AudioRunResult>;

/** The native dialogs the source and output pickers open. */
export interface SourceDialogs {
  pickSourceFiles: typeof pickSourceFiles;
  pickSourceFolder: typeof pickSourceFolder;
  pickOutputFolder: typeof pickOutputFolder;
}

const DEFAULT_DIALOGS: SourceDialogs = { pickSourceFiles, pickSourceFolder, pickOutputFolder };

export const PICKER_FAILED_NOTE = "Could not open the system file picker. Try again, or drag files into the window.";

export interface ControllerDeps {
  store: FlowStore;
  getClient: () => AudioConvertClient | null;
  getSettings: () => AudioConvertSettings;
  setSettings?: (patch: Partial<AudioConvertSettings>) => void;
  operation?: AudioOperation;
  lockQueue?: ModuleLockQueue;
  now?: () => number;
  yieldToIdle?: () => Promise<void>;
  makeAttemptId?: () => string;
  workerCount?: () => number;
  dialogs?: Partial<SourceDialogs>;
  /** Where the library migration keeps its session; the page's session storage by default. */
  sessionStorage?: KeyValueStorage;
}

/**
 * The audio convert and compress controller: keeps the flow, scans source
 * folders, plans through the audio module, loads the plan into the Review,
 * runs, follows the run and pages its results. Every answer is checked
 * against the run generation, so an answer that arrives after Start over
 * changes nothing.
 */
export class AudioConvertController {
  private readonly localStore = new LocalStateStore<AudioLocalState>(INITIAL_LOCAL);
  private generation = 0;
  private scanRound = 0;
  private lastScanKey: string | undefined;
  private operation: AudioOperation;
  private readonly lockQueue: ModuleLockQueue;
  private readonly now: () => number;
  private readonly yieldToIdle: () => Promise<void>;
  private readonly makeAttemptId: () => string;
  private previewRequest = 0;
  private encodingOverrides: EncodingOverrideMap = {};

  constructor(private readonly deps: ControllerDeps) {
    this.operation = deps.operation ?? "convert";
    this.lockQueue = deps.lockQueue ?? moduleLockQueue;
    this.now = deps.now ?? Date.now;
    this.yieldToIdle = deps.yieldToIdle ?? defaultYield;
    this.makeAttemptId = deps.makeAttemptId ?? (() => newAttemptId(this.now()));
  }

  // --- state access -------------------------------------------------------

  /** The module shell keeps one controller for every audio route; the wizard's route picks the operation. */
  setOperation(operation: AudioOperation): void {
    this.operation = operation;
  }

  get local(): AudioLocalState {
    return this.localStore.current;
  }

  subscribe(listener: () => void): () => void {
    return this.localStore.subscribe(listener);
  }

  subscribeFlow(listener: () => void): () => void {
    return this.deps.store.subscribeAny(listener);
  }

  private setLocal(patch: Partial<AudioLocalState>): void {
    this.localStore.patch(patch);
  }

  private get localState(): AudioLocalState {
    return this.localStore.current;
  }

  get<K extends AudioFlowKey>(key: K): unknown {
    return this.deps.store.get<unknown>(key, AUDIO_FLOW_DEFAULTS[key]);
  }

  private text(key: AudioFlowKey): string {
    const value = this.get(key);
    return typeof value === "string" ? value : "";
  }

  private list<T>(key: AudioFlowKey): T[] {
    const value = this.get(key);
    return Array.isArray(value) ? (value as T[]) : [];
  }

  private number(key: AudioFlowKey): number {
    const value = this.get(key);
    return typeof value === "number" && Number.isFinite(value) ? value : (AUDIO_FLOW_DEFAULTS[key] as number);
  }

  private flag(key: AudioFlowKey): boolean {
    return this.get(key) === true;
  }

  private set(patch: Partial<Record<AudioFlowKey, unknown>>): void {
    this.deps.store.setMany(patch);
  }

  /** Plain flow settings the screen edits directly (step, options, acknowledgements). */
  setFlow(patch: Partial<Record<AudioFlowKey, unknown>>): void {
    this.set(patch);
  }

  /**
   * Brings what an earlier session stored into today's shape when the screen
   * opens: known input families and output formats only, a stored "confirm"
   * step shown as the Review, and no leftover note about an output folder
   * that was filled in automatically.
   */
  repairOnLoad(): void {
    const patch: Partial<Record<AudioFlowKey, unknown>> = {};
    const changed = (key: AudioFlowKey, value: unknown) => {
      if (JSON.stringify(this.get(key)) !== JSON.stringify(value)) patch[key] = value;
    };
    const choice = repairStoredSearchChoice(this.get("searchFormats"), this.get("otherInputExtensions"));
    changed("searchFormats", choice.searchFormats);
    changed("otherInputExtensions", choice.otherInputExtensions);
    changed("outputFormats", sanitizeOutputFormats(this.get("outputFormats")));
    if (this.text("step") === "confirm") patch.step = "review";
    const note = this.text("outputPickerNote");
    if (AUTOMATIC_OUTPUT_NOTES.some((prefix) => note.startsWith(prefix))) patch.outputPickerNote = "";
    if (Object.keys(patch).length > 0) this.set(patch);
  }

  private client(): AudioConvertClient | null {
    const client = this.deps.getClient();
    if (!client) return null;
    return this.operation === "compress" ? compressClient(client) : client;
  }

  /** Whether a module process can be reached (the pause control and other actions need one). */
  hasClient(): boolean {
    return this.deps.getClient() !== null;
  }

  sourceState(): SourceState {
    return {
      sourceEntries: this.list<SourceEntry>("sourceEntries"),
      folderScans: (isRecord(this.get("folderScans")) ? this.get("folderScans") : {}) as FolderScans,
      folderFiles: this.localState.folderFiles,
      excludedSourceFilePaths: this.list<string>("excludedSourceFilePaths"),
      searchFormats: this.list<string>("searchFormats"),
      otherInputExtensions: this.list<string>("otherInputExtensions"),
    };
  }

  supportedCount(): number {
    return supportedFileCount(this.sourceState());
  }

  isScanning(): boolean {
    return hasPendingFolder(this.sourceState());
  }

  // --- sources ------------------------------------------------------------

  addSources(entries: readonly SourceEntry[]): void {
    const midi = this.list<string>("searchFormats").includes("midi");
    const kept = midi ? [...entries] : entries.filter((entry) => entry.kind !== "file" || !isMidiPath(entry.path));
    if (kept.length === 0 && entries.length > 0) {
      this.set({ sourcePickerNote: "MIDI files are not included in Norvo mode. Switch to Advanced to convert them." });
      return;
    }
    const existing = this.list<SourceEntry>("sourceEntries");
    const merged = mergeSourceEntries(existing, kept);
    const patch: Partial<Record<AudioFlowKey, unknown>> = { sourceEntries: merged, sourcePickerNote: selectionSummary(merged) };
    if (this.text("outputPath").trim() === "") {
      const suggested = defaultOutputFolder(merged) ?? this.deps.getSettings().defaultOutputDir;
      if (suggested) {
        patch.outputPath = suggested;
        patch.outputPickerNote = "";
      }
    }
    this.set(patch);
  }

  /** Sources from another screen or a test hook replace or join the list and bring the wizard back to its start. */
  receivePaths(paths: readonly string[], replace: boolean, note?: string): void {
    const entries: SourceEntry[] = paths.map((path) => ({ kind: "file", path, displayName: path.split(/[\\/]/).filter(Boolean).at(-1) ?? path }));
    if (replace) this.set({ sourceEntries: [], folderScans: {}, excludedSourceFilePaths: [] });
    this.addSources(entries);
    const count = entries.length;
    // Leaving the progress step while the module still converts would make
    // the jobs list and the close guard take the run for finished.
    const running = this.text("step") === "progress";
    this.set({ ...(running ? {} : { step: "setup-source" }), sourcePickerNote: note ?? `${count} ${count === 1 ? "file" : "files"} loaded for convert.` });
  }

  removeSourceEntry(path: string): void {
    const entries = this.list<SourceEntry>("sourceEntries");
    const entry = entries.find((candidate) => candidate.path === path);
    if (!entry) return;
    const remaining = entries.filter((candidate) => candidate !== entry);
    const key = exclusionKey(entry.path);
    const excluded = this.list<string>("excludedSourceFilePaths").filter((file) => {
      const fileKey = exclusionKey(file);
      return entry.kind === "folder" ? !fileKey.startsWith(`${key.replace(/\/+$/, "")}/`) : fileKey !== key;
    });
    this.set({ sourceEntries: remaining, excludedSourceFilePaths: excluded, sourcePickerNote: selectionSummary(remaining) });
  }

  async pickSourceFiles(): Promise<void> {
    const extensions = pickerExtensions(this.list<string>("searchFormats"), this.list<string>("otherInputExtensions"));
    await this.pickSources(() =>
      this.dialog("pickSourceFiles")({
        memoryKey: "audio.convert.source-files",
        filters: [{ name: "Audio", extensions: extensions.map((extension) => extension.slice(1)) }],
      }),
    );
  }

  async pickSourceFolder(): Promise<void> {
    await this.pickSources(() => this.dialog("pickSourceFolder")({ memoryKey: "audio.convert.source-folder" }));
  }

  /** The chosen output folder also becomes the default for later batches. */
  async pickOutputFolder(): Promise<void> {
    let chosen: { path: string; note: string };
    try {
      chosen = await this.dialog("pickOutputFolder")("audio.convert.output-folder");
    } catch {
      this.set({ outputPickerNote: PICKER_FAILED_NOTE });
      return;
    }
    if (!chosen.path) return;
    this.setOutputPath(chosen.path, chosen.note);
    this.deps.setSettings?.({ defaultOutputDir: chosen.path });
  }

  handleSourceDrop(entries: readonly SourceEntry[]): void {
    this.addSources(entries);
  }

  private dialog<K extends keyof SourceDialogs>(name: K): SourceDialogs[K] {
    return this.deps.dialogs?.[name] ?? DEFAULT_DIALOGS[name];
  }

  private async pickSources(open: () => Promise<SourceEntry[]>): Promise<void> {
    let picked: SourceEntry[];
    try {
      picked = await open();
    } catch {
      this.set({ sourcePickerNote: PICKER_FAILED_NOTE });
      return;
    }
    if (picked.length > 0) this.addSources(picked);
  }

  clearSourceEntries(): void {
    this.setLocal({ folderFiles: {}, liveScan: undefined });
    this.set({ sourceEntries: [], folderScans: {}, excludedSourceFilePaths: [], sourcePickerNote: selectionSummary([]) });
  }

  isSourceFileIncluded(path: string): boolean {
    const key = exclusionKey(path);
    return !this.list<string>("excludedSourceFilePaths").some((file) => exclusionKey(file) === key);
  }

  setSourceFilesIncluded(paths: readonly string[], included: boolean): void {
    const keys = new Set(paths.map(exclusionKey));
    const current = this.list<string>("excludedSourceFilePaths").filter((file) => !keys.has(exclusionKey(file)));
    this.set({ excludedSourceFilePaths: included ? current : [...current, ...paths] });
  }

  setOutputPath(path: string, note?: string): void {
    const patch: Partial<Record<AudioFlowKey, unknown>> = { outputPath: path };
    if (note !== undefined) patch.outputPickerNote = note;
    this.set(patch);
  }

  // --- formats ------------------------------------------------------------

  toggleSearchFormat(family: string): void {
    this.set({ searchFormats: toggleFamily(this.list<string>("searchFormats"), family) });
  }

  toggleOtherInputExtension(extension: string): void {
    this.set({ otherInputExtensions: toggleExtension(this.list<string>("otherInputExtensions"), extension) });
  }

  toggleAllOtherInputExtensions(): void {
    this.set({ otherInputExtensions: toggleAllExtensions(this.list<string>("otherInputExtensions")) });
  }

  selectDefaultSearchFormats(): void {
    this.set({ searchFormats: [...DEFAULT_SEARCH_FAMILIES], otherInputExtensions: [] });
  }

  selectAllSearchFormats(): void {
    this.set({ searchFormats: [...ALL_SEARCH_FAMILIES], otherInputExtensions: [...OTHER_INPUT_EXTENSIONS] });
  }

  clearSearchFormats(): void {
    this.set({ searchFormats: [], otherInputExtensions: [] });
  }

  /** Norvo mode works with the default families and without MIDI files. */
  enterSimpleMode(): void {
    const entries = this.list<SourceEntry>("sourceEntries");
    const kept = entries.filter((entry) => entry.kind !== "file" || !isMidiPath(entry.path));
    const patch: Partial<Record<AudioFlowKey, unknown>> = { searchFormats: [...DEFAULT_SEARCH_FAMILIES], otherInputExtensions: [] };
    if (kept.length !== entries.length) {
      patch.sourceEntries = kept;
      patch.sourcePickerNote = selectionSummary(kept);
    }
    this.set(patch);
  }

  toggleOutputFormat(format: AudioOutputFormat): void {
    this.set({ outputFormats: toggleOutputFormat(this.list<string>("outputFormats"), format) });
  }

  setOutputFormats(formats: readonly string[]): void {
    this.set({ outputFormats: [...formats] });
  }

  setFormatEncoding(format: string, settings: FormatEncodingSettings): void {
    const byFormat = isRecord(this.get("outputEncodingByFormat")) ? (this.get("outputEncodingByFormat") as EncodingByFormat) : {};
    this.set({ outputEncodingByFormat: { ...byFormat, [format]: settings } });
  }

  // --- folder scans -------------------------------------------------------

  /** Brings the folder scans up to date with the folder entries and the chosen formats. */
  async syncFolderScans(): Promise<void> {
    if (this.text("step") === "results") return;
    const state = this.sourceState();
    const folders = state.sourceEntries.filter((entry) => entry.kind === "folder").map((entry) => entry.path);
    const keep = (map: Record<string, unknown>) =>
      Object.fromEntries(Object.entries(map).filter(([key]) => folders.some((folder) => normalizeFolderKey(folder) === normalizeFolderKey(key))));
    const payload = scanPayload(state.searchFormats, state.otherInputExtensions);
    const skipJunk = this.deps.getSettings().skipJunkDirectories;
    const key = JSON.stringify([payload, skipJunk]);
    const changed = key !== this.lastScanKey;
    if (folders.length === 0) {
      // A scan still under way belongs to folders that are gone.
      this.scanRound += 1;
      if (Object.keys(state.folderScans).length > 0) this.set({ folderScans: {} });
      if (Object.keys(this.localState.folderFiles).length > 0) this.setLocal({ folderFiles: {} });
      return;
    }
    this.lastScanKey = key;
    if (state.searchFormats.length === 0 && state.otherInputExtensions.length === 0) {
      // Nothing can match, so no folder is asked; the lists of an earlier
      // choice must not count any more either.
      this.scanRound += 1;
      this.set({ folderScans: Object.fromEntries(folders.map((folder) => [folder, { state: "ready", count: 0 }])) });
      this.setLocal({ folderFiles: {}, liveScan: undefined });
      return;
    }
    const toScan = folders.filter((folder) => {
      if (changed) return true;
      const scan = lookupByFolder(state.folderScans, folder);
      if (!scan || scan.state === "pending") return true;
      return scan.state === "ready" && scan.count > 0 && !lookupByFolder(state.folderFiles, folder);
    });
    const scans = keep(state.folderScans) as FolderScans;
    const files = keep(this.localState.folderFiles) as Record<string, string[]>;
    if (toScan.length === 0) {
      if (Object.keys(scans).length !== Object.keys(state.folderScans).length) this.set({ folderScans: scans });
      return;
    }
    const client = this.client();
    const round = ++this.scanRound;
    for (const folder of toScan) scans[folder] = { state: "pending", count: 0 };
    this.set({ folderScans: { ...scans } });
    this.setLocal({ folderFiles: files, scanStartedAt: this.now(), liveScan: undefined });
    for (const folder of toScan) {
      if (round !== this.scanRound) return;
      if (!this.isFolderListed(folder)) continue;
      let outcome: { state: "ready" | "error"; count: number; message?: string };
      let found: string[] = [];
      if (!client) {
        outcome = { state: "error", count: 0, message: DESKTOP_APP_REQUIRED_MESSAGE };
      } else {
        try {
          const request: Record<string, unknown> = { inputPath: folder, ...payload };
          if (!skipJunk) request.skipJunkDirectories = false;
          const answer = await client.scanFiles<Partial<AudioReply<"scan_files">>>(request);
          found = Array.isArray(answer?.files) ? answer.files.filter((file): file is string => typeof file === "string") : [];
          const count = typeof answer?.count === "number" ? answer.count : found.length;
          outcome = { state: "ready", count };
        } catch (error) {
          outcome = { state: "error", count: 0, message: userErrorMessage(error, "audio-scan") };
        }
      }
      if (round !== this.scanRound) return;
      if (!this.isFolderListed(folder)) continue;
      const current = isRecord(this.get("folderScans")) ? (this.get("folderScans") as FolderScans) : {};
      this.set({ folderScans: { ...current, [folder]: outcome } });
      const nextFiles = { ...this.localState.folderFiles };
      if (found.length > 0) nextFiles[folder] = found;
      else delete nextFiles[folder];
      this.setLocal({ folderFiles: nextFiles, liveScan: undefined });
    }
  }

  private isFolderListed(folder: string): boolean {
    const key = normalizeFolderKey(folder);
    return this.list<SourceEntry>("sourceEntries").some((entry) => entry.kind === "folder" && normalizeFolderKey(entry.path) === key);
  }

  noteScanProgress(payload: Record<string, unknown>): void {
    if (typeof payload.inputPath !== "string") return;
    const live: FolderScanLiveProgress = {
      inputPath: payload.inputPath,
      filesFound: typeof payload.filesFound === "number" ? payload.filesFound : 0,
    };
    if (typeof payload.phase === "string") live.phase = payload.phase;
    if (typeof payload.message === "string") live.message = payload.message;
    this.setLocal({ liveScan: live });
  }

  notePrepareProgress(payload: Record<string, unknown>): void {
    const prepare = this.localState.prepare;
    if (!prepare || typeof payload.phase !== "string") return;
    const phase: PlanPhaseProgress = {
      phase: payload.phase,
      completed: Number(payload.completed) || 0,
      total: Number(payload.total) || 0,
    };
    if (typeof payload.currentInput === "string") phase.currentInput = payload.currentInput;
    this.setLocal({ prepare: { ...prepare, phase } });
  }

  notePrepareTransfer(bytes: number): void {
    const prepare = this.localState.prepare;
    if (prepare) this.setLocal({ prepare: { ...prepare, bytes } });
  }

  // --- planning -----------------------------------------------------------

  private prepareRequest(oneClick: boolean): Record<string, unknown> {
    return buildPrepareRequest(this.sourceState(), {
      outputPath: this.text("outputPath").trim(),
      outputFormats: this.list<string>("outputFormats"),
      preserveStructure: this.get("preserveStructure") !== false,
      settings: this.deps.getSettings(),
      oneClick,
    });
  }

  private async requestPlan(oneClick: boolean, explorer?: ExplorerRunOverride): Promise<PrepareAnswer> {
    // A file-manager job names its output, so the compress rewriting does not apply to it.
    const client = explorer ? this.deps.getClient() : this.client();
    if (!client) throw new Error(DESKTOP_APP_REQUIRED_MESSAGE);
    const request = explorer ? explorerPrepareRequest(explorer) : this.prepareRequest(oneClick);
    this.setLocal({ prepare: { estimate: estimatePrepareBatch(request, this.supportedCount()), startedAt: this.now(), bytes: 0 } });
    this.set({ isPreparingBatch: true });
    try {
      return (await client.prepareBatch<PrepareAnswer>(request)) ?? {};
    } finally {
      this.setLocal({ prepare: undefined });
    }
  }

  private applyPlan(plan: PrepareAnswer, extra: Partial<Record<AudioFlowKey, unknown>> = {}): { total: number; ready: number } {
    const rows = Array.isArray(plan.rows) ? plan.rows : [];
    const total = typeof plan.rowCount === "number" ? plan.rowCount : rows.length;
    const ready = typeof plan.readyRowCount === "number" ? plan.readyRowCount : rows.filter((row) => row.decision !== "skip").length;
    const pending = typeof plan.pendingConflictCount === "number" ? plan.pendingConflictCount : rows.filter((row) => row.decision === "pending").length;
    this.set({
      loadedBatchSize: total >= BULK_BY_PLAN_THRESHOLD ? "large" : "small",
      reviewRows: [],
      runTotalCount: ready,
      plannedConflictCount: pending,
      preparedBatchConflictResolution: null,
      diskSpaceWarning: plan.diskSpaceWarning ?? null,
      diskSpaceAcknowledged: !plan.diskSpaceWarning,
      prepareFindings: Array.isArray(plan.findings) ? plan.findings : [],
      prepareToolchainPin: plan.toolchainPin ?? null,
      runResult: null,
      runCancelled: false,
      runtimeError: null,
      progressIndex: 0,
      runStartedAt: null,
      ...PAUSE_RESET,
      ...extra,
    });
    this.setLocal({
      resultRows: [],
      resultHasMore: false,
      preparedPlanMode: typeof plan.planId === "string" && plan.planId !== "",
      planId: typeof plan.planId === "string" && plan.planId !== "" ? plan.planId : undefined,
      droppedInputs: Array.isArray(plan.droppedInputs) ? plan.droppedInputs : [],
      rowFailuresAcknowledged: false,
      reportExpanded: false,
      reviewIncomplete: false,
    });
    return { total, ready };
  }

  private async loadReviewRows(total: number, renamePending: boolean, generation: number): Promise<void> {
    const client = this.client();
    if (!client || total <= 0) {
      this.set({ isPreparingBatch: false });
      return;
    }
    this.set({ isPreparingBatch: false });
    this.setLocal({ isLoadingReviewRows: true, reviewLoad: { loaded: 0, total } });
    // A page that fails ends the loading like an empty page: the rows that
    // did arrive stay, the Review is marked incomplete, and the failure is
    // shown in the person's words.
    let pageError: string | null = null;
    const outcome = await loadPreparedPages<ReviewRow>(
      total,
      async (offset, limit) => {
        const payload: Record<string, unknown> = { offset, limit };
        if (this.localState.planId) payload.planId = this.localState.planId;
        try {
          const page = await client.getPreparedBatch<Partial<AudioReply<"get_prepared_batch">>>(payload);
          const answer: { rows: ReviewRow[]; hasMore?: boolean } = { rows: Array.isArray(page?.rows) ? page.rows : [] };
          if (typeof page?.hasMore === "boolean") answer.hasMore = page.hasMore;
          return answer;
        } catch (error) {
          pageError = userErrorMessage(error, "audio-review-rows");
          return { rows: [] };
        }
      },
      {
        beforePage: this.yieldToIdle,
        onProgress: (loaded, expected) => {
          if (generation === this.generation) this.setLocal({ reviewLoad: { loaded, total: expected } });
        },
      },
    );
    let rows = outcome.rows;
    const complete = outcome.complete;
    if (generation !== this.generation) return;
    if (renamePending) {
      rows = rows.map((row, index) =>
        row.decision === "pending" ? { ...row, decision: "rename", conflictKind: "none", outputFile: copyOutputName(row.outputFile, index + 1) } : row,
      );
    }
    const remembered = applyRememberedOverrides(rows, this.encodingOverrides);
    // The module's copy of the plan knows nothing of encodings remembered
    // here, so a run by plan id would drop them; the rows travel inline.
    if (remembered.some((row, index) => row !== rows[index])) this.setLocal({ preparedPlanMode: false });
    this.set(pageError ? { reviewRows: remembered, runtimeError: pageError } : { reviewRows: remembered });
    this.setLocal({ isLoadingReviewRows: false, reviewIncomplete: !complete });
  }

  /** Plans the batch and opens the Review with its rows. */
  async loadTestBatch(): Promise<void> {
    if (this.flag("isPreparingBatch") || this.flag("isStartingRun")) return;
    const generation = ++this.generation;
    let plan: PrepareAnswer;
    try {
      plan = await this.requestPlan(false);
    } catch (error) {
      if (generation === this.generation) {
        this.set({ isPreparingBatch: false, runtimeError: userErrorMessage(error, "audio-prepare") });
        this.setLocal({ isLoadingReviewRows: false });
      }
      return;
    }
    if (generation !== this.generation) return;
    const { total } = this.applyPlan(plan, { step: "review" });
    await this.loadReviewRows(total, false, generation);
  }

  /**
   * The simple mode's one-click road: plan, then run unless the plan needs a
   * look first. A file-manager job passes its own inputs and never stops at
   * the Review, since nobody may be at the screen to answer it.
   */
  async quickConvert(explorer?: ExplorerRunOverride): Promise<void> {
    if (this.flag("isPreparingBatch") || this.flag("isStartingRun") || this.localState.inFlight) return;
    this.setLocal({ inFlight: true });
    const release = await this.lockQueue.acquire("audio", explorer ? "explorer" : "wizard", "Audio Convert");
    const generation = ++this.generation;
    const attemptId = this.makeAttemptId();
    try {
      let plan: PrepareAnswer;
      try {
        plan = await this.requestPlan(true, explorer);
      } catch (error) {
        if (generation === this.generation) this.set({ isPreparingBatch: false, runtimeError: userErrorMessage(error, "audio-prepare") });
        return;
      }
      if (generation !== this.generation) return;
      const findings = Array.isArray(plan.findings) ? plan.findings : [];
      const total = typeof plan.rowCount === "number" ? plan.rowCount : (plan.rows?.length ?? 0);
      if (explorer && total === 0) {
        this.applyPlan(plan, { isPreparingBatch: false, runtimeError: noSupportedAudioMessage(explorer.outputFormat), step: "results" });
        return;
      }
      if (total === 0 || (!explorer && planNeedsAttention(findings, plan.diskSpaceWarning))) {
        const { total: rows } = this.applyPlan(plan, { step: "review" });
        await this.loadReviewRows(rows, true, generation);
        return;
      }
      const { ready } = this.applyPlan(plan, {
        workerStats: null,
        runAttemptId: attemptId,
        runOperation: explorer ? "convert" : this.operation,
        isPreparingBatch: false,
        isStartingRun: true,
        progressPhase: "starting",
        runStartedAt: this.now(),
        step: "progress",
      });
      await this.executeRun([], ready, attemptId, generation, false);
    } finally {
      if (generation === this.generation) this.set({ isStartingRun: false, isCancellingConversion: false, ...PAUSE_RESET });
      this.setLocal({ inFlight: false });
      release();
    }
  }

  // --- file-manager jobs ----------------------------------------------------

  /** The file-manager binding waits while this screen plans, runs or cancels, or anyone holds the audio run lock. */
  readonly isExplorerBusy = (): boolean =>
    this.flag("isPreparingBatch") ||
    this.flag("isStartingRun") ||
    this.flag("isCancellingConversion") ||
    this.text("step") === "progress" ||
    this.lockQueue.isHeld("audio");

  readonly startExplorerJob = (job: AudioExplorerJob, request: AudioExplorerRequest): Promise<void> =>
    runExplorerJob({ store: this.deps.store, client: this.deps.getClient(), runOneClick: (override) => this.quickConvert(override) }, job, request);

  // --- running ------------------------------------------------------------

  private runContext(): RunContextInput {
    const midi = this.midiSettings();
    const byFormat = isRecord(this.get("outputEncodingByFormat")) ? (this.get("outputEncodingByFormat") as EncodingByFormat) : {};
    return {
      outputChannelMode: this.text("outputChannelMode") || "source",
      outputQuality: this.number("outputQuality"),
      outputEncodingByFormat: byFormat,
      loudnessNormalize: this.text("loudnessNormalize") || "off",
      loudnessTargetLufs: this.number("loudnessTargetLufs"),
      trimSilence: this.text("trimSilence") || "off",
      ...(midi ? { midiSettings: midi } : {}),
    };
  }

  private runnableRows(): ReviewRow[] {
    return this.list<ReviewRow>("reviewRows").filter((row) => row.decision !== "skip");
  }

  private async executeRun(rows: ReviewRow[], total: number, attemptId: string, generation: number, dryRun: boolean): Promise<void> {
    const client = this.client();
    if (!client) {
      this.set({ runtimeError: DESKTOP_APP_REQUIRED_MESSAGE, step: "results" });
      return;
    }
    const findings = this.list<unknown>("prepareFindings");
    const pin = this.get("prepareToolchainPin");
    const payload = buildRunPayload({
      rows,
      total,
      preparedPlanMode: this.localState.preparedPlanMode,
      planId: this.localState.planId,
      reviewIncomplete: this.localState.reviewIncomplete,
      bulkDecision: typeof this.get("preparedBatchConflictResolution") === "string" ? (this.get("preparedBatchConflictResolution") as string) : null,
      dryRun,
      attemptId,
      outputPath: this.text("outputPath").trim(),
      settings: this.deps.getSettings(),
      runContext: this.runContext(),
      preparedFindings: findings,
      preparedToolchainPin: pin ?? undefined,
    });
    try {
      const answer = await client.runConversion<RunAnswer>(payload);
      if (generation !== this.generation) return;
      this.applyRunAnswer(answer ?? {});
    } catch (error) {
      if (generation !== this.generation) return;
      this.applyRunFailure(error);
    }
  }

  private applyRunAnswer(answer: RunAnswer): void {
    this.set({
      runtimeError: null,
      runResult: answer,
      progressIndex: answer.summary?.totalCount ?? this.number("progressIndex"),
      runStartedAt: null,
      step: "results",
      reviewRows: [],
    });
    this.setLocal({ resultRows: Array.isArray(answer.rows) ? answer.rows : [], resultHasMore: answer.hasMore === true, reportExpanded: true });
  }

  private applyRunFailure(error: unknown): void {
    const result = this.get("runResult");
    const cancelled =
      this.flag("runCancelled") || (isRecord(result) && (result.cancelled === true || result.interruptedReason === "cancel"));
    if (cancelled) {
      finishCancelledRun(this.deps.store, this.now());
    } else if (isAudioHostShutdown(error)) {
      this.recordRunCutShortByClosing();
    } else {
      this.set({ runStartedAt: null, runtimeError: userErrorMessage(error, "audio-run"), step: "results" });
    }
    this.setLocal({ reportExpanded: true });
  }

  /**
   * The window closed while the module converted. The run is kept as
   * interrupted with what the screen knew; once the module runs again,
   * `reconcileInterruptedRun` replaces the counts with its job record.
   */
  private recordRunCutShortByClosing(): void {
    const total = this.progressTotal();
    const done = Math.min(Math.max(this.number("progressIndex"), 0), total);
    const startedAt = this.get("runStartedAt");
    const runResult = {
      jobId: null,
      summary: {
        totalCount: total,
        completedCount: done,
        failedCount: 0,
        skippedCount: total - done,
        jobStartTime: new Date(typeof startedAt === "number" ? startedAt : this.now()).toISOString(),
      },
      rows: [],
      hasMore: false,
      cancelled: false,
      dryRun: false,
      interruptedReason: APP_CLOSED,
      successfulRowsOmitted: false,
      skippedRowsOmitted: false,
    };
    this.set({ runResult, runtimeError: null, runStartedAt: null, step: "results" });
  }

  /** Reads what really finished of a run cut short by closing the window from the module's job record. */
  async reconcileInterruptedRun(): Promise<void> {
    const result = this.get("runResult");
    if (!isRecord(result) || result.interruptedReason !== APP_CLOSED || typeof result.jobId === "string") return;
    const client = this.client();
    if (!client) return;
    const summary = isRecord(result.summary) ? result.summary : {};
    let answer: unknown;
    try {
      answer = await client.listJobs({ limit: 25 });
    } catch (error) {
      // While the window is still closing the module cannot answer; the
      // next start asks again.
      if (!isAudioHostShutdown(error)) this.set({ runtimeError: userErrorMessage(error, "audio-jobs") });
      return;
    }
    const job = jobOfRunStartedAt(answer, Date.parse(typeof summary.jobStartTime === "string" ? summary.jobStartTime : ""));
    if (!job || this.get("runResult") !== result) return;
    const { total, completed, failed } = job.summary;
    this.set({
      runResult: {
        ...result,
        jobId: job.jobId,
        summary: { ...summary, totalCount: total, completedCount: completed, failedCount: failed, skippedCount: Math.max(0, total - completed - failed) },
      },
    });
  }

  startBlockReason(): string | undefined {
    if (this.localState.reviewIncomplete && typeof this.get("preparedBatchConflictResolution") !== "string") return INCOMPLETE_REVIEW_MESSAGE;
    return undefined;
  }

  async startConversion(): Promise<void> {
    if (this.flag("isStartingRun") || this.flag("isPreparingBatch") || this.localState.inFlight) return;
    const refusal = this.startBlockReason();
    if (refusal) {
      this.set({ runtimeError: refusal });
      return;
    }
    this.setLocal({ inFlight: true });
    const release = await this.lockQueue.acquire("audio", "wizard", "Audio Convert");
    const generation = ++this.generation;
    const attemptId = this.makeAttemptId();
    try {
      const rows = this.runnableRows();
      const stored = this.number("runTotalCount");
      const total = stored > 0 ? stored : rows.length;
      this.set({
        isStartingRun: true,
        runtimeError: null,
        runCancelled: false,
        progressIndex: 0,
        progressPhase: "starting",
        runStartedAt: this.now(),
        ...PAUSE_RESET,
        workerStats: null,
        runAttemptId: attemptId,
        runTotalCount: total,
        runOperation: this.operation,
        step: "progress",
      });
      this.setLocal({ reportExpanded: false });
      await this.executeRun(rows, total, attemptId, generation, false);
    } finally {
      if (generation === this.generation) this.set({ isStartingRun: false, isCancellingConversion: false, ...PAUSE_RESET });
      this.setLocal({ inFlight: false });
      release();
    }
  }

  async runDryPlan(): Promise<void> {
    if (this.flag("isStartingRun") || this.flag("isPreparingBatch") || this.localState.inFlight) return;
    this.setLocal({ inFlight: true });
    const generation = ++this.generation;
    const release = await this.lockQueue.acquire("audio", "wizard", "Audio Dry Run");
    try {
      if (generation !== this.generation) return;
      const attemptId = this.makeAttemptId();
      this.set({ isStartingRun: true, runtimeError: null, runCancelled: false, workerStats: null, runAttemptId: attemptId });
      this.setLocal({ reportExpanded: false });
      const rows = this.runnableRows();
      const stored = this.number("runTotalCount");
      await this.executeRun(rows, stored > 0 ? stored : rows.length, attemptId, generation, true);
    } finally {
      if (generation === this.generation) this.set({ isStartingRun: false });
      this.setLocal({ inFlight: false });
      release();
    }
  }

  private retryBlocked(): boolean {
    return this.flag("isStartingRun") || this.flag("isPreparingBatch") || this.flag("isRetryingFailed") || this.localState.inFlight;
  }

  private async retryJob(jobId: string, scope: "failed" | "all-incomplete", label: string): Promise<void> {
    if (this.retryBlocked()) return;
    const client = this.client();
    if (!client) {
      this.set({ runtimeError: DESKTOP_APP_REQUIRED_MESSAGE });
      return;
    }
    this.setLocal({ inFlight: true });
    const generation = ++this.generation;
    const release = await this.lockQueue.acquire("audio", "wizard", label);
    try {
      if (generation !== this.generation) return;
      const attemptId = this.makeAttemptId();
      this.set({
        isRetryingFailed: true,
        runtimeError: null,
        runResult: null,
        runCancelled: false,
        progressIndex: 0,
        runStartedAt: this.now(),
        ...PAUSE_RESET,
        workerStats: null,
        runAttemptId: attemptId,
        runOperation: this.operation,
        step: "progress",
      });
      this.setLocal({ resultRows: [], resultHasMore: false });
      const settings = this.deps.getSettings();
      // This screen holds the audio lock already; the host's own retry would
      // wait for that same lock and never run.
      const retry = (payload: unknown) => (client.retryFailedJobRaw ? client.retryFailedJobRaw(payload) : client.retryFailedJob(payload));
      try {
        const answer = (await retry({
          jobId,
          attemptId,
          scope,
          convertWorkerCpuPercent: settings.convertWorkerCpuPercent,
          savePlayableValidationFailures: settings.savePlayableValidationFailures,
        })) as RunAnswer | undefined;
        if (generation === this.generation) this.applyRunAnswer(answer ?? {});
      } catch (error) {
        if (generation === this.generation) this.applyRunFailure(error);
      }
    } finally {
      if (generation === this.generation) this.set({ isRetryingFailed: false, isCancellingConversion: false });
      this.setLocal({ inFlight: false });
      release();
    }
  }

  async retryFailed(): Promise<void> {
    if (this.retryBlocked()) return;
    const result = this.get("runResult");
    const jobId = isRecord(result) && typeof result.jobId === "string" ? result.jobId : "";
    if (!jobId) {
      this.set({ runtimeError: "No job id is associated with this run - retry needs a saved job manifest." });
      return;
    }
    await this.retryJob(jobId, "failed", "Audio Retry");
  }

  async resumeJob(jobId: string): Promise<void> {
    await this.retryJob(jobId, "all-incomplete", "Audio Resume");
  }

  async cancelConversion(): Promise<void> {
    const holder = this.lockQueue.holder("audio");
    if (holder && (holder.owner === "watchdog" || holder.owner === "compress")) {
      pushShellNotice({ level: "warning", source: "Convert", message: "Another conversion is running. Cancel it from Compress, Watchdog, or Jobs." });
      return;
    }
    if (this.text("step") !== "progress" || this.flag("isCancellingConversion")) return;
    const client = this.client();
    if (!client) {
      this.set({ runtimeError: DESKTOP_APP_REQUIRED_MESSAGE, step: "results" });
      return;
    }
    const starting = this.localState.inFlight || this.flag("isStartingRun") || this.flag("isRetryingFailed");
    this.set({ isCancellingConversion: true, runCancelled: true });
    try {
      await client.cancelConversion({ reason: "user-cancel" });
      if (!starting) finishCancelledRun(this.deps.store, this.now());
    } catch (error) {
      const message = userErrorMessage(error, "audio-cancel");
      if (starting) this.set({ runCancelled: false, isCancellingConversion: false });
      else finishCancelledRun(this.deps.store, this.now());
      this.set({ runtimeError: message });
    }
  }

  async toggleProgressPlayback(): Promise<void> {
    const client = this.client();
    if (!client || this.text("step") !== "progress" || this.flag("isCancellingConversion")) return;
    try {
      const startedAt = this.get("pauseStartedAt");
      const state = {
        isProgressPaused: this.flag("isProgressPaused"),
        pauseStartedAt: typeof startedAt === "number" ? startedAt : null,
        pausedDurationMs: this.number("pausedDurationMs"),
      };
      const next = await togglePause(client, state, this.now());
      this.set(next.isProgressPaused ? { isProgressPaused: true, pauseStartedAt: next.pauseStartedAt } : { ...next });
    } catch (error) {
      this.set({ runtimeError: userErrorMessage(error, "audio-pause") });
    }
  }

  // --- results ------------------------------------------------------------

  async loadMoreResultRows(): Promise<void> {
    const result = this.get("runResult");
    if (!isRecord(result) || typeof result.resultId !== "string" || !this.localState.resultHasMore || this.localState.isLoadingMoreResults) return;
    const client = this.client();
    if (!client) return;
    const resultId = result.resultId;
    this.setLocal({ isLoadingMoreResults: true });
    try {
      const page = await client.getConversionResultWindow<Partial<AudioReply<"get_conversion_result_window">>>({
        resultId,
        offset: this.localState.resultRows.length,
        limit: RESULT_WINDOW_LIMIT,
      });
      const shown = this.get("runResult");
      if (!isRecord(shown) || shown.resultId !== resultId) return;
      const { rows, hasMore } = appendResultWindow(this.localState.resultRows, page);
      this.setLocal({ resultRows: rows, resultHasMore: hasMore });
    } catch (error) {
      this.set({ runtimeError: userErrorMessage(error, "audio-results") });
    } finally {
      this.setLocal({ isLoadingMoreResults: false });
    }
  }

  async restoreQuarantined(row: AudioResultRow): Promise<void> {
    const client = this.client();
    if (!client) {
      this.set({ runtimeError: DESKTOP_APP_REQUIRED_MESSAGE });
      return;
    }
    if (!row.quarantinedOutputFile) return;
    const result = this.get("runResult");
    const payload: Record<string, unknown> = { quarantinedOutputFile: row.quarantinedOutputFile, outputFile: row.outputFile, rowId: row.id };
    if (isRecord(result) && typeof result.jobId === "string") payload.jobId = result.jobId;
    this.setLocal({ restoringIds: [...this.localState.restoringIds, row.id] });
    try {
      const answer = await client.restoreQuarantinedOutput<Partial<AudioReply<"restore_quarantined_output">>>(payload);
      const restored = (candidate: AudioResultRow): AudioResultRow =>
        candidate.id === row.id
          ? { ...candidate, status: "completed", outputFile: answer?.outputFile ?? candidate.outputFile, detail: answer?.detail ?? "", quarantinedOutputFile: null }
          : candidate;
      this.setLocal({ resultRows: this.localState.resultRows.map(restored) });
      const current = this.get("runResult");
      if (isRecord(current)) {
        const next: Record<string, unknown> = { ...current };
        if (Array.isArray(current.rows)) next.rows = (current.rows as AudioResultRow[]).map(restored);
        if (row.status === "failed" && isRecord(current.summary)) {
          const summary = current.summary as Record<string, number>;
          next.summary = { ...summary, completedCount: (summary.completedCount ?? 0) + 1, failedCount: Math.max(0, (summary.failedCount ?? 0) - 1) };
        }
        this.set({ runResult: next });
      }
    } catch (error) {
      this.set({ runtimeError: userErrorMessage(error, "audio-restore") });
    } finally {
      this.setLocal({ restoringIds: this.localState.restoringIds.filter((id) => id !== row.id) });
    }
  }

  async openOutputFolder(): Promise<void> {
    await openFolderInNative(this.text("outputPath").trim());
  }

  setReportExpanded(expanded: boolean): void {
    this.setLocal({ reportExpanded: expanded });
  }

  /** The total the progress fraction counts against. */
  progressTotal(): number {
    const stored = this.number("runTotalCount");
    if (stored > 0) return stored;
    const result = this.get("runResult");
    const summary = isRecord(result) && isRecord(result.summary) ? result.summary : undefined;
    if (summary && typeof summary.totalCount === "number" && summary.totalCount > 0) return summary.totalCount;
    return this.runnableRows().length;
  }

  /** What the results step can tell about rows it has not loaded. */
  resultListState(): { rowCount: number; hasMore: boolean; perFileDetailsOmitted: boolean; resultRowsPreviewTruncated: boolean } {
    const result = this.get("runResult");
    const record = isRecord(result) ? result : {};
    const summary = isRecord(record.summary) ? record.summary : {};
    const loaded = this.localState.resultRows.length;
    const rowCount = typeof summary.totalCount === "number" ? summary.totalCount : loaded;
    const hasResultId = typeof record.resultId === "string" && record.resultId !== "";
    const omitted = record.successfulRowsOmitted === true || record.skippedRowsOmitted === true;
    return {
      rowCount,
      hasMore: hasResultId && this.localState.resultHasMore,
      perFileDetailsOmitted: loaded === 0 && rowCount > 0 && omitted && !hasResultId,
      resultRowsPreviewTruncated: loaded > 0 && !hasResultId && omitted,
    };
  }

  /** The stop reason shown on the results step. */
  interruptedReason(): string | undefined {
    const result = this.get("runResult");
    if (isRecord(result)) {
      if (typeof result.interruptedReason === "string" && result.interruptedReason) return result.interruptedReason;
      if (result.cancelled === true) return "cancel";
    }
    const error = this.get("runtimeError");
    if (this.text("step") === "results" && typeof error === "string") return classifyErrorText(error);
    return undefined;
  }

  startOver(keepSources = false): void {
    this.generation += 1;
    recordLastRunSummary(this.deps.store);
    this.set({
      runResult: null,
      runCancelled: false,
      runtimeError: null,
      diskSpaceWarning: null,
      diskSpaceAcknowledged: true,
      prepareFindings: [],
      prepareToolchainPin: null,
      reviewRows: [],
      runTotalCount: 0,
      plannedConflictCount: 0,
      preparedBatchConflictResolution: null,
      progressIndex: 0,
      runStartedAt: null,
      ...PAUSE_RESET,
      workerStats: null,
      progressPhase: "encoding",
      isCancellingConversion: false,
      isStartingRun: false,
      isRetryingFailed: false,
      isPreparingBatch: false,
      explorerConvertSession: null,
    });
    this.previewRequest += 1;
    clearMigrationSession(this.deps.sessionStorage);
    this.setLocal({
      ...INITIAL_LOCAL,
      folderFiles: keepSources ? this.localState.folderFiles : {},
      soundfonts: this.localState.soundfonts,
      soundfontError: this.localState.soundfontError,
    });
    if (!keepSources && !restoreParkedDraft(this.deps.store)) {
      this.set({ sourceEntries: [], folderScans: {}, excludedSourceFilePaths: [], sourcePickerNote: AUDIO_FLOW_DEFAULTS.sourcePickerNote });
    }
    this.set({ step: "setup-source" });
  }

  // --- MIDI ---------------------------------------------------------------

  /** Lists the soundfont kits, keeping the chosen one while it is still there. */
  async loadSoundfonts(): Promise<void> {
    const client = this.client();
    if (!client) return;
    try {
      const list = soundfontList(await client.listSoundfonts({}));
      this.setLocal({ soundfonts: list, soundfontError: null });
      this.set({ selectedSoundfontId: keptSoundfontId(list, this.get("selectedSoundfontId")) });
    } catch (error) {
      this.setLocal({ soundfonts: [], soundfontError: userErrorMessage(error, "audio-soundfonts") });
    }
  }

  selectSoundfont(id: string | null): void {
    this.set({ selectedSoundfontId: id });
  }

  midiGain(): number {
    return this.number("midiGain");
  }

  setMidiGain(value: unknown): void {
    this.set({ midiGain: nextMidiGain(value, this.midiGain()) });
  }

  midiSettings(): MidiSettings | undefined {
    return midiSettings(this.list<string>("searchFormats"), this.localState.soundfonts, this.get("selectedSoundfontId"), this.midiGain());
  }

  showsMidiOptions(): boolean {
    const state = this.sourceState();
    return showsMidiOptions({ ...state, reviewRows: this.list<ReviewRow>("reviewRows") });
  }

  // --- sample preview and per-file encodings -------------------------------

  /** Converts a few seconds of one file; only the newest request's answer is kept. */
  async previewItem(item: PreviewItem): Promise<PreviewResult | undefined> {
    const request = ++this.previewRequest;
    const client = this.client();
    if (!client) {
      this.setLocal({ preview: { isPreviewing: false, result: null, error: DESKTOP_APP_REQUIRED_MESSAGE } });
      return undefined;
    }
    this.setLocal({ preview: { ...this.localState.preview, isPreviewing: true, error: null } });
    const payload = previewConversionRequest(item, this.runContext());
    const release = await this.lockQueue.acquire("audio", "wizard", "Audio Preview");
    try {
      if (request !== this.previewRequest) return undefined;
      try {
        const result = (await client.previewConversion<PreviewResult>(payload)) ?? {};
        if (request !== this.previewRequest) return undefined;
        this.setLocal({ preview: { isPreviewing: false, result, error: null } });
        return result;
      } catch (error) {
        const message = userErrorMessage(error, "audio-preview");
        if (request === this.previewRequest) this.setLocal({ preview: { isPreviewing: false, result: null, error: message } });
        return undefined;
      }
    } finally {
      release();
    }
  }

  /** Forgets the shown sample; a sample still being made is ignored when it arrives. */
  dismissPreview(): void {
    this.previewRequest += 1;
    this.setLocal({ preview: IDLE_PREVIEW });
  }

  /** The encodings remembered for source files that are not part of the plan. */
  rememberedEncodingOverrides(): EncodingOverrideMap {
    return this.encodingOverrides;
  }

  private excludedPaths(): string[] {
    return this.list<string>("excludedSourceFilePaths");
  }

  /** What "Apply to" can reach from a Review row, asked of the module while it holds the plan. */
  async queryPreparedEncodingScope(rowId: string): Promise<{ answer: EncodingScopeAnswer; counts: EncodingScopeCounts } | undefined> {
    const target = this.list<ReviewRow>("reviewRows").find((row) => row.id === rowId);
    let answer: EncodingScopeAnswer | undefined;
    const client = this.client();
    if (this.localState.preparedPlanMode && client) {
      // Asking is an apply of the row's own encoding to the row itself: an
      // ask without one would clear an override the row already has.
      const payload: Record<string, unknown> = { planId: this.localState.planId ?? "", rowId, scope: "row" };
      if (target?.outputEncoding) payload.encoding = target.outputEncoding;
      try {
        answer = scopeAnswer(await client.applyPreparedEncodingOverrides(payload), this.localState.planId);
      } catch (error) {
        userErrorMessage(error, "audio-encoding-scope");
      }
    }
    const rows = this.list<ReviewRow>("reviewRows");
    if (!answer) {
      if (!target) return undefined;
      answer = localScopeAnswer(rows, target, this.localState.planId);
    }
    return { answer, counts: encodingScopeCounts(rows, target, this.excludedPaths(), answer.matchingFormatCount) };
  }

  /** Applies (or, without an encoding, removes) a per-file encoding over the chosen scope. */
  async applyPreviewEncoding(request: {
    rowId: string;
    scope: PreviewApplyScope | EncodingOverrideScope;
    encoding?: EncodingOverride | null;
  }): Promise<EncodingScopeAnswer | undefined> {
    const scope = moduleScope(request.scope);
    const encoding = request.encoding ?? undefined;
    const generation = this.generation;
    const before = this.list<ReviewRow>("reviewRows");
    const target = before.find((row) => row.id === request.rowId);
    let answer: EncodingScopeAnswer | undefined;
    if (this.localState.preparedPlanMode) {
      const client = this.client();
      if (!client) return undefined;
      const payload: Record<string, unknown> = { planId: this.localState.planId ?? "", rowId: request.rowId, scope };
      if (encoding) payload.encoding = encoding;
      try {
        answer = scopeAnswer(await client.applyPreparedEncodingOverrides(payload), this.localState.planId);
      } catch (error) {
        userErrorMessage(error, "audio-encoding-apply");
        return undefined;
      }
      if (!answer || generation !== this.generation) return undefined;
    } else {
      if (!target) return undefined;
      answer = {
        planId: this.localState.planId ?? "",
        outputFormat: target.outputFormat,
        matchingFormatCount: before.filter((row) => row.outputFormat === target.outputFormat).length,
        affectedCount: localAffectedCount(before, target, scope),
        encoding: encoding ?? null,
      };
    }
    const rows = this.list<ReviewRow>("reviewRows");
    const reached = rows.find((row) => row.id === request.rowId) ?? target;
    const format = reached?.outputFormat ?? answer.outputFormat;
    const patch: Partial<Record<AudioFlowKey, unknown>> = {};
    if (reached) patch.reviewRows = patchRowsByScope(rows, reached, scope, encoding);
    if (scope === "all" && format) {
      const byFormat = { ...((isRecord(this.get("outputEncodingByFormat")) ? this.get("outputEncodingByFormat") : {}) as Record<string, unknown>) };
      if (encoding) byFormat[format] = completeItemEncoding(format, encoding, undefined, this.number("outputQuality"));
      else delete byFormat[format];
      patch.outputEncodingByFormat = byFormat;
    }
    this.set(patch);
    if (reached) this.encodingOverrides = recordExcludedOverrides(this.encodingOverrides, reached, scope, this.excludedPaths(), encoding);
    return answer;
  }

  /**
   * Drops the per-file encodings (of one format, or all): the remembered ones
   * and those on the loaded rows. The module's copy of the plan still holds
   * them, so the rows travel inline from now on.
   */
  clearPreviewEncodingOverrides(format?: string): void {
    this.encodingOverrides = format === undefined ? {} : removeFormatOverrides(this.encodingOverrides, format);
    const rows = this.list<ReviewRow>("reviewRows");
    const cleared = rows.map((row) => {
      if (row.outputEncoding === undefined || (format !== undefined && row.outputFormat !== format)) return row;
      const { outputEncoding: _dropped, ...rest } = row;
      return rest;
    });
    if (cleared.some((row, index) => row !== rows[index])) this.set({ reviewRows: cleared });
    this.setLocal({ preparedPlanMode: false });
  }

  /** The wizard's values an audio preset is saved from. */
  presetSource(): AudioPresetSource {
    const byFormat = isRecord(this.get("outputEncodingByFormat")) ? (this.get("outputEncodingByFormat") as EncodingByFormat) : {};
    const soundfont = this.get("selectedSoundfontId");
    return {
      outputFormats: this.list<string>("outputFormats"),
      outputQuality: this.number("outputQuality"),
      outputEncodingByFormat: byFormat,
      outputChannelMode: this.text("outputChannelMode") || "source",
      loudnessNormalize: this.text("loudnessNormalize") || "off",
      loudnessTargetLufs: this.number("loudnessTargetLufs"),
      trimSilence: this.text("trimSilence") || "off",
      preserveStructure: this.get("preserveStructure") !== false,
      midiGain: this.midiGain(),
      selectedSoundfontId: typeof soundfont === "string" ? soundfont : null,
      searchFormats: this.list<string>("searchFormats"),
      otherInputExtensions: this.list<string>("otherInputExtensions"),
    };
  }

  /**
   * Puts a preset's output settings into the wizard. Per-file encodings made
   * in the preview no longer match and are dropped, and a planned batch goes
   * back to the Output step to be planned again.
   */
  applyPresetFlow(flow: Record<string, unknown>): void {
    this.set(flow);
    this.clearPreviewEncodingOverrides();
    this.dismissPreview();
    if (this.get("step") === "review" || this.get("step") === "confirm") this.set({ step: "setup-output" });
  }

  /** Learns whether a Review row's source has loop tags its output format would drop, and warns if so. */
  async probeLoopTagsForReviewRow(rowId: string): Promise<void> {
    const row = this.list<ReviewRow>("reviewRows").find((candidate) => candidate.id === rowId);
    const client = this.client();
    if (!row || !client || !needsLoopTagProbe(row)) return;
    const generation = this.generation;
    let hasLoopTags: unknown;
    try {
      const answer = await client.probeLoopTags<{ results?: { sourceHasLoopTags?: unknown }[] }>({ inputFiles: [row.inputFile] });
      hasLoopTags = Array.isArray(answer?.results) ? answer.results[0]?.sourceHasLoopTags : undefined;
    } catch {
      // The probe only sharpens a warning; without it the run goes on as planned.
      return;
    }
    if (generation !== this.generation || typeof hasLoopTags !== "boolean") return;
    const next = applyLoopTagProbe(this.list<ReviewRow>("reviewRows"), this.list<Finding>("prepareFindings"), row.inputFile, hasLoopTags);
    this.set({ reviewRows: next.rows, prepareFindings: next.findings });
  }

  // --- conflicts ----------------------------------------------------------

  resolveConflictRow(rowId: string, decision: ConflictDecision): void {
    this.set({ preparedBatchConflictResolution: null });
    this.setLocal({ preparedPlanMode: false });
    this.set({ reviewRows: answerConflictRow(this.list<ReviewRow>("reviewRows"), rowId, decision) });
  }

  async applyBulkConflictDecision(decision: ConflictDecision): Promise<void> {
    if (this.localState.isApplyingBulk) return;
    const rows = this.list<ReviewRow>("reviewRows");
    const eligible = (row: ReviewRow) => bulkAnswerApplies(row, decision);
    const byPlan = this.localState.preparedPlanMode && this.number("runTotalCount") >= BULK_BY_PLAN_THRESHOLD;
    const anyEligible = rows.some(eligible);
    if (!byPlan && !anyEligible) return;
    if (byPlan) {
      this.set({ preparedBatchConflictResolution: `${decision}-pending`, plannedConflictCount: 0 });
    } else {
      this.set({ preparedBatchConflictResolution: null });
      this.setLocal({ preparedPlanMode: false });
    }
    if (!anyEligible) return;
    this.setLocal({ isApplyingBulk: true });
    const generation = this.generation;
    try {
      const next = await answerPendingRows(rows, decision, () => this.yieldToIdle(), () => generation === this.generation);
      if (next) this.set({ reviewRows: next });
    } finally {
      this.setLocal({ isApplyingBulk: false });
    }
  }

  /** Rows whose source is missing or empty are skipped instead of failing in the run. */
  dropRowFailureFiles(): void {
    const ids = new Set(this.list<Finding>("prepareFindings").filter((finding) => isRowFailure(finding) && finding.rowId).map((finding) => finding.rowId!));
    this.set({ reviewRows: this.list<ReviewRow>("reviewRows").map((row) => (ids.has(row.id) ? { ...row, decision: "skip", conflictKind: "none" } : row)) });
    this.setLocal({ preparedPlanMode: false, rowFailuresAcknowledged: false });
  }

  acknowledgeRowFailures(): void {
    this.setLocal({ rowFailuresAcknowledged: true });
  }

  /** The number of conflicts that still block the start. */
  pendingConflictCount(): number {
    if (typeof this.get("preparedBatchConflictResolution") === "string") return 0;
    const rows = this.list<ReviewRow>("reviewRows");
    if (this.localState.reviewIncomplete) return rows.length === 0 ? Math.max(1, this.number("plannedConflictCount")) : this.number("plannedConflictCount");
    return rows.filter((row) => row.decision === "pending").length;
  }

  applyDefaultPolicies(rows: ReviewRow[]): ReviewRow[] {
    const settings = this.deps.getSettings();
    const ask = (policy: string) => (policy === "prompt" ? "ask" : policy);
    return applyDefaultConflictPolicies(rows, ask(settings.defaultConflictPolicy), ask(settings.defaultSelfConvertPolicy));
  }

  workerCount(total: number): number {
    return runWorkerCount(total, this.deps.workerCount?.());
  }
}

/** The module's answer about an encoding scope, or undefined when it is not one. */
function scopeAnswer(reply: unknown, planId: string | undefined): EncodingScopeAnswer | undefined {
  if (!isRecord(reply) || typeof reply.outputFormat !== "string") return undefined;
  const count = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);
  return {
    planId: typeof reply.planId === "string" ? reply.planId : (planId ?? ""),
    outputFormat: reply.outputFormat,
    matchingFormatCount: count(reply.matchingFormatCount),
    affectedCount: count(reply.affectedCount),
    encoding: isRecord(reply.encoding) ? reply.encoding : null,
  };
}
