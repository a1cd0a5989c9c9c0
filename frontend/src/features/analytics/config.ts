// The analytics project key and ingestion host are build settings
// (VITE_NORVO_POSTHOG_KEY, VITE_NORVO_POSTHOG_HOST). The default build sets
// neither, so it has no configuration and sends nothing.

export interface AnalyticsConfig {
  apiKey: string;
  apiHost: string;
}

export const US_INGESTION_HOST = "https://us.i.posthog.com";
export const EU_INGESTION_HOST = "https://eu.i.posthog.com";
const INGESTION_ORIGINS = new Set([US_INGESTION_HOST, EU_INGESTION_HOST]);

/**
 * The configuration when the key is set and the host is one of the two
 * ingestion endpoints, as an https origin with nothing after it. Anything
 * else disables analytics entirely rather than sending to an unknown server.
 */
export function resolveAnalyticsConfig(apiKey: unknown, apiHost: unknown): AnalyticsConfig | null {
  try {
    if (typeof apiKey !== "string" || apiKey.trim() === "") return null;
    const hostText = typeof apiHost === "string" && apiHost.trim() !== "" ? apiHost.trim() : US_INGESTION_HOST;
    const url = new URL(hostText);
    if (url.protocol !== "https:") return null;
    if (url.pathname !== "/" || url.search !== "" || url.hash !== "") return null;
    // A trailing "?" or "#" leaves search and hash empty but still changes the text.
    if (/[?#]/.test(hostText)) return null;
    if (url.username !== "" || url.password !== "") return null;
    if (!INGESTION_ORIGINS.has(url.origin)) return null;
    return { apiKey: apiKey.trim(), apiHost: url.origin };
  } catch {
    return null;
  }
}

const compiled = resolveAnalyticsConfig(
  import.meta.env.VITE_NORVO_POSTHOG_KEY,
  import.meta.env.VITE_NORVO_POSTHOG_HOST,
);

let override: AnalyticsConfig | null | undefined;
const listeners = new Set<() => void>();

/** The build's analytics configuration, or null when analytics is unavailable. */
export function analyticsConfig(): AnalyticsConfig | null {
  return override === undefined ? compiled : override;
}

/** Replaces the build's configuration (tests only); undefined restores it. */
export function setAnalyticsConfigForTests(config: AnalyticsConfig | null | undefined): void {
  override = config;
  for (const listener of [...listeners]) listener();
}

/** Calls the listener whenever the configuration is replaced; returns the function that stops it. */
export function subscribeAnalyticsConfig(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
