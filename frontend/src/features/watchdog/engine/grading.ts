import { comparablePath } from "../../../lib/paths";

// Grading a conversion's result rows per input file.

export interface ResultRowView {
  input: string;
  status: string;
  detail?: string;
  /** The output format (audio) or output path (pictures, video) the row stands for. */
  outputKey?: string;
}

export type FileGrade = { grade: "completed" } | { grade: "skipped" } | { grade: "failed"; detail: string };

type RowKind = "success" | "failed" | "skipped" | "missing";

function kindOf(status: string): RowKind {
  const lower = status.toLowerCase();
  if (lower === "completed" || lower === "success" || lower === "succeeded") return "success";
  if (lower === "failed") return "failed";
  if (lower === "skipped" || lower === "cancelled") return "skipped";
  return "missing";
}

export const NOT_EVERY_OUTPUT = "Not every requested output succeeded.";

/**
 * One grade per input (keyed by `comparablePath`): completed when its rows
 * cover `required` outputs (for audio, every format in `requiredKeys`) and all
 * succeeded; skipped when every row was skipped; otherwise failed.
 */
export function gradeRows(rows: readonly ResultRowView[], required: number, requiredKeys?: readonly string[]): Map<string, FileGrade> {
  const byInput = new Map<string, ResultRowView[]>();
  for (const row of rows) {
    const key = comparablePath(row.input);
    const list = byInput.get(key) ?? [];
    list.push(row);
    byInput.set(key, list);
  }
  const grades = new Map<string, FileGrade>();
  for (const [key, list] of byInput) {
    const kinds = list.map((row) => kindOf(row.status));
    const outputKeys = new Set(list.map((row) => row.outputKey).filter((k): k is string => typeof k === "string" && k !== ""));
    const covered = required > 0 && (required === 1 ? list.length >= 1 : outputKeys.size >= required);
    const everyFormat = !requiredKeys || requiredKeys.every((format) => outputKeys.has(format));
    if (covered && everyFormat && kinds.every((kind) => kind === "success")) {
      grades.set(key, { grade: "completed" });
    } else if (kinds.every((kind) => kind === "skipped")) {
      grades.set(key, { grade: "skipped" });
    } else {
      const failed = list.find((row) => kindOf(row.status) === "failed" && typeof row.detail === "string" && row.detail.trim() !== "");
      grades.set(key, { grade: "failed", detail: failed?.detail ?? NOT_EVERY_OUTPUT });
    }
  }
  return grades;
}

/** A grade found by the path's comparable form or, failing that, its lower-cased slash form. */
export function gradeFor(grades: ReadonlyMap<string, FileGrade>, path: string): FileGrade | undefined {
  const exact = grades.get(comparablePath(path));
  if (exact) return exact;
  const loose = path.trim().replace(/\\/g, "/").toLowerCase();
  for (const [key, grade] of grades) if (key.toLowerCase() === loose) return grade;
  return undefined;
}
