import { sourceFolders } from "../../../lib/paths";
import { pushShellNotice } from "../../../lib/notices";
import { openFolderInNative } from "../../../lib/nativeOpen";
import {
  allPlannedRows,
  finishedItems,
  flowGeneration,
  hasRunInPage,
  isRecord,
  loadPreparedPages,
  markRunInPage,
  pendingConflictCount,
  readResumableRun,
  RESUMABLE_RUN_KEY,
  reviewLostItsRows,
  resumableRun,
  RunControls,
  RESUMED_COUNT_KEY,
  reviewNeedsAttention,
  reviewStartBlockReason,
  sourceEntry,
  unfinishedRows,
  withEarlierItems,
  yieldToIdle,
  type ConflictDecision,
} from "../../convert-wizard";
import { finishCancelledRunCounts, isRunCancelled } from "../../jobs";
import type { ExplorerConvertJob } from "../../explorer-convert";
import { userErrorMessage } from "../../sidecar";
import type { ScannedVideo, VideoPlanReply, VideoResultItem, VideoRunReply, VideoScanReply } from "../api/contract.gen";
import type { VideoOperation } from "../api/videoSidecarApi";
import { VIDEO_FINDINGS } from "../model/findings";
import type { VideoTarget } from "../model/targets";
import { answerAllRows, answerOneRow, answerWithDefaults, asksForConflicts, conflictPolicyOf } from "./conflictAnswers";
import { explorerJobTarget, EXPLORER_OUTPUT_REFUSED, noExplorerWorkMessage } from "./explorerJob";
import { VideoPreviewRunner } from "./preview";
import {
  PLAN_ID_THRESHOLD,
  reviewRowOfVideoPlanRow,
  SCAN_MAX_FILES,
  videoInterruptedReason,
  videoPlanRequest,
  videoRetryRows,
  videoRunPayload,
  visibleVideos,
  type PlannedRow,
} from "./requests";
import { VideoSourcesAndTargets, type VideoControllerDeps } from "./sourcesAndTargets";
import { initialVideoState, type VideoFindingRow, type VideoWizardState } from "./state";

export type { VideoControllerDeps };

export const NO_VIDEOS_MESSAGE = "None of the chosen files is a video this app reads. Add MP4, MKV, WebM, MOV or other videos.";
export const NO_TARGETS_MESSAGE = "Choose at least one output before you continue.";
export const NO_RETRY_MESSAGE = "No failed videos are available to retry.";
export const RETRY_LOAD_FAILED = "Could not load the failed video for retry. Your previous results are still available. Try Retry failed again. ";

const PLAN_PHASE_LABELS: Record<string, string> = { finalizing: "Finalizing plan", "probing-sources": "Probing sources" };
const PLANNING_LABEL = "Planning outputs";

/**
 * The video convert and compress controller: sources and their scan, the
 * output targets, the plan and its Review, the run and its results, and the
 * sample preview, over the video module. Every answer is checked against the
 * generation, so an answer that arrives after Start over changes nothing.
 */
const targetOf = (item: { targetId?: string }) => item.targetId;

export class VideoConvertController extends VideoSourcesAndTargets {
  /** Shared by every controller over the flow; moves on with every plan, run and Start over. */
  private get generation(): number {
    return flowGeneration(this.store.flow).value;
  }

  private set generation(value: number) {
    flowGeneration(this.store.flow).value = value;
  }

  /** The folders a file-manager job plans relative to; its sources are all files. */
  private explorerRoots: string[] = [];
  /** The person's own setup, kept aside while a file-manager job uses the wizard. */
  private parkedDraft: Pick<VideoWizardState, "sourceEntries" | "outputPath" | "outputTargets" | "activeTargetId" | "preserveStructure"> | null = null;
  private currentOperation: VideoOperation;
  private readonly now: () => number;
  private readonly pause: () => Promise<void>;
  readonly preview: VideoPreviewRunner;

  constructor(deps: VideoControllerDeps) {
    super(deps);
    this.now = deps.now ?? Date.now;
    this.pause = deps.yieldToIdle ?? yieldToIdle;
    this.currentOperation = deps.operation;
    this.preview = new VideoPreviewRunner(deps.api, () => this.currentOperation, this, deps.inDesktopApp);
  }

  get operation(): VideoOperation {
    return this.currentOperation;
  }

  /**
   * Convert and compress share one flow: the route says which one the next
   * plan and run are, and a run under way keeps the operation it started with.
   */
  setOperation(operation: VideoOperation): void {
    if (operation === this.currentOperation || this.state.step === "progress" || this.state.isPreparing) return;
    this.currentOperation = operation;
    this.set({ planId: null, planRows: [], reviewRows: [], planRowCount: 0, step: this.state.step === "review" ? "setup-output" : this.state.step });
  }

  // --- plan and review ------------------------------------------------------

  private conflictPolicies(): { conflict: string; self: string } {
    if (this.state.explorerSession) return { conflict: "rename", self: "rename" };
    const settings = this.deps.getSettings();
    return { conflict: settings.defaultConflict, self: settings.defaultSelfConvert };
  }

  /** Plans the batch and shows the Review; `oneClick` runs at once when nothing needs a look. */
  async prepare(oneClick = false): Promise<void> {
    if (this.state.isPreparing) return;
    const inputs = this.inputs();
    const targets = this.state.outputTargets;
    const request = videoPlanRequest({
      inputs,
      outputDir: this.outputDir(),
      targets,
      settings: this.deps.getSettings(),
      preserveStructure: this.state.preserveStructure,
      sourceRoots: this.state.explorerSession ? this.explorerRoots : sourceFolders(this.state.sourceEntries),
      omitRows: !oneClick && inputs.length * targets.length >= PLAN_ID_THRESHOLD,
    });
    if (inputs.length === 0 || !request) {
      this.set({ runtimeError: inputs.length === 0 ? NO_VIDEOS_MESSAGE : NO_TARGETS_MESSAGE });
      return;
    }
    const generation = ++this.generation;
    this.set({ isPreparing: true, prepareLabel: PLANNING_LABEL, runtimeError: null, reviewRows: [], planRows: [], planRowCount: 0, findings: [], planId: null, rowFailuresAcknowledged: false, preview: null });
    const stopProgress = this.deps.api.onVideoEvent("plan-progress", (payload) => {
      if (generation !== this.generation || !isRecord(payload)) return;
      this.set({ prepareLabel: PLAN_PHASE_LABELS[String(payload.phase)] ?? PLANNING_LABEL });
    });
    try {
      const plan = await this.deps.api.planConversions<Partial<VideoPlanReply>>(request, this.operation);
      if (generation !== this.generation) return;
      const { rows, total } = await allPlannedRows<PlannedRow>(plan, (page) => this.deps.api.getPreparedPlan(page));
      if (generation !== this.generation) return;
      const findings: VideoFindingRow[] = [
        ...(Array.isArray(plan?.preflightFindings) ? plan.preflightFindings : []),
        ...(Array.isArray(plan?.warnings) ? plan.warnings : []).map((message, index) => ({ severity: "warning" as const, code: `plan-warning-${index}`, message })),
      ];
      this.set({ planId: plan?.planId ?? null, planRows: rows, planRowCount: total, reviewRows: rows.map(reviewRowOfVideoPlanRow), findings, step: "review" });
      const policies = this.conflictPolicies();
      if (!oneClick || !asksForConflicts(this.state.reviewRows, policies)) {
        const pending = new Map(this.state.reviewRows.filter((row) => row.decision === "pending").map((row) => [row.id, conflictPolicyOf(row, policies)]));
        this.set(answerWithDefaults(this.state, policies));
        await this.tellDefaultAnswers(pending);
        if (generation !== this.generation) return;
      }
      if (oneClick && !this.needsAttention()) await this.start();
    } catch (error) {
      if (generation === this.generation) this.set({ runtimeError: userErrorMessage(error, "video-plan") });
    } finally {
      stopProgress();
      if (generation === this.generation) this.set({ isPreparing: false });
    }
  }

  /**
   * After a reload the folders are listed again, and a Review that came back
   * without its rows is planned again, once, so its start is ready.
   */
  override async restoreFolderFiles(): Promise<void> {
    const generation = this.generation;
    await super.restoreFolderFiles();
    if (generation === this.generation && reviewLostItsRows(this.state, this.inputs())) await this.prepare();
  }

  /** Whether the Review must be looked at before a run. */
  needsAttention(): boolean {
    return reviewNeedsAttention(this.state, VIDEO_FINDINGS);
  }

  pendingConflictCount(): number {
    return pendingConflictCount(this.state.reviewRows);
  }

  startBlockReason(): string | undefined {
    return reviewStartBlockReason(this.state, VIDEO_FINDINGS);
  }

  acknowledgeRowFailures(): void {
    this.set({ rowFailuresAcknowledged: true });
  }

  resolveConflictRow(rowId: string, decision: ConflictDecision): void {
    if (!this.state.reviewRows.some((row) => row.id === rowId && row.decision === "pending")) return;
    this.set(answerOneRow(this.state, rowId, decision));
    void this.tellPreparedPlan(decision, rowId);
  }

  async applyBulkConflictDecision(decision: ConflictDecision): Promise<void> {
    if (this.state.isApplyingBulk) return;
    const generation = this.generation;
    this.set({ isApplyingBulk: true });
    try {
      const answered = await answerAllRows(this.state, decision, this.pause, () => generation === this.generation);
      if (!answered) return;
      this.set(answered);
      await this.tellPreparedPlan(decision);
    } finally {
      this.set({ isApplyingBulk: false });
    }
  }

  /** A run by plan id reads the answers from the module's plan, so they are told to it as well. */
  /** The settings' answers, told to a plan a run will read by id: once for all when one answer covers them. */
  private async tellDefaultAnswers(policyByRow: ReadonlyMap<string, string>): Promise<void> {
    const answered = this.state.reviewRows.filter((row) => policyByRow.has(row.id) && row.decision !== "pending");
    const resolutions = new Set(answered.map((row) => policyByRow.get(row.id)));
    if (answered.length === 0) return;
    if (resolutions.size === 1) await this.tellPreparedPlan([...resolutions][0] as ConflictDecision);
    else for (const row of answered) await this.tellPreparedPlan(policyByRow.get(row.id) as ConflictDecision, row.id);
  }

  private async tellPreparedPlan(resolution: ConflictDecision, rowId?: string): Promise<void> {
    const { planId, planRowCount } = this.state;
    if (!planId || planRowCount < PLAN_ID_THRESHOLD) return;
    try {
      await this.deps.api.resolvePreparedPlanConflicts(rowId ? { planId, rowId, resolution } : { planId, resolution });
    } catch (error) {
      this.set({ runtimeError: userErrorMessage(error, "video-plan") });
    }
  }

  // --- run ------------------------------------------------------------------

  private runnablePlannedRows(rows: readonly PlannedRow[] = this.state.planRows): PlannedRow[] {
    const decided = new Map(this.state.reviewRows.map((row) => [row.id, row.decision]));
    return rows.filter((row) => {
      const decision = decided.get(row.id) ?? row.decision;
      return decision !== "skip" && decision !== "pending";
    }).map((row) => ({ ...row, decision: "convert" as const, conflictKind: "none" as const }));
  }

  async start(options: { dryRun?: boolean; retryRows?: PlannedRow[] } = {}): Promise<void> {
    const reason = options.retryRows ? undefined : this.startBlockReason();
    if (reason) {
      this.set({ runtimeError: reason });
      return;
    }
    const plannedRows = options.retryRows ?? this.runnablePlannedRows();
    const payload = videoRunPayload({
      operation: this.operation,
      inputs: this.inputs(),
      outputDir: this.outputDir(),
      targets: this.state.outputTargets,
      preserveStructure: this.state.preserveStructure,
      sourceRoots: sourceFolders(this.state.sourceEntries),
      settings: this.deps.getSettings(),
      dryRun: options.dryRun === true,
      planId: options.retryRows ? null : this.state.planId,
      plannedRows,
      plannedRowCount: options.retryRows ? plannedRows.length : this.state.planRowCount,
    });
    const generation = ++this.generation;
    const rows = Array.isArray(payload.rows) ? (payload.rows as PlannedRow[]) : null;
    this.set({
      step: "progress",
      runTotalCount: rows ? rows.length : Math.max(plannedRows.length, this.state.planRowCount),
      progressIndex: 0,
      workerStats: null,
      finishedItems: [],
      runStartedAt: this.now(),
      isProgressPaused: false,
      pauseStartedAt: null,
      pausedDurationMs: 0,
      isCancelling: false,
      cancelRequested: false,
      runtimeError: null,
      runResult: null,
      runOperation: this.operation,
    });
    // Inline rows can be sent again by the page that follows a reload; a
    // plan the module keeps by id ends with its process.
    const plan = payload.plan as Record<string, unknown>;
    this.store.flow.setMany({ [RESUMED_COUNT_KEY]: 0, [RESUMABLE_RUN_KEY]: rows && !options.dryRun ? resumableRun(plan, rows) : null });
    await this.run(payload, generation);
  }

  /**
   * Carries on a run the page was reloaded under: the rows that had not
   * finished are sent again, and the results cover the whole run. Answers
   * whether a run was resumed.
   */
  async resumeInterruptedRun(): Promise<boolean> {
    const flow = this.store.flow;
    const saved = readResumableRun<PlannedRow>(flow.get(RESUMABLE_RUN_KEY, null));
    if (this.state.step !== "progress" || hasRunInPage(flow) || !saved) return false;
    if (isRunCancelled(flow)) {
      finishCancelledRunCounts(flow, this.now());
      flow.set(RESUMABLE_RUN_KEY, null);
      return false;
    }
    const done = finishedItems<VideoResultItem>(saved.doneItems as VideoResultItem[], this.state.finishedItems, targetOf);
    const rows = unfinishedRows(saved.rows, done, (row) => String(row.input?.path ?? ""), (row) => String(row.targetId ?? ""), targetOf);
    const generation = ++this.generation;
    const before = saved.rows.length - rows.length;
    this.set({ runStartedAt: this.now(), isProgressPaused: false, pauseStartedAt: null, pausedDurationMs: 0, isCancelling: false, runtimeError: null, runTotalCount: saved.rows.length, progressIndex: before });
    flow.setMany({ [RESUMABLE_RUN_KEY]: { ...saved, doneItems: done }, [RESUMED_COUNT_KEY]: before });
    await this.run({ plan: saved.plan, rows }, generation, done);
    return true;
  }

  /** Sends the run and waits for its answer, following its progress; `earlier` are the items finished before a resume. */
  private async run(payload: Record<string, unknown>, generation: number, earlier: readonly VideoResultItem[] = []): Promise<void> {
    const flow = this.store.flow;
    const stops = [
      this.deps.api.onVideoEvent("convert-progress", (event) => {
        if (generation !== this.generation || !isRecord(event)) return;
        const offset = flow.get<number>(RESUMED_COUNT_KEY, 0);
        const total = typeof event.total === "number" ? event.total + offset : 0;
        // A finished video is kept with the run's saved request, so the page
        // that follows a reload knows not to convert it again.
        const kept = readResumableRun<PlannedRow>(flow.get(RESUMABLE_RUN_KEY, null));
        if (kept && isRecord(event.item)) flow.set(RESUMABLE_RUN_KEY, { ...kept, doneItems: [...kept.doneItems, event.item] });
        this.set({
          progressIndex: typeof event.completed === "number" ? Math.max(this.state.progressIndex, event.completed + offset) : this.state.progressIndex,
          runTotalCount: Math.max(this.state.runTotalCount, total),
          finishedItems: isRecord(event.item) ? [...this.state.finishedItems, event.item as unknown as VideoResultItem] : this.state.finishedItems,
        });
      }),
      this.deps.api.onVideoEvent("worker-stats", (event) => {
        if (generation === this.generation && isRecord(event)) this.set({ workerStats: event });
      }),
    ];
    markRunInPage(flow, true);
    try {
      const rows = payload.rows;
      const answer = Array.isArray(rows) && rows.length === 0 && earlier.length > 0 ? {} : await this.deps.api.convertVideos<Partial<VideoRunReply>>(payload);
      if (generation !== this.generation) return;
      const results = Array.isArray(answer?.results) ? answer.results : [];
      const merged = withEarlierItems({ completed: 0, failed: 0, skipped: 0, ...answer, results }, earlier);
      const runResult = { ...merged, results: merged.results };
      this.set({
        runtimeError: null,
        runResult,
        progressIndex: runResult.completed + runResult.failed + runResult.skipped,
        runStartedAt: null,
        reportExpanded: true,
        step: "results",
      });
    } catch (error) {
      if (generation === this.generation) this.set({ runtimeError: userErrorMessage(error, "video-run"), step: "results" });
    } finally {
      for (const stop of stops) stop();
      markRunInPage(flow, false);
      if (generation === this.generation) {
        this.set({ isCancelling: false, isProgressPaused: false });
        flow.setMany({ [RESUMABLE_RUN_KEY]: null, [RESUMED_COUNT_KEY]: 0 });
      }
    }
  }

  /** Why the run stopped early, as the results step names it; undefined when it ran to the end. */
  interruptedReason(): string | undefined {
    return videoInterruptedReason(this.state);
  }

  /** Cancel, pause and the progress figures of the run under way. */
  readonly runControls = new RunControls({
    client: this.deps.api,
    state: () => this.state,
    setPause: (patch) => this.set(patch),
    markCancelling: (on) => this.set({ isCancelling: on, cancelRequested: on }),
    cancelRefused: (error) => pushShellNotice({ level: "warning", source: "video-convert", message: userErrorMessage(error, "video-cancel") }),
    pauseFailed: (error) => this.set({ runtimeError: userErrorMessage(error, "video-pause") }),
    flow: this.store.flow,
    now: () => this.now(),
    maxWorkers: () => this.deps.getSettings().maxConcurrentEncoders ?? undefined,
  });

  /** Runs again only the rows whose result failed; a large plan is paged in when its rows were left out. */
  async retryFailed(): Promise<void> {
    const items = (this.state.runResult?.results ?? []).filter((item) => item.status !== "completed");
    if (items.length === 0) {
      this.set({ runtimeError: NO_RETRY_MESSAGE });
      return;
    }
    let rows = videoRetryRows(items, this.state.planRows);
    if (rows.length === 0 && this.state.planId) {
      const planId = this.state.planId;
      const wanted = Math.max(items.length, new Set(items.map((item) => item.input)).size);
      try {
        const paged = await loadPreparedPages<PlannedRow>(wanted, (offset, limit) => this.deps.api.getPreparedPlan({ planId, offset, limit }));
        rows = videoRetryRows(items, paged.rows);
      } catch (error) {
        this.set({ runtimeError: `${RETRY_LOAD_FAILED}${userErrorMessage(error, "video-retry")}` });
        return;
      }
    }
    if (rows.length === 0) {
      this.set({ runtimeError: NO_RETRY_MESSAGE });
      return;
    }
    await this.start({ retryRows: rows.map((row) => ({ ...row, decision: "convert" as const, conflictKind: "none" as const })) });
  }

  async openOutputFolder(): Promise<void> {
    await openFolderInNative(this.outputDir());
  }

  /** Back to the sources, keeping them (and the chosen outputs) when asked. */
  startOver(keepSources = false): void {
    this.generation += 1;
    const fresh = initialVideoState(this.deps.getSettings());
    const s = this.state;
    const kept: Partial<VideoWizardState> = keepSources
      ? { sourceEntries: s.sourceEntries, folderScans: s.folderScans, folderFiles: s.folderFiles, scanned: s.scanned, excluded: s.excluded, containerFilter: s.containerFilter, outputPath: s.outputPath, outputTargets: s.outputTargets, activeTargetId: s.activeTargetId, preserveStructure: s.preserveStructure }
      : {};
    // Leaving a file-manager job brings back what the person had set up before it.
    const parked = !keepSources && s.explorerSession ? this.parkedDraft : null;
    this.parkedDraft = null;
    this.set({ ...fresh, ...kept, ...(parked ?? {}) });
    // A folder scan under way ends here unless its folder is still listed;
    // the folders of a setup brought back are listed again.
    void this.scanSources();
  }

  /** A preset card's settings: the targets and the folder layout, forgetting the plan that no longer fits. */
  applyPresetSettings(settings: { outputTargets: VideoTarget[]; preserveStructure: boolean }): void {
    this.setOutputTargets(settings.outputTargets);
    this.set({ preserveStructure: settings.preserveStructure, planId: null, planRows: [], reviewRows: [], planRowCount: 0 });
    void this.preview.dismiss();
  }

  // --- file manager ---------------------------------------------------------

  isExplorerBusy = (): boolean => this.state.isPreparing || this.state.step === "progress";

  /** A file-manager job: its files become the sources and the batch runs with its one target. */
  startExplorerJob = async (job: ExplorerConvertJob): Promise<void> => {
    const target = explorerJobTarget(job.output.id);
    if (!target) {
      this.set({ runtimeError: EXPLORER_OUTPUT_REFUSED });
      return;
    }
    const s = this.state;
    const draft = s.explorerSession ? this.parkedDraft : { sourceEntries: s.sourceEntries, outputPath: s.outputPath, outputTargets: s.outputTargets, activeTargetId: s.activeTargetId, preserveStructure: s.preserveStructure };
    this.startOver(false);
    this.parkedDraft = draft;
    const generation = this.generation;
    this.set({ outputTargets: [target], activeTargetId: target.id, outputPath: job.outputPath, preserveStructure: job.preserveStructure, explorerSession: true });
    let files: ScannedVideo[];
    try {
      const answer = await this.deps.api.scanVideos<Partial<VideoScanReply>>({ paths: [...job.files, ...job.folders], recursive: true, maxFiles: SCAN_MAX_FILES });
      files = visibleVideos(answer);
    } catch (error) {
      if (generation === this.generation) this.set({ step: "results", runtimeError: userErrorMessage(error, "video-scan") });
      return;
    }
    if (generation !== this.generation) return;
    this.explorerRoots = job.preserveStructure ? [...job.files, ...job.folders] : [];
    this.set({ sourceEntries: files.map((file) => sourceEntry(file.path, "file")), scanned: Object.fromEntries(files.map((file) => [file.path, file])) });
    if (files.length === 0) {
      this.set({ step: "results", runtimeError: noExplorerWorkMessage(target.outputContainer) });
      return;
    }
    await this.prepare(true);
  };
}
