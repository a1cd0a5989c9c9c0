import { comparablePath } from "../../../lib/paths";
import { copyOutputName, plannedRowDecision, reviewConflictKind, runsByPlanId, type ReviewRow } from "../../convert-wizard";
import { classifyErrorText } from "../../sidecar";
import type { ScannedVideo, VideoPlanRow, VideoResultItem, VideoRunReply, VideoScanReply } from "../api/contract.gen";
import type { VideoOperation } from "../api/videoSidecarApi";
import { parseVideoPresetId, videoExtensionContainers, videoShortLabel, type VideoOutputContainer } from "../model/formats";
import type { VideoConvertSettings } from "../model/settings";
import { defaultVideoTarget, targetFromPresetId, targetPresetId, nextVideoTargetId, videoCompressTargets, type VideoTarget } from "../model/targets";
import { typedPath } from "../../../lib/standInPaths";

// What the video wizard asks the module for and how it reads the answers:
// plan requests, plan rows as Review rows, conflict answers on rows that
// write several files, run payloads and the rows a retry sends again.

/** From this many planned rows on, a run goes by the plan the module keeps. */
export const PLAN_ID_THRESHOLD = 500;
export const SCAN_MAX_FILES = 50_000;

export type PlannedRow = Partial<VideoPlanRow> & { id: string };

export function videoContainerOfPath(stored: string): VideoOutputContainer | undefined {
  const path = typedPath(stored);
  const name = path.slice(path.lastIndexOf("/") + 1);
  const dot = name.lastIndexOf(".");
  if (dot <= 0) return undefined;
  return videoExtensionContainers[name.slice(dot + 1).toLowerCase()];
}

/** Files under a hidden folder, or hidden themselves, are never picked up from a scan. */
export function hasHiddenSegment(path: string): boolean {
  return path.split("/").some((segment) => segment.startsWith(".") && segment !== "." && segment !== "..");
}

/** The target a new session starts with. */
export function defaultSessionTarget(settings: Pick<VideoConvertSettings, "defaultOutputContainer" | "defaultConflict">): VideoTarget {
  const container = settings.defaultOutputContainer;
  const target = defaultVideoTarget("target-1", container, "h264", settings.defaultConflict);
  return { ...target, label: videoShortLabel(container, "h264") };
}

/**
 * The targets after the simple cards were chosen: targets whose preset is
 * still chosen stay (relabelled), each chosen preset nobody stands for gets a
 * copy of the last kept target with that container and codec.
 */
export function targetsForPresets(targets: readonly VideoTarget[], activeTargetId: string | null, presetIds: readonly string[], fallback: VideoTarget): VideoTarget[] {
  const chosen: string[] = [];
  for (const id of presetIds) {
    const parsed = parseVideoPresetId(id);
    if (!parsed) continue;
    const normal = `${parsed.container}-${parsed.codec === "hevc" ? "h265" : parsed.codec}`;
    if (!chosen.includes(normal)) chosen.push(normal);
  }
  const kept = targets
    .filter((target) => chosen.includes(targetPresetId(target)))
    .map((target) => ({ ...target, label: videoShortLabel(target.outputContainer, target.videoCodec.codec) }));
  const represented = new Set(kept.map(targetPresetId));
  const template =
    kept.at(-1) ?? targets.find((target) => target.id === activeTargetId) ?? targets[0] ?? { ...fallback, id: "target-template", label: "" };
  const next = [...kept];
  for (const id of chosen) {
    if (represented.has(id)) continue;
    const made = targetFromPresetId(id, template, nextVideoTargetId(next));
    if (made) next.push(made);
  }
  return next;
}

/** The active id kept valid: null without targets, the first target's when it names none of them. */
export function validActiveTargetId(targets: readonly VideoTarget[], activeTargetId: string | null): string | null {
  if (targets.length === 0) return null;
  return targets.some((target) => target.id === activeTargetId) ? activeTargetId : targets[0]!.id;
}

export function reviewRowOfVideoPlanRow(row: PlannedRow): ReviewRow {
  const input = row.input?.path ?? "";
  return {
    id: row.id,
    inputFile: input,
    outputFile: row.outputFiles?.[0] ?? `${input}.${row.outputContainer ?? ""}`,
    outputFormat: row.targetLabel || row.outputContainer || "",
    conflictKind: reviewConflictKind(row.conflictKind),
    // The module's `mayReplace` is what the picture module calls `replacesExisting`.
    decision: plannedRowDecision({ decision: row.decision, conflictKind: row.conflictKind, replacesExisting: row.mayReplace }),
    detail: row.detail,
  };
}

/** Whether an answer renames the row: "rename", or "overwrite" of a file another row of the batch also writes. */
export function videoRenameResolution(decision: string, conflictKind: string): boolean {
  return decision === "rename" || (decision === "overwrite" && conflictKind === "duplicate-in-batch");
}

/**
 * Copy names for every file a renamed row writes. A single answer numbers
 * them by their place in the row (1, 2, …); a bulk answer starts after the
 * row's place in the list (k + 1, k + 2, …), so no two rows pick one name.
 */
export function renamedOutputFiles(files: readonly string[], bulkIndex?: number): string[] {
  const k = bulkIndex ?? 0;
  return files.map((file, j) => copyOutputName(file, k + j + 1));
}

/** The one-click run's names: the first file takes the Review's new name, further files -copy(k + j + 1). */
export function oneClickOutputFiles(files: readonly string[], reviewName: string, index: number): string[] {
  return files.map((file, j) => (j === 0 ? reviewName : copyOutputName(file, index + j + 1)));
}

/** One conflict answer on a Review row and its planned row. */
export function answerVideoRow(review: ReviewRow, planned: PlannedRow | undefined, decision: "rename" | "overwrite" | "skip", bulkIndex?: number): { review: ReviewRow; planned: PlannedRow | undefined } {
  if (decision === "skip") {
    return { review: { ...review, decision: "skip", conflictKind: "none" }, planned: planned && { ...planned, decision: "skip" } };
  }
  if (videoRenameResolution(decision, review.conflictKind)) {
    const n = bulkIndex === undefined ? 1 : bulkIndex + 1;
    const files = planned?.outputFiles ?? [];
    return {
      review: { ...review, decision: "rename", conflictKind: "none", outputFile: copyOutputName(review.outputFile, n) },
      planned: planned && { ...planned, decision: "convert", conflictKind: "none", outputFiles: files.length > 0 ? renamedOutputFiles(files, bulkIndex) : [copyOutputName(review.outputFile, n)] },
    };
  }
  return {
    review: { ...review, decision: "overwrite", conflictKind: "none" },
    planned: planned && { ...planned, decision: "convert", conflictKind: "none", mayReplace: true },
  };
}

export interface VideoPlanRequestInput {
  inputs: readonly unknown[];
  outputDir: string;
  targets: readonly VideoTarget[];
  settings: Pick<VideoConvertSettings, "defaultSelfConvert">;
  preserveStructure: boolean;
  sourceRoots: readonly string[];
  omitRows?: boolean;
}

export function videoPlanRequest(input: VideoPlanRequestInput): Record<string, unknown> | null {
  if (input.targets.length === 0) return null;
  const request: Record<string, unknown> = {
    inputs: input.inputs,
    outputDir: input.outputDir,
    targets: input.targets,
    selfConvert: input.settings.defaultSelfConvert,
    preserveStructure: input.preserveStructure,
    sourceRoots: input.sourceRoots,
  };
  if (input.omitRows) request.omitRows = true;
  return request;
}

export interface VideoRunInput {
  operation: VideoOperation;
  inputs: readonly { container?: string }[];
  outputDir: string;
  targets: readonly VideoTarget[];
  preserveStructure: boolean;
  sourceRoots: readonly string[];
  settings: Pick<VideoConvertSettings, "maxConcurrentEncoders" | "ffmpegThreadsPerEncoder">;
  dryRun: boolean;
  planId: string | null;
  /** Every planned row, in plan order, with the answers applied. */
  plannedRows: readonly PlannedRow[];
  /** How many rows the plan has (the omitted ones included). */
  plannedRowCount: number;
}

/** The convert_videos payload: by plan id for an unknown or large plan, else with its rows. */
export function videoRunPayload(input: VideoRunInput): Record<string, unknown> {
  const compressTargets = input.operation === "compress" && !input.dryRun;
  const plan: Record<string, unknown> = {
    inputs: input.inputs,
    outputDir: input.outputDir,
    targets: compressTargets ? videoCompressTargets(input.inputs, input.targets) : input.targets,
    preserveStructure: input.preserveStructure,
    sourceRoots: input.sourceRoots,
  };
  if (input.dryRun) plan.dryRun = true;
  if (input.settings.maxConcurrentEncoders) plan.maxConcurrentEncoders = input.settings.maxConcurrentEncoders;
  if (input.settings.ffmpegThreadsPerEncoder) plan.ffmpegThreadsPerEncoder = input.settings.ffmpegThreadsPerEncoder;
  if (runsByPlanId(input.planId, input.plannedRowCount, PLAN_ID_THRESHOLD)) {
    return { plan: { ...plan, inputs: [], usePreparedPlan: true, planId: input.planId } };
  }
  return { plan, rows: input.plannedRows };
}

/**
 * The planned rows a retry runs again: the failed (or unfinished) result
 * items matched by input and, when the item names one, by target, so an
 * input's targets that succeeded are not written a second time.
 */
export function videoRetryRows(results: readonly Partial<VideoResultItem>[], rows: readonly PlannedRow[]): PlannedRow[] {
  const open = results.filter((item) => item.status !== "completed" && typeof item.input === "string");
  const byInputAndTarget = new Set<string>();
  const byInputOnly = new Set<string>();
  for (const item of open) {
    const input = comparablePath(item.input!);
    if (item.targetId) byInputAndTarget.add(`${input}\u0000${item.targetId}`);
    else byInputOnly.add(input);
  }
  return rows.filter((row) => {
    if (row.decision !== "convert") return false;
    const input = comparablePath(row.input?.path ?? "");
    const container = row.input?.container ?? "";
    // A compress run writes through "<target>-same-<container>", made from the planned row's target.
    const targets = [row.targetId ?? "", `${row.targetId ?? ""}-same-${container}`];
    return byInputOnly.has(input) || targets.some((targetId) => byInputAndTarget.has(`${input}\u0000${targetId}`));
  });
}

export interface VideoResultRow extends VideoResultItem {
  id: string;
  inputFile: string;
  outputFile: string;
  outputFormat: string;
  outputBytes: number;
}

export function videoResultRows(items: readonly VideoResultItem[], targets: readonly VideoTarget[]): VideoResultRow[] {
  const fallback = targets[0]?.outputContainer ?? "";
  return items.map((item, index) => ({
    ...item,
    id: `${index}`,
    inputFile: item.input,
    outputFile: item.outputs?.[0]?.path ?? "",
    outputFormat: item.outputs?.[0]?.container ?? fallback,
    outputBytes: (item.outputs ?? []).reduce((sum, output) => sum + (typeof output.bytes === "number" ? output.bytes : 0), 0),
  }));
}

/** The videos of a scan answer, without hidden files and folders. */
export function visibleVideos(answer: Partial<VideoScanReply> | undefined): ScannedVideo[] {
  return (Array.isArray(answer?.files) ? answer.files : []).filter((file) => typeof file.path === "string" && !hasHiddenSegment(file.path));
}

/**
 * Why a run stopped early: the module's word; else a cancel the person asked
 * for, or a cancel-like failure that left every file skipped; else, on the
 * results step, the kind of the failure.
 */
export function videoInterruptedReason(state: { runResult: VideoRunReply | null; cancelRequested: boolean; runtimeError: string | null; step: string }): string | undefined {
  const result = state.runResult;
  if (result?.interruptedReason) return result.interruptedReason;
  if (state.cancelRequested) return "cancel";
  const kind = state.runtimeError ? classifyErrorText(state.runtimeError) : undefined;
  if (result && result.skipped > 0 && result.completed === 0 && kind === "cancel") return "cancel";
  return state.step === "results" ? kind : undefined;
}
