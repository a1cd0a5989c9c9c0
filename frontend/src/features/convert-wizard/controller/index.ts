export { isRecord, newAttemptId, runWorkerCount, yieldToIdle } from "./basics";
export { answerConflictRow, answerPendingRows, bulkAnswerApplies, BULK_BY_PLAN_THRESHOLD, type ConflictDecision } from "./conflicts";
export {
  pendingConflictCount,
  REVIEW_GATE_TEXTS,
  reviewNeedsAttention,
  reviewRowFailureCount,
  reviewStartBlockReason,
  skippedRowIds,
  type GateTables,
  type ReviewGateState,
} from "./reviewGate";
export { activeElapsedMs, cancelRun, pauseOrResume, togglePause, type PauseClient, type PauseState, type RunControlState } from "./runControl";
export { RunControls, type RunControlsPort } from "./runControls";
export { allPlannedRows, appendResultWindow, RESULT_WINDOW_LIMIT, type PlannedRowsAnswer, type ResultWindowPage } from "./resultWindow";
export { LocalStateStore } from "./store";
export { excludedAfter, includedSourceFiles, runsByPlanId, sourceEntry, withoutSource, type SourceSelection } from "./sourceSelection";
export { flowGeneration, FlowStateStore, hasRunInPage, markRunInPage } from "./flowState";
