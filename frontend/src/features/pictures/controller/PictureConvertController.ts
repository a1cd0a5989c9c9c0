import { pushShellNotice } from "../../../lib/notices";
import { openFolderInNative } from "../../../lib/nativeOpen";
import {
  finishedItems,
  hasRunInPage,
  markRunInPage,
  noWorkDiagnostic,
  readResumableRun,
  RESUMABLE_RUN_KEY,
  resumableRun,
  RESUMED_COUNT_KEY,
  RunControls,
  type RetryScope,
  type SentRun,
  sourceEntry,
  unfinishedRows,
  withEarlierItems,
} from "../../convert-wizard";
import { parkedDraftNotice, type ExplorerConvertJob, type ExplorerConvertPlan } from "../../explorer-convert";
import { finishCancelledRunCounts, isRunCancelled } from "../../jobs";
import { convertLockLabel, userErrorMessage } from "../../sidecar";
import type { ConvertImagesReply, PicturePlanRow, PictureResultItem, ScanImagesReply } from "../api/contract.gen";
import {
  pictureRunPayload,
  planRowOfReviewRow,
  retryRows,
  type PictureRunPayload,
} from "../model/requests";
import { PicturePlanReview } from "./planReview";
import { explorerPictureFormat, explorerScanRequest, noSupportedPicturesMessage, scannedPictures, type PictureParkedDraft } from "./explorerJob";
import { initialPictureState } from "./state";

export type { PictureControllerDeps, PictureResultRow, PictureWizardState } from "./state";
export { initialPictureState, resultFormat } from "./state";

export const NO_RETRY_MESSAGE = "No failed pictures are available to retry.";

export { NO_PICTURES_MESSAGE } from "./planReview";

/**
 * The picture convert, compress and Optimize for Web controller: sources,
 * the plan and its Review, the run and its results, over the picture module.
 * Every answer is checked against the generation, so an answer that
 * arrives after Start over changes nothing.
 */
export class PictureConvertController extends PicturePlanReview {
  /** The planned rows with the Review's answers, as the module reads them. */
  private answeredPlanRows(): Partial<PicturePlanRow>[] {
    const byId = new Map(this.state.planRows.map((row) => [String(row.id), row]));
    return this.state.reviewRows.map((row) => planRowOfReviewRow(row, byId));
  }

  /**
   * The run request and what it sends, for the no-work diagnostic. The run
   * encodes with the settings the batch was planned with: the rows name only
   * files, the plan's settings say how to write them.
   */
  private runRequest(rows: readonly Partial<PicturePlanRow>[] | null, dryRun: boolean): { payload: PictureRunPayload; sent: SentRun } {
    const plan = { ...this.planRequest(this.inputs()), ...(dryRun ? { dryRun: true } : {}) };
    if (rows) return { payload: { plan, rows: [...rows] }, sent: this.inlineSent(rows) };
    const payload = pictureRunPayload(plan, this.state.planId, this.answeredPlanRows());
    const sent: SentRun = payload.rows ? this.inlineSent(payload.rows) : { mode: "prepared-plan", planId: this.state.planId ?? "" };
    return { payload, sent };
  }

  private inlineSent(rows: readonly Partial<PicturePlanRow>[]): SentRun {
    return { mode: "inline-rows", rows: this.state.planRows.length, runnableRows: rows.filter((row) => (row.decision ?? "convert") === "convert").length, inputs: this.inputs().length };
  }

  /** Starts the run of the Review's rows, or of `rows` (a retry). */
  async start(rows: readonly Partial<PicturePlanRow>[] | null = null): Promise<void> {
    if (this.state.isStarting) return;
    const reason = rows ? undefined : this.startBlockReason();
    if (reason) {
      this.set({ runtimeError: reason });
      return;
    }
    const { payload, sent } = this.runRequest(rows, false);
    const total = payload.rows ? payload.rows.length : this.state.reviewRows.filter((row) => row.decision !== "skip" && row.decision !== "pending").length;
    const generation = ++this.generation;
    this.set({
      step: "progress",
      isStarting: true,
      runTotal: total,
      progressIndex: 0,
      workerStats: null,
      runStartedAt: this.now(),
      isProgressPaused: false,
      pauseStartedAt: null,
      pausedDurationMs: 0,
      isCancelling: false,
      runCancelled: false,
      runtimeError: null,
      result: null,
      resultItems: [],
      runOperation: this.operation,
    });
    // Inline rows can be sent again by the page that follows a reload; a
    // plan the module keeps by id ends with its process.
    this.store.flow.setMany({ progressSnapshot: { completed: 0, total }, [RESUMED_COUNT_KEY]: 0, [RESUMABLE_RUN_KEY]: payload.rows ? resumableRun(payload.plan, payload.rows) : null });
    await this.runInPage(() => this.send(payload, sent, generation), generation);
  }

  /**
   * Carries on a run the page was reloaded under: the rows that had not
   * finished are sent again, and the results cover the whole run. Answers
   * whether a run was resumed.
   */
  async resumeInterruptedRun(): Promise<boolean> {
    const flow = this.store.flow;
    const saved = readResumableRun<Partial<PicturePlanRow>>(flow.get(RESUMABLE_RUN_KEY, null));
    if (this.state.step !== "progress" || hasRunInPage(flow) || !saved) return false;
    if (isRunCancelled(flow)) {
      finishCancelledRunCounts(flow, this.now());
      flow.set(RESUMABLE_RUN_KEY, null);
      return false;
    }
    const done = finishedItems(saved.doneItems, this.state.resultItems);
    const rows = unfinishedRows(saved.rows, done, (row) => String(row.input?.path ?? ""), (row) => String(row.outputFile ?? ""));
    const generation = ++this.generation;
    this.set({ isStarting: true, runStartedAt: this.now(), isProgressPaused: false, pauseStartedAt: null, pausedDurationMs: 0, isCancelling: false, runtimeError: null, runTotal: saved.rows.length });
    flow.setMany({ [RESUMABLE_RUN_KEY]: { ...saved, doneItems: done }, [RESUMED_COUNT_KEY]: saved.rows.length - rows.length, progressIndex: saved.rows.length - rows.length });
    // An output that was not there when the batch was planned and is there
    // now was written by this run before the reload (its progress may not
    // have been saved): it is replaced, never copied beside itself.
    const again = rows.map((row) => ((row.conflictKind ?? "none") === "none" ? { ...row, replacesExisting: true } : row));
    const payload = { plan: saved.plan, rows: again };
    await this.runInPage(() => this.send(payload, this.inlineSent(again), generation, done as PictureResultItem[]), generation);
    return true;
  }

  /** Runs `send` as this page's run of the flow, clearing the run flags at its end. */
  private async runInPage(send: () => Promise<void>, generation: number): Promise<void> {
    const flow = this.store.flow;
    markRunInPage(flow, true);
    try {
      await send();
    } finally {
      markRunInPage(flow, false);
      if (generation === this.generation) {
        this.set({ isStarting: false, isCancelling: false, isProgressPaused: false });
        flow.setMany({ [RESUMABLE_RUN_KEY]: null, [RESUMED_COUNT_KEY]: 0 });
      }
    }
  }

  /** Plans the outputs without writing a file: the Review stays until the answer opens the results. */
  async runDryPlan(): Promise<void> {
    if (this.state.isStarting || this.state.isPreparing || this.state.isApplyingBulk) return;
    const reason = this.startBlockReason();
    if (reason) {
      this.set({ runtimeError: reason });
      return;
    }
    const { payload, sent } = this.runRequest(null, true);
    const generation = ++this.generation;
    this.set({ isStarting: true, runtimeError: null, result: null, runCancelled: false, progressIndex: 0 });
    try {
      await this.send(payload, sent, generation);
    } finally {
      if (generation === this.generation) this.set({ isStarting: false });
    }
  }

  private async send(payload: PictureRunPayload, sent: SentRun, generation: number, earlier: readonly PictureResultItem[] = []): Promise<void> {
    try {
      const reply = payload.rows?.length === 0 && earlier.length > 0 ? {} : await this.deps.api.convertImages<Partial<ConvertImagesReply>>(payload);
      if (generation !== this.generation) return;
      const answer = withEarlierItems({ completed: 0, failed: 0, skipped: 0, totalBytesIn: 0, totalBytesOut: 0, ...reply, results: Array.isArray(reply?.results) ? reply.results : [] }, earlier);
      this.set({
        result: answer,
        runtimeError: noWorkDiagnostic(answer, sent, this.outputFormats(), this.outputDir()),
        runStartedAt: null,
        reportExpanded: true,
        step: "results",
      });
    } catch (error) {
      if (generation === this.generation) this.set({ runtimeError: userErrorMessage(error, "picture-run"), runStartedAt: null, reportExpanded: true, step: "results" });
    }
  }

  /** Cancel, pause and the progress figures of the run under way. */
  readonly runControls = new RunControls({
    client: this.deps.api,
    state: () => this.state,
    setPause: (patch) => this.set(patch),
    markCancelling: (on) => this.set({ isCancelling: on, runCancelled: on }),
    cancelRefused: (error) => pushShellNotice({ level: "warning", source: "Convert", message: userErrorMessage(error, "picture-cancel") }),
    pauseFailed: (error) => this.set({ runtimeError: userErrorMessage(error, "picture-pause") }),
    flow: this.store.flow,
    now: () => this.now(),
    maxWorkers: () => this.deps.getSettings().maxConcurrentEncoders ?? undefined,
  });

  /**
   * Runs again the rows whose result failed (or, for "not-completed", every
   * row that did not complete), matched to the plan by their paths.
   */
  async retryFailed(scope: RetryScope = "failed"): Promise<void> {
    if (this.state.isStarting || this.state.isPreparing) return;
    const rows = retryRows(this.state.result?.results ?? [], this.answeredPlanRows(), scope);
    if (rows.length === 0) {
      this.set({ runtimeError: NO_RETRY_MESSAGE });
      return;
    }
    // A failed output never blocks its own retry: its name is free again.
    await this.start(rows);
  }

  async openOutputFolder(): Promise<void> {
    await openFolderInNative(this.outputDir());
  }

  /** Back to the sources, keeping them when asked. */
  startOver(keepSources = false): void {
    this.generation += 1;
    // Qualities given to single files belong to the batch that ends here.
    this.overrides.clear();
    this.preview.dismiss();
    if (!keepSources) this.lastWebFolder = "";
    const fresh = initialPictureState(this.deps.getSettings());
    const draft = this.state.parkedDraft;
    const kept = keepSources
      ? {
          sourceEntries: this.state.sourceEntries,
          folderScans: this.state.folderScans,
          folderFiles: this.state.folderFiles,
          excluded: this.state.excluded,
          outputPath: this.state.outputPath,
          outputFormats: this.state.outputFormats,
          encodingByFormat: this.state.encodingByFormat,
          resize: this.state.resize,
          metadata: this.state.metadata,
          autoRotate: this.state.autoRotate,
          conflict: this.state.conflict,
          renameTemplate: this.state.renameTemplate,
          parkedDraft: draft,
        }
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
        ? { sourceEntries: s.sourceEntries, outputPath: s.outputPath, outputFormats: s.outputFormats, encodingByFormat: s.encodingByFormat, resize: s.resize, metadata: s.metadata, preserveStructure: s.preserveStructure }
        : s.parkedDraft;
      if (parking) pushShellNotice({ level: "warning", source: "Convert", message: parkedDraftNotice(label) });
      this.generation += 1;
      const generation = this.generation;
      this.set({
        ...initialPictureState(this.deps.getSettings()),
        outputPath: job.outputPath,
        outputFormats: [format],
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
