import type { FormatEncodingSettings } from "../../../lib/audioEncoding";
import { comparablePath, parentDir } from "../../../lib/paths";
import type { ReviewRow } from "../../convert-wizard";

// Per-file encoding overrides chosen in the sample preview. An override is
// applied to the planned rows it reaches at once; for source files that are
// not part of the plan (unselected on the source step) it is remembered by
// input path and output format, so those files get it when a later plan
// brings them in.

/** What the person picks in the preview's "Apply to" chooser. */
export type PreviewApplyScope = "this-file" | "folder" | "selected" | "unselected" | "all";

/** The scope as the audio module takes it ("this-file" travels as "row"). */
export type EncodingOverrideScope = "row" | "folder" | "selected" | "unselected" | "all" | "output-format";

export function moduleScope(scope: PreviewApplyScope | EncodingOverrideScope): EncodingOverrideScope {
  return scope === "this-file" ? "row" : scope;
}

export type EncodingOverride = Partial<FormatEncodingSettings>;
export type EncodingOverrideMap = Readonly<Record<string, EncodingOverride>>;

export function overrideKey(inputPath: string, format: string): string {
  return `${comparablePath(inputPath)}::${format}`;
}

/** The folder a file lies in, spelled so that two spellings of one folder compare equal. */
export function overrideFolderKey(inputPath: string): string {
  return parentDir(inputPath.trim()).replace(/\\/g, "/").toLowerCase();
}

export interface EncodingScopeCounts {
  thisFile: number;
  folder: number;
  selected: number;
  unselected: number;
  all: number;
}

/** What the module (or the local rows) answer about a row's scope, and after applying an encoding. */
export interface EncodingScopeAnswer {
  planId: string;
  outputFormat: string;
  matchingFormatCount: number;
  affectedCount: number;
  encoding: EncodingOverride | null;
}

type Row = Pick<ReviewRow, "id" | "inputFile" | "outputFormat" | "outputEncoding">;

function sameFormat(rows: readonly Row[], format: string): Row[] {
  return rows.filter((row) => row.outputFormat === format);
}

function inFolder(path: string, folder: string): boolean {
  return overrideFolderKey(path) === folder;
}

/** The counts the "Apply to" chooser shows for a row; without a row, those of the whole format. */
export function encodingScopeCounts(
  rows: readonly Row[],
  target: Row | undefined,
  excludedPaths: readonly string[],
  matchingFormatCount: number,
): EncodingScopeCounts {
  if (!target) return { thisFile: 1, folder: 1, selected: matchingFormatCount, unselected: 0, all: matchingFormatCount };
  const folder = overrideFolderKey(target.inputFile);
  const ofFormat = sameFormat(rows, target.outputFormat);
  const selected = Math.max(ofFormat.length, matchingFormatCount);
  const unselected = excludedPaths.length;
  return {
    thisFile: 1,
    folder: ofFormat.filter((row) => inFolder(row.inputFile, folder)).length + excludedPaths.filter((path) => inFolder(path, folder)).length,
    selected,
    unselected,
    all: selected + unselected,
  };
}

/** The answer of a scope question asked of the loaded rows, when the plan is not held by the module. */
export function localScopeAnswer(rows: readonly Row[], target: Row, planId: string | undefined): EncodingScopeAnswer {
  return {
    planId: planId ?? "",
    outputFormat: target.outputFormat,
    matchingFormatCount: sameFormat(rows, target.outputFormat).length,
    affectedCount: 0,
    encoding: (target.outputEncoding as EncodingOverride | undefined) ?? null,
  };
}

function reaches(row: Row, target: Row, scope: EncodingOverrideScope): boolean {
  if (scope === "row") return row.id === target.id;
  if (row.outputFormat !== target.outputFormat || scope === "unselected") return false;
  if (scope === "folder") return overrideFolderKey(row.inputFile) === overrideFolderKey(target.inputFile);
  return true;
}

/** How many loaded rows an encoding reaches when the module does not hold the plan. */
export function localAffectedCount(rows: readonly Row[], target: Row, scope: EncodingOverrideScope): number {
  return rows.filter((row) => reaches(row, target, scope)).length;
}

/** The loaded rows with the encoding set (or removed, without one) on every row the scope reaches. */
export function patchRowsByScope<R extends Row>(rows: readonly R[], target: Row, scope: EncodingOverrideScope, encoding: EncodingOverride | undefined): R[] {
  return rows.map((row) => {
    if (!reaches(row, target, scope)) return row;
    if (encoding) return { ...row, outputEncoding: { ...encoding } };
    if (row.outputEncoding === undefined) return row;
    const { outputEncoding: _dropped, ...rest } = row;
    return rest as R;
  });
}

/**
 * The remembered overrides after an encoding is applied: "unselected" and
 * "all" reach every excluded source file, "folder" those in the target's
 * folder; the planned rows themselves are patched, not remembered.
 */
export function recordExcludedOverrides(
  map: EncodingOverrideMap,
  target: Pick<Row, "inputFile" | "outputFormat">,
  scope: EncodingOverrideScope,
  excludedPaths: readonly string[],
  encoding: EncodingOverride | undefined,
): EncodingOverrideMap {
  let reached: readonly string[] = [];
  if (scope === "unselected" || scope === "all") reached = excludedPaths;
  else if (scope === "folder") {
    const folder = overrideFolderKey(target.inputFile);
    reached = excludedPaths.filter((path) => inFolder(path, folder));
  }
  if (reached.length === 0) return map;
  const next: Record<string, EncodingOverride> = { ...map };
  for (const path of reached) {
    const key = overrideKey(path, target.outputFormat);
    if (encoding) next[key] = { ...encoding };
    else delete next[key];
  }
  return next;
}

export function removeFormatOverrides(map: EncodingOverrideMap, format: string): EncodingOverrideMap {
  const suffix = `::${format}`;
  return Object.fromEntries(Object.entries(map).filter(([key]) => !key.endsWith(suffix)));
}

/** Rows loaded after overrides were remembered take the override of their file and format. */
export function applyRememberedOverrides<R extends Row>(rows: readonly R[], map: EncodingOverrideMap): R[] {
  if (Object.keys(map).length === 0) return [...rows];
  return rows.map((row) => {
    const override = map[overrideKey(row.inputFile, row.outputFormat)];
    return override ? { ...row, outputEncoding: { ...override } } : row;
  });
}
