export {
  bindingDidNotMountMessage,
  EXPLORER_BINDING_TIMEOUT_MS,
  ExplorerBindingRegistry,
  explorerBindingRegistry,
  registerExplorerConvertBinding,
  waitForExplorerConvertBinding,
} from "./bindingRegistry";
export { useExplorerConvertBinding } from "./useExplorerConvertBinding";
export {
  EXPLORER_CONVERT_SESSION_KEY,
  PARKED_WIZARD_DRAFT_KEY,
  parkedDraftNotice,
  type ExplorerConvertBinding,
  type ExplorerConvertJob,
  type ExplorerConvertModule,
  type ExplorerConvertPlan,
  type ExplorerConvertSession,
  type ExplorerOutputEntry,
} from "./types";
