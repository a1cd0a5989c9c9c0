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
/**
 * Files deleted for good; the undo skips them.
 */
export type CatalogCount1 = number;
/**
 * Steps left in the journal for a later undo: the failed and skipped ones.
 */
export type CatalogCount2 = number;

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
  apply_dedupe: CatalogApplyDedupeReply;
  apply_junk: CatalogApplyJunkReply;
  revert_apply_journal: CatalogRevertJournalReply;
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
  clusters: CatalogDuplicateCluster[];
  junk: CatalogJunkFinding[];
  loudness: CatalogLoudnessMeasurement[];
  trimSilence?: CatalogTrimSilenceFinding[];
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
/**
 * Files of one content. The paths of one inode (hard links) appear once.
 */
export interface CatalogDuplicateCluster {
  /**
   * Unique across scans; the apply tools act only on groups the module recorded under this id.
   */
  id: string;
  kind: CatalogContentKind;
  /**
   * "exact": every member has the same SHA-256. "perceptual-image": pictures whose difference hashes lie within a few bits; a permanent delete still removes only exact copies of the kept file.
   */
  strategy: "exact" | "perceptual-image";
  fullHash?: string;
  /**
   * @minItems 2
   */
  members: CatalogDuplicateMember[];
  recommendedKeepIndex: CatalogCount;
}
export interface CatalogDuplicateMember {
  path: CatalogPath;
  sizeBytes: CatalogCount;
  /**
   * Bits per second, when the probe knows it.
   */
  bitrate?: number;
  /**
   * Higher for higher resolution and bitrate, a lossless format and a shorter path.
   */
  score: number;
}
/**
 * One reason per rule that matched; the confidence combines them.
 */
export interface CatalogJunkFinding {
  path: CatalogPath;
  kind: CatalogContentKind;
  sizeBytes: CatalogCount;
  confidence: number;
  /**
   * @minItems 1
   */
  reasons: string[];
  detail?: string;
}
/**
 * EBU R128 over the first audio stream; null values when it could not be measured.
 */
export interface CatalogLoudnessMeasurement {
  path: CatalogPath;
  integratedLufs: number | null;
  loudnessRangeLu: number | null;
  truePeakDbtp: number | null;
  note?: string;
  /**
   * "ffmpeg not found" when FFmpeg is missing.
   */
  error?: string;
}
/**
 * Silence below -50 dB at the head and tail; `shouldTrim` from half a second at either end.
 */
export interface CatalogTrimSilenceFinding {
  path: CatalogPath;
  leadingSec: number | null;
  trailingSec: number | null;
  shouldTrim: boolean;
  note?: string;
  error?: string;
}
export interface CatalogFinding {
  path: CatalogPath;
}
/**
 * What an apply of duplicate or junk actions did. Only groups and findings the module recorded are acted on, each file after a fresh check.
 */
export interface CatalogApplyDedupeReply {
  applied: CatalogCount;
  failed: CatalogCount;
  skipped: CatalogCount;
  /**
   * Null when nothing was changed.
   */
  undoJournalPath: CatalogPath | null;
  /**
   * One sentence per file left as it was or that could not be handled, and for a journal that could not be written.
   */
  recoveryErrors: string[];
  irreversibleCount: CatalogCount1;
}
/**
 * What an apply of duplicate or junk actions did. Only groups and findings the module recorded are acted on, each file after a fresh check.
 */
export interface CatalogApplyJunkReply {
  applied: CatalogCount;
  failed: CatalogCount;
  skipped: CatalogCount;
  /**
   * Null when nothing was changed.
   */
  undoJournalPath: CatalogPath | null;
  /**
   * One sentence per file left as it was or that could not be handled, and for a journal that could not be written.
   */
  recoveryErrors: string[];
  irreversibleCount: CatalogCount1;
}
/**
 * Undoes a journal the module wrote and nobody changed since, newest step first; a step whose file changed since is skipped with a sentence.
 */
export interface CatalogRevertJournalReply {
  reverted: CatalogCount;
  failed: CatalogCount;
  skipped: CatalogCount;
  remaining: CatalogCount2;
  errors: string[];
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
  phase: "catalog-index" | "search" | "probe" | "dedupe" | "junk" | "loudness" | "trim_silence";
  progress: number;
  filesSeen: CatalogCount;
  message?: string;
}
