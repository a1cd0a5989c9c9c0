import { comparablePath, parentDir } from "../../../lib/paths";
import type { ReviewRow } from "./review";

// Per-file encoding overrides chosen in a sample preview, shared by every
// module's wizard. On the Review an override is applied to the planned rows
// it reaches at once; for source files that are not part of the plan
// (unselected on the source step), and for every file chosen on the Output
// step before there is a plan, it is remembered by input path and output
// format, so those files get it when a plan brings them in.

/** What the person picks in the preview's "Apply to" chooser. */
export type PreviewApplyScope = "this-file" | "folder" | "selected" | "unselected" | "all";

/** The scope as the audio module takes it ("this-file" travels as "row"). */
export type EncodingOverrideScope = "row" | "folder" | "selected" | "unselected" | "all" | "output-format";

export function moduleScope(scope: PreviewApplyScope | EncodingOverrideScope): EncodingOverrideScope {
  return scope === "this-file" ? "row" : scope;
}

/** An encoding as a module describes it; each module has its own fields. */
export type EncodingOverride = object;
export type EncodingOverrideMap<E extends EncodingOverride = EncodingOverride> = Readonly<Record<string, E>>;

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
export interface EncodingScopeAnswer<E extends EncodingOverride = EncodingOverride> {
  planId: string;
  outputFormat: string;
  matchingFormatCount: number;
  affectedCount: number;
  encoding: E | null;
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
export function localScopeAnswer<E extends EncodingOverride = EncodingOverride>(rows: readonly Row[], target: Row, planId: string | undefined): EncodingScopeAnswer<E> {
  return {
    planId: planId ?? "",
    outputFormat: target.outputFormat,
    matchingFormatCount: sameFormat(rows, target.outputFormat).length,
    affectedCount: 0,
    encoding: (target.outputEncoding as E | undefined) ?? null,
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
export function recordExcludedOverrides<E extends EncodingOverride>(
  map: EncodingOverrideMap<E>,
  target: Pick<Row, "inputFile" | "outputFormat">,
  scope: EncodingOverrideScope,
  excludedPaths: readonly string[],
  encoding: E | undefined,
): EncodingOverrideMap<E> {
  let reached: readonly string[] = [];
  if (scope === "unselected" || scope === "all") reached = excludedPaths;
  else if (scope === "folder") {
    const folder = overrideFolderKey(target.inputFile);
    reached = excludedPaths.filter((path) => inFolder(path, folder));
  }
  if (reached.length === 0) return map;
  const next: Record<string, E> = { ...map };
  for (const path of reached) {
    const key = overrideKey(path, target.outputFormat);
    if (encoding) next[key] = { ...encoding };
    else delete next[key];
  }
  return next;
}

export function removeFormatOverrides<E extends EncodingOverride>(map: EncodingOverrideMap<E>, format: string): EncodingOverrideMap<E> {
  const suffix = `::${format}`;
  return Object.fromEntries(Object.entries(map).filter(([key]) => !key.endsWith(suffix)));
}

/** Rows loaded after overrides were remembered take the override of their file and format. */
export function applyRememberedOverrides<R extends Row, E extends EncodingOverride>(rows: readonly R[], map: EncodingOverrideMap<E>): R[] {
  if (Object.keys(map).length === 0) return [...rows];
  return rows.map((row) => {
    const override = map[overrideKey(row.inputFile, row.outputFormat)];
    return override ? { ...row, outputEncoding: { ...override } } : row;
  });
}

// --- the Output step ---------------------------------------------------------
//
// Before there is a plan, a quality chosen in the Output step's sample is
// either the format's own (it reaches every file, selected or not) or
// remembered for the files it names, by path and format.

/** The files the Output step's "Apply to" can reach for one format. */
export interface SetupScopeFiles {
  /** The included source files that become outputs of the format. */
  matchingFiles: readonly string[];
  /** The source files left out on the source step that would become outputs of the format. */
  excludedFiles: readonly string[];
}

/** The counts the Output step's "Apply to" shows for one file and format. */
export function setupScopeCounts(file: string, files: SetupScopeFiles): EncodingScopeCounts {
  const folder = overrideFolderKey(file);
  const selected = files.matchingFiles.length;
  const unselected = files.excludedFiles.length;
  const inFolder = [...files.matchingFiles, ...files.excludedFiles].filter((path) => overrideFolderKey(path) === folder).length;
  return { thisFile: 1, folder: Math.max(1, inFolder), selected, unselected, all: selected + unselected };
}

export interface SetupOverrideRequest<E extends EncodingOverride> extends SetupScopeFiles {
  file: string;
  format: string;
  scope: PreviewApplyScope;
  /** Absent: back to the setup default for the files the scope reaches. */
  encoding: E | undefined;
}

/**
 * What an "Apply to" choice on the Output step changes. "This file", "Same
 * folder" and "Not selected" are remembered per file and format ("Not
 * selected" only for the files left out: it does not change this file).
 * "Selected" and "All" become the format's own quality and drop the
 * format's per-file ones; `formatEncoding` null then means the format's
 * default. `formatEncoding` undefined leaves the format's quality alone.
 */
export function applySetupOverride<E extends EncodingOverride>(
  map: EncodingOverrideMap<E>,
  request: SetupOverrideRequest<E>,
): { map: EncodingOverrideMap<E>; formatEncoding?: E | null } {
  const { file, format, scope, encoding } = request;
  if (scope === "selected" || scope === "all") return { map: removeFormatOverrides(map, format), formatEncoding: encoding ?? null };
  let reached: readonly string[];
  if (scope === "this-file") reached = [file];
  else if (scope === "unselected") reached = request.excludedFiles;
  else {
    const folder = overrideFolderKey(file);
    reached = [file, ...request.matchingFiles, ...request.excludedFiles].filter((path) => overrideFolderKey(path) === folder);
  }
  const next: Record<string, E> = { ...map };
  for (const path of reached) {
    const key = overrideKey(path, format);
    if (encoding) next[key] = { ...encoding };
    else delete next[key];
  }
  return { map: next };
}

/** The encoding a file will get as `format`: its own, else the format's. */
export function resolveOverride<E extends EncodingOverride>(map: EncodingOverrideMap<E>, file: string, format: string, formatEncoding: E): E {
  return map[overrideKey(file, format)] ?? formatEncoding;
}

/** Whether a file has an encoding of its own for `format`. */
export function hasOverride(map: EncodingOverrideMap, file: string, format: string): boolean {
  return overrideKey(file, format) in map;
}
