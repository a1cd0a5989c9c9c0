import { openFolderInNative } from "../../../lib/nativeOpen";
import { classifyErrorText } from "../../sidecar";
import { isRecord } from "../controller/basics";
import { appendResultWindow, RESULT_WINDOW_LIMIT } from "../controller/resultWindow";
import type { WizardLocalState, WizardOperationHost, WizardResultRow } from "./host";

// The results step of a flow-kept wizard: the first rows come with the run's
// answer, the rest a window at a time from the module; a quarantined output
// can be put back; and the step tells why a run stopped early.

export interface ResultsClient {
  getConversionResultWindow<T = unknown>(payload?: unknown): Promise<T>;
  restoreQuarantinedOutput<T = unknown>(payload?: unknown): Promise<T>;
}

export class ResultsOperation<K extends string, R extends WizardResultRow, C extends ResultsClient> {
  constructor(
    private readonly host: WizardOperationHost<K, WizardLocalState<R>, C>,
    private readonly unreachable: string,
  ) {}

  private get flow() {
    return this.host.flow;
  }

  async loadMore(): Promise<void> {
    const { host } = this;
    const result = this.flow.get("runResult");
    if (!isRecord(result) || typeof result.resultId !== "string" || !host.local.resultHasMore || host.local.isLoadingMoreResults) return;
    const client = host.client();
    if (!client) return;
    const resultId = result.resultId;
    host.setLocal({ isLoadingMoreResults: true });
    try {
      const page = await client.getConversionResultWindow<{ rows?: R[]; hasMore?: boolean } | undefined>({
        resultId,
        offset: host.local.resultRows.length,
        limit: RESULT_WINDOW_LIMIT,
      });
      const shown = this.flow.get("runResult");
      if (!isRecord(shown) || shown.resultId !== resultId) return;
      const { rows, hasMore } = appendResultWindow(host.local.resultRows, page);
      host.setLocal({ resultRows: rows, resultHasMore: hasMore });
    } catch (error) {
      this.flow.set({ runtimeError: host.rules.errorMessage(error, "results") });
    } finally {
      host.setLocal({ isLoadingMoreResults: false });
    }
  }

  /** Puts a quarantined output back where the run meant to write it; a failed row then counts as completed. */
  async restoreQuarantined(row: R): Promise<void> {
    const { host } = this;
    const client = host.client();
    if (!client) {
      this.flow.set({ runtimeError: this.unreachable });
      return;
    }
    if (!row.quarantinedOutputFile) return;
    const result = this.flow.get("runResult");
    const payload: Record<string, unknown> = { quarantinedOutputFile: row.quarantinedOutputFile, outputFile: row.outputFile, rowId: row.id };
    if (isRecord(result) && typeof result.jobId === "string") payload.jobId = result.jobId;
    host.setLocal({ restoringIds: [...host.local.restoringIds, row.id] });
    try {
      const answer = await client.restoreQuarantinedOutput<{ outputFile?: string; detail?: string } | undefined>(payload);
      const restored = (candidate: R): R =>
        candidate.id === row.id
          ? { ...candidate, status: "completed", outputFile: answer?.outputFile ?? candidate.outputFile, detail: answer?.detail ?? "", quarantinedOutputFile: null }
          : candidate;
      host.setLocal({ resultRows: host.local.resultRows.map(restored) });
      const current = this.flow.get("runResult");
      if (isRecord(current)) {
        const next: Record<string, unknown> = { ...current };
        if (Array.isArray(current.rows)) next.rows = (current.rows as R[]).map(restored);
        if (row.status === "failed" && isRecord(current.summary)) {
          const summary = current.summary as Record<string, number>;
          next.summary = { ...summary, completedCount: (summary.completedCount ?? 0) + 1, failedCount: Math.max(0, (summary.failedCount ?? 0) - 1) };
        }
        this.flow.set({ runResult: next });
      }
    } catch (error) {
      this.flow.set({ runtimeError: host.rules.errorMessage(error, "restore") });
    } finally {
      host.setLocal({ restoringIds: host.local.restoringIds.filter((id) => id !== row.id) });
    }
  }

  async openOutputFolder(): Promise<void> {
    await openFolderInNative(this.flow.text("outputPath").trim());
  }

  /** What the results step can tell about rows it has not loaded. */
  listState(): { rowCount: number; hasMore: boolean; perFileDetailsOmitted: boolean; resultRowsPreviewTruncated: boolean } {
    const result = this.flow.get("runResult");
    const record = isRecord(result) ? result : {};
    const summary = isRecord(record.summary) ? record.summary : {};
    const loaded = this.host.local.resultRows.length;
    const rowCount = typeof summary.totalCount === "number" ? summary.totalCount : loaded;
    const hasResultId = typeof record.resultId === "string" && record.resultId !== "";
    const omitted = record.successfulRowsOmitted === true || record.skippedRowsOmitted === true;
    return {
      rowCount,
      hasMore: hasResultId && this.host.local.resultHasMore,
      perFileDetailsOmitted: loaded === 0 && rowCount > 0 && omitted && !hasResultId,
      resultRowsPreviewTruncated: loaded > 0 && !hasResultId && omitted,
    };
  }

  /** The stop reason shown on the results step. */
  interruptedReason(): string | undefined {
    const result = this.flow.get("runResult");
    if (isRecord(result)) {
      if (typeof result.interruptedReason === "string" && result.interruptedReason) return result.interruptedReason;
      if (result.cancelled === true) return "cancel";
    }
    const error = this.flow.get("runtimeError");
    if (this.flow.text("step") === "results" && typeof error === "string") return classifyErrorText(error);
    return undefined;
  }
}
