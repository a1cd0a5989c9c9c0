import { answerConflictRow, answerPendingRows, bulkAnswerApplies, BULK_BY_PLAN_THRESHOLD, type ConflictDecision } from "../controller/conflicts";
import type { ReviewRow } from "../model/review";
import type { WizardLocalState, WizardOperationHost } from "./host";

// The Review's answers to conflicts and to rows the plan says will fail, for
// a flow-kept wizard. A large plan kept by id takes a bulk answer as the
// plan's resolution; any answer row by row makes the rows travel inline.

export class ConflictReviewOperation<K extends string> {
  constructor(private readonly host: WizardOperationHost<K, WizardLocalState, unknown>) {}

  private rows(): ReviewRow[] {
    return this.host.flow.list<ReviewRow>("reviewRows");
  }

  resolveRow(rowId: string, decision: ConflictDecision): void {
    this.host.flow.set({ preparedBatchConflictResolution: null });
    this.host.setLocal({ preparedPlanMode: false });
    this.host.flow.set({ reviewRows: answerConflictRow(this.rows(), rowId, decision) });
  }

  async applyBulk(decision: ConflictDecision): Promise<void> {
    const { host } = this;
    if (host.local.isApplyingBulk) return;
    const rows = this.rows();
    const byPlan = host.local.preparedPlanMode && host.flow.number("runTotalCount") >= BULK_BY_PLAN_THRESHOLD;
    const anyEligible = rows.some((row) => bulkAnswerApplies(row, decision));
    if (!byPlan && !anyEligible) return;
    if (byPlan) {
      host.flow.set({ preparedBatchConflictResolution: `${decision}-pending`, plannedConflictCount: 0 });
    } else {
      host.flow.set({ preparedBatchConflictResolution: null });
      host.setLocal({ preparedPlanMode: false });
    }
    if (!anyEligible) return;
    host.setLocal({ isApplyingBulk: true });
    const generation = host.generation;
    try {
      const next = await answerPendingRows(rows, decision, () => host.deps.yieldToIdle(), () => host.isCurrent(generation));
      if (next) host.flow.set({ reviewRows: next });
    } finally {
      host.setLocal({ isApplyingBulk: false });
    }
  }

  /** Rows with a finding that `fails` says will fail are skipped instead of failing in the run. */
  dropFailingRows(findings: readonly { rowId?: string | null }[], fails: (finding: { rowId?: string | null }) => boolean): void {
    const ids = new Set(findings.filter((finding) => fails(finding) && finding.rowId).map((finding) => finding.rowId!));
    this.host.flow.set({ reviewRows: this.rows().map((row) => (ids.has(row.id) ? { ...row, decision: "skip", conflictKind: "none" } : row)) });
    this.host.setLocal({ preparedPlanMode: false, rowFailuresAcknowledged: false });
  }

  acknowledgeRowFailures(): void {
    this.host.setLocal({ rowFailuresAcknowledged: true });
  }

  /** The number of conflicts that still block the start. */
  pendingCount(): number {
    const { flow, local } = this.host;
    if (typeof flow.get("preparedBatchConflictResolution") === "string") return 0;
    const rows = this.rows();
    if (local.reviewIncomplete) return rows.length === 0 ? Math.max(1, flow.number("plannedConflictCount")) : flow.number("plannedConflictCount");
    return rows.filter((row) => row.decision === "pending").length;
  }
}
