import { analyticsConfig } from "./config";
import { ANALYTICS_EVENTS, ANALYTICS_SCHEMA_VERSION } from "./events";
import { isAnalyticsExcluded } from "./exclusion";
import { ensurePosthogInitialized, setReplayReporter } from "./client";
import { shellAnalyticsIdentity } from "./identity";
import { analyticsProfile } from "./profile";
import { EventRateLimiter } from "./rateLimit";
import { sanitizeError, scrubAnalyticsProperties } from "./scrub";
import { readAnalyticsSettings } from "./settings";

export interface CaptureOptions {
  isActive: boolean;
}

let rateLimiter = new EventRateLimiter();

function commonProperties(): Record<string, unknown> {
  const profile = analyticsProfile();
  return {
    schema_version: ANALYTICS_SCHEMA_VERSION,
    app_session_id: shellAnalyticsIdentity.getAppSessionId(),
    build_profile_id: profile.buildProfileId,
    product_name: profile.productName,
  };
}

/** Sends one event when analytics is active, configured, not excluded and the event's rate allows it. */
export async function captureAnalyticsEvent(
  name: string,
  properties: Record<string, unknown> = {},
  options: CaptureOptions,
): Promise<void> {
  try {
    const config = analyticsConfig();
    if (!options.isActive || isAnalyticsExcluded() || !config) return;
    if (!rateLimiter.allow(name)) return;
    const client = await ensurePosthogInitialized(config);
    if (isAnalyticsExcluded()) return;
    client.capture(name, { ...scrubAnalyticsProperties(properties), ...commonProperties() });
  } catch {
    // Analytics failures never reach the user.
  }
}

function gateOpen(options?: Partial<CaptureOptions>): boolean {
  const active = options?.isActive ?? readAnalyticsSettings().isActive;
  return active && !isAnalyticsExcluded() && analyticsConfig() !== null;
}

/** Sends an error report; the same gate as events, without a rate limit. */
export async function reportAnalyticsException(
  error: unknown,
  properties: Record<string, unknown> = {},
  options?: Partial<CaptureOptions>,
): Promise<void> {
  try {
    const config = analyticsConfig();
    if (!gateOpen(options) || !config) return;
    const client = await ensurePosthogInitialized(config);
    if (isAnalyticsExcluded()) return;
    client.captureException(sanitizeError(error), { ...scrubAnalyticsProperties(properties), ...commonProperties() });
  } catch {
    // As above.
  }
}

const DEDUPE_MS = 1000;
let recentReports = new Map<string, number>();

/**
 * Sends an error report unless the same error was reported within the last
 * second, from this source or any other; returns whether it went out.
 */
export function reportAnalyticsExceptionOnce(
  error: unknown,
  properties: Record<string, unknown> = {},
  options?: Partial<CaptureOptions>,
  now: number = Date.now(),
): boolean {
  for (const [key, at] of recentReports) if (now - at >= DEDUPE_MS) recentReports.delete(key);
  const scrubbed = sanitizeError(error);
  const source = typeof properties.source === "string" ? properties.source : "unknown";
  const ownKey = `${source}|${scrubbed.name}|${scrubbed.message}`;
  const anyKey = `any|${scrubbed.name}|${scrubbed.message}`;
  if (recentReports.has(ownKey) || recentReports.has(anyKey)) return false;
  recentReports.set(ownKey, now);
  recentReports.set(anyKey, now);
  if (!gateOpen(options)) return false;
  void reportAnalyticsException(error, properties, options);
  return true;
}

setReplayReporter((status) => {
  void captureAnalyticsEvent(ANALYTICS_EVENTS.replayStatus, { status }, { isActive: true });
});

/** Forgets rate windows and recent reports (tests only). */
export function resetAnalyticsCaptureForTests(now?: () => number): void {
  rateLimiter = new EventRateLimiter(now);
  recentReports = new Map();
}
