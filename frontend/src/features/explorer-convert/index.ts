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
export { ExplorerRequestDispatcher, explorerDispatcher, type ExplorerRequestDispatcherProps } from "./ExplorerRequestDispatcher";
export { ExplorerDispatcher, type ExplorerDispatcherInputs, type ExplorerDispatcherServices, type ExplorerDispatcherState } from "./dispatcher";
export {
  ackExplorerRequest,
  drainExplorerRequests,
  EXPLORER_REQUESTS_EVENT,
  explorerRegistrationStatus,
  listenExplorerRequests,
  setExplorerRegistration,
  statPathEntries,
  type ExplorerConvertRegistrationState,
} from "./host";
export { EXPLORER_OUTPUT_CATALOG, explorerOutputEntry, extensionOf, modulesForExtension } from "./outputs";
export { buildExplorerConvertPlan, dedupeExplorerRequests, type ExplorerPathEntry } from "./plan";
export { ExplorerRequestQueue } from "./queue";
export { parseExplorerRequest, type ExplorerRequest, type ExplorerRequestValidation } from "./request";
export { explorerTexts } from "./texts";
