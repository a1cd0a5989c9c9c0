import type { ToolHelp } from "./toolHelp";

// The state the background tools card shows: the preflight report, the
// soundfont summary and one install state per tool.

export interface PreflightBinary {
  name: string;
  required: boolean;
  present: boolean;
  path: string | null;
  version: string | null;
  error: string | null;
}

export interface PreflightReport {
  platform: string;
  arch: string;
  binaries: PreflightBinary[];
}

export type PreflightState = { status: "idle" } | { status: "loading" } | { status: "ready"; report: PreflightReport } | { status: "error"; message: string };

export interface InstallState {
  status: "installing" | "success" | "error";
  message: string;
}

export interface SoundfontSummary {
  count: number;
  folder: string;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

function textOrNull(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}

/** A preflight answer as the card reads it; binaries without a name are left out. */
export function readPreflightReport(answer: unknown): PreflightReport {
  const record = isRecord(answer) ? answer : {};
  const binaries = (Array.isArray(record.binaries) ? record.binaries : []).filter(isRecord).flatMap((binary): PreflightBinary[] =>
    typeof binary.name === "string"
      ? [
          {
            name: binary.name,
            required: binary.required === true,
            present: binary.present === true,
            path: textOrNull(binary.path),
            version: textOrNull(binary.version),
            error: textOrNull(binary.error),
          },
        ]
      : [],
  );
  return { platform: typeof record.platform === "string" ? record.platform : "unknown", arch: typeof record.arch === "string" ? record.arch : "unknown", binaries };
}

/** The count of bundled and user soundfonts and the user's folder, from a `list_soundfonts` answer. */
export function readSoundfontSummary(answer: unknown): SoundfontSummary {
  const record = isRecord(answer) ? answer : {};
  const count = (Array.isArray(record.bundled) ? record.bundled.length : 0) + (Array.isArray(record.user) ? record.user.length : 0);
  return { count, folder: typeof record.userSoundfontsDir === "string" ? record.userSoundfontsDir : "" };
}

export type ToolTone = "ok" | "error" | "warning";

export function binaryTone(binary: PreflightBinary): ToolTone {
  if (binary.present && !binary.error) return "ok";
  return binary.required ? "error" : "warning";
}

export type { ToolHelp };
