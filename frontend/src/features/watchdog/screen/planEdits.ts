import type { WatchPlan } from "../model/types";

// Edits of a watch's picture and video plans, kept apart from the panels.

export interface PlanPictureEncoding {
  preset: "high" | "custom" | "lossless";
  qualityValue: number;
  lossless: boolean;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function encodingFrom(value: unknown): PlanPictureEncoding | undefined {
  if (!isRecord(value) || typeof value.qualityValue !== "number") return undefined;
  const preset = value.preset === "custom" || value.preset === "lossless" ? value.preset : "high";
  return { preset, qualityValue: value.qualityValue, lossless: value.lossless === true };
}

/** The encoding of one output format: its own entry, else the plan's quality. */
export function pictureEncodingOf(plan: WatchPlan, format: string): PlanPictureEncoding {
  const byFormat = isRecord(plan.qualityByFormat) ? plan.qualityByFormat : {};
  return encodingFrom(byFormat[format]) ?? encodingFrom(plan.quality) ?? { preset: "high", qualityValue: 85, lossless: false };
}

export function withPictureEncoding(plan: WatchPlan, format: string, encoding: PlanPictureEncoding): WatchPlan {
  const byFormat = isRecord(plan.qualityByFormat) ? plan.qualityByFormat : {};
  return { ...plan, qualityByFormat: { ...byFormat, [format]: encoding } };
}

/** The targets with a copy of one added after it: a new id and "<label> copy". */
export function duplicateTarget<T extends { id: string; label: string }>(targets: readonly T[], id: string, newId: string): T[] {
  const index = targets.findIndex((target) => target.id === id);
  if (index < 0) return [...targets];
  const source = targets[index]!;
  const copy = { ...structuredClone(source), id: newId, label: `${source.label} copy` };
  return [...targets.slice(0, index + 1), copy, ...targets.slice(index + 1)];
}

/** The targets without one; the last target is never removed. */
export function withoutTarget<T extends { id: string }>(targets: readonly T[], id: string): T[] {
  if (targets.length <= 1) return [...targets];
  return targets.filter((target) => target.id !== id);
}
