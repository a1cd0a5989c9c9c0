// The metadata tab's pure rules: which proposals pass the confidence floor,
// what an apply sends, how the list pages, and how the scan result shrinks
// once tags are written.
import type { CatalogScanResult } from "../model/discover";
import { sliderValue } from "./findingModel";
import type { ApplyToolReply } from "./reviewApi";
import type { MetadataDiff, MetadataProposal } from "./reviewModel";

export const METADATA_PAGE_SIZE = 100;
export const DEFAULT_METADATA_FLOOR = 0.5;

export function meetsFloor(diff: MetadataDiff, floor: number): boolean {
  return diff.confidence >= floor;
}

/** The proposals with at least one change at or above the floor. */
export function proposalsAtFloor(proposals: readonly MetadataProposal[], floor: number): MetadataProposal[] {
  return proposals.filter((proposal) => proposal.diffs.some((diff) => meetsFloor(diff, floor)));
}

export interface MetadataFix {
  path: string;
  fields: Record<string, string | null>;
}

/** For each proposal at the floor, its path and the proposed values of the changes that reach it. */
export function metadataFixes(proposals: readonly MetadataProposal[], floor: number): MetadataFix[] {
  return proposalsAtFloor(proposals, floor).map((proposal) => ({
    path: proposal.path,
    fields: Object.fromEntries(proposal.diffs.filter((diff) => meetsFloor(diff, floor)).map((diff) => [diff.field, diff.proposed])),
  }));
}

export function metadataPageCount(total: number): number {
  return Math.max(1, Math.ceil(total / METADATA_PAGE_SIZE));
}

/** The proposals of one page (numbered from 1), the page kept within range. */
export function metadataPage<T>(list: readonly T[], page: number): T[] {
  const last = metadataPageCount(list.length);
  const shown = Math.min(Math.max(1, page), last);
  return list.slice((shown - 1) * METADATA_PAGE_SIZE, shown * METADATA_PAGE_SIZE);
}

/** "Showing <first>-<last> of <N> matching proposals." */
export function metadataPageLine(page: number, total: number): string {
  const shown = Math.min(Math.max(1, page), metadataPageCount(total));
  const first = total === 0 ? 0 : (shown - 1) * METADATA_PAGE_SIZE + 1;
  const last = Math.min(shown * METADATA_PAGE_SIZE, total);
  return `Showing ${first}-${last} of ${total} matching proposals.`;
}

export function tagValueText(value: string | null): string {
  return value === null ? "(empty)" : value;
}

/** A saved preset's floor when it holds a usable one, else the current floor. */
export function floorFromPreset(current: number, settings: Record<string, unknown>): number {
  const floor = settings.confidenceFloor;
  return typeof floor === "number" && Number.isFinite(floor) && floor >= 0 && floor <= 1 ? sliderValue(floor) : current;
}

/** The files the tool reports written; a skipped or failed file keeps its proposal. */
export function writtenPaths(reply: ApplyToolReply): string[] {
  return (reply.results ?? []).filter((result) => result.ok).map((result) => result.path);
}

/** The catalog item of each file's metadata proposal, so its other proposals stay open. */
export function metadataItemIds(paths: readonly string[]): string[] {
  return paths.map((path) => `metadata:${path}`);
}

/** The scan result without the proposals of the files whose tags were written. */
export function reduceScanByMetadata(scan: CatalogScanResult | null, paths: readonly string[]): CatalogScanResult | null {
  if (!scan) return null;
  const gone = new Set(paths);
  return { ...scan, metadataProposals: scan.metadataProposals.filter((proposal) => !gone.has(proposal.path)) };
}
