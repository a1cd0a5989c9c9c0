// Turns the internal texts of the module-process clients into sentences for
// the user. The internal texts stay precise for logs; what the user reads
// says what happened and what to do, with the original text as details where
// it can help someone diagnose the problem.

export const DESKTOP_APP_REQUIRED_MESSAGE = "Open this in the Norvo Suite desktop app to use this feature.";

/** What the audio screens say when the page has no desktop bridge to reach the audio process. */
export const AUDIO_BRIDGE_UNAVAILABLE_MESSAGE = "Audio tools need the desktop bridge, which is not available.";

const DETAILS_LIMIT = 500;
const EXIT_REST_LIMIT = 600;
const TIMEOUT_TEXT = /Sidecar command "[^"]*" timed out after \d+ms/;

function cut(text: string, limit: number): string {
  return text.length > limit ? `${text.slice(0, limit)}…` : text;
}

function withDetails(sentence: string, text: string): string {
  return `${sentence}\n\nDetails: ${cut(text, DETAILS_LIMIT)}`;
}

function withoutFinalStop(text: string): string {
  return text.endsWith(".") ? text.slice(0, -1) : text;
}

export function describeSidecarError(raw: string): string {
  const text = raw.trim();
  const lower = text.toLowerCase();
  if (text === "") return "Something went wrong. Try again.";
  if (
    withoutFinalStop(lower) === withoutFinalStop(AUDIO_BRIDGE_UNAVAILABLE_MESSAGE.toLowerCase()) ||
    text === "Audio sidecar is not available"
  ) {
    return DESKTOP_APP_REQUIRED_MESSAGE;
  }
  if (text === "Rip cancelled by user.") return text;
  if (text.includes("Sidecar exited unexpectedly")) {
    return withDetails("The background helper stopped unexpectedly. Restart the app and try again.", text);
  }
  if (text.includes("Sidecar stopped before completing")) {
    return "The operation was interrupted before it could finish. Try again.";
  }
  if (text.includes("Sidecar transport failed")) {
    return withDetails("Lost connection to the background helper. Try again.", text);
  }
  if (lower.includes("sidecar process exited")) {
    const rest = text.replace(/^\s*sidecar process exited\s*/i, "");
    if (rest === "") return "The background helper closed unexpectedly. Try again, or restart the app if it keeps happening.";
    return `The background helper closed unexpectedly. ${cut(rest, EXIT_REST_LIMIT)}`;
  }
  if (text.startsWith("Sidecar spawn error")) {
    return withDetails(
      "Could not start the background helper. Restart the app, or check that security software is not blocking it.",
      text,
    );
  }
  if (lower.includes("sidecar not spawned") || lower.includes("sidecar not yet spawned")) {
    return "The background helper was not ready yet. Try again.";
  }
  if (text === "Unknown sidecar error" || text === "Unknown sidecar transport error") {
    return "Could not talk to the background helper. Try again or restart the app.";
  }
  if (text.startsWith("Sidecar fatal:")) {
    return withDetails("A serious error occurred in the background. Try different files, or restart the app.", text);
  }
  if (text === "Sidecar process is not running") {
    return "The background helper is not running. Restart the app and try again.";
  }
  if (TIMEOUT_TEXT.test(text)) return "That step took too long. Try again, or use fewer or smaller files.";
  if (text.startsWith("Sidecar emitted invalid JSON") || text.startsWith("Unsupported sidecar message")) {
    return "The app received an unexpected response. Try updating the app.";
  }
  if (lower.includes("sidecar")) {
    return withDetails("Something went wrong with the background helper. Try again or restart the app.", text);
  }
  return text;
}

export type ErrorTextClass = "disk-space" | "permission" | "cancel";

export function classifyErrorText(text: string): ErrorTextClass | undefined {
  const lower = text.toLowerCase();
  if (lower.includes("insufficient disk space")) return "disk-space";
  if (lower.includes("permission/access denied")) return "permission";
  if (lower.includes("cancel")) return "cancel";
  return undefined;
}

export function logTaggedError(tag: string, error: unknown): void {
  if (error instanceof Error) console.error(`[norvo-suite:${tag}]`, error.message, error.stack);
  else console.error(`[norvo-suite:${tag}]`, error);
}

export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "string") return error;
  return "";
}

/** Logs the error and returns the sentence the user should read. */
export function userErrorMessage(error: unknown, tag = "error"): string {
  logTaggedError(tag, error);
  return describeSidecarError(errorText(error));
}
