// The loudness and trim-silence tabs' pure rules: what can be chosen, what
// an apply sends, which files it levelled, how the catalog items of those
// files are named, and how the scan result shrinks afterwards.
import type { CatalogScanResult } from "../model/discover";
import { isValidLufs, LOUDNESS_PRESETS, type CatalogSettings, type LoudnessTarget } from "../model/settings";
import type { ApplyToolReply } from "./reviewApi";
import type { ApplyOutcome, LoudnessMeasurement } from "./reviewModel";

export interface LoudnessChoice {
  target: LoudnessTarget;
  targetLufs: number;
  reencode: boolean;
}

export function loudnessChoiceFromSettings(settings: Pick<CatalogSettings, "loudnessTarget" | "loudnessTargetLufs" | "preferReplayGain">): LoudnessChoice {
  return { target: settings.loudnessTarget, targetLufs: settings.loudnessTargetLufs, reencode: !settings.preferReplayGain };
}

const TARGETS: readonly LoudnessTarget[] = ["streaming", "album", "voice"];

/**
 * A saved loudness preset laid over the current choice. Values of the wrong
 * kind are ignored; a profile without a usable number takes its own.
 */
export function loudnessChoiceFromPreset(current: LoudnessChoice, settings: Record<string, unknown>): LoudnessChoice {
  const next = { ...current };
  if (typeof settings.target === "string" && (TARGETS as readonly string[]).includes(settings.target)) {
    next.target = settings.target as LoudnessTarget;
    next.targetLufs = LOUDNESS_PRESETS[next.target];
  }
  if (isValidLufs(settings.targetLufs)) next.targetLufs = settings.targetLufs;
  if (typeof settings.reencode === "boolean") next.reencode = settings.reencode;
  return next;
}

export function isMeasured(measurement: LoudnessMeasurement): boolean {
  return typeof measurement.integratedLufs === "number" && Number.isFinite(measurement.integratedLufs);
}

/** FFmpeg is missing when nothing was measured and every file says so. */
export function ffmpegMissing(measurements: readonly LoudnessMeasurement[]): boolean {
  return (
    measurements.length > 0 &&
    measurements.every((measurement) => !isMeasured(measurement) && /ffmpeg not found/i.test(measurement.error ?? ""))
  );
}

export function unmeasuredNotice(measurements: readonly LoudnessMeasurement[]): string | null {
  const unmeasured = measurements.filter((measurement) => !isMeasured(measurement)).length;
  return unmeasured > 0 ? `${unmeasured} of ${measurements.length} files could not be measured` : null;
}

/** "<x.x> <unit>", or "-" without a number. */
export function levelText(value: number | null | undefined, unit: string): string {
  return typeof value === "number" && Number.isFinite(value) ? `${value.toFixed(1)} ${unit}` : "-";
}

export function secondsText(value: number | null | undefined): string {
  return typeof value === "number" && Number.isFinite(value) ? `${value.toFixed(2)} s` : "-";
}

export function loudnessPayload(choice: LoudnessChoice, paths: readonly string[]) {
  return {
    plan: { reencode: choice.reencode, writeReplayGain: !choice.reencode, target: choice.target, targetLufs: choice.targetLufs, paths: [...paths] },
  };
}

/** The files the tool reports done; a skipped or failed file was not levelled. */
export function levelledPaths(reply: ApplyToolReply): string[] {
  return (reply.results ?? []).filter((result) => result.ok).map((result) => result.path);
}

/** The catalog item of one finding, so a file's other proposals stay open. */
export function levelItemIds(kind: "loudness" | "trim_silence", paths: readonly string[]): string[] {
  return paths.map((path) => `${kind}:${path}`);
}

export function outcomeOfLevelApply(reply: ApplyToolReply): ApplyOutcome {
  return {
    applied: reply.ok,
    failed: reply.failed,
    skipped: reply.skipped,
    journalPaths: reply.undoJournalPath ? [reply.undoJournalPath] : [],
    recoveryErrors: reply.recoveryErrors ?? [],
  };
}

/** The scan result without the loudness measurements of the levelled files. */
export function reduceScanByLoudness(scan: CatalogScanResult | null, paths: readonly string[]): CatalogScanResult | null {
  if (!scan) return null;
  const gone = new Set(paths);
  return { ...scan, loudness: scan.loudness.filter((finding) => !gone.has(finding.path)) };
}

/** The scan result without the edge-silence findings of the trimmed files. */
export function reduceScanByTrim(scan: CatalogScanResult | null, paths: readonly string[]): CatalogScanResult | null {
  if (!scan) return null;
  const gone = new Set(paths);
  return scan.trimSilence ? { ...scan, trimSilence: scan.trimSilence.filter((finding) => !gone.has(finding.path)) } : scan;
}

export interface LevelProgress {
  completed: number;
  total: number;
  currentPath?: string;
}

/** A progress event's numbers, or null when it carries none. */
export function progressOf(payload: unknown): LevelProgress | null {
  if (!payload || typeof payload !== "object") return null;
  const { completed, total, currentPath } = payload as Record<string, unknown>;
  if (typeof completed !== "number" || typeof total !== "number") return null;
  return { completed, total, ...(typeof currentPath === "string" ? { currentPath } : {}) };
}
