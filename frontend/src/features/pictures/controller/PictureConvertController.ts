import { sourceFolders } from "../../../lib/paths";
import { pushShellNotice } from "../../../lib/notices";
import { openFolderInNative } from "../../../lib/nativeOpen";
import {
  activeElapsedMs,
  answerConflictRow,
  answerPendingRows,
  copyOutputName,
  isRecord,
  loadPreparedPages,
  runWorkerCount,
  sourceEntry,
  togglePause,
  type ConflictDecision,
  type ReviewRow,
} from "../../convert-wizard";
import { parkedDraftNotice, type ExplorerConvertJob, type ExplorerConvertPlan } from "../../explorer-convert";
import { convertLockLabel, userErrorMessage } from "../../sidecar";
import type { ConvertImagesReply, PicturePlanRow, PictureResultItem, PlanConversionsReply, ScanImagesReply } from "../api/contract.gen";
import { PICTURE_FINDINGS } from "../model/findings";
import { INLINE_ROW_LIMIT, pictureFormatOfPath, planRequest, planRowOfReviewRow, retryRows, reviewRowOfPlanRow } from "../model/requests";
import { PicturePreviewRunner } from "./preview";
import { explorerPictureFormat, explorerScanRequest, noSupportedPicturesMessage, scannedPictures, type PictureParkedDraft } from "./explorerJob";
import { PictureSources } from "./sources";
import { initialPictureState } from "./state";

export type { PictureControllerDeps, PictureResultRow, PictureWizardState } from "./state";
export { initialPictureState } from "./state";

export const NO_PICTURES_MESSAGE = "None of the chosen files is a picture this app reads. Add JPEG, PNG, WebP, HEIC or other pictures.";

/**
 * The picture convert, compress and Optimize for Web controller: sources,
 * the plan and its Review, the run and its results, over the picture module.
 * Every answer is checked against the generation, so an answer that
 * arrives after Start over changes nothing.
 */
export class PictureConvertController extends PictureSources {
  /** The output and source roots of the file-manager job being run. */
  private explorerJob: { format: string; roots: string[] } | null = null;
  /** The sample of a Review row. */
  readonly preview = new PicturePreviewRunner(this.deps.api, this);

  // --- plan and review ------------------------------------------------------

  /** Plans the batch and shows the Review; `thenRun` starts at once when nothing needs a look. */
  async prepare(thenRun = false): Promise<void> {
    if (this.state.isPreparing) return;
    const inputs = this.inputs();
    if (inputs.length === 0) {
      this.set({ runtimeError: NO_PICTURES_MESSAGE });
      return;
    }
    const generation = ++this.generation;
    this.preview.dismiss();
    this.set({ isPreparing: true, runtimeError: null, reviewRows: [], planRows: [], findings: [], planId: null, rowFailuresAcknowledged: false });
    try {
      const request = this.planRequest(inputs);
      const plan = await this.deps.api.planConversions<Partial<PlanConversionsReply>>(request, this.operation);
      if (generation !== this.generation) return;
      let rows: Partial<PicturePlanRow>[] = Array.isArray(plan?.rows) ? plan.rows : [];
      const total = typeof plan?.rowCount === "number" ? plan.rowCount : rows.length;
      if (rows.length < total && plan?.planId) {
        const planId = plan.planId;
        const paged = await loadPreparedPages<Partial<PicturePlanRow>>(total, (offset, limit) => this.deps.api.getPreparedPlan({ planId, offset, limit }));
        if (generation !== this.generation) return;
        rows = paged.rows;
      }
      const findings = Array.isArray(plan?.preflightFindings) ? plan.preflightFindings : [];
      const reviewRows = this.withDefaultPolicies(rows.map(reviewRowOfPlanRow));
      const job = this.explorerJob;
      if (job && rows.length === 0) {
        this.set({ isPreparing: false, step: "results", reportExpanded: true, runtimeError: noSupportedPicturesMessage(job.format) });
        return;
      }
      if (this.operation === "optimize-web" || job) {
        // One click, never a Review: what stops the run is said on the sources,
        // or on the results of a file-manager job.
        // Nobody is asked on a one-click road: rows that will fail fail in the run.
        this.set({ planId: plan?.planId ?? null, planRows: rows, reviewRows, findings, isPreparing: false, rowFailuresAcknowledged: true });
        const reason = this.startBlockReason();
        if (reason) this.set(job ? { runtimeError: reason, step: "results", reportExpanded: true } : { runtimeError: reason });
        else await this.start();
        return;
      }
      // Preparing ends here: a run started below moves the generation on.
      this.set({ planId: plan?.planId ?? null, planRows: rows, reviewRows, findings, step: "review", isPreparing: false });
      if (thenRun && !this.needsAttention()) await this.start();
    } catch (error) {
      if (generation === this.generation) this.set({ runtimeError: userErrorMessage(error, "picture-plan") });
    } finally {
      if (generation === this.generation) this.set({ isPreparing: false });
    }
  }

  /** The one-click run: plan, answer conflicts by the default policies, and run unless something needs a look. */
  quickConvert(): Promise<void> {
    return this.prepare(true);
  }

  private withDefaultPolicies(rows: ReviewRow[]): ReviewRow[] {
    const settings = this.deps.getSettings();
    // Optimize for Web and file-manager jobs never ask: their copies take the next free name.
    const web = this.operation === "optimize-web" || this.explorerJob !== null;
    return rows.map((row, index) => {
      if (row.decision !== "pending") return row;
      const policy = web ? "rename" : row.conflictKind === "same-type-in-place" ? settings.defaultSelfConvert : settings.defaultConflict;
      if (policy === "ask") return row;
      if (policy === "rename") return { ...row, decision: "rename", conflictKind: "none", outputFile: copyOutputName(row.outputFile, index + 1) };
      return { ...row, decision: policy, conflictKind: "none" };
    });
  }

  /** Whether the Review must be looked at before a run: a blocker, a pending conflict or unacknowledged row failures. */
  needsAttention(): boolean {
    return this.startBlockReason() !== undefined || this.state.findings.some((finding) => finding.severity === "warning" && !PICTURE_FINDINGS.neverShown.has(finding.code));
  }

  pendingConflictCount(): number {
    return this.state.reviewRows.filter((row) => row.decision === "pending").length;
  }

  startBlockReason(): string | undefined {
    const blocker = this.state.findings.find((finding) => finding.severity === "blocker" && !PICTURE_FINDINGS.neverShown.has(finding.code));
    if (blocker) return blocker.message;
    if (this.pendingConflictCount() > 0) return "Choose what to do with the files that already exist.";
    if (this.rowFailureCount() > 0 && !this.state.rowFailuresAcknowledged) return "Some files will fail during conversion. Convert anyway or drop them first.";
    if (!this.state.reviewRows.some((row) => row.decision !== "skip")) return "Nothing is left to convert: every file is skipped.";
    return undefined;
  }

  resolveConflictRow(rowId: string, decision: ConflictDecision): void {
    this.set({ reviewRows: answerConflictRow(this.state.reviewRows, rowId, decision) });
  }

  async applyBulkConflictDecision(decision: ConflictDecision): Promise<void> {
    if (this.state.isApplyingBulk) return;
    const generation = this.generation;
    this.set({ isApplyingBulk: true });
    try {
      const rows = await answerPendingRows(this.state.reviewRows, decision, this.pause, () => generation === this.generation);
      if (rows) this.set({ reviewRows: rows });
    } finally {
      this.set({ isApplyingBulk: false });
    }
  }

  /** Rows the plan says will fail (a missing or empty source) and that are still in the run. */
  rowFailureCount(): number {
    const skipped = new Set(this.state.reviewRows.filter((row) => row.decision === "skip").map((row) => row.id));
    return this.state.findings.filter((finding) => PICTURE_FINDINGS.rowFailures.has(finding.code) && finding.rowId && !skipped.has(finding.rowId)).length;
  }

  acknowledgeRowFailures(): void {
    this.set({ rowFailuresAcknowledged: true });
  }

  /** Rows whose source is missing or empty are skipped instead of failing in the run. */
  dropRowFailureFiles(): void {
    const ids = new Set(this.state.findings.filter((finding) => PICTURE_FINDINGS.rowFailures.has(finding.code) && finding.rowId).map((finding) => finding.rowId!));
    this.set({ reviewRows: this.state.reviewRows.map((row) => (ids.has(row.id) ? { ...row, decision: "skip", conflictKind: "none" } : row)), rowFailuresAcknowledged: true });
  }

  // --- run ------------------------------------------------------------------

  private planRequest(inputs: string[]): Record<string, unknown> {
    return planRequest({
      operation: this.operation,
      inputs,
      sourceRoots: this.explorerJob ? this.explorerJob.roots : sourceFolders(this.state.sourceEntries),
      outputDir: this.outputDir(),
      outputFormat: this.explorerJob?.format ?? this.state.outputFormat,
      encodingByFormat: this.state.encodingByFormat,
      resize: this.state.resize,
      metadata: this.state.metadata,
      preserveStructure: this.state.preserveStructure,
      settings: this.deps.getSettings(),
    });
  }

  private runRequest(rows: readonly ReviewRow[]): Record<string, unknown> {
    const byId = new Map(this.state.planRows.map((row) => [String(row.id), row]));
    // The run encodes with the settings the batch was planned with: the rows
    // name only files, the plan's settings say how to write them.
    const { inputs: _inputs, ...plan } = this.planRequest([]);
    const runnable = rows.filter((row) => row.decision !== "skip" && row.decision !== "pending");
    // A large batch runs from the plan the module keeps; its conflict answers
    // travel as the plan's resolution.
    if (runnable.length > INLINE_ROW_LIMIT && this.state.planId && rows === this.state.reviewRows) {
      return { plan: { ...plan, usePreparedPlan: true, planId: this.state.planId } };
    }
    return { plan, rows: runnable.map((row) => planRowOfReviewRow(row, byId)) };
  }

  async start(rows: readonly ReviewRow[] = this.state.reviewRows): Promise<void> {
    const reason = rows === this.state.reviewRows ? this.startBlockReason() : undefined;
    if (reason) {
      this.set({ runtimeError: reason });
      return;
    }
    const request = this.runRequest(rows);
    const total = Array.isArray(request.rows) ? request.rows.length : rows.filter((row) => row.decision !== "skip").length;
    const generation = ++this.generation;
    this.set({
      step: "progress",
      runTotal: total,
      progressIndex: 0,
      workerStats: null,
      lastItem: null,
      runStartedAt: this.now(),
      isProgressPaused: false,
      pauseStartedAt: null,
      pausedDurationMs: 0,
      isCancelling: false,
      runCancelled: false,
      runtimeError: null,
      result: null,
      resultRows: [],
    });
    const stops = [
      this.deps.api.onPictureEvent("convert-progress", (payload) => {
        if (generation !== this.generation || !isRecord(payload)) return;
        this.set({ progressIndex: typeof payload.completed === "number" ? payload.completed : this.state.progressIndex, lastItem: isRecord(payload.item) ? (payload.item as unknown as PictureResultItem) : this.state.lastItem });
      }),
      this.deps.api.onPictureEvent("worker-stats", (payload) => {
        if (generation === this.generation && isRecord(payload)) this.set({ workerStats: payload });
      }),
    ];
    try {
      const answer = await this.deps.api.convertImages<Partial<ConvertImagesReply>>(request);
      if (generation !== this.generation) return;
      const results = Array.isArray(answer?.results) ? answer.results : [];
      this.set({
        result: { completed: 0, failed: 0, skipped: 0, totalBytesIn: 0, totalBytesOut: 0, ...answer, results },
        resultRows: results.map((item, index) => ({ ...item, id: `${index}`, inputFile: item.input, outputFile: item.output ?? "", outputFormat: pictureFormatOfPath(item.output ?? item.input) ?? "" })),
        step: "results",
      });
    } catch (error) {
      if (generation === this.generation) this.set({ runtimeError: userErrorMessage(error, "picture-run"), step: "results" });
    } finally {
      for (const stop of stops) stop();
      if (generation === this.generation) this.set({ isCancelling: false, isProgressPaused: false });
    }
  }

  async cancel(): Promise<void> {
    if (this.state.step !== "progress" || this.state.isCancelling) return;
    this.set({ isCancelling: true, runCancelled: true });
    try {
      await this.deps.api.cancelConversion({ reason: "user-cancel" });
    } catch (error) {
      this.set({ isCancelling: false, runCancelled: false });
      pushShellNotice({ level: "warning", source: "Convert", message: userErrorMessage(error, "picture-cancel") });
    }
  }

  async togglePause(): Promise<void> {
    if (this.state.step !== "progress" || this.state.isCancelling) return;
    try {
      this.set(await togglePause({ pauseConversion: () => this.deps.api.pauseConversion(), resumeConversion: () => this.deps.api.resumeConversion() }, this.state, this.now()));
    } catch (error) {
      this.set({ runtimeError: userErrorMessage(error, "picture-pause") });
    }
  }

  elapsedMs(): number {
    return activeElapsedMs(this.state, this.now());
  }

  workerCount(total: number): number {
    return runWorkerCount(total, this.deps.getSettings().maxConcurrentEncoders ?? undefined);
  }

  /** Runs again only the rows whose result failed. */
  async retryFailed(): Promise<void> {
    const rows = retryRows(this.state.result?.results ?? [], this.state.planRows);
    if (rows.length === 0) return;
    const ids = new Set(rows.map((row) => String(row.id)));
    // A failed output never blocks its own retry: its name is free again.
    await this.start(this.state.reviewRows.filter((row) => ids.has(row.id)).map((row) => (row.decision === "pending" ? { ...row, decision: "overwrite" } : row)));
  }

  async openOutputFolder(): Promise<void> {
    await openFolderInNative(this.outputDir());
  }

  /** Back to the sources, keeping them when asked. */
  startOver(keepSources = false): void {
    this.generation += 1;
    if (!keepSources) this.lastWebFolder = "";
    const fresh = initialPictureState(this.deps.getSettings());
    const draft = this.state.parkedDraft;
    const kept = keepSources
      ? { sourceEntries: this.state.sourceEntries, folderScans: this.state.folderScans, folderFiles: this.state.folderFiles, excluded: this.state.excluded, outputPath: this.state.outputPath, outputFormat: this.state.outputFormat, encodingByFormat: this.state.encodingByFormat, parkedDraft: draft }
      : {};
    this.set({ ...fresh, ...kept });
    // The setup a file-manager job put aside comes back once, and its folders are scanned again.
    if (!keepSources && draft) {
      this.set({ ...draft, sourceEntries: [] });
      this.addSources(draft.sourceEntries);
    }
  }

  // --- file manager ---------------------------------------------------------

  isExplorerBusy = (): boolean => this.state.isPreparing || this.state.isCancelling || this.state.step === "progress" || this.lockQueue.isHeld("pictures");

  /**
   * A file-manager job: the pictures of its files and folders go to its
   * output folder in its format, in one click, under the file-manager lock.
   * An unfinished setup is put aside and comes back with Start over.
   */
  startExplorerJob = async (job: ExplorerConvertJob, plan?: Pick<ExplorerConvertPlan, "requestId" | "output">): Promise<void> => {
    const format = explorerPictureFormat(job.output?.id);
    const label = plan?.output.label ?? job.output.label;
    const release = await this.lockQueue.acquire("pictures", "explorer", convertLockLabel("pictures"));
    try {
      const s = this.state;
      const parking = !s.parkedDraft && s.sourceEntries.length > 0 && s.step !== "progress" && s.step !== "results";
      const draft: PictureParkedDraft | null = parking
        ? { sourceEntries: s.sourceEntries, outputPath: s.outputPath, outputFormat: s.outputFormat, encodingByFormat: s.encodingByFormat, resize: s.resize, metadata: s.metadata, preserveStructure: s.preserveStructure }
        : s.parkedDraft;
      if (parking) pushShellNotice({ level: "warning", source: "Convert", message: parkedDraftNotice(label) });
      this.generation += 1;
      const generation = this.generation;
      this.set({
        ...initialPictureState(this.deps.getSettings()),
        outputPath: job.outputPath,
        outputFormat: format,
        preserveStructure: job.preserveStructure,
        parkedDraft: draft,
        explorerSession: { requestId: plan?.requestId ?? job.requestId, label },
      });
      let files: string[];
      try {
        files = scannedPictures(await this.deps.api.scanImages<Partial<ScanImagesReply>>(explorerScanRequest(job.files, job.folders)));
      } catch (error) {
        if (generation === this.generation) this.set({ step: "results", reportExpanded: true, runtimeError: userErrorMessage(error, "explorer-picture-scan") });
        return;
      }
      if (generation !== this.generation) return;
      this.set({ sourceEntries: files.map((path) => sourceEntry(path, "file")) });
      if (files.length === 0) {
        this.set({ step: "results", reportExpanded: true, runtimeError: noSupportedPicturesMessage(format) });
        return;
      }
      this.explorerJob = { format, roots: job.preserveStructure ? [...job.files, ...job.folders] : [] };
      await this.prepare(true);
    } finally {
      this.explorerJob = null;
      release();
    }
  };
}
