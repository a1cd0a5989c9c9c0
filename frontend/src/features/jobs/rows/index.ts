export {
  JOB_FLOW_IDS,
  type JobBucket,
  type JobFlowId,
  type JobFlowStores,
  type JobStatus,
  type JobSummaryBuckets,
  type JobSummaryRow,
} from "./types";
export { buildJobRowList, buildJobSummaryRows, collectFlowStores, unfinishedJobs } from "./jobRows";
export { isConvertBusy, isFileListLoading, stopFailureOf } from "./convertRows";
