// The clean-up review's vocabulary and pure rules: stages and tabs, where
// the lists come from, what a plan stages, and the texts of the action bar,
// the result card and the cross-drive panel.
import { formatCount } from "../../../lib/text";
import type { CatalogScanResult } from "../model/discover";
import { loudnessTargetLabel, type CatalogSettings } from "../model/settings";

export interface DuplicateMember {
  path: string;
  sizeBytes: number;
  bitrate?: number | null;
  score: number;
}
export interface DuplicateCluster {
  id: string;
  kind: string;
  strategy: string;
  members: DuplicateMember[];
  recommendedKeepIndex: number;
}
export interface JunkFinding {
  path: string;
  kind: string;
  sizeBytes: number;
  confidence: number;
  reasons: string[];
  detail?: string;
}
export interface LoudnessMeasurement {
  path: string;
  integratedLufs: number | null;
  loudnessRangeLu: number | null;
  truePeakDbtp: number | null;
  note?: string;
  error?: string;
}
export interface TrimSilenceFinding {
  path: string;
  leadingSec: number | null;
  trailingSec: number | null;
  shouldTrim: boolean;
  note?: string;
  error?: string;
}
export interface MetadataDiff {
  field: string;
  current: string | null;
  proposed: string | null;
  confidence: number;
  reason: string;
}
export interface MetadataProposal {
  path: string;
  meanConfidence: number;
  diffs: MetadataDiff[];
  warnings: string[];
}

export interface ReviewCounts {
  inbox: number;
  dedupe: number;
  junk: number;
  loudness: number;
  trimSilence: number;
  metadata: number;
  rename: number;
}

export interface CatalogReviewData {
  fromCatalog: boolean;
  counts: ReviewCounts;
  clusters: DuplicateCluster[];
  junk: JunkFinding[];
  loudness: LoudnessMeasurement[];
  trimSilence?: TrimSilenceFinding[];
  metadataProposals: MetadataProposal[];
  indexedFiles: { path: string }[];
}

/** The lists a review screen shows, with their counts. */
export interface ReviewLists {
  counts: ReviewCounts;
  clusters: DuplicateCluster[];
  junk: JunkFinding[];
  loudness: LoudnessMeasurement[];
  trimSilence: TrimSilenceFinding[];
  metadataProposals: MetadataProposal[];
  renameCandidates: string[];
}

export interface CatalogInboxItem {
  id: string;
  kind: string;
  sourcePath: string;
  destinationPath?: string;
  proposedAction: string;
  riskLevel: string;
  keepScore?: number;
  reason: string;
}

export interface CatalogPlanRow {
  id: string;
  action: string;
  kind: string;
  sourcePath: string;
  destinationPath?: string;
  riskLevel: string;
  undoAvailable: boolean;
  reason: string;
}
export interface CatalogPlanSummary {
  total: number;
  byAction: Record<string, number>;
}

export interface ApplyOutcome {
  applied: number;
  failed: number;
  skipped: number;
  journalPaths: string[];
  error?: string;
  recoveryErrors?: string[];
  irreversibleCount?: number;
}

export interface CrossDriveGroup {
  fullHash: string;
  recommendedKeepPath: string;
  fileCount: number;
  sizeBytes: number;
  paths: string[];
}
export interface IgnoredGroup {
  fullHash: string;
  reason?: string;
}

export type ReviewStage = "Clean Up" | "Organize";
export type ReviewTab = "all" | "outliers" | "dedupe" | "junk" | "loudness" | "trim_silence" | "rename" | "metadata";

export const CLEAN_UP_TABS: readonly ReviewTab[] = ["all", "outliers", "dedupe", "junk"];
export const ORGANIZE_TABS: readonly ReviewTab[] = ["rename", "metadata", "loudness", "trim_silence"];

export const STAGE_KINDS: Record<ReviewStage, readonly string[]> = {
  "Clean Up": ["exact_duplicate", "perceptual_duplicate", "junk"],
  Organize: ["rename", "metadata", "loudness", "trim_silence"],
};

const KIND_LABELS: Record<string, string> = {
  exact_duplicate: "Exact duplicate",
  perceptual_duplicate: "Near duplicate",
  junk: "Junk",
  loudness: "Loudness",
  trim_silence: "Trim silence",
  metadata: "Metadata",
  rename: "Rename",
  keeper: "Keeper",
};

export function kindLabel(kind: string): string {
  return KIND_LABELS[kind] ?? kind;
}

/** The tab an inbox item's "Open" leads to; kinds without a tab have none. */
export function tabForKind(kind: string): ReviewTab | null {
  switch (kind) {
    case "exact_duplicate":
    case "perceptual_duplicate":
      return "dedupe";
    case "junk":
    case "loudness":
    case "trim_silence":
    case "metadata":
    case "rename":
      return kind;
    default:
      return null;
  }
}

/** The tab to show: the wanted one when this stage allows it, else its first. */
export function allowedTab(wanted: ReviewTab | null | undefined, allowed: readonly ReviewTab[]): ReviewTab {
  return wanted && allowed.includes(wanted) ? wanted : (allowed[0] ?? "all");
}

function asList<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]) : [];
}

/**
 * The catalog's lists once it has answered with its own copy; before that
 * (or when it failed) the in-memory scan result, counted by its lists.
 */
export function reviewLists(review: CatalogReviewData | null, loading: boolean, scanResult: CatalogScanResult | null): ReviewLists {
  if (review?.fromCatalog && !loading) {
    return {
      counts: review.counts,
      clusters: review.clusters,
      junk: review.junk,
      loudness: review.loudness,
      trimSilence: review.trimSilence ?? [],
      metadataProposals: review.metadataProposals,
      renameCandidates: review.indexedFiles.map((file) => file.path),
    };
  }
  const clusters = asList<DuplicateCluster>(scanResult?.clusters);
  const junk = asList<JunkFinding>(scanResult?.junk);
  const loudness = asList<LoudnessMeasurement>(scanResult?.loudness);
  const trimSilence = asList<TrimSilenceFinding>(scanResult?.trimSilence);
  const metadataProposals = asList<MetadataProposal>(scanResult?.metadataProposals);
  const renameCandidates = asList<{ path: string }>(scanResult?.files).map((file) => file.path);
  return {
    counts: {
      inbox: clusters.length + junk.length + loudness.length + trimSilence.length + metadataProposals.length,
      dedupe: clusters.length,
      junk: junk.length,
      loudness: loudness.length,
      trimSilence: trimSilence.length,
      metadata: metadataProposals.length,
      rename: renameCandidates.length,
    },
    clusters,
    junk,
    loudness,
    trimSilence,
    metadataProposals,
    renameCandidates,
  };
}

/** The "All" count of a stage. */
export function stageTotal(stage: ReviewStage, counts: ReviewCounts): number {
  return stage === "Clean Up" ? counts.dedupe + counts.junk : counts.loudness + counts.trimSilence + counts.metadata + counts.rename;
}

export function tabCount(tab: ReviewTab, stage: ReviewStage, counts: ReviewCounts, scanResult: CatalogScanResult | null): number | null {
  switch (tab) {
    case "all":
      return stageTotal(stage, counts);
    case "outliers":
      return null;
    case "dedupe":
      return counts.dedupe;
    case "junk":
      return counts.junk;
    case "loudness":
      return counts.loudness;
    case "trim_silence":
      return counts.trimSilence;
    case "rename":
      return scanResult ? scanResult.files.length : counts.rename;
    case "metadata":
      return counts.metadata;
  }
}

export const TAB_LABELS: Record<ReviewTab, string> = {
  all: "All",
  outliers: "Outliers",
  dedupe: "Duplicates",
  junk: "Junk",
  loudness: "Loudness",
  trim_silence: "Trim silence",
  rename: "Rename",
  metadata: "Metadata",
};

export function formatScanDuration(ms: number): string {
  return ms < 1000 ? `${Math.round(ms)} ms` : `${(ms / 1000).toFixed(2)} s`;
}

export function reviewSubtitle(stage: ReviewStage, scanResult: CatalogScanResult | null, fromCatalog: boolean): string {
  const parts =
    stage === "Organize"
      ? ["Review rename, metadata, loudness, and trim-silence proposals from Discover. Stage changes here before applying them."]
      : ["Act on findings from Discover. Stage changes here before applying them.", "Counts are totals; long lists load in pages."];
  if (scanResult) {
    parts.push(`Scanned ${scanResult.filesScanned} files in ${formatScanDuration(scanResult.durationMs)}.`);
    if (scanResult.truncated) parts.push("Result was truncated.");
  }
  if (fromCatalog || !scanResult) parts.push("Open items from catalog.");
  if (!scanResult) parts.push("Run a scan for junk, loudness, and metadata detectors.");
  return parts.join(" ");
}

/** Drive letters ("D:") at the start of any of the paths, sorted. */
export function driveLetters(paths: Iterable<string>): string[] {
  const letters = new Set<string>();
  for (const path of paths) {
    const match = /^([A-Za-z]:)(\/|$)/.exec(path.replace(/\\/g, "/"));
    if (match) letters.add(match[1]!.toUpperCase());
  }
  return [...letters].sort();
}

export interface StagedPlan {
  moves: CatalogPlanRow[];
  matchVolume: CatalogPlanRow[];
  trim: CatalogPlanRow[];
}

export function stagePlan(rows: readonly CatalogPlanRow[]): StagedPlan {
  return {
    moves: rows.filter((row) => Boolean(row.destinationPath) && (row.action === "move" || row.action === "review")),
    matchVolume: rows.filter((row) => row.action === "normalize"),
    trim: rows.filter((row) => row.action === "trim_silence"),
  };
}

export function stagedCount(staged: StagedPlan): number {
  return staged.moves.length + staged.matchVolume.length + staged.trim.length;
}

function joinParts(parts: string[]): string {
  if (parts.length <= 1) return parts.join("");
  return `${parts.slice(0, -1).join(", ")}, and ${parts[parts.length - 1]}`;
}

function plural(n: number, one: string, many: string): string {
  return n === 1 ? one : many;
}

function stagedParts(staged: StagedPlan, settings?: CatalogSettings): string[] {
  const parts: string[] = [];
  const moves = staged.moves.length;
  const volume = staged.matchVolume.length;
  const trim = staged.trim.length;
  if (moves > 0) parts.push(`${moves} organize ${plural(moves, "move", "moves")}`);
  if (volume > 0) {
    let part = `match volume on ${volume} ${plural(volume, "file", "files")}`;
    if (settings) {
      const label = loudnessTargetLabel(settings.loudnessTarget, settings.loudnessTargetLufs);
      part += settings.preferReplayGain ? ` (ReplayGain tags, ${label})` : ` (re-encode, destructive, ${label})`;
    }
    parts.push(part);
  }
  if (trim > 0) parts.push(`trim silence on ${trim} ${plural(trim, "file", "files")}${settings ? " (sibling *.trimmed.* files)" : ""}`);
  return parts;
}

export function stagedSummary(staged: StagedPlan): string {
  const parts = stagedParts(staged);
  return parts.length === 0 ? "0 actions staged" : `${joinParts(parts)} staged`;
}

export function applyConfirmation(staged: StagedPlan, settings: CatalogSettings): string {
  const lines = [`Apply ${joinParts(stagedParts(staged, settings))}?`, "This changes files on disk. Undo uses the apply journal."];
  if (staged.matchVolume.length > 0) {
    lines.push(
      settings.preferReplayGain
        ? "Match volume uses Settings loudness defaults. Use the Loudness tab to re-encode or pick another target."
        : "Match volume will re-encode using Settings. Originals are kept for undo. Use the Loudness tab to write tags instead.",
    );
  }
  return lines.join("\n");
}

export function planSummaryText(summary: CatalogPlanSummary): { total: string; byAction: string } {
  return {
    total: `${summary.total} planned ${plural(summary.total, "action", "actions")}`,
    byAction: Object.entries(summary.byAction)
      .map(([action, count]) => `${action}: ${count}`)
      .join(" · "),
  };
}

export function isKeeperRow(row: CatalogPlanRow): boolean {
  return row.kind === "keeper" || row.action === "keep";
}

/** Sizes of the cross-drive panel, in decimal units. */
export function decimalSize(bytes: number): string {
  if (bytes >= 1e9) return `${(bytes / 1e9).toFixed(1)} GB`;
  if (bytes >= 1e6) return `${(bytes / 1e6).toFixed(1)} MB`;
  return `${Math.round(bytes / 1e3)} KB`;
}

/** Sizes of the finding tables, in binary units; "-" when unknown. */
export function binarySize(bytes: number | null | undefined): string {
  if (typeof bytes !== "number" || !Number.isFinite(bytes) || bytes < 0) return "-";
  const units = ["B", "KB", "MB", "GB", "TB"];
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${value < 10 ? value.toFixed(1) : Math.round(value).toString()} ${units[unit]}`;
}

/** The "Paths" cell: up to three of the other copies, then how many more. */
export function crossDriveOtherPaths(group: CrossDriveGroup): string {
  const others = group.paths.filter((path) => path !== group.recommendedKeepPath).slice(0, 3);
  const more = group.paths.length > 4 ? ` · +${group.paths.length - 4} more` : "";
  return others.join(" · ") + more;
}

/** The running analysis card's texts: bar percent (null while nothing is counted yet), file and counts. */
export function analysisCardText(job: {
  currentPath?: string;
  filesToScreen: number;
  filesPartiallyHashed: number;
  filesFullyHashed: number;
}): { percent: number | null; detail: string; metric: string | null } {
  const name = job.currentPath ? job.currentPath.split(/[\\/]/).filter(Boolean).pop() : undefined;
  const detail = name ? `Hashing · ${name}` : "Hashing files";
  if (job.filesToScreen <= 0) return { percent: null, detail, metric: null };
  const screened = Math.min(job.filesPartiallyHashed, job.filesToScreen);
  let metric = `${formatCount(screened)}/${formatCount(job.filesToScreen)} files screened`;
  if (job.filesFullyHashed > 0) metric += ` · ${formatCount(job.filesFullyHashed)} hashed whole`;
  return { percent: Math.round((screened / job.filesToScreen) * 100), detail, metric };
}

export function crossDriveHeadline(groups: readonly CrossDriveGroup[], reclaimableBytes: number): string {
  return `${groups.length} byte-identical ${plural(groups.length, "group", "groups")} across registered roots · ${decimalSize(reclaimableBytes)} reclaimable if one copy kept per group`;
}

export function resultLine(outcome: ApplyOutcome): string {
  return `${outcome.applied} applied · ${outcome.failed} failed · ${outcome.skipped} skipped`;
}

/** The undo button's label, or null when nothing applied can be undone. */
export function undoButtonLabel(outcome: ApplyOutcome, label = "Undo changes"): string | null {
  const irreversible = outcome.irreversibleCount ?? 0;
  const reversible = outcome.applied - irreversible;
  if (outcome.applied > 0 && reversible <= 0) return null;
  return irreversible > 0 ? `Undo ${reversible} reversible changes` : label;
}

export interface RevertReply {
  reverted: number;
  failed: number;
  skipped: number;
  remaining: number;
  errors?: string[];
}

export function undoReport(reply: RevertReply): string {
  let text = `Undid ${reply.reverted} ${plural(reply.reverted, "change", "changes")}`;
  if (reply.failed > 0) text += ` · ${reply.failed} could not be restored`;
  if (reply.skipped > 0) text += ` · ${reply.skipped} skipped`;
  if (reply.remaining > 0) text += ` · ${reply.remaining} remaining`;
  return text;
}

/** The journal folder the person chose, as a payload field; none means the module's own. */
export function journalBaseDirOption(settings: Pick<CatalogSettings, "undoJournalDir">): { journalBaseDir?: string } {
  const dir = settings.undoJournalDir.trim();
  return dir ? { journalBaseDir: dir } : {};
}

export const HOLDING_FOLDER_MISSING = "Set a holding folder in Cleanup Settings before moving files.";

export function holdingFolder(settings: Pick<CatalogSettings, "holdingFolder">): string | null {
  const folder = settings.holdingFolder.trim();
  return folder ? folder : null;
}

export function inboxToolbarText(total: number, outliers: boolean, loading: "first" | "more" | null): string {
  const base = outliers
    ? `${total} ${plural(total, "outlier", "outliers")} needing a decision`
    : `${total} open ${plural(total, "item", "items")} in catalog inbox`;
  return base + (loading === "first" ? " · loading…" : loading === "more" ? " · loading more…" : "");
}
