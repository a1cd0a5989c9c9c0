export { FlowStore } from "./flowStore";
export { FLOW_ACTIVITY, FLOW_IDS, isFlowId, type FlowActivity, type FlowId } from "./flowActivity";
export { FLOW_PERSISTENCE, CONVERT_FLOW_PERSISTED_KEYS, hasResumableRun, isDefaultedOutputNote, trimFlowSnapshot, type FlowPersistenceSpec } from "./flowRepairs";
export { flowStorageKey, installFlowPersistence, loadFlowSnapshot } from "./flowPersistence";
export {
  estimateRunProgress,
  finishCancelledRun,
  finishCancelledRunCounts,
  isConvertRunning,
  isRunCancelled,
  recordLastRunSummary,
} from "./runFunctions";
export { wireAudioProgress, wireMediaProgress, type WiringOptions } from "./progressWiring";
export {
  JobsContext,
  JobsProvider,
  useActiveFlowRoutes,
  useFlowStore,
  useFlowValue,
  useJobsContext,
  type JobsContextValue,
} from "./JobsProvider";
export { JobsScreen, type JobsScreenProps } from "./screen/JobsScreen";
export {
  buildJobSummaryRows,
  collectFlowStores,
  unfinishedJobs,
  type JobSummaryBuckets,
  type JobSummaryRow,
} from "./rows";
export { registerRunResumers, runResumer, type RunResumer, type RunResumerLoader } from "./runResumers";
