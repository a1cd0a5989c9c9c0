import type { SourceEntry } from "../../../lib/paths";
import {
  LocalStateStore,
  reviewLostItsRows,
  WizardFlow,
  type ConflictReviewOperation,
  type FolderScanner,
  type PlanReviewOperation,
  type ResultsOperation,
  type RunOperation,
  type SourceListOperation,
  type WizardOperationHost,
} from "../../convert-wizard";
import { DESKTOP_APP_REQUIRED_MESSAGE } from "../../sidecar";
import { repairStoredSearchChoice, sanitizeOutputFormats } from "../model/inputFormats";
import type { MidiSettings } from "../model/midi";
import { hasPendingFolder, includedSourceFiles, supportedFileCount, type SourceState } from "../model/requests";
import type { AudioResultRow } from "../model/resultWording";
import { audioSourceState, composeAudioWizard } from "./composition";
import { AudioFormatChoice } from "./formatChoice";
import { compressClient } from "./compressProxy";
import { AUDIO_FLOW_DEFAULTS, type AudioFlowKey } from "./flowKeys";
import type { AudioSampleEncodings } from "./sampleEncodings";
import { AUTOMATIC_OUTPUT_NOTES, INITIAL_LOCAL, type AudioConvertClient, type AudioLocalState, type AudioOperation, type ControllerDeps } from "./types";

/**
 * The audio wizard's parts composed over the audio module, the state the
 * screen reads, and the sources of a batch: the files and folders, the
 * pickers and drops, the output folder and the folder scans. The convert
 * controller builds on it.
 */
export abstract class AudioConvertSources extends AudioFormatChoice {
  protected readonly localStore = new LocalStateStore<AudioLocalState>(INITIAL_LOCAL);
  private operation: AudioOperation;
  protected readonly host: WizardOperationHost<AudioFlowKey, AudioLocalState, AudioConvertClient>;
  private readonly sources: SourceListOperation<AudioFlowKey>;
  private readonly scanner: FolderScanner;
  protected readonly plans: PlanReviewOperation<AudioFlowKey, AudioConvertClient>;
  protected readonly conflicts: ConflictReviewOperation<AudioFlowKey>;
  protected readonly runs: RunOperation<AudioFlowKey, AudioConvertClient>;
  protected readonly results: ResultsOperation<AudioFlowKey, AudioResultRow, AudioConvertClient>;
  protected readonly samples: AudioSampleEncodings;

  constructor(protected readonly deps: ControllerDeps) {
    super(new WizardFlow<AudioFlowKey>(deps.store, AUDIO_FLOW_DEFAULTS));
    this.operation = deps.operation ?? "convert";
    const parts = composeAudioWizard({
      deps,
      flow: this.flow,
      localStore: this.localStore,
      client: () => this.client(),
      operation: () => this.operation,
      midiSettings: () => this.midiSettings(),
    });
    this.host = parts.host;
    this.sources = parts.sources;
    this.scanner = parts.scanner;
    this.plans = parts.plans;
    this.conflicts = parts.conflicts;
    this.runs = parts.runs;
    this.results = parts.results;
    this.samples = parts.samples;
  }

  /** The MIDI options the plan's requests carry; the controller reads them from the flow and the soundfont list. */
  abstract midiSettings(): MidiSettings | undefined;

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

  get<K extends AudioFlowKey>(key: K): unknown {
    return this.flow.get(key);
  }

  /** Plain flow settings the screen edits directly (step, options, acknowledgements). */
  setFlow(patch: Partial<Record<AudioFlowKey, unknown>>): void {
    this.flow.set(patch);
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
    if (this.flow.text("step") === "confirm") patch.step = "review";
    const note = this.flow.text("outputPickerNote");
    if (AUTOMATIC_OUTPUT_NOTES.some((prefix) => note.startsWith(prefix))) patch.outputPickerNote = "";
    if (Object.keys(patch).length > 0) this.flow.set(patch);
  }

  protected client(): AudioConvertClient | null {
    const client = this.deps.getClient();
    if (!client) return null;
    return this.operation === "compress" ? compressClient(client) : client;
  }

  /** Whether a module process can be reached (the pause control and other actions need one). */
  hasClient(): boolean {
    return this.deps.getClient() !== null;
  }

  sourceState(): SourceState {
    return audioSourceState(this.flow, this.local);
  }

  supportedCount(): number {
    return supportedFileCount(this.sourceState());
  }

  isScanning(): boolean {
    return hasPendingFolder(this.sourceState());
  }

  // --- sources ------------------------------------------------------------

  addSources(entries: readonly SourceEntry[]): void {
    this.sources.add(entries);
  }

  /** Sources from another screen or a test hook replace or join the list and bring the wizard back to its start. */
  receivePaths(paths: readonly string[], replace: boolean, note?: string): void {
    this.sources.receivePaths(paths, replace, note);
  }

  removeSourceEntry(path: string): void {
    this.sources.remove(path);
  }

  pickSourceFiles(): Promise<void> {
    return this.sources.pickFiles();
  }

  pickSourceFolder(): Promise<void> {
    return this.sources.pickFolder();
  }

  /** The chosen output folder also becomes the default for later batches. */
  pickOutputFolder(): Promise<void> {
    return this.sources.pickOutputFolder();
  }

  handleSourceDrop(entries: readonly SourceEntry[]): void {
    this.sources.add(entries);
  }

  clearSourceEntries(): void {
    this.sources.clear();
  }

  isSourceFileIncluded(path: string): boolean {
    return this.sources.isIncluded(path);
  }

  setSourceFilesIncluded(paths: readonly string[], included: boolean): void {
    this.sources.setIncluded(paths, included);
  }

  setOutputPath(path: string, note?: string): void {
    this.sources.setOutputPath(path, note);
  }

  // --- folder scans -------------------------------------------------------

  /** Brings the folder scans up to date with the folder entries and the chosen formats. */
  async syncFolderScans(): Promise<void> {
    if (this.flow.text("step") === "results") return;
    await this.scanner.sync();
  }

  /**
   * After a reload the folders are listed again (the screen's scan is waited
   * for), and a Review that came back without its rows is planned again,
   * once, so its start is ready. The plan takes the Review's own road, and
   * in simple mode answers conflicts with copy names as the one-click
   * road's Review does.
   */
  async restoreFolderFiles(options: { simpleMode?: boolean } = {}): Promise<void> {
    const step = this.flow.text("step");
    if ((step !== "review" && step !== "confirm") || !this.hasClient()) return;
    const generation = this.host.generation;
    await this.scanner.relistAfterReload();
    if (!this.host.isCurrent(generation)) return;
    const state = { step: this.flow.text("step"), reviewRows: this.flow.list("reviewRows"), isPreparing: this.flow.flag("isPreparingBatch"), isStarting: this.flow.flag("isStartingRun") };
    if (reviewLostItsRows(state, includedSourceFiles(this.sourceState()))) await this.plans.planIntoReview(DESKTOP_APP_REQUIRED_MESSAGE, options.simpleMode === true);
  }

  noteScanProgress(payload: Record<string, unknown>): void {
    this.plans.noteScanProgress(payload);
  }

  notePrepareProgress(payload: Record<string, unknown>): void {
    this.plans.notePrepareProgress(payload);
  }

  notePrepareTransfer(bytes: number): void {
    this.plans.notePrepareTransfer(bytes);
  }
}
