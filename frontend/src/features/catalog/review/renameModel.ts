// The rename tab's pure rules: the template it starts from and what a saved
// preset changes, what a preview and an apply send, the plan's summary and
// pages, and how the scan result follows the files to their new names.
import type { CatalogReply } from "../../sidecar";
import type { CatalogScanResult } from "../model/discover";
import { defaultCatalogSettings, type CatalogSettings, type RenameTemplate } from "../model/settings";
import type { ApplyOutcome } from "./reviewModel";

export type RenamePlan = CatalogReply<"plan_rename">;
export type RenamePlanRow = RenamePlan["rows"][number];
export type RenameReply = CatalogReply<"apply_rename">;

export const RENAME_TOKENS = [
  "originalName",
  "ext",
  "title",
  "artist",
  "albumArtist",
  "album",
  "year",
  "trackNumber",
  "discNumber",
  "genre",
  "bitrate",
  "date",
  "parentDir",
] as const;

export const RENAME_PAGE_SIZE = 100;

export interface RenameChoice {
  template: RenameTemplate;
  /** Where renamed files go instead of their own folders; not kept in the settings. */
  outputRoot: string;
}

export function renameChoiceFromSettings(settings: Pick<CatalogSettings, "renameTemplate">): RenameChoice {
  return { template: { ...settings.renameTemplate }, outputRoot: "" };
}

/**
 * A saved rename preset replaces the template (its fields of the right kind
 * over the defaults) and keeps the output root.
 */
export function renameChoiceFromPreset(current: RenameChoice, settings: Record<string, unknown>): RenameChoice {
  const template = { ...defaultCatalogSettings().renameTemplate };
  const stored = settings.template;
  if (stored && typeof stored === "object") {
    const fields = stored as Record<string, unknown>;
    for (const key of ["filenameTemplate", "folderTemplate"] as const) {
      if (typeof fields[key] === "string") template[key] = fields[key];
    }
    for (const key of ["asciiOnly", "underscoreSpaces", "lowercase"] as const) {
      if (typeof fields[key] === "boolean") template[key] = fields[key];
    }
  }
  return { template, outputRoot: current.outputRoot };
}

export function renamePlanPayload(candidates: readonly string[], choice: RenameChoice) {
  const outputRoot = choice.outputRoot.trim();
  return {
    files: [...candidates],
    template: { ...choice.template, ...(outputRoot ? { outputRoot } : {}) },
    autoResolveCollisions: true,
  };
}

export function hasWarning(row: RenamePlanRow): boolean {
  return typeof row.warning === "string" && row.warning !== "";
}

/** The rows an apply sends: changed and not held back by a warning. */
export function rowsToApply(plan: RenamePlan): RenamePlanRow[] {
  return plan.rows.filter((row) => row.changed && !hasWarning(row));
}

export function renamePlanSummary(plan: RenamePlan): string {
  const changed = plan.rows.filter((row) => row.changed).length;
  const warned = plan.rows.filter(hasWarning).length;
  return `${changed} changed · ${warned} warning(s) · ${plan.unresolvedCollisions.length} collision group(s)`;
}

export function pageCount(total: number): number {
  return Math.max(1, Math.ceil(total / RENAME_PAGE_SIZE));
}

/** The rows of a 1-based page, the page clamped to those that exist. */
export function pageRows<T>(rows: readonly T[], page: number): T[] {
  const shown = Math.min(Math.max(1, page), pageCount(rows.length));
  return rows.slice((shown - 1) * RENAME_PAGE_SIZE, shown * RENAME_PAGE_SIZE);
}

/** "Showing <first>-<last> of <N> rows.", only when the rows need more than one page. */
export function pageLabel(total: number, page: number): string | null {
  if (total <= RENAME_PAGE_SIZE) return null;
  const shown = Math.min(Math.max(1, page), pageCount(total));
  const first = (shown - 1) * RENAME_PAGE_SIZE + 1;
  return `Showing ${first}-${Math.min(total, shown * RENAME_PAGE_SIZE)} of ${total} rows.`;
}

export interface RenamedFile {
  inputPath: string;
  outputPath: string;
}

export function renamedFiles(reply: RenameReply): RenamedFile[] {
  return reply.results.filter((result) => result.ok).map(({ inputPath, outputPath }) => ({ inputPath, outputPath }));
}

export function outcomeOfRename(reply: RenameReply): ApplyOutcome {
  return {
    applied: reply.ok,
    failed: reply.failed,
    skipped: reply.skipped,
    journalPaths: reply.undoJournalPath ? [reply.undoJournalPath] : [],
    recoveryErrors: reply.recoveryErrors,
  };
}

/** The catalog item of each renamed file's rename proposal, so its other proposals stay open. */
export function renameItemIds(renamed: readonly RenamedFile[]): string[] {
  return renamed.map((file) => `rename:${file.inputPath}`);
}

/**
 * The scan result with every renamed file under its new path: its files,
 * duplicate-group members, junk, loudness, edge-silence and metadata
 * findings.
 */
export function reduceScanByRenames(scan: CatalogScanResult | null, renamed: readonly RenamedFile[]): CatalogScanResult | null {
  if (!scan) return null;
  const to = new Map(renamed.map((file) => [file.inputPath, file.outputPath]));
  if (to.size === 0) return scan;
  const moved = <T extends { path: string }>(item: T): T => {
    const next = to.get(item.path);
    return next === undefined ? item : { ...item, path: next };
  };
  const clusters = scan.clusters.map((cluster) =>
    Array.isArray(cluster.members) ? { ...cluster, members: (cluster.members as { path: string }[]).map(moved) } : cluster,
  );
  return {
    ...scan,
    files: scan.files.map(moved),
    clusters,
    junk: scan.junk.map(moved),
    loudness: scan.loudness.map(moved),
    ...(scan.trimSilence ? { trimSilence: scan.trimSilence.map(moved) } : {}),
    metadataProposals: scan.metadataProposals.map(moved),
  };
}
