import {
  applyDefaultConflictPolicies,
  isRecord,
  runWorkerCount,
  type ConflictDecision,
  type ReviewRow,
} from "../../convert-wizard";
import { recordLastRunSummary } from "../../jobs";
import { DESKTOP_APP_REQUIRED_MESSAGE, isAudioHostShutdown, userErrorMessage } from "../../sidecar";
import { explorerPrepareRequest, noSupportedAudioMessage, type ExplorerRunOverride } from "../model/explorerJob";
import { APP_CLOSED, jobOfRunStartedAt } from "../model/jobHistory";
import { clearMigrationSession } from "../model/migrationHandoff";
import { isRowFailure, type Finding } from "../model/findings";
import type { AudioResultRow } from "../model/resultWording";
import type { EncodingOverride, EncodingOverrideMap, EncodingOverrideScope, EncodingScopeAnswer, EncodingScopeCounts, PreviewApplyScope } from "../model/encodingOverrides";
import { applyLoopTagProbe, needsLoopTagProbe } from "../model/loopTags";
import { keptSoundfontId, midiSettings, showsMidiOptions, soundfontList, type MidiSettings } from "../model/midi";
import type { PreviewItem, PreviewResult } from "../model/preview";
import { restoreParkedDraft, runExplorerJob, type AudioExplorerJob, type AudioExplorerRequest } from "./explorerJob";
import { AUDIO_FLOW_DEFAULTS, PAUSE_RESET } from "./flowKeys";
import { AudioConvertSources } from "./sources";
import { INITIAL_LOCAL } from "./types";

export { INCOMPLETE_REVIEW_MESSAGE, PICKER_FAILED_NOTE, type PrepareProgressState, type SourceDialogs } from "../../convert-wizard";
export type { AudioConvertClient, AudioLocalState, AudioOperation, ControllerDeps, DroppedInputGroup, SamplePreviewState } from "./types";

/**
 * The audio convert and compress controller. It composes the wizard's
 * shared operations (sources and folder scans, the plan and its Review,
 * runs, results) over the audio module, and holds the audio rules beside
 * them: which files count, MIDI and soundfonts, per-file encodings and the
 * compress rewriting of requests. The parts, the state the screen reads and
 * the sources sit in AudioConvertSources; this adds the plan and its run,
 * the results, the audio options and the conflict answers.
 */
export class AudioConvertController extends AudioConvertSources {
  private soundfontListing = 0;

  // --- planning and running -------------------------------------------------

  /** Plans the batch and opens the Review with its rows. */
  loadTestBatch(): Promise<void> {
    return this.plans.planIntoReview(DESKTOP_APP_REQUIRED_MESSAGE);
  }

  /**
   * The simple mode's one-click road: plan, then run unless the plan needs a
   * look first. A file-manager job passes its own inputs and never stops at
   * the Review, since nobody may be at the screen to answer it.
   */
  quickConvert(explorer?: ExplorerRunOverride): Promise<void> {
    if (!explorer) return this.runs.oneClick();
    // A file-manager job names its output, so the compress rewriting does not apply to it.
    return this.runs.oneClick({ request: explorerPrepareRequest(explorer), client: this.deps.getClient(), noWork: noSupportedAudioMessage(explorer.outputFormat) });
  }

  /** The file-manager binding waits while this screen plans, runs or cancels, or anyone holds the audio run lock. */
  readonly isExplorerBusy = (): boolean =>
    this.flow.flag("isPreparingBatch") ||
    this.flow.flag("isStartingRun") ||
    this.flow.flag("isCancellingConversion") ||
    this.flow.text("step") === "progress" ||
    this.host.deps.lockQueue.isHeld("audio");

  readonly startExplorerJob = (job: AudioExplorerJob, request: AudioExplorerRequest): Promise<void> =>
    runExplorerJob({ store: this.deps.store, client: this.deps.getClient(), runOneClick: (override) => this.quickConvert(override) }, job, request);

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
      if (!isAudioHostShutdown(error)) this.flow.set({ runtimeError: userErrorMessage(error, "audio-jobs") });
      return;
    }
    const job = jobOfRunStartedAt(answer, Date.parse(typeof summary.jobStartTime === "string" ? summary.jobStartTime : ""));
    if (!job || this.get("runResult") !== result) return;
    const { total, completed, failed } = job.summary;
    this.flow.set({
      runResult: {
        ...result,
        jobId: job.jobId,
        summary: { ...summary, totalCount: total, completedCount: completed, failedCount: failed, skippedCount: Math.max(0, total - completed - failed) },
      },
    });
  }

  startBlockReason(): string | undefined {
    return this.runs.startBlockReason();
  }

  startConversion(): Promise<void> {
    return this.runs.start();
  }

  runDryPlan(): Promise<void> {
    return this.runs.dryRun();
  }

  retryFailed(): Promise<void> {
    return this.runs.retryFailed();
  }

  resumeJob(jobId: string): Promise<void> {
    return this.runs.resumeJob(jobId);
  }

  cancelConversion(): Promise<void> {
    return this.runs.cancel();
  }

  toggleProgressPlayback(): Promise<void> {
    return this.runs.togglePause();
  }

  // --- results ------------------------------------------------------------

  loadMoreResultRows(): Promise<void> {
    return this.results.loadMore();
  }

  restoreQuarantined(row: AudioResultRow): Promise<void> {
    return this.results.restoreQuarantined(row);
  }

  openOutputFolder(): Promise<void> {
    return this.results.openOutputFolder();
  }

  setReportExpanded(expanded: boolean): void {
    this.localStore.patch({ reportExpanded: expanded });
  }

  /** The total the progress fraction counts against. */
  progressTotal(): number {
    return this.runs.progressTotal();
  }

  /** What the results step can tell about rows it has not loaded. */
  resultListState(): { rowCount: number; hasMore: boolean; perFileDetailsOmitted: boolean; resultRowsPreviewTruncated: boolean } {
    return this.results.listState();
  }

  /** The stop reason shown on the results step. */
  interruptedReason(): string | undefined {
    return this.results.interruptedReason();
  }

  startOver(keepSources = false): void {
    this.host.nextGeneration();
    recordLastRunSummary(this.deps.store);
    this.flow.set({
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
    this.samples.forgetPending();
    clearMigrationSession(this.deps.sessionStorage);
    this.localStore.patch({
      ...INITIAL_LOCAL,
      folderFiles: keepSources ? this.local.folderFiles : {},
      soundfonts: this.local.soundfonts,
      soundfontError: this.local.soundfontError,
    });
    if (!keepSources && !restoreParkedDraft(this.deps.store)) {
      this.flow.set({ sourceEntries: [], folderScans: {}, excludedSourceFilePaths: [], sourcePickerNote: AUDIO_FLOW_DEFAULTS.sourcePickerNote });
    }
    this.flow.set({ step: "setup-source" });
  }

  // --- MIDI ---------------------------------------------------------------

  /**
   * Lists the soundfont kits, keeping the chosen one while it is still there.
   * Only the answer to the latest listing counts: an earlier one that comes
   * late (a busy module) would bring back a list that is out of date.
   */
  async loadSoundfonts(): Promise<void> {
    const client = this.client();
    if (!client) return;
    const listing = ++this.soundfontListing;
    try {
      const list = soundfontList(await client.listSoundfonts({}));
      if (listing !== this.soundfontListing) return;
      this.localStore.patch({ soundfonts: list, soundfontError: null });
      this.flow.set({ selectedSoundfontId: keptSoundfontId(list, this.get("selectedSoundfontId")) });
    } catch (error) {
      if (listing !== this.soundfontListing) return;
      this.localStore.patch({ soundfonts: [], soundfontError: userErrorMessage(error, "audio-soundfonts") });
    }
  }

  midiSettings(): MidiSettings | undefined {
    return midiSettings(this.flow.list<string>("searchFormats"), this.local.soundfonts, this.get("selectedSoundfontId"), this.midiGain());
  }

  showsMidiOptions(): boolean {
    return showsMidiOptions({ ...this.sourceState(), reviewRows: this.flow.list<ReviewRow>("reviewRows") });
  }

  // --- sample preview and per-file encodings -------------------------------

  /** Converts a few seconds of one file; only the newest request's answer is kept. */
  previewItem(item: PreviewItem): Promise<PreviewResult | undefined> {
    return this.samples.preview(item);
  }

  /** Forgets the shown sample; a sample still being made is ignored when it arrives. */
  dismissPreview(): void {
    this.samples.dismiss();
  }

  /** The encodings remembered for source files that are not part of the plan. */
  rememberedEncodingOverrides(): EncodingOverrideMap {
    return this.samples.remembered();
  }

  /** What "Apply to" can reach from a Review row, asked of the module while it holds the plan. */
  queryPreparedEncodingScope(rowId: string): Promise<{ answer: EncodingScopeAnswer; counts: EncodingScopeCounts } | undefined> {
    return this.samples.queryScope(rowId);
  }

  /** Applies (or, without an encoding, removes) a per-file encoding over the chosen scope. */
  applyPreviewEncoding(request: { rowId: string; scope: PreviewApplyScope | EncodingOverrideScope; encoding?: EncodingOverride | null }): Promise<EncodingScopeAnswer | undefined> {
    return this.samples.apply(request);
  }

  /** Drops the per-file encodings (of one format, or all); the rows travel inline from now on. */
  clearPreviewEncodingOverrides(format?: string): void {
    this.samples.clear(format);
  }

  /**
   * Puts a preset's output settings into the wizard. Per-file encodings made
   * in the preview no longer match and are dropped, and a planned batch goes
   * back to the Output step to be planned again.
   */
  applyPresetFlow(flow: Record<string, unknown>): void {
    this.flow.set(flow);
    this.clearPreviewEncodingOverrides();
    this.dismissPreview();
    if (this.get("step") === "review" || this.get("step") === "confirm") this.flow.set({ step: "setup-output" });
  }

  /** Learns whether a Review row's source has loop tags its output format would drop, and warns if so. */
  async probeLoopTagsForReviewRow(rowId: string): Promise<void> {
    const row = this.flow.list<ReviewRow>("reviewRows").find((candidate) => candidate.id === rowId);
    const client = this.client();
    if (!row || !client || !needsLoopTagProbe(row)) return;
    const generation = this.host.generation;
    let hasLoopTags: unknown;
    try {
      const answer = await client.probeLoopTags<{ results?: { sourceHasLoopTags?: unknown }[] }>({ inputFiles: [row.inputFile] });
      hasLoopTags = Array.isArray(answer?.results) ? answer.results[0]?.sourceHasLoopTags : undefined;
    } catch {
      // The probe only sharpens a warning; without it the run goes on as planned.
      return;
    }
    if (!this.host.isCurrent(generation) || typeof hasLoopTags !== "boolean") return;
    const next = applyLoopTagProbe(this.flow.list<ReviewRow>("reviewRows"), this.flow.list<Finding>("prepareFindings"), row.inputFile, hasLoopTags);
    this.flow.set({ reviewRows: next.rows, prepareFindings: next.findings });
  }

  // --- conflicts ----------------------------------------------------------

  resolveConflictRow(rowId: string, decision: ConflictDecision): void {
    this.conflicts.resolveRow(rowId, decision);
  }

  applyBulkConflictDecision(decision: ConflictDecision): Promise<void> {
    return this.conflicts.applyBulk(decision);
  }

  /** Rows whose source is missing or empty are skipped instead of failing in the run. */
  dropRowFailureFiles(): void {
    this.conflicts.dropFailingRows(this.flow.list<Finding>("prepareFindings"), (finding) => isRowFailure(finding as Finding));
  }

  acknowledgeRowFailures(): void {
    this.conflicts.acknowledgeRowFailures();
  }

  /** The number of conflicts that still block the start. */
  pendingConflictCount(): number {
    return this.conflicts.pendingCount();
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
