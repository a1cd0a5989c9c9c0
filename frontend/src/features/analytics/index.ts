export { analyticsConfig, resolveAnalyticsConfig, setAnalyticsConfigForTests, type AnalyticsConfig } from "./config";
export { isAnalyticsExcluded, setAnalyticsExcluded, subscribeAnalyticsExcluded } from "./exclusion";
export { shellAnalyticsIdentity, makeAppSessionId } from "./identity";
export { analyticsProfile, setAnalyticsAppVersion, setAnalyticsSuiteProfile } from "./profile";
export {
  readAnalyticsSettings,
  resolveConsent,
  setAnalyticsEnabled,
  setAnalyticsReplayEnabled,
  useAnalyticsSettings,
  type AnalyticsSettingsHook,
  type AnalyticsSettingsState,
} from "./settings";
export { ANALYTICS_EVENTS, ANALYTICS_SCHEMA_VERSION, type AnalyticsEventName } from "./events";
export {
  captureAnalyticsEvent,
  reportAnalyticsException,
  reportAnalyticsExceptionOnce,
  type CaptureOptions,
} from "./capture";
export {
  ensurePosthogInitialized,
  setPosthogCapturingEnabled,
  setPosthogSessionRecordingEnabled,
  setAnalyticsClientLoaderForTests,
  captureUnderAutomationForTests,
  type AnalyticsClient,
} from "./client";
export { installGlobalErrorReporting } from "./globalErrors";
export { analyticsErrorClass, type AnalyticsErrorClass } from "./errorClass";
export { sanitizeError, sanitizeText, scrubAnalyticsProperties } from "./scrub";
export {
  analyticsRunProperties,
  durationBucket,
  flowFileCount,
  moduleFromRoute,
  runOutcome,
  takeFirstRun,
  type RunOutcome,
} from "./runProperties";
export { getReplayStatusState, useReplayStatus, type ReplayStatus, type ReplayStatusState } from "./replayStatus";
export { AnalyticsCard, type TranslateText } from "./AnalyticsCard";
