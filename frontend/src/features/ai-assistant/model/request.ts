// The shape of one assistant request as this front end accepts it, and the
// answers it produces itself. Anything outside the shape is refused before
// it reaches the host or the watch folders.

export type AutomationMediaType = "audio" | "image" | "video" | "cleanup" | "watchdog";

export interface AutomationApiRequest {
  method: "GET" | "POST";
  path: string;
  mediaType: AutomationMediaType;
  body?: unknown;
  key?: string;
  humanConfirmed?: boolean;
  appConfirmation?: string;
}

/** What every command is answered with. */
export interface AutomationAnswer {
  status: number;
  data: unknown;
}

const REQUEST_KEYS = new Set(["method", "path", "mediaType", "body", "key", "humanConfirmed", "appConfirmation"]);
const MEDIA_TYPES = new Set<string>(["audio", "image", "video", "cleanup", "watchdog"]);
const FIXED_PATHS = new Set([
  "/health",
  "/presets",
  "/operation-presets",
  "/operation-presets/schema",
  "/operation-presets/save",
  "/operation-presets/validate",
  "/jobs",
  "/jobs/preview",
]);
const JOB_PATH = /^\/jobs\/[A-Za-z0-9_-]+(?:\/results|\/cancel)?$/;
export const SERVICE_ACTIONS = [
  "health",
  "list",
  "runs",
  "prepare-rename",
  "apply-rename",
  "prepare-undo",
  "apply-undo",
  "prepare-scan",
  "apply-scan",
  "scan-status",
  "cancel-scan",
  "prepare-enabled",
  "apply-enabled",
  "prepare-run",
  "apply-run",
  "run-status",
  "cancel-run",
] as const;
const SERVICE_ACTION_SET = new Set<string>(SERVICE_ACTIONS);
const CONFIRMATION_ID = /^[0-9a-f]{32}$/;

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function isAllowedPath(path: string): boolean {
  if (FIXED_PATHS.has(path) || JOB_PATH.test(path)) return true;
  return path.startsWith("/service/") && SERVICE_ACTION_SET.has(path.slice("/service/".length));
}

/** The request when it fits the accepted shape exactly, else undefined. */
export function checkAutomationRequest(value: unknown): AutomationApiRequest | undefined {
  if (!isRecord(value)) return undefined;
  for (const key of Object.keys(value)) if (!REQUEST_KEYS.has(key)) return undefined;
  const { method, path, mediaType, key, humanConfirmed, appConfirmation } = value;
  if (method !== "GET" && method !== "POST") return undefined;
  if (typeof path !== "string" || !isAllowedPath(path)) return undefined;
  if (typeof mediaType !== "string" || !MEDIA_TYPES.has(mediaType)) return undefined;
  if (key !== undefined && (typeof key !== "string" || key.length < 1 || key.length > 128)) return undefined;
  if (humanConfirmed !== undefined && typeof humanConfirmed !== "boolean") return undefined;
  if (appConfirmation !== undefined && (typeof appConfirmation !== "string" || !CONFIRMATION_ID.test(appConfirmation))) return undefined;
  return value as unknown as AutomationApiRequest;
}

/** A POST that starts a job or applies a reviewed operation. */
export function isStateChanging(request: { method?: unknown; path?: unknown }): boolean {
  return request.method === "POST" && typeof request.path === "string" && (request.path === "/jobs" || request.path.startsWith("/service/apply-"));
}

/**
 * Splits the in-app confirmation ask off a polled request. Only the value
 * "app" is an ask; any other `confirmation` stays and fails the check.
 */
export function takeAppConfirmation(request: unknown): { request: unknown; app: boolean } {
  if (!isRecord(request) || request.confirmation !== "app") return { request, app: false };
  const rest: Record<string, unknown> = { ...request };
  delete rest.confirmation;
  return { request: rest, app: true };
}

/** The front end's own refusal. */
export function refusal(code: string, message: string = code): AutomationAnswer {
  return { status: 409, data: { error: { code, message } } };
}

/**
 * The message of a thrown error when it is itself an upper-case code
 * (letters and "_"). A host command's failure arrives as a bare string, not
 * an error, and so never counts: the assistant sees such failures as
 * INVALID_OR_UNAVAILABLE_OPERATION.
 */
export function codeOf(error: unknown): string | undefined {
  const message = error instanceof Error ? error.message : "";
  return /^[A-Z_]+$/.test(message) ? message : undefined;
}

/** The first code-like run found anywhere in an error's text. */
export function codeWithin(error: unknown): string | undefined {
  const text = error instanceof Error ? error.message : typeof error === "string" ? error : "";
  return /[A-Z][A-Z_]{3,}/.exec(text)?.[0];
}

/**
 * JSON with the members of every object in sorted order, the way the host
 * digests a body: two bodies that differ only in key order are the same.
 */
export function canonicalJson(value: unknown): string {
  return JSON.stringify(sortKeys(value)) ?? "null";
}

function sortKeys(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(sortKeys);
  if (!isRecord(value)) return value;
  const sorted: Record<string, unknown> = {};
  for (const key of Object.keys(value).sort()) {
    if (value[key] !== undefined) sorted[key] = sortKeys(value[key]);
  }
  return sorted;
}

export function isWholeNumber(value: unknown, min = 0): value is number {
  return typeof value === "number" && Number.isInteger(value) && value >= min;
}
