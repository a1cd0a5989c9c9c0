import { sourceFolders } from "../../../lib/paths";
import {
  allPlannedRows,
  answerConflictRow,
  answerPendingRows,
  copyOutputName,
  loadPreparedPages,
  pendingConflictCount,
  reviewNeedsAttention,
  reviewLostItsRows,
  reviewRowFailureCount,
  reviewStartBlockReason,
  type ConflictDecision,
  type ReviewRow,
} from "../../convert-wizard";
import { userErrorMessage } from "../../sidecar";
import type { PicturePlanRow, PlanConversionsReply } from "../api/contract.gen";
import { PICTURE_FINDINGS } from "../model/findings";
import type { PictureEncoding } from "../model/formats";
import { planRequest, PREPARED_PLAN_ROW_THRESHOLD, reviewRowOfPlanRow } from "../model/requests";
import { HANDOVER_FAILED, PictureEncodingOverrides } from "./encodingOverrides";
import { noSupportedPicturesMessage } from "./explorerJob";
import { PicturePreviewRunner } from "./preview";
import { PictureSources } from "./sources";

export const NO_PICTURES_MESSAGE = "None of the chosen files is a picture this app reads. Add JPEG, PNG, WebP, HEIC or other pictures.";

/**
 * The plan of a picture batch and its Review: what the module plans, the
 * qualities single files were given, the answers to conflicts and the
 * reasons a run cannot start yet. The convert controller runs it.
 */
export abstract class PicturePlanReview extends PictureSources {
  /** The output and source roots of the file-manager job being run. */
  protected explorerJob: { format: string; roots: string[] } | null = null;
  /** The qualities single files were given before the batch was planned. */
  readonly overrides = new PictureEncodingOverrides(this, this.deps.api);
  /** The sample of a Review row. */
  readonly preview = new PicturePreviewRunner(this.deps.api, this, undefined, this.overrides);

  /** Starts the run of the Review's rows. */
  abstract start(): Promise<void>;

  // --- qualities ------------------------------------------------------------

  /** The format's own quality, for every file: the qualities single files had for it are dropped. */
  override setEncoding(format: string, encoding: PictureEncoding): void {
    super.setEncoding(format, encoding);
    this.overrides.dropFormat(format);
  }

  /** A preset replaces the settings: single files' qualities, the plan and the sample go with the old ones. */
  clearPresetPreviewOverrides(): void {
    this.overrides.clear();
    this.preview.dismiss();
    this.set({ planId: null, planRows: [], reviewRows: [] });
  }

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
      // A large advanced Review is paged in from the plan the module keeps.
      if (!thenRun && inputs.length * Math.max(1, this.outputFormats().length) >= PREPARED_PLAN_ROW_THRESHOLD) request.omitRows = true;
      const plan = await this.deps.api.planConversions<Partial<PlanConversionsReply>>(request, this.operation);
      if (generation !== this.generation) return;
      const paged = await allPlannedRows<Partial<PicturePlanRow>>(plan, (page) => this.deps.api.getPreparedPlan(page));
      if (generation !== this.generation) return;
      const rows = await this.withOwnQualities(paged.rows, plan?.planId);
      if (generation !== this.generation) return;
      if (!rows) return;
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

  /**
   * The planned rows with the qualities their files were given on the
   * Output step; the module's copy of the plan gets them too. Undefined,
   * with the reason shown, when the module could not take them: a run from
   * its copy would write those files at the wrong quality. Optimize for Web
   * and file-manager jobs have fixed settings and take none.
   */
  private async withOwnQualities(rows: Partial<PicturePlanRow>[], planId: string | undefined): Promise<Partial<PicturePlanRow>[] | undefined> {
    if (this.operation === "optimize-web" || this.explorerJob || this.overrides.isEmpty()) return rows;
    const own = this.overrides.withQualities(rows);
    if (!planId) return own;
    try {
      await this.overrides.handOver(planId, own);
    } catch (error) {
      this.set({ isPreparing: false, runtimeError: `${HANDOVER_FAILED} ${userErrorMessage(error, "picture-plan")}` });
      return undefined;
    }
    return own;
  }

  /**
   * After a reload the folders are listed again, and a Review that came back
   * without its rows is planned again, once, so its start is ready. Optimize
   * for Web has no Review: its plan would start a run.
   */
  override async restoreFolderFiles(): Promise<void> {
    const generation = this.generation;
    await super.restoreFolderFiles();
    if (this.operation === "optimize-web" || generation !== this.generation) return;
    if (reviewLostItsRows(this.state, this.inputs())) await this.prepare();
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
      const policy = web ? "rename" : row.conflictKind === "same-type-in-place" ? settings.defaultSelfConvert : this.state.conflict;
      if (policy === "ask") return row;
      if (policy === "rename") return { ...row, decision: "rename", conflictKind: "none", outputFile: copyOutputName(row.outputFile, index + 1) };
      return { ...row, decision: policy, conflictKind: "none" };
    });
  }

  /** Whether the Review must be looked at before a run: a blocker, a pending conflict, unacknowledged row failures or a warning. */
  needsAttention(): boolean {
    return reviewNeedsAttention(this.state, PICTURE_FINDINGS);
  }

  pendingConflictCount(): number {
    return pendingConflictCount(this.state.reviewRows);
  }

  startBlockReason(): string | undefined {
    return reviewStartBlockReason(this.state, PICTURE_FINDINGS);
  }

  /**
   * One conflict answered. With a plan the module keeps, the answer is made
   * there and the rows are read back, so a run from that plan writes what
   * the Review shows.
   */
  async resolveConflictRow(rowId: string, decision: ConflictDecision): Promise<void> {
    if (this.state.isApplyingBulk || this.state.isStarting) return;
    if (this.state.planId) return this.resolveOnPlan(this.state.planId, rowId, decision);
    this.set({ reviewRows: answerConflictRow(this.state.reviewRows, rowId, decision) });
  }

  async applyBulkConflictDecision(decision: ConflictDecision): Promise<void> {
    if (this.state.isApplyingBulk) return;
    if (this.state.planId) return this.resolveOnPlan(this.state.planId, undefined, decision);
    const generation = this.generation;
    this.set({ isApplyingBulk: true });
    try {
      const rows = await answerPendingRows(this.state.reviewRows, decision, this.pause, () => generation === this.generation);
      if (rows) this.set({ reviewRows: rows });
    } finally {
      this.set({ isApplyingBulk: false });
    }
  }

  private async resolveOnPlan(planId: string, rowId: string | undefined, resolution: ConflictDecision): Promise<void> {
    const generation = this.generation;
    this.set({ isApplyingBulk: true });
    try {
      const counts = await this.deps.api.resolvePreparedPlanConflicts<{ rowCount?: number }>({ planId, ...(rowId ? { rowId } : {}), resolution });
      if (generation !== this.generation || this.state.planId !== planId) return;
      const total = typeof counts?.rowCount === "number" ? counts.rowCount : this.state.planRows.length;
      const paged = await loadPreparedPages<Partial<PicturePlanRow>>(total, (offset, limit) => this.deps.api.getPreparedPlan({ planId, offset, limit }), { beforePage: this.pause });
      if (generation !== this.generation || this.state.planId !== planId) return;
      if (!paged.complete) throw new Error("The review did not include every planned output.");
      this.set({ runtimeError: null, planRows: paged.rows, reviewRows: paged.rows.map(reviewRowOfPlanRow) });
    } catch (error) {
      if (generation === this.generation) this.set({ runtimeError: error instanceof Error && error.message ? error.message : "Could not update the conflict. Please retry." });
    } finally {
      this.set({ isApplyingBulk: false });
    }
  }

  /** Files the plan says will fail (a missing or empty source) and that are still in the run, counted as the findings panel counts them. */
  rowFailureCount(): number {
    return reviewRowFailureCount(this.state, PICTURE_FINDINGS);
  }

  acknowledgeRowFailures(): void {
    this.set({ rowFailuresAcknowledged: true });
  }

  /** Rows whose source is missing or empty are skipped instead of failing in the run. */
  dropRowFailureFiles(): void {
    const ids = new Set(this.state.findings.filter((finding) => PICTURE_FINDINGS.rowFailures.has(finding.code) && finding.rowId).map((finding) => finding.rowId!));
    this.set({ reviewRows: this.state.reviewRows.map((row) => (ids.has(row.id) ? { ...row, decision: "skip", conflictKind: "none" } : row)), rowFailuresAcknowledged: true });
  }

  /** The formats this batch writes: a file-manager job's one format, else the chosen ones. */
  outputFormats(): string[] {
    if (this.operation === "optimize-web") return ["webp"];
    return this.explorerJob ? [this.explorerJob.format] : this.state.outputFormats;
  }

  protected planRequest(inputs: string[]): Record<string, unknown> {
    return planRequest({
      operation: this.operation,
      inputs,
      sourceRoots: this.explorerJob ? this.explorerJob.roots : sourceFolders(this.state.sourceEntries),
      outputDir: this.outputDir(),
      outputFormats: this.outputFormats(),
      encodingByFormat: this.state.encodingByFormat,
      resize: this.state.resize,
      metadata: this.state.metadata,
      preserveStructure: this.state.preserveStructure,
      autoRotate: this.state.autoRotate,
      conflict: this.state.conflict,
      renameTemplate: this.state.renameTemplate,
      neverAsk: this.explorerJob !== null,
      settings: this.deps.getSettings(),
    });
  }
}
