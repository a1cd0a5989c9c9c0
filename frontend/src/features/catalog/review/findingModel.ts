// The finding tabs' pure rules: the duplicate and junk decisions, the
// actions and confirmations they send, and how an apply reduces the scan
// result the review screen holds.
import type { CatalogScanResult } from "../model/discover";
import type { DestructiveAction } from "../model/settings";
import { HOLDING_FOLDER_MISSING, type DuplicateCluster, type JunkFinding } from "./reviewModel";

export type DedupeDecision = "recycle-others" | "delete-others" | "move-others" | "skip";

export const DEDUPE_DECISIONS: readonly { value: DedupeDecision; label: string }[] = [
  { value: "recycle-others", label: "Recycle others" },
  { value: "delete-others", label: "Delete others" },
  { value: "move-others", label: "Move to holding" },
  { value: "skip", label: "Skip group" },
];

export type JunkAction = "recycle" | "move" | "delete" | "skip";

export const JUNK_ACTIONS: readonly { value: JunkAction; label: string }[] = [
  { value: "recycle", label: "Move to recycle" },
  { value: "move", label: "Move to holding folder" },
  { value: "delete", label: "Delete permanently" },
  { value: "skip", label: "Skip (no-op)" },
];

export function defaultDedupeDecision(action: DestructiveAction): DedupeDecision {
  return action === "delete" ? "delete-others" : action === "move" ? "move-others" : "recycle-others";
}

export interface GroupChoice {
  decision: DedupeDecision;
  keepPath: string;
}

/** Each group's starting choice: the default action, keeping the recommended member (else the first). */
export function initialGroupChoices(clusters: readonly DuplicateCluster[], action: DestructiveAction): Record<string, GroupChoice> {
  const choices: Record<string, GroupChoice> = {};
  for (const cluster of clusters) {
    const keep = cluster.members[cluster.recommendedKeepIndex] ?? cluster.members[0];
    choices[cluster.id] = { decision: defaultDedupeDecision(action), keepPath: keep?.path ?? "" };
  }
  return choices;
}

export function dedupeToolbarText(clusters: readonly DuplicateCluster[]): string {
  const losers = clusters.reduce((sum, cluster) => sum + Math.max(0, cluster.members.length - 1), 0);
  return `${clusters.length} cluster(s) · ${losers} candidate loser(s)`;
}

export type DedupeActionPayload =
  | { type: "skip"; clusterId: string }
  | { type: "delete-others" | "recycle-others"; clusterId: string; keepPath: string }
  | { type: "move-others"; clusterId: string; keepPath: string; destDir: string };

/**
 * What an apply asks before it sends anything: a refusal (no holding
 * folder), the questions to confirm in order, and the payload.
 */
export interface PreparedApply<P> {
  refusal: string | null;
  confirmations: string[];
  payload: P | null;
  /** Paths the apply acts on, for the reduction and the applied marks. */
  actedPaths: string[];
}

export function prepareDedupeApply(
  clusters: readonly DuplicateCluster[],
  choices: Record<string, GroupChoice>,
  holding: string | null,
): PreparedApply<{ actions: DedupeActionPayload[]; clusters: { id: string; memberPaths: string[] }[] }> {
  const choiceOf = (cluster: DuplicateCluster): GroupChoice => choices[cluster.id] ?? initialGroupChoices([cluster], "recycle")[cluster.id]!;
  const decisions = clusters.map((cluster) => ({ cluster, choice: choiceOf(cluster) }));
  const moving = decisions.filter(({ choice }) => choice.decision === "move-others");
  if (moving.length > 0 && !holding) return { refusal: HOLDING_FOLDER_MISSING, confirmations: [], payload: null, actedPaths: [] };
  const confirmations: string[] = [];
  if (decisions.some(({ choice }) => choice.decision === "delete-others")) confirmations.push("Permanently delete duplicate files? This cannot be undone.");
  const movedFiles = moving.reduce((sum, { cluster, choice }) => sum + cluster.members.filter((member) => member.path !== choice.keepPath).length, 0);
  if (movedFiles > 0) confirmations.push(`Move ${movedFiles} duplicate file(s) to holding folder "${holding}"? This changes files on disk.`);
  const actions = decisions.map(({ cluster, choice }): DedupeActionPayload => {
    if (choice.decision === "skip") return { type: "skip", clusterId: cluster.id };
    if (choice.decision === "move-others") return { type: "move-others", clusterId: cluster.id, keepPath: choice.keepPath, destDir: holding! };
    return { type: choice.decision, clusterId: cluster.id, keepPath: choice.keepPath };
  });
  const actedPaths = decisions
    .filter(({ choice }) => choice.decision !== "skip")
    .flatMap(({ cluster, choice }) => cluster.members.filter((member) => member.path !== choice.keepPath).map((member) => member.path));
  return {
    refusal: null,
    confirmations,
    payload: { actions, clusters: clusters.map((cluster) => ({ id: cluster.id, memberPaths: cluster.members.map((member) => member.path) })) },
    actedPaths,
  };
}

/** The groups an apply acted on (any decision but skip). */
export function actedGroupIds(choices: Record<string, GroupChoice>): Set<string> {
  return new Set(Object.entries(choices).filter(([, choice]) => choice.decision !== "skip").map(([id]) => id));
}

/** The groups acted on whose every file other than the kept one the apply removed or moved. */
export function whollyAppliedGroups(
  clusters: readonly DuplicateCluster[],
  choices: Record<string, GroupChoice>,
  applied: readonly string[],
): Set<string> {
  const done = new Set(applied);
  const acted = actedGroupIds(choices);
  return new Set(
    clusters
      .filter((cluster) => acted.has(cluster.id))
      .filter((cluster) => cluster.members.every((member) => member.path === choices[cluster.id]?.keepPath || done.has(member.path)))
      .map((cluster) => cluster.id),
  );
}

/** The confidence the slider stands for, kept on its 0.05 steps so 1.0 means exactly 1. */
export function sliderValue(raw: number): number {
  return Math.round(Math.min(1, Math.max(0, raw)) * 20) / 20;
}

export function percent(value: number): string {
  return `${Math.round(value * 100)}%`;
}

/** The junk findings at or above the slider's confidence. */
export function junkAutoSelection(findings: readonly JunkFinding[], threshold: number): Set<string> {
  return new Set(findings.filter((finding) => finding.confidence >= threshold - 1e-9).map((finding) => finding.path));
}

export function prepareJunkApply(
  selected: readonly string[],
  action: JunkAction,
  holding: string | null,
): PreparedApply<{ actions: ({ type: JunkAction; path: string } | { type: "move"; path: string; destDir: string })[] }> {
  if (selected.length === 0) return { refusal: null, confirmations: [], payload: null, actedPaths: [] };
  if (action === "move" && !holding) return { refusal: HOLDING_FOLDER_MISSING, confirmations: [], payload: null, actedPaths: [] };
  const files = `${selected.length} selected junk file(s)`;
  const confirmations =
    action === "delete"
      ? [`Permanently delete ${files}? This cannot be undone.`]
      : action === "move"
        ? [`Move ${files} to holding folder "${holding}"? This changes files on disk.`]
        : action === "recycle"
          ? [`Move ${files} to recycle? This removes them from their current folders.`]
          : [];
  const actions = selected.map((path) => (action === "move" ? { type: "move" as const, path, destDir: holding! } : { type: action, path }));
  return { refusal: null, confirmations, payload: { actions }, actedPaths: action === "skip" ? [] : [...selected] };
}

export function bitrateText(bitsPerSecond: number | null | undefined): string {
  return typeof bitsPerSecond === "number" && Number.isFinite(bitsPerSecond) ? `${Math.round(bitsPerSecond / 1000)} kbps` : "-";
}

/** The scan result without the duplicate groups an apply acted on. */
export function reduceScanByGroups(scan: CatalogScanResult | null, groupIds: ReadonlySet<string>): CatalogScanResult | null {
  if (!scan) return null;
  return { ...scan, clusters: scan.clusters.filter((cluster) => !groupIds.has(cluster.id)) };
}

/** The scan result without the junk findings an apply acted on. */
export function reduceScanByJunk(scan: CatalogScanResult | null, paths: readonly string[]): CatalogScanResult | null {
  if (!scan) return null;
  const gone = new Set(paths);
  return { ...scan, junk: scan.junk.filter((finding) => !gone.has(finding.path)) };
}
