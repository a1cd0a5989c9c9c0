import { getVersion } from "../../platform/app";
import { ANALYTICS_EVENTS, analyticsProfile, captureAnalyticsEvent, readAnalyticsSettings } from "../analytics";
import { feedbackOrigin } from "./config";
import { FeedbackSendError, FeedbackUnavailableError, validFeedbackMessage, validReplyEmail, type FeedbackCategory } from "./validation";

export const FEEDBACK_TIMEOUT_MS = 10_000;

export interface FeedbackInput {
  category: FeedbackCategory;
  message: string;
  replyEmail?: string;
}

export interface FeedbackDiagnostics {
  build_profile_id: string;
  product_name: string;
  app_version: string;
  current_route: string;
  platform: string;
}

export interface FeedbackDeps {
  origin: () => string | null;
  analyticsActive: () => boolean;
  diagnostics: () => Promise<FeedbackDiagnostics>;
  fetch: typeof fetch;
  capture: (name: string, properties: Record<string, unknown>) => Promise<void>;
  timeoutMs: number;
}

async function collectDiagnostics(): Promise<FeedbackDiagnostics> {
  const profile = analyticsProfile();
  let version = "";
  try {
    version = (await getVersion()).trim();
  } catch {
    // Outside the desktop app, or the shell could not say.
  }
  return {
    build_profile_id: profile.buildProfileId,
    product_name: profile.productName,
    app_version: version || "unknown",
    current_route: globalThis.location?.pathname || "/",
    platform: globalThis.navigator?.platform || "unknown",
  };
}

const defaultDeps: FeedbackDeps = {
  origin: feedbackOrigin,
  analyticsActive: () => readAnalyticsSettings().isActive,
  diagnostics: collectDiagnostics,
  fetch: (...args) => globalThis.fetch(...args),
  capture: (name, properties) => captureAnalyticsEvent(name, properties, { isActive: readAnalyticsSettings().isActive }),
  timeoutMs: FEEDBACK_TIMEOUT_MS,
};

export const FEEDBACK_TEXTS = {
  noService: "Feedback cannot be sent from this build.",
  needsAnalytics: "Enable usage analytics to send feedback.",
  rateLimited: "Too many feedback requests. Try again later.",
  failed: "Could not send feedback. Please try again.",
  network: "Could not send feedback. Check your connection and try again.",
} as const;

/** Validates, sends the feedback with the diagnostics, then reports the submission to analytics. */
export async function sendFeedback(input: FeedbackInput, overrides: Partial<FeedbackDeps> = {}): Promise<void> {
  const deps = { ...defaultDeps, ...overrides };
  const message = validFeedbackMessage(input.message);
  const replyEmail = validReplyEmail(input.replyEmail);
  const origin = deps.origin();
  if (!origin) throw new FeedbackUnavailableError(FEEDBACK_TEXTS.noService);
  const diagnostics = await deps.diagnostics();
  if (!deps.analyticsActive()) throw new FeedbackUnavailableError(FEEDBACK_TEXTS.needsAnalytics);

  const body = {
    category: input.category,
    message,
    ...(replyEmail ? { replyEmail } : {}),
    productName: diagnostics.product_name,
    profileId: diagnostics.build_profile_id,
    appVersion: diagnostics.app_version,
    currentRoute: diagnostics.current_route,
    platform: diagnostics.platform,
  };
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), deps.timeoutMs);
  let response: Response;
  try {
    response = await deps.fetch(`${origin}/feedback`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify(body),
      signal: abort.signal,
      credentials: "omit",
    });
  } catch {
    throw new FeedbackSendError(FEEDBACK_TEXTS.network);
  } finally {
    clearTimeout(timer);
  }
  if (!response.ok) throw new FeedbackSendError(response.status === 429 ? FEEDBACK_TEXTS.rateLimited : FEEDBACK_TEXTS.failed);

  if (deps.analyticsActive()) {
    try {
      await deps.capture(ANALYTICS_EVENTS.feedbackSubmitted, { category: input.category, has_reply_email: replyEmail !== undefined });
    } catch {
      // The feedback is sent; a lost analytics event changes nothing for the person.
    }
  }
}
