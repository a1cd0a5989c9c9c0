// The feedback service's origin is a build setting (NORVO_FEEDBACK_ORIGIN);
// the page's content security policy admits it only when it is set. A build
// without it cannot send feedback, and the card says so.

declare const __NORVO_FEEDBACK_ORIGIN__: string;

/** A plain https origin ("https://host[:port]", nothing after it), or null. */
export function resolveFeedbackOrigin(text: unknown): string | null {
  if (typeof text !== "string" || text.trim() === "") return null;
  try {
    const url = new URL(text.trim());
    if (url.protocol !== "https:" || url.username || url.password) return null;
    if (url.pathname !== "/" || url.search || url.hash || /[?#]/.test(text)) return null;
    return url.origin;
  } catch {
    return null;
  }
}

const compiled = resolveFeedbackOrigin(typeof __NORVO_FEEDBACK_ORIGIN__ === "string" ? __NORVO_FEEDBACK_ORIGIN__ : "");
let override: string | null | undefined;
const listeners = new Set<() => void>();

export function feedbackOrigin(): string | null {
  return override === undefined ? compiled : override;
}

/** Replaces the build's origin (tests only); undefined restores it. */
export function setFeedbackOriginForTests(origin: string | null | undefined): void {
  override = origin;
  for (const listener of [...listeners]) listener();
}

export function subscribeFeedbackOrigin(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
