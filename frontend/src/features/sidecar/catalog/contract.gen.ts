// Generated from contracts/catalog-module.schema.json; do not edit. After
// changing the contract, regenerate with
//   npx vitest run src/features/sidecar/catalog/contract.test.ts --update

/**
 * A path as the caller sent it or as the walk found it.
 */
export type CatalogPath = string;
/**
 * Milliseconds since the epoch.
 */
export type CatalogMillis = number;
export type CatalogCount = number;
/**
 * A positive integer; the job rows compare it with 0.
 */
export type CatalogScanId = number;
/**
 * The kind of a file decided by its content.
 */
export type CatalogContentKind = "audio" | "image" | "video" | "document" | "archive" | "other";
/**
 * Null for a transfer the module does not hold.
 */
export type CatalogSaveTransferReply = null;
/**
 * Null for an inventory the module does not hold.
 */
export type CatalogSaveInventoryReply = null;

export interface CatalogContract {
  replies: CatalogReplies;
  events: CatalogEvents;
}
/**
 * The payload of a successful answer, by command.
 */
export interface CatalogReplies {
  catalog_list_roots: CatalogListRootsReply;
  catalog_register_root: CatalogRegisterRootReply;
  catalog_touch_scan: CatalogTouchScanReply;
  catalog_remove_root: CatalogRemoveRootReply;
  catalog_list_scans: CatalogListScansReply;
  catalog_dismiss_scan: CatalogDismissScanReply;
  cancel_scan: CatalogCancelScanReply;
  catalog_index_walk: CatalogIndexWalkReply;
  scan_folder: CatalogScanResult;
  catalog_get_save_transfer: CatalogSaveTransferReply;
  catalog_get_save_inventory: CatalogSaveInventoryReply;
  catalog_index_scan: CatalogIndexScanReply;
  catalog_list_inbox: CatalogListInboxReply;
  catalog_mark_applied: CatalogMarkAppliedReply;
  catalog_hydrate_review: CatalogHydrateReviewReply;
  catalog_build_plan: CatalogBuildPlanReply;
  catalog_apply_plan: CatalogApplyPlanReply;
  catalog_list_preserve_items: CatalogListPreserveItemsReply;
  catalog_set_preserve_mark: CatalogSetPreserveMarkReply;
}
export interface CatalogListRootsReply {
  roots: CatalogRoot[];
}
/**
 * A registered library root. `fileCount` counts the live rows below it; `online` comes from a stat of the folder.
 */
export interface CatalogRoot {
  id: string;
  label: string;
  rootPath: CatalogPath;
  registeredAt: CatalogMillis;
  lastSeenAt: CatalogMillis;
  fileCount: CatalogCount;
  online?: boolean;
  lastScanAt: CatalogMillis | null;
}
export interface CatalogRegisterRootReply {
  root: CatalogRoot;
}
export interface CatalogTouchScanReply {
  root: CatalogRoot;
}
export interface CatalogRemoveRootReply {
  removed: boolean;
}
export interface CatalogListScansReply {
  scans: CatalogScanRecord[];
}
/**
 * A discovery run. Cancelled and interrupted runs are resumable from their checkpoint (`lastDir`, the last folder finished).
 */
export interface CatalogScanRecord {
  id: CatalogScanId;
  phase: string;
  mode: "catalog-index" | "cleanup";
  status: "running" | "cancelled" | "interrupted" | "finished" | "dismissed";
  rootPaths: CatalogPath[];
  filesSeen: CatalogCount;
  lastDir?: CatalogPath;
  startedAt: CatalogMillis;
}
export interface CatalogDismissScanReply {
  dismissed: boolean;
}
export interface CatalogCancelScanReply {
  cancelled: boolean;
}
/**
 * `filesIndexedByRoot` is keyed by the paths as sent.
 */
export interface CatalogIndexWalkReply {
  cancelled: boolean;
  scanId: CatalogScanId;
  filesIndexed: CatalogCount;
  filesIndexedByRoot: {
    [k: string]: CatalogCount | undefined;
  };
  truncated: boolean;
  warnings: string[];
}
/**
 * A cancelled scan carries exactly one warning that says "cancel"; the other warnings give counts, never file names.
 */
export interface CatalogScanResult {
  startedAt: CatalogMillis;
  finishedAt: CatalogMillis;
  durationMs: CatalogCount;
  filesScanned: CatalogCount;
  truncated: boolean;
  warnings: string[];
  files: CatalogScannedFile[];
  clusters: CatalogCluster[];
  junk: CatalogFinding[];
  loudness: CatalogFinding[];
  trimSilence?: CatalogFinding[];
  metadataProposals: CatalogFinding[];
  scanId?: CatalogScanId;
}
export interface CatalogScannedFile {
  path: CatalogPath;
  size: CatalogCount;
  kind: CatalogContentKind;
  extension: string;
  modifiedMs: number;
  media?: CatalogMediaDetails;
}
/**
 * What a probe learned: ffprobe for audio and video, the image header for pictures.
 */
export interface CatalogMediaDetails {
  durationSec?: number;
  bitRate?: number;
  container?: string;
  tags?: {
    [k: string]: string | undefined;
  };
  audioCodec?: string;
  sampleRate?: number;
  channels?: number;
  videoCodec?: string;
  width?: number;
  height?: number;
  bands?: number;
  loader?: string;
}
export interface CatalogCluster {
  id: string;
}
export interface CatalogFinding {
  path: CatalogPath;
}
/**
 * Open inbox items written from the findings the module recorded for those paths.
 */
export interface CatalogIndexScanReply {
  indexed: CatalogCount;
}
export interface CatalogListInboxReply {
  items: CatalogInboxItem[];
  total: CatalogCount;
}
export interface CatalogInboxItem {
  /**
   * The kind and the path, "<kind>:<path>".
   */
  id: string;
  kind:
    | "exact_duplicate"
    | "perceptual_duplicate"
    | "junk"
    | "loudness"
    | "trim_silence"
    | "metadata"
    | "rename"
    | "keeper";
  sourcePath: CatalogPath;
  destinationPath?: CatalogPath;
  /**
   * "review" marks an outlier: a finding that waits for a person's decision.
   */
  proposedAction: string;
  riskLevel: "low" | "medium" | "high";
  keepScore?: number;
  reason: string;
}
export interface CatalogMarkAppliedReply {
  marked: CatalogCount;
}
export interface CatalogHydrateReviewReply {
  /**
   * True once the catalog holds an inbox of its own.
   */
  fromCatalog: boolean;
  counts: {
    inbox: CatalogCount;
    dedupe: CatalogCount;
    junk: CatalogCount;
    loudness: CatalogCount;
    trimSilence: CatalogCount;
    metadata: CatalogCount;
    rename: CatalogCount;
  };
  clusters: CatalogCluster[];
  junk: CatalogFinding[];
  loudness: CatalogFinding[];
  trimSilence: CatalogFinding[];
  metadataProposals: CatalogFinding[];
  indexedFiles: {
    path: CatalogPath;
  }[];
}
export interface CatalogBuildPlanReply {
  rows: CatalogPlanRow[];
  summary: CatalogPlanSummary;
}
export interface CatalogPlanRow {
  /**
   * An inbox item's id, or "keeper:<path>" for an organise keeper.
   */
  id: string;
  action: string;
  kind: string;
  sourcePath: CatalogPath;
  destinationPath?: CatalogPath;
  riskLevel: "low" | "medium" | "high";
  undoAvailable: boolean;
  reason: string;
}
export interface CatalogPlanSummary {
  total: CatalogCount;
  byAction: {
    [k: string]: CatalogCount | undefined;
  };
}
export interface CatalogApplyPlanReply {
  applied: CatalogCount;
  failed: CatalogCount;
  skipped: CatalogCount;
  /**
   * Null when nothing was moved.
   */
  undoJournalPath: CatalogPath | null;
  errors: string[];
}
export interface CatalogListPreserveItemsReply {
  items: CatalogPreserveItem[];
  total: CatalogCount;
  counts: {
    preserved: CatalogCount;
    skipped: CatalogCount;
    undecided: CatalogCount;
  };
}
export interface CatalogPreserveItem {
  /**
   * The indexed file's path.
   */
  id: string;
  name: string;
  path: CatalogPath;
  preserveStatus: "undecided" | "preserved" | "skipped";
  online: boolean;
}
export interface CatalogSetPreserveMarkReply {
  marked: CatalogCount;
}
/**
 * The payload of an event, by name.
 */
export interface CatalogEvents {
  "scan-progress": CatalogScanProgress;
}
/**
 * At most ten a second while a walk or scan runs.
 */
export interface CatalogScanProgress {
  phase: "catalog-index" | "search" | "probe";
  progress: number;
  filesSeen: CatalogCount;
  message?: string;
}
