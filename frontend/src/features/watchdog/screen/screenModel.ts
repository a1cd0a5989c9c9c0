import { validateWatchForEnable } from "../model/record";
import type { WatchModule, WatchRecord } from "../model/types";

// The Watchdog screen's wording and field rules, kept apart from the markup.

export const MODULE_LABELS: Record<WatchModule, string> = { audio: "Audio", pictures: "Pictures", video: "Video" };

export function triggerSummary(watch: WatchRecord): string {
  const parts: string[] = [];
  if (watch.triggers.onNewFiles) parts.push("folder");
  if (typeof watch.triggers.intervalMs === "number" && watch.triggers.intervalMs > 0) parts.push("interval");
  return parts.length > 0 ? parts.join(" + ") : "no trigger";
}

export function listSubtitle(watch: WatchRecord, unsaved: boolean): string {
  return `${MODULE_LABELS[watch.module]} · ${triggerSummary(watch)}${unsaved ? " · Not saved" : ""}`;
}

/** Minutes typed in the interval field as milliseconds: at least one minute; text that is not a number counts as 1. */
export function intervalFromMinutes(text: string): number {
  const minutes = Number.parseFloat(text);
  if (!Number.isFinite(minutes)) return 60_000;
  return Math.max(1, minutes) * 60_000;
}

export function minutesOfInterval(intervalMs: number): number {
  return Math.round(intervalMs / 60_000);
}

function folderCount(watch: WatchRecord): string {
  const n = watch.input.folders.filter((folder) => folder.trim() !== "").length;
  return `${n} ${n === 1 ? "folder" : "folders"}`;
}

export function startStopLabel(watch: WatchRecord, previewedCount: number | undefined): string {
  if (watch.enabled) return "Stop watching";
  if (!validateWatchForEnable(watch).canEnable) return "Start watching";
  const folders = folderCount(watch);
  if (watch.existingFilesPolicy === "new-only") return `Start watching ${folders}: only new files`;
  if (previewedCount === undefined) return `Start watching ${folders}: convert files already there once`;
  return `Start watching ${folders}: convert ${previewedCount === 1 ? "1 file" : `${previewedCount} files`} already there`;
}

/** The hint under the editor for a watch that is not enabled, or undefined. */
export function footerHint(watch: WatchRecord, previewedCount: number | undefined): string | undefined {
  if (watch.enabled) return undefined;
  const validation = validateWatchForEnable(watch);
  if (watch.existingFilesPolicy === "convert-existing" && previewedCount !== undefined && validation.canEnable) {
    const files = previewedCount === 1 ? "matching file" : "matching files";
    return `This will convert ${previewedCount} ${files} now (at most 2000 per run). Click Start watching again to continue.`;
  }
  if (validation.canEnable) return undefined;
  return validation.errors[0] ?? "Finish this watch before starting.";
}

/** Every target's conflict set to one choice, or the plan's own conflict for audio and pictures. */
export function withConflict(watch: WatchRecord, choice: string): WatchRecord {
  const plan = { ...watch.output.plan };
  if (watch.module === "video") {
    const targets = Array.isArray(plan.targets) ? plan.targets : [];
    plan.targets = targets.map((target) => ({ ...(target as Record<string, unknown>), conflict: choice }));
  } else {
    plan.onConflict = choice;
  }
  return { ...watch, output: { ...watch.output, plan } };
}

export function conflictOf(watch: WatchRecord): string {
  const plan = watch.output.plan;
  if (watch.module === "video") {
    const first = Array.isArray(plan.targets) ? (plan.targets[0] as Record<string, unknown> | undefined) : undefined;
    return typeof first?.conflict === "string" ? first.conflict : "overwrite";
  }
  return typeof plan.onConflict === "string" ? plan.onConflict : "overwrite";
}
