import { sanitizeText } from "./scrub";

export interface AnalyticsErrorClass {
  errorClass: string;
  /** The process exit code named in the text, for every class but "unknown". */
  ffmpegExitCode?: number;
}

const EXIT_CODE = /exited(?: mid-task)? with code (-?\d+)|exit code (-?\d+)|exit (-?\d+)/i;

function has(text: string, ...needles: string[]): boolean {
  return needles.some((needle) => text.includes(needle));
}

function hasWord(text: string, word: string): boolean {
  return new RegExp(`\\b${word}\\b`).test(text);
}

function exitCodeIn(text: string): number | undefined {
  const match = EXIT_CODE.exec(text);
  const digits = match?.[1] ?? match?.[2] ?? match?.[3];
  return digits === undefined ? undefined : Number(digits);
}

function classOf(text: string, exitCode: number | undefined): string {
  if (has(text, "worker exited mid-task", "worker had an error", "worker thread missing")) return "worker-crash";
  if (has(text, "rejected by final safety check", "failed validation", "loop points were missing", "quality check")) {
    return "validation";
  }
  if (has(text, "insufficient disk space", "disk-space", "no space left", "enospc")) return "disk-space";
  if (has(text, "permission/access denied", "permission denied", "eacces", "eperm", "access is denied")) {
    return "permission";
  }
  if (hasWord(text, "enospc") || has(text, "no space left", "not enough space", "disk full", "insufficient disk space")) {
    return "disk-space";
  }
  if (
    hasWord(text, "eacces") ||
    hasWord(text, "eperm") ||
    has(text, "permission denied", "access is denied", "operation not permitted", "permission/access denied")
  ) {
    return "permission";
  }
  if (/unsupported codec id in stream \d+/.test(text)) {
    return has(text, "[ogg", "ogg format") ? "embedded-artwork-ogg" : "embedded-artwork";
  }
  if (text.includes("invalid data found when processing input")) return "corrupt-input";
  if (exitCode !== undefined) return "ffmpeg-exit";
  return "unknown";
}

/** The class of an error message, for grouping failures without sending the message itself. */
export function analyticsErrorClass(message: string | null | undefined): AnalyticsErrorClass {
  if (typeof message !== "string" || message.trim() === "") return { errorClass: "unknown" };
  const text = sanitizeText(message, 2000).toLowerCase();
  const exitCode = exitCodeIn(text);
  const errorClass = classOf(text, exitCode);
  if (errorClass === "unknown" || exitCode === undefined) return { errorClass };
  return { errorClass, ffmpegExitCode: exitCode };
}
