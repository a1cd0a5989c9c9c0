import { defaultOutputFolder, folderKey, joinPath, parentDir, type SourceEntry } from "../../../lib/paths";
import { typedPath } from "../../../lib/standInPaths";
import { matchRetryRows, plannedRowDecision, resultsToRetry, reviewConflictKind, type RetryScope, type ReviewRow } from "../../convert-wizard";
import type { PicturePlanRow, PictureResultItem } from "../api/contract.gen";
import { pictureEncodingForFormat, pictureExtensionFormats, type PictureEncoding } from "./formats";
import type { PictureOperation } from "../api/pictureSidecarApi";
import type { PictureConvertSettings } from "./settings";

// What the picture wizard asks the module for: the plan request of each
// operation, the Optimize for Web folder, plan rows as Review rows, and the
// rows a retry sends again.

export const WEB_FOLDER_NAME = "optimized";
export const WEB_LONG_EDGE = 1920;
export const WEB_QUALITY: PictureEncoding = { preset: "custom", qualityValue: 80, lossless: false };

export function pictureFormatOfPath(stored: string): string | undefined {
  const path = typedPath(stored);
  const dot = path.lastIndexOf(".");
  if (dot < 0 || dot < path.lastIndexOf("/")) return undefined;
  return pictureExtensionFormats[path.slice(dot + 1).toLowerCase()];
}

/** The folder Optimize for Web writes into: "optimized" inside the first source folder, else beside the first file. */
export function webOutputFolder(entries: readonly SourceEntry[]): string | undefined {
  const folder = entries.find((entry) => entry.kind === "folder");
  if (folder) return joinPath(folder.path, WEB_FOLDER_NAME);
  const first = defaultOutputFolder(entries);
  return first ? joinPath(first, WEB_FOLDER_NAME) : undefined;
}

/** Whether `path` lies inside `folder` (or is it). */
export function isInsideFolder(path: string, folder: string): boolean {
  const key = folderKey(folder);
  const candidate = folderKey(path);
  return candidate === key || candidate.startsWith(key === "/" ? "/" : `${key}/`);
}

/**
 * The inputs of a run: every included file, once, in order. Optimize for Web
 * never reads back the copies an earlier run wrote into its own folder.
 */
export function pictureInputs(files: readonly string[], operation: PictureOperation, outputDir: string): string[] {
  const seen = new Set<string>();
  const kept: string[] = [];
  for (const file of files) {
    if (seen.has(file) || !pictureFormatOfPath(file)) continue;
    if (operation === "optimize-web" && outputDir && isInsideFolder(parentDir(file), outputDir)) continue;
    seen.add(file);
    kept.push(file);
  }
  return kept;
}

export type PictureResize = { mode: string; width?: number; height?: number; percent?: number; noUpscale?: boolean };
export type PictureConflictPolicy = "ask" | "rename" | "overwrite" | "skip";
export const DEFAULT_RENAME_TEMPLATE = "{filename}.{ext}";

export interface PicturePlanInput {
  operation: PictureOperation;
  inputs: readonly string[];
  sourceRoots: readonly string[];
  outputDir: string;
  /** The chosen formats, in the order chosen; the first one is the batch's main format. */
  outputFormats: readonly string[];
  encodingByFormat: Readonly<Record<string, PictureEncoding>>;
  resize?: PictureResize;
  metadata: "keep-all" | "strip-all" | "safe";
  preserveStructure: boolean;
  autoRotate?: boolean;
  /** What happens to an output name that is already taken. */
  conflict?: PictureConflictPolicy;
  renameTemplate?: string;
  /** A one-click road that never asks (a file-manager job): taken names move on to the next free name. */
  neverAsk?: boolean;
  settings: PictureConvertSettings;
}

export function planRequest(input: PicturePlanInput): Record<string, unknown> {
  const web = input.operation === "optimize-web";
  const compress = input.operation === "compress";
  const formats = web ? ["webp"] : [...new Set(input.outputFormats)];
  const neverAsk = web || input.neverAsk === true;
  const template = input.renameTemplate?.trim() ? input.renameTemplate : DEFAULT_RENAME_TEMPLATE;
  const request: Record<string, unknown> = {
    inputs: input.inputs,
    sourceRoots: input.sourceRoots,
    outputDir: input.outputDir,
    outputFormats: compress ? [] : formats,
    rename: { template: web ? DEFAULT_RENAME_TEMPLATE : template, lowercaseExt: true, enforceOutputDir: true },
    // The module answers taken names by these policies while planning, so a
    // batch run from the plan it keeps writes what the Review showed.
    conflict: neverAsk ? "rename" : (input.conflict ?? input.settings.defaultConflict),
    selfConvert: neverAsk ? "rename" : input.settings.defaultSelfConvert,
    preserveStructure: input.preserveStructure,
    metadata: web ? "strip-all" : input.metadata,
    autoRotate: web ? true : input.autoRotate !== false,
  };
  if (compress) {
    // Each picture keeps its type, so each type carries its own encoding.
    request.sameAsInput = true;
    request.qualityByFormat = Object.fromEntries(Object.keys(input.encodingByFormat).map((format) => [format, pictureEncodingForFormat(format, input.encodingByFormat)]));
  } else if (formats.length > 0) {
    request.outputFormat = formats[0];
    request.quality = web ? WEB_QUALITY : pictureEncodingForFormat(formats[0]!, input.encodingByFormat);
    request.qualityByFormat = web ? { webp: WEB_QUALITY } : Object.fromEntries(formats.map((format) => [format, pictureEncodingForFormat(format, input.encodingByFormat)]));
  }
  if (web) {
    request.resize = { mode: "fit", width: WEB_LONG_EDGE, height: WEB_LONG_EDGE, noUpscale: true };
    request.color = { iccOut: "convert-srgb", warnOnGamutLoss: true };
    request.skipInputsUnderOutput = true;
  } else if (input.resize && input.resize.mode !== "none") request.resize = input.resize;
  if (input.settings.maxConcurrentEncoders) request.maxConcurrentEncoders = input.settings.maxConcurrentEncoders;
  if (input.settings.ffmpegThreadsPerEncoder) request.ffmpegThreadsPerEncoder = input.settings.ffmpegThreadsPerEncoder;
  return request;
}

/** From this many planned rows on, a run names the plan the module keeps instead of carrying its rows. */
export const PREPARED_PLAN_ROW_THRESHOLD = 500;

export interface PictureRunPayload {
  plan: Record<string, unknown>;
  rows?: Partial<PicturePlanRow>[];
}

/**
 * The two forms of a run request: the rows themselves, or (when the module
 * keeps the plan and its rows were never loaded, or are 500 or more) the
 * plan's id with no inputs. Inline, only the rows to convert travel; the
 * module's plan already holds the answers to its conflicts.
 */
export function pictureRunPayload(plan: Record<string, unknown>, planId: string | null, plannedRows: readonly Partial<PicturePlanRow>[]): PictureRunPayload {
  if (planId && (plannedRows.length === 0 || plannedRows.length >= PREPARED_PLAN_ROW_THRESHOLD)) {
    return { plan: { ...plan, inputs: [], usePreparedPlan: true, planId } };
  }
  return { plan, rows: plannedRows.filter((row) => (row.decision ?? "convert") === "convert") };
}

/** The module's conflict kind in the Review's words. */
export function pictureReviewConflictKind(kind: string | undefined): string {
  return reviewConflictKind(kind);
}

/**
 * What the Review shows for a planned picture row. A row the module will
 * write over an existing file says so with `replacesExisting` and keeps its
 * conflict kind, so that answer is not asked again after the plan is reloaded.
 */
export function pictureReviewDecision(row: Pick<Partial<PicturePlanRow>, "decision" | "conflictKind" | "replacesExisting">): "skip" | "overwrite" | "pending" {
  return plannedRowDecision(row);
}

export function reviewRowOfPlanRow(row: Partial<PicturePlanRow>): ReviewRow {
  return {
    id: String(row.id ?? ""),
    inputFile: row.input?.path ?? "",
    outputFile: row.outputFile ?? "",
    outputFormat: row.outputFormat ?? "",
    conflictKind: pictureReviewConflictKind(row.conflictKind),
    decision: pictureReviewDecision(row),
    detail: row.detail,
    outputEncoding: row.quality,
  };
}

/** Review rows back in the module's shape, for a run request that carries its rows. */
export function planRowOfReviewRow(row: ReviewRow, planRows: ReadonlyMap<string, Partial<PicturePlanRow>>): Partial<PicturePlanRow> {
  const original = planRows.get(row.id) ?? {};
  const decision = row.decision === "skip" ? "skip" : row.decision === "pending" ? "pending" : "convert";
  return {
    ...original,
    id: row.id,
    outputFile: row.outputFile,
    outputFormat: row.outputFormat as PicturePlanRow["outputFormat"],
    conflictKind: "none",
    decision,
    // Only an answer to a file that is already there may replace it; a row
    // that had nothing in its way takes the next free name if a file appears
    // before the run.
    replacesExisting: row.decision === "overwrite" && original.conflictKind === "existing-output" ? true : original.replacesExisting,
  };
}

/**
 * The rows a retry sends again: the failed results matched to their planned
 * rows by output path, else by input path, so a batch with one picture in
 * two formats retries only the format that failed.
 */
export function retryRows(results: readonly Partial<PictureResultItem>[], rows: readonly Partial<PicturePlanRow>[], scope: RetryScope = "failed"): Partial<PicturePlanRow>[] {
  const items = resultsToRetry(
    results.filter((item): item is Partial<PictureResultItem> & { input: string; status: string } => typeof item.input === "string" && typeof item.status === "string"),
    scope,
  );
  return matchRetryRows(items, rows, (row) => ({ inputFile: row.input?.path ?? "", outputFile: row.outputFile ?? "", runnable: (row.decision ?? "convert") === "convert" }));
}

/** How many bytes a run saved, as the results show it; null when nothing was written. */
export function savingsLine(totalIn: number, totalOut: number): string | null {
  if (!(totalIn > 0) || !(totalOut >= 0)) return null;
  const saved = totalIn - totalOut;
  const percent = Math.round((Math.abs(saved) / totalIn) * 100);
  const size = (bytes: number) => (bytes >= 1_048_576 ? `${(bytes / 1_048_576).toFixed(1)} MB` : `${Math.max(1, Math.round(bytes / 1024))} KB`);
  if (saved >= 0) return `Saved ${size(saved)} (${percent}% smaller): ${size(totalIn)} → ${size(totalOut)}.`;
  return `The outputs are ${size(-saved)} larger (${percent}%): ${size(totalIn)} → ${size(totalOut)}.`;
}
