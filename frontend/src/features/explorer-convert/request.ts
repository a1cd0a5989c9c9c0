import { explorerOutputEntry, isExplorerConvertModule } from "./outputs";
import type { ExplorerConvertModule } from "./types";

// A file-manager request as the front end accepts it. The host has checked
// it once already; the page checks it again with the same rules and words,
// so nothing it routes depends on the host having been right.

export const EXPLORER_REQUEST_SIZE_CAP = 1_048_576;
export const EXPLORER_MAX_PATHS = 10_000;
export const EXPLORER_EPOCH = "1970-01-01T00:00:00.000Z";

export interface ExplorerConvertRequest {
  version: 1;
  requestId: string;
  action: "explorer-convert";
  module: ExplorerConvertModule;
  output: { kind: string; id: string };
  paths: string[];
  receivedAt: string;
}

export interface ExplorerCatalogRequest {
  version: 1;
  requestId: string;
  action: "explorer-catalog-add-folder";
  paths: string[];
  receivedAt: string;
}

export type ExplorerRequest = ExplorerConvertRequest | ExplorerCatalogRequest;

export type ExplorerRequestErrorClass = "oversized" | "invalid-json" | "schema" | "path-count" | "empty-paths" | "unknown-action" | "unknown-output";

export type ExplorerRequestValidation = { ok: true; request: ExplorerRequest } | { ok: false; error: ExplorerRequestErrorClass; message: string };

const refuse = (error: ExplorerRequestErrorClass, message: string): ExplorerRequestValidation => ({ ok: false, error, message });

function trimmedString(value: unknown): string {
  return typeof value === "string" ? value.trim() : "";
}

type PathsResult = { ok: true; paths: string[] } | { ok: false; refusal: ExplorerRequestValidation };

function readPaths(value: unknown, noun: "convert" | "catalog"): PathsResult {
  if (!Array.isArray(value)) return { ok: false, refusal: refuse("schema", `Explorer ${noun} request paths must be an array.`) };
  // Counted on the array as sent, before anything is dropped.
  if (value.length > EXPLORER_MAX_PATHS) return { ok: false, refusal: refuse("path-count", `Explorer ${noun} request has too many paths.`) };
  const paths = value.map(trimmedString).filter((path) => path !== "");
  if (paths.length === 0) return { ok: false, refusal: refuse("empty-paths", `Explorer ${noun} request has no paths.`) };
  return { ok: true, paths };
}

export function utf8ByteLength(text: string): number {
  return new TextEncoder().encode(text).length;
}

/** Checks one request's JSON text; `byteLength` is its size in UTF-8. */
export function parseExplorerRequest(text: string, byteLength: number = utf8ByteLength(text)): ExplorerRequestValidation {
  if (byteLength > EXPLORER_REQUEST_SIZE_CAP) return refuse("oversized", "Explorer convert request exceeds the size cap.");
  let doc: unknown;
  try {
    doc = JSON.parse(text);
  } catch {
    return refuse("invalid-json", "Explorer convert request is not valid JSON.");
  }
  if (doc === null || typeof doc !== "object" || Array.isArray(doc)) return refuse("schema", "Explorer convert request must be an object.");
  const raw = doc as Record<string, unknown>;
  if (raw.version !== 1) return refuse("schema", "Explorer convert request version is not supported.");
  const requestId = trimmedString(raw.requestId);
  if (requestId === "") return refuse("schema", "Explorer convert request is missing requestId.");
  const action = trimmedString(raw.action);
  const receivedAt = trimmedString(raw.receivedAt) || EXPLORER_EPOCH;

  if (action === "explorer-catalog-add-folder") {
    const paths = readPaths(raw.paths, "catalog");
    if (!paths.ok) return paths.refusal;
    return { ok: true, request: { version: 1, requestId, action, paths: paths.paths, receivedAt } };
  }
  if (action !== "explorer-convert") return refuse("unknown-action", "Explorer request action is not supported.");

  const module = raw.module;
  if (!isExplorerConvertModule(module)) return refuse("schema", "Explorer convert request module is not supported.");
  const output = raw.output;
  if (output === null || typeof output !== "object" || Array.isArray(output)) return refuse("schema", "Explorer convert request is missing output.");
  const id = trimmedString((output as Record<string, unknown>).id);
  const kind = trimmedString((output as Record<string, unknown>).kind);
  if (id === "" || kind === "") return refuse("schema", "Explorer convert request output is incomplete.");
  const entry = explorerOutputEntry(module, id);
  if (!entry || entry.kind !== kind) return refuse("unknown-output", "Explorer convert request output is not a shipped convert type.");
  const paths = readPaths(raw.paths, "convert");
  if (!paths.ok) return paths.refusal;
  return { ok: true, request: { version: 1, requestId, action, module, output: { kind: entry.kind, id: entry.id }, paths: paths.paths, receivedAt } };
}
