import { commitRules, firstMatchWording, type WordingRule } from "../../convert-wizard";

// How a picture result row's detail reads in the results table and in
// "Read full reason".

const ENGINE_WORDS = ["ffmpeg", "encoder", "decode", "invalid data"];
const has = (lower: string, words: readonly string[]) => words.some((word) => lower.includes(word));

const PICTURE_RULES: readonly WordingRule[] = [
  ...commitRules(),
  {
    matches: (_, lower) => lower.startsWith("could not start worker:"),
    sentence: "The conversion could not start. Close other heavy apps and try again.",
  },
  {
    matches: (_, lower) => lower.startsWith("worker exited with code 0 but did not report a result"),
    sentence: "The conversion finished unexpectedly without a result. The source file may be damaged or unsupported.",
  },
  {
    matches: (_, lower) => lower.startsWith("pool error:"),
    sentence: "The conversion stopped because the worker pool hit an error. Try again with fewer parallel jobs.",
  },
  {
    matches: (_, lower) => lower.startsWith("cancelled before start"),
    sentence: "The file was skipped because the batch was cancelled before it started.",
  },
  {
    matches: (_, lower) => has(lower, ENGINE_WORDS) && has(lower, ["no decoder", "unsupported codec", "invalid data"]),
    sentence: "The source image could not be decoded. It may be damaged, or you may need a different output format.",
  },
  {
    matches: (_, lower) => has(lower, ENGINE_WORDS) && has(lower, ["encoder", "not found", "unknown encoder"]),
    sentence: "The chosen output format is not available in this build. Pick a different format and try again.",
  },
];

/**
 * The sentence for a picture result row: the matching wording; else, for a
 * skipped row, its detail or "This file was skipped."; else `fallback` (the
 * default detail of the results table).
 */
export function pictureFailureWording(row: { status: string; detail?: string }, fallback: string): string {
  const worded = firstMatchWording(row.detail, PICTURE_RULES);
  if (worded !== null) return worded;
  if (row.status === "skipped") return row.detail?.trim() ? row.detail : "This file was skipped.";
  return fallback;
}
