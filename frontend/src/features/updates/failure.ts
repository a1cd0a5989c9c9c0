// How an updater failure is read: whether it only means that no release has
// been published on this channel yet, the message to show, and the class
// sent with the analytics event. Pure functions, so a table of the host's
// and the feed's wordings can test them.

export const DEFAULT_CHECK_FAILURE = "Could not check for updates.";

/** The failure's status code: `status`, `statusCode` or `status_code`, the first that is a number. */
export function failureStatus(error: unknown): number | undefined {
  if (error === null || typeof error !== "object") return undefined;
  const record = error as Record<string, unknown>;
  for (const key of ["status", "statusCode", "status_code"]) {
    const value = record[key];
    if (typeof value === "number" && Number.isFinite(value)) return value;
  }
  return undefined;
}

/** The failure's own text: an error's or an object's message, or the text itself, trimmed; "" when none. */
export function failureText(error: unknown): string {
  if (typeof error === "string") return error.trim();
  if (error instanceof Error) return error.message.trim();
  if (error !== null && typeof error === "object") {
    const message = (error as { message?: unknown }).message;
    if (typeof message === "string") return message.trim();
  }
  return "";
}

/** The message a person sees for a failed check. */
export function failureMessage(error: unknown): string {
  return failureText(error) || DEFAULT_CHECK_FAILURE;
}

const hasWord = (text: string, word: string) => new RegExp(`(^|[^a-z0-9])${word}([^a-z0-9]|$)`).test(text);
const hasAny = (text: string, needles: readonly string[]) => needles.some((needle) => text.includes(needle));

const HARD_STATUS_WORDS = ["401", "403", "500", "502", "503", "504"];
const HARD_PHRASES = ["signature", "minisign", "pubkey", "authentica", "platforms` object", "not found in the archive"];
const NETWORK_PHRASES = ["network", "offline", "timed out", "time out", "econn", "enotfound", "getaddrinfo"];

/**
 * A failure that must be shown even when its text also says "not found": a
 * refused or broken server, a bad signature, a feed without this platform,
 * or no network at all.
 */
function isHardFailure(status: number | undefined, text: string): boolean {
  if (status === 401 || status === 403 || (status !== undefined && status >= 500)) return true;
  if (HARD_STATUS_WORDS.some((word) => hasWord(text, word))) return true;
  if (hasAny(text, HARD_PHRASES) || /the platform .* was not found/.test(text)) return true;
  return hasAny(text, NETWORK_PHRASES) || hasWord(text, "dns");
}

/** Whether the failure only means the update channel has no release published yet. */
export function isChannelUnpublished(error: unknown): boolean {
  const status = failureStatus(error);
  if (status === 404) return true;
  const text = failureText(error).toLowerCase();
  if (isHardFailure(status, text)) return false;
  if (hasWord(text, "404")) return true;
  if (hasAny(text, ["could not fetch a valid release json", "release not found", "missing latest.json", "not found"])) return true;
  if (text.includes("latest.json") && hasAny(text, ["missing", "not found", "no such", "empty"])) return true;
  return hasAny(text, ["no update available", "no updates available"]);
}

export type UpdateErrorClass = "network" | "http" | "unknown";

/** The class sent with "updater.check_failed"; never the message itself. */
export function updateErrorClass(message: string): UpdateErrorClass {
  const text = message.toLowerCase();
  if (hasAny(text, ["network", "fetch", "offline", "timed out", "econn"])) return "network";
  if (hasAny(text, ["http", "status", "403", "500"])) return "http";
  return "unknown";
}
