import { reportAnalyticsExceptionOnce } from "./capture";

const IGNORED_MESSAGES = [/resizeobserver loop/i, /^script error\.?$/i];

function currentRoute(): string {
  const path = typeof window !== "undefined" ? window.location?.pathname : undefined;
  return path && path !== "" ? path : "unknown";
}

// A reason that is not an Error is described by its value: a plain object
// keeps its fields rather than becoming "[object Object]".
function rejectionText(reason: unknown): string {
  if (reason === undefined || reason === null || reason === "") return "rejection";
  if (typeof reason === "string" || typeof reason === "number" || typeof reason === "boolean") return String(reason);
  try {
    return JSON.stringify(reason) ?? "rejection";
  } catch {
    return "rejection";
  }
}

let uninstallCurrent: (() => void) | undefined;

/** Reports uncaught errors and unhandled rejections; returns the function that stops it. */
export function installGlobalErrorReporting(): () => void {
  uninstallCurrent?.();
  const onError = (event: ErrorEvent): void => {
    const message = typeof event.message === "string" ? event.message : "";
    if (IGNORED_MESSAGES.some((pattern) => pattern.test(message.trim()))) return;
    const error = event.error instanceof Error ? event.error : new Error(message !== "" ? message : "Window error");
    reportAnalyticsExceptionOnce(error, { source: "window_onerror", route_path: currentRoute() });
  };
  const onRejection = (event: PromiseRejectionEvent): void => {
    const reason: unknown = event.reason;
    const error = reason instanceof Error ? reason : new Error(rejectionText(reason));
    reportAnalyticsExceptionOnce(error, { source: "unhandled_rejection", route_path: currentRoute() });
  };
  window.addEventListener("error", onError);
  window.addEventListener("unhandledrejection", onRejection);
  const uninstall = (): void => {
    window.removeEventListener("error", onError);
    window.removeEventListener("unhandledrejection", onRejection);
    if (uninstallCurrent === uninstall) uninstallCurrent = undefined;
  };
  uninstallCurrent = uninstall;
  return uninstall;
}
