export { isRecord, newAttemptId, runWorkerCount, yieldToIdle } from "./basics";
export { answerConflictRow, answerPendingRows, bulkAnswerApplies, BULK_BY_PLAN_THRESHOLD, type ConflictDecision } from "./conflicts";
export { activeElapsedMs, togglePause, type PauseClient, type PauseState } from "./runControl";
export { appendResultWindow, RESULT_WINDOW_LIMIT, type ResultWindowPage } from "./resultWindow";
export { LocalStateStore } from "./store";
export { excludedAfter, includedSourceFiles, runsByPlanId, sourceEntry, withoutSource, type SourceSelection } from "./sourceSelection";
