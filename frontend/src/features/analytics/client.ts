import { releaseChannel } from "../../lib/releaseChannel";
import type { AnalyticsConfig } from "./config";
import { ANALYTICS_EVENTS, ANALYTICS_SCHEMA_VERSION } from "./events";
import { isAnalyticsExcluded, subscribeAnalyticsExcluded } from "./exclusion";
import { shellAnalyticsIdentity } from "./identity";
import { analyticsProfile } from "./profile";
import { recordRequestFailure, setReplayStatus } from "./replayStatus";
import { scrubAnalyticsProperties } from "./scrub";

/** The operations of the vendor's client that the suite uses. */
export interface AnalyticsClient {
  init(token: string, config: Record<string, unknown>): unknown;
  capture(event: string, properties?: Record<string, unknown>): unknown;
  captureException(error: unknown, properties?: Record<string, unknown>): unknown;
  register(properties: Record<string, unknown>): unknown;
  get_distinct_id(): string;
  get_session_id(): string;
  opt_in_capturing(): void;
  opt_out_capturing(): void;
  startSessionRecording(): void;
  stopSessionRecording(): void;
  sessionRecordingStarted(): boolean;
}

type Loader = () => Promise<AnalyticsClient>;

const defaultLoader: Loader = async () => (await import("./posthogBundle")).default;

let loader: Loader = defaultLoader;
let started: Promise<AnalyticsClient> | undefined;
let loadedClient: AnalyticsClient | undefined;

interface UserAgentSource {
  userAgent?: string;
  platform?: string;
  userAgentData?: { platform?: string };
}

export function detectAnalyticsPlatform(source: UserAgentSource | undefined = globalThis.navigator): string {
  const text = `${source?.userAgentData?.platform ?? ""} ${source?.platform ?? ""} ${source?.userAgent ?? ""}`.toLowerCase();
  if (text.includes("win")) return text.includes("darwin") ? "macos" : "windows";
  if (text.includes("mac") || text.includes("darwin")) return "macos";
  if (text.includes("linux") || text.includes("x11")) return "linux";
  return "unknown";
}

export function detectAnalyticsArch(source: UserAgentSource | undefined = globalThis.navigator): string {
  const text = `${source?.platform ?? ""} ${source?.userAgent ?? ""}`;
  if (/arm64|aarch64|ARM/.test(text)) return "arm64";
  if (/x86_64|Win64|WOW64|amd64|Intel/i.test(text)) return "x64";
  return "unknown";
}

function superProperties(): Record<string, unknown> {
  const profile = analyticsProfile();
  return {
    build_profile_id: profile.buildProfileId,
    product_name: profile.productName,
    app_version: profile.appVersion,
    platform: detectAnalyticsPlatform(),
    arch: detectAnalyticsArch(),
    schema_version: ANALYTICS_SCHEMA_VERSION,
    app_session_id: shellAnalyticsIdentity.getAppSessionId(),
    is_internal: false,
    release_channel: releaseChannel.channel,
  };
}

function rememberIds(client: AnalyticsClient): void {
  try {
    shellAnalyticsIdentity.setDistinctId(client.get_distinct_id());
    client.get_session_id();
  } catch {
    // Ids are a convenience for the module processes; without them they report alone.
  }
}

interface OutgoingEvent {
  event: string;
  properties: Record<string, unknown>;
}

/** The filter every outgoing event passes: nothing leaves while excluded, and nothing leaves unscrubbed. */
export function filterOutgoingEvent<T extends OutgoingEvent>(event: T | null): T | null {
  if (!event || isAnalyticsExcluded()) return null;
  // Recording snapshots are masked by the recorder itself and are not property bags.
  if (event.event === "$snapshot") return event;
  return { ...event, properties: scrubAnalyticsProperties(event.properties ?? {}) };
}

// The vendor's client drops events from a page under automation as a bot's.
// End-to-end tests of a test build may ask it to keep them; no other build
// can, as the condition is false at build time there.
const TEST_HOOKS = import.meta.env.VITE_NORVO_TEST_HOOKS === "1";
let captureUnderAutomation = false;

/** Keeps events of a page under automation (test builds only; before the client starts). */
export function captureUnderAutomationForTests(): void {
  captureUnderAutomation = TEST_HOOKS;
}

function clientOptions(config: AnalyticsConfig): Record<string, unknown> {
  return {
    api_host: config.apiHost,
    opt_out_useragent_filter: TEST_HOOKS && captureUnderAutomation,
    capture_pageview: false,
    capture_pageleave: false,
    autocapture: false,
    capture_exceptions: false,
    persistence: "localStorage",
    ip: false,
    disable_session_recording: true,
    disable_external_dependency_loading: true,
    mask_all_text: true,
    mask_all_element_attributes: true,
    session_recording: {
      maskAllInputs: true,
      maskTextSelector: "*",
      blockClass: "ph-no-capture",
      recordHeaders: false,
      recordBody: false,
    },
    before_send: filterOutgoingEvent,
    on_request_error: (response: { statusCode?: number; error?: unknown }) =>
      recordRequestFailure(response?.statusCode, response?.error),
  };
}

/** Loads and starts the client once; later calls return it. While excluded it is handed back unstarted. */
export async function ensurePosthogInitialized(config: AnalyticsConfig): Promise<AnalyticsClient> {
  if (!started && isAnalyticsExcluded()) return loader();
  started ??= loader().then((client) => {
    client.init(config.apiKey, clientOptions(config));
    client.register(superProperties());
    loadedClient = client;
    return client;
  });
  const client = await started;
  rememberIds(client);
  return client;
}

/** The started client, if any. */
export function loadedAnalyticsClient(): AnalyticsClient | undefined {
  return loadedClient;
}

export function setPosthogCapturingEnabled(on: boolean): void {
  const client = loadedClient;
  if (!client) return;
  try {
    if (on && !isAnalyticsExcluded()) {
      client.opt_in_capturing();
    } else {
      client.opt_out_capturing();
      client.stopSessionRecording();
    }
  } catch {
    // Analytics failures never reach the user.
  }
}

const REPLAY_CHECK_MS = 500;
const REPLAY_CHECKS = 20;
let replayGeneration = 0;
let replayTimer: ReturnType<typeof setTimeout> | undefined;

type ReplayReporter = (status: "started" | "unavailable") => void;
let reportReplay: ReplayReporter = () => {};

/** Wired by the capture module so recording status events go through the one gate. */
export function setReplayReporter(reporter: ReplayReporter): void {
  reportReplay = reporter;
}

export function setPosthogSessionRecordingEnabled(on: boolean): void {
  replayGeneration += 1;
  const generation = replayGeneration;
  if (replayTimer !== undefined) clearTimeout(replayTimer);
  replayTimer = undefined;
  const client = loadedClient;
  if (!on || !client || isAnalyticsExcluded()) {
    try {
      client?.stopSessionRecording();
    } catch {
      // As above.
    }
    setReplayStatus("disabled");
    return;
  }
  const finish = (status: "started" | "unavailable"): void => {
    setReplayStatus(status);
    reportReplay(status);
  };
  try {
    client.startSessionRecording();
  } catch {
    finish("unavailable");
    return;
  }
  setReplayStatus("starting");
  let checks = 0;
  const check = (): void => {
    replayTimer = undefined;
    if (generation !== replayGeneration) return;
    checks += 1;
    try {
      if (client.sessionRecordingStarted()) {
        finish("started");
        return;
      }
    } catch {
      finish("unavailable");
      return;
    }
    if (checks >= REPLAY_CHECKS) {
      finish("unavailable");
      return;
    }
    replayTimer = setTimeout(check, REPLAY_CHECK_MS);
  };
  replayTimer = setTimeout(check, REPLAY_CHECK_MS);
}

// Exclusion switches capturing off at once, even for a client already running.
subscribeAnalyticsExcluded((excluded) => {
  if (excluded) {
    setPosthogCapturingEnabled(false);
    setPosthogSessionRecordingEnabled(false);
  }
});

export const REPLAY_STATUS_EVENT = ANALYTICS_EVENTS.replayStatus;

/** Replaces the vendor's client with a stand-in and forgets the started one (tests only). */
export function setAnalyticsClientLoaderForTests(next: Loader | undefined): void {
  loader = next ?? defaultLoader;
  started = undefined;
  loadedClient = undefined;
  replayGeneration += 1;
  if (replayTimer !== undefined) clearTimeout(replayTimer);
  replayTimer = undefined;
}
