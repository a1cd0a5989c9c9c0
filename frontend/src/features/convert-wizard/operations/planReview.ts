import { estimatePrepareBatch, type PlanPhaseProgress } from "../../sidecar";
import { BULK_BY_PLAN_THRESHOLD } from "../controller/conflicts";
import { copyOutputName, loadPreparedPages, type ReviewRow } from "../model/review";
import type { FolderScanLiveProgress } from "../model/sources";
import type { WizardLocalState, WizardOperationHost } from "./host";
import { PAUSE_RESET, type WizardFlowPatch } from "./wizardFlow";

// Planning a batch and opening its Review: the module plans (and says how
// far it got while it does), keeps the plan under an id when it is large,
// and the Review's rows come a page at a time while the page stays
// responsive. A page that fails leaves the Review marked incomplete.

export interface PlanClient {
  prepareBatch<T = unknown>(payload?: unknown): Promise<T>;
  getPreparedBatch<T = unknown>(payload?: unknown): Promise<T>;
}

/** A module's plan answer, read field by field so an answer lacking one degrades instead of breaking the screen. */
export interface PlanAnswer {
  planId?: string | null;
  rowCount?: number;
  readyRowCount?: number;
  pendingConflictCount?: number;
  rows?: ReviewRow[];
  findings?: unknown[];
  diskSpaceWarning?: unknown;
  toolchainPin?: unknown;
  droppedInputs?: unknown[];
}

export interface PlanRules {
  /** The module's plan request for the sources and options on screen. */
  request(oneClick: boolean): Record<string, unknown>;
  /** The number of files the sources hold, for the time estimate. */
  sourceFileCount(): number;
  /** Rows once loaded, with what the wizard remembers about them that the module's plan does not know. */
  withRemembered(rows: ReviewRow[]): ReviewRow[];
}

export class PlanReviewOperation<K extends string, C extends PlanClient> {
  constructor(
    private readonly host: WizardOperationHost<K, WizardLocalState, C>,
    private readonly rules: PlanRules,
  ) {}

  noteScanProgress(payload: Record<string, unknown>): void {
    if (typeof payload.inputPath !== "string") return;
    const live: FolderScanLiveProgress = {
      inputPath: payload.inputPath,
      filesFound: typeof payload.filesFound === "number" ? payload.filesFound : 0,
    };
    if (typeof payload.phase === "string") live.phase = payload.phase;
    if (typeof payload.message === "string") live.message = payload.message;
    this.host.setLocal({ liveScan: live });
  }

  notePrepareProgress(payload: Record<string, unknown>): void {
    const prepare = this.host.local.prepare;
    if (!prepare || typeof payload.phase !== "string") return;
    const phase: PlanPhaseProgress = {
      phase: payload.phase,
      completed: Number(payload.completed) || 0,
      total: Number(payload.total) || 0,
    };
    if (typeof payload.currentInput === "string") phase.currentInput = payload.currentInput;
    this.host.setLocal({ prepare: { ...prepare, phase } });
  }

  notePrepareTransfer(bytes: number): void {
    const prepare = this.host.local.prepare;
    if (prepare) this.host.setLocal({ prepare: { ...prepare, bytes } });
  }

  /** Asks `client` to plan `request` (the sources on screen by default), showing the estimate while it does. */
  async requestPlan(client: C | null, request: Record<string, unknown>, unreachable: string): Promise<PlanAnswer> {
    if (!client) throw new Error(unreachable);
    const { host } = this;
    host.setLocal({ prepare: { estimate: estimatePrepareBatch(request, this.rules.sourceFileCount()), startedAt: host.deps.now(), bytes: 0 } });
    host.flow.set({ isPreparingBatch: true });
    try {
      return (await client.prepareBatch<PlanAnswer>(request)) ?? {};
    } finally {
      host.setLocal({ prepare: undefined });
    }
  }

  sourcesRequest(oneClick: boolean): Record<string, unknown> {
    return this.rules.request(oneClick);
  }

  /** Puts a plan's counts and findings in the flow with an empty Review, forgetting the last run. */
  applyPlan(plan: PlanAnswer, extra: WizardFlowPatch = {}): { total: number; ready: number } {
    const rows = Array.isArray(plan.rows) ? plan.rows : [];
    const total = typeof plan.rowCount === "number" ? plan.rowCount : rows.length;
    const ready = typeof plan.readyRowCount === "number" ? plan.readyRowCount : rows.filter((row) => row.decision !== "skip").length;
    const pending = typeof plan.pendingConflictCount === "number" ? plan.pendingConflictCount : rows.filter((row) => row.decision === "pending").length;
    this.host.flow.set({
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
    const planId = typeof plan.planId === "string" && plan.planId !== "" ? plan.planId : undefined;
    this.host.setLocal({
      resultRows: [],
      resultHasMore: false,
      preparedPlanMode: planId !== undefined,
      planId,
      droppedInputs: Array.isArray(plan.droppedInputs) ? plan.droppedInputs : [],
      rowFailuresAcknowledged: false,
      reportExpanded: false,
      reviewIncomplete: false,
    });
    return { total, ready };
  }

  /** Pages the plan's rows into the Review; `renamePending` answers every conflict with a copy name. */
  async loadReviewRows(total: number, renamePending: boolean, generation: number): Promise<void> {
    const { host } = this;
    const client = host.client();
    host.flow.set({ isPreparingBatch: false });
    if (!client || total <= 0) return;
    host.setLocal({ isLoadingReviewRows: true, reviewLoad: { loaded: 0, total } });
    // A page that fails ends the loading like an empty page: the rows that
    // did arrive stay, the Review is marked incomplete, and the failure is
    // shown in the person's words.
    let pageError: string | null = null;
    const outcome = await loadPreparedPages<ReviewRow>(
      total,
      async (offset, limit) => {
        const payload: Record<string, unknown> = { offset, limit };
        if (host.local.planId) payload.planId = host.local.planId;
        try {
          const page = await client.getPreparedBatch<{ rows?: unknown; hasMore?: unknown } | undefined>(payload);
          const answer: { rows: ReviewRow[]; hasMore?: boolean } = { rows: Array.isArray(page?.rows) ? (page.rows as ReviewRow[]) : [] };
          if (typeof page?.hasMore === "boolean") answer.hasMore = page.hasMore;
          return answer;
        } catch (error) {
          pageError = host.rules.errorMessage(error, "review-rows");
          return { rows: [] };
        }
      },
      {
        beforePage: host.deps.yieldToIdle,
        onProgress: (loaded, expected) => {
          if (host.isCurrent(generation)) host.setLocal({ reviewLoad: { loaded, total: expected } });
        },
      },
    );
    if (!host.isCurrent(generation)) return;
    let rows = outcome.rows;
    if (renamePending) {
      rows = rows.map((row, index) =>
        row.decision === "pending" ? { ...row, decision: "rename", conflictKind: "none", outputFile: copyOutputName(row.outputFile, index + 1) } : row,
      );
    }
    const remembered = this.rules.withRemembered(rows);
    // The module's copy of the plan knows nothing of what is remembered
    // here, so a run by plan id would drop it; the rows travel inline.
    if (remembered.some((row, index) => row !== rows[index])) host.setLocal({ preparedPlanMode: false });
    host.flow.set(pageError ? { reviewRows: remembered, runtimeError: pageError } : { reviewRows: remembered });
    host.setLocal({ isLoadingReviewRows: false, reviewIncomplete: !outcome.complete });
  }

  /**
   * Plans the sources on screen and opens the Review with its rows;
   * `renamePending` answers every conflict with a copy name, as the
   * one-click road's Review does.
   */
  async planIntoReview(unreachable: string, renamePending = false): Promise<void> {
    const { host } = this;
    if (host.flow.flag("isPreparingBatch") || host.flow.flag("isStartingRun")) return;
    const generation = host.nextGeneration();
    let plan: PlanAnswer;
    try {
      plan = await this.requestPlan(host.client(), this.sourcesRequest(false), unreachable);
    } catch (error) {
      if (host.isCurrent(generation)) {
        host.flow.set({ isPreparingBatch: false, runtimeError: host.rules.errorMessage(error, "prepare") });
        host.setLocal({ isLoadingReviewRows: false });
      }
      return;
    }
    if (!host.isCurrent(generation)) return;
    const { total } = this.applyPlan(plan, { step: "review" });
    await this.loadReviewRows(total, renamePending, generation);
  }
}
