export * from "./protocol";
export { toError } from "./errors";
export {
  spawnSidecarClient,
  type ModuleSidecarClient,
  type SidecarClientOptions,
  type SidecarEventHandler,
} from "./spawnSidecarClient";
export {
  createSidecarClient,
  getCatalogSidecarClient,
  getPictureSidecarClient,
  getVideoSidecarClient,
  resetSidecarClientsForTests,
  shutdownAllSidecarClients,
} from "./createSidecarClient";
export { publishSidecarFatalNotice, subscribeSidecarFatalNotices, type SidecarFatalNotice } from "./fatalNotices";
export { reportSidecarFailure, type SidecarFailureKind } from "./failureReport";
export { startAnalyticsPolicyWriter, type PolicyPair } from "./policyWriter";
export { sidecarAnalyticsEnv, sidecarThreadPoolSize } from "./environment";
export { describeTermination, sidecarExitError } from "./termination";
export {
  controlRefusal,
  convertLockLabel,
  moduleLockQueue,
  ModuleLockQueue,
  watchdogLockLabel,
  type ModuleLockEntry,
  type ModuleLockOwner,
  type ReleaseModuleLock,
} from "./lockQueue";
export {
  AUDIO_BRIDGE_UNAVAILABLE_MESSAGE,
  classifyErrorText,
  describeSidecarError,
  errorText,
  DESKTOP_APP_REQUIRED_MESSAGE,
  logTaggedError,
  userErrorMessage,
} from "./errorWording";
export { isDesktopApp } from "../../platform/bridge";
export { isMockMode } from "./mockMode";
export { SidecarHostProvider, useSidecarHost, type SidecarHostValue } from "./SidecarHostProvider";
export { pushShellNotice, subscribeShellNotices, type ShellNotice, type ShellNoticeInput } from "../../lib/notices";
export { catalogMethodName, catalogSidecarApi, onCatalogSidecarEvent, CATALOG_COMMANDS, type CatalogSidecarApi } from "./catalog";
export type { CatalogEventPayload, CatalogReply } from "./catalog/contract";
export { AudioSidecarHost, isAudioHostShutdown, type AudioHostStatus } from "./audio/AudioSidecarHost";
export type { AudioFatal, AudioProgressEvent, PrepareBatchTransfer } from "./audio/audioHostEvents";
export { LockedAudioSidecarHost, rawAudioSidecarApi, type RawAudioSidecarApi } from "./audio/LockedAudioSidecarHost";
export {
  AudioSidecarContext,
  AudioSidecarProvider,
  useAudioSidecar,
  type AudioSidecarContextValue,
} from "./audio/AudioSidecarProvider";
export { AUDIO_COMMAND_TIMEOUTS, AUDIO_COMMANDS, audioCommandTimeout, type AudioCommand } from "./audio/commands";
export type * from "./audio/contract";
export {
  estimatePrepareBatch,
  planConversionsProgress,
  planPhaseLabel,
  preparePercent,
  preparePhaseText,
  timeCurvePercent,
  type PlanningMedia,
  type PlanPhaseProgress,
  type PlanProgressEvent,
  type PrepareBatchEstimate,
} from "./prepareEstimate";
