import { analyticsConfig, isAnalyticsExcluded, shellAnalyticsIdentity } from "../analytics";
import { readShellSetting } from "../../lib/shellSettings";

/**
 * The size of the module process's I/O thread pool: twice the processor
 * count, at least 128 and at most 1024, assuming 8 processors when the page
 * cannot tell.
 */
export function sidecarThreadPoolSize(hardwareConcurrency: unknown = globalThis.navigator?.hardwareConcurrency): string {
  const cores = typeof hardwareConcurrency === "number" && hardwareConcurrency > 0 ? hardwareConcurrency : 8;
  return String(Math.min(1024, Math.max(128, 2 * Math.max(cores, 8))));
}

/** Whether the user's setting lets analytics run; false when the build has no configuration. */
export function analyticsEnabledForSidecars(): boolean {
  return analyticsConfig() !== null && readShellSetting("analytics-enabled");
}

/** The analytics variables a module process starts with. */
export function sidecarAnalyticsEnv(): Record<string, string> {
  const env: Record<string, string> = {};
  if (isAnalyticsExcluded()) env.NORVO_ANALYTICS_EXCLUDED = "1";
  const config = analyticsConfig();
  if (config && readShellSetting("analytics-enabled")) {
    env.NORVO_POSTHOG_KEY = config.apiKey;
    env.NORVO_POSTHOG_HOST = config.apiHost;
    const sessionId = shellAnalyticsIdentity.getAppSessionId();
    const distinctId = shellAnalyticsIdentity.getDistinctId();
    if (sessionId) env.NORVO_POSTHOG_APP_SESSION_ID = sessionId;
    if (distinctId) env.NORVO_POSTHOG_DISTINCT_ID = distinctId;
  }
  return env;
}
