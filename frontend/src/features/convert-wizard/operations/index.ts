export { WIZARD_FLOW_DEFAULTS, PAUSE_RESET, WizardFlow, type WizardFlowKey, type WizardFlowPatch } from "./wizardFlow";
export {
  INITIAL_WIZARD_LOCAL,
  WizardOperationHost,
  type PrepareProgressState,
  type WizardLocalState,
  type WizardModuleRules,
  type WizardOperationDeps,
  type WizardResultRow,
} from "./host";
export { folderScanStateFields, FolderScanner, type FolderListing, type ScannedFolderState, type FolderScanOutcome, type FolderScanPort } from "./folderScans";
export { exclusionKey, PICKER_FAILED_NOTE, SourceListOperation, type SourceDialogs, type SourceListRules } from "./sourceList";
export { PlanReviewOperation, type PlanAnswer, type PlanClient, type PlanRules } from "./planReview";
export { ConflictReviewOperation } from "./conflictReview";
export { INCOMPLETE_REVIEW_MESSAGE, NO_JOB_ID_MESSAGE, RunOperation, type OneClickOverride, type RunAnswer, type RunClient, type RunRules } from "./runOperation";
export { ResultsOperation, type ResultsClient } from "./results";
export { parkDraft, restoreParkedDraft, scanJobFolders, type DraftRules } from "./parkedDrafts";
