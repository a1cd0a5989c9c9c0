/** The suite's analytics events by the names the code uses. */
export const ANALYTICS_EVENTS = {
  pageView: "$pageview",
  sessionStarted: "app.session_started",
  appReady: "app.ready",
  moduleOpened: "app.module_opened",
  workflowStepViewed: "workflow.step_viewed",
  workflowSourceAdded: "workflow.source_added",
  jobStarted: "workflow.run_started",
  jobSucceeded: "workflow.run_completed",
  jobFailed: "workflow.run_completed",
  jobCancelled: "workflow.run_cancelled",
  analyticsToggled: "analytics.consent_changed",
  feedbackSubmitted: "settings.feedback_submitted",
  explorerConvertAccepted: "explorer.convert_accepted",
  explorerConvertFailed: "explorer.convert_failed",
  explorerCatalogAccepted: "explorer.catalog_accepted",
  explorerCatalogFailed: "explorer.catalog_failed",
  updaterCheckFailed: "updater.check_failed",
  watchdogRunFailed: "watchdog.run_failed",
  replayStatus: "analytics.replay_status",
} as const;

export type AnalyticsEventName = (typeof ANALYTICS_EVENTS)[keyof typeof ANALYTICS_EVENTS];

export const ANALYTICS_SCHEMA_VERSION = 1;
