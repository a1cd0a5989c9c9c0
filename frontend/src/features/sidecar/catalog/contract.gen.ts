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
 * The media kinds a save covers.
 */
export type CatalogSaveKind = "image" | "video" | "audio" | "document";
/**
 * Null for a transfer the module does not hold.
 */
export type CatalogGetSaveTransferReply = CatalogSaveTransfer | null;
/**
 * Files deleted for good; the undo skips them.
 */
export type CatalogCount1 = number;
/**
 * Files changed (tags written, re-encoded) or trimmed copies written.
 */
export type CatalogCount2 = number;
/**
 * A path as the caller sent it or as the walk found it.
 */
export type CatalogPath1 = string;
/**
 * A path as the caller sent it or as the walk found it.
 */
export type CatalogPath2 = string;
/**
 * Steps left in the journal for a later undo: the failed and skipped ones.
 */
export type CatalogCount3 = number;
/**
 * The finished (or cancelled) analysis.
 */
export type CatalogAnalyzeDuplicatesReply = CatalogDuplicateAnalysisJob;
/**
 * The SHA-256 of a group's content, in lower-case hexadecimal.
 */
export type CatalogFullHash = string;
/**
 * A path as the caller sent it or as the walk found it.
 */
export type CatalogPath3 = string;
/**
 * Files renamed.
 */
export type CatalogCount4 = number;
/**
 * Rows the module did not propose, or whose file changed or went since the preview.
 */
export type CatalogCount5 = number;
/**
 * Files whose tags were written.
 */
export type CatalogCount6 = number;
/**
 * Where the pairing stands. "pending" keeps the code (`retrying` is true when the service did not answer this poll); "approved" carries the credential, the only answer that ever does.
 */
export type CatalogTamselPollPairingReply =
  CatalogTamselPairingPending | CatalogTamselPairingEnded | CatalogTamselPairingApproved;
/**
 * Files saved in the destination after their SHA-256 matched the recorded one.
 */
export type CatalogCount7 = number;
/**
 * Files still in deep storage; the module asks for them again by itself.
 */
export type CatalogCount8 = number;
/**
 * A path as the caller sent it or as the walk found it.
 */
export type CatalogPath4 = string;
/**
 * A path as the caller sent it or as the walk found it.
 */
export type CatalogPath5 = string;
/**
 * A path as the caller sent it or as the walk found it.
 */
export type CatalogPath6 = string;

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
  catalog_start_save_inventory: CatalogStartSaveInventoryReply;
  catalog_get_save_inventory: CatalogGetSaveInventoryReply;
  catalog_cancel_save_inventory: CatalogCancelSaveInventoryReply;
  catalog_list_save_inventory_files: CatalogListSaveInventoryFilesReply;
  catalog_check_save_inventory_files: CatalogCheckSaveInventoryFilesReply;
  catalog_set_save_inventory_label: CatalogSetSaveInventoryLabelReply;
  catalog_list_save_inventories: CatalogListSaveInventoriesReply;
  catalog_find_save_duplicates: CatalogFindSaveDuplicatesReply;
  catalog_inspect_save_folder: CatalogSaveFolderInspection;
  catalog_prepare_save_transfer: CatalogPreparedSavePlan;
  catalog_start_save_transfer: CatalogSaveTransfer;
  catalog_get_save_transfer: CatalogGetSaveTransferReply;
  catalog_list_save_transfers: CatalogListSaveTransfersReply;
  catalog_pause_save_transfer: CatalogPauseSaveTransferReply;
  catalog_list_save_attempts: CatalogListSaveAttemptsReply;
  catalog_list_save_artifacts: CatalogListSaveArtifactsReply;
  apply_dedupe: CatalogApplyDedupeReply;
  apply_junk: CatalogApplyJunkReply;
  apply_loudness: CatalogApplyLoudnessReply;
  apply_trim_silence: CatalogApplyTrimSilenceReply;
  revert_apply_journal: CatalogRevertJournalReply;
  catalog_index_scan: CatalogIndexScanReply;
  catalog_list_inbox: CatalogListInboxReply;
  catalog_mark_applied: CatalogMarkAppliedReply;
  catalog_hydrate_review: CatalogHydrateReviewReply;
  catalog_build_plan: CatalogBuildPlanReply;
  catalog_apply_plan: CatalogApplyPlanReply;
  catalog_list_preserve_items: CatalogListPreserveItemsReply;
  catalog_set_preserve_mark: CatalogSetPreserveMarkReply;
  catalog_analyze_duplicates: CatalogAnalyzeDuplicatesReply;
  catalog_get_analysis_job: CatalogGetAnalysisJobReply;
  catalog_list_duplicate_groups: CatalogListDuplicateGroupsReply;
  catalog_ignore_duplicate: CatalogIgnoreDuplicateReply;
  catalog_unignore_duplicate: CatalogUnignoreDuplicateReply;
  catalog_list_ignored_duplicates: CatalogListIgnoredDuplicatesReply;
  plan_rename: CatalogPlanRenameReply;
  apply_rename: CatalogApplyRenameReply;
  picture_model_status: CatalogPictureModelStatusReply;
  picture_get_analysis_job: CatalogPictureGetAnalysisJobReply;
  picture_start_analysis: CatalogPictureStartAnalysisReply;
  picture_cancel_analysis: CatalogPictureCancelAnalysisReply;
  picture_list_collections: CatalogPictureListCollectionsReply;
  picture_save_collection: CatalogPictureSaveCollectionReply;
  picture_list_items: CatalogPictureListItemsReply;
  picture_semantic_search: CatalogPictureSemanticSearchReply;
  picture_set_labels: CatalogPictureSetLabelsReply;
  picture_reset_personalization: CatalogPictureResetPersonalizationReply;
  picture_build_copy_plan: CatalogPictureBuildCopyPlanReply;
  picture_apply_copy_plan: CatalogPictureApplyCopyPlanReply;
  picture_undo_copy: CatalogPictureUndoCopyReply;
  picture_get_copy_job: CatalogPictureGetCopyJobReply;
  apply_metadata_fixes: CatalogApplyMetadataFixesReply;
  tamsel_set_session: CatalogTamselSetSessionReply;
  tamsel_get_account: CatalogTamselAccountReply;
  tamsel_start_pairing: CatalogTamselStartPairingReply;
  tamsel_poll_pairing: CatalogTamselPollPairingReply;
  tamsel_cancel_pairing: CatalogTamselCancelPairingReply;
  tamsel_disconnect: CatalogTamselDisconnectReply;
  tamsel_list_albums: CatalogTamselListAlbumsReply;
  tamsel_create_album: CatalogTamselAlbum;
  tamsel_list_originals: CatalogTamselListOriginalsReply;
  tamsel_start_pull: CatalogTamselPull;
  tamsel_get_pull: CatalogTamselPull;
  tamsel_resume_pull: CatalogTamselPull;
  tamsel_pause_pull: CatalogTamselPausePullReply;
  tamsel_list_pull_items: CatalogTamselListPullItemsReply;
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
  metadataProposals: CatalogMetadataProposal[];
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
   * "exact": every member has the same SHA-256. "perceptual-image": pictures whose difference hashes lie within a few bits. "perceptual-audio": recordings whose Chromaprint fingerprints differ in few bits at their best alignment. "perceptual-video": videos whose frames at five fixed points hash within a few bits. A permanent delete still removes only exact copies of the kept file.
   */
  strategy: "exact" | "perceptual-image" | "perceptual-audio" | "perceptual-video";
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
/**
 * Tag changes that the file and folder names suggest for one audio file; `current` and `proposed` are null for an empty tag.
 */
export interface CatalogMetadataProposal {
  path: CatalogPath;
  meanConfidence: number;
  /**
   * @minItems 1
   */
  diffs: {
    field: "title" | "artist" | "album" | "year" | "trackNumber";
    current: string | null;
    proposed: string | null;
    confidence: number;
    reason: string;
  }[];
  /**
   * Disagreements between the tags and the names that no change settles.
   */
  warnings: string[];
}
export interface CatalogStartSaveInventoryReply {
  inventory: CatalogSaveInventory;
}
/**
 * A scan of a source for photos, videos, music and documents.
 */
export interface CatalogSaveInventory {
  id: string;
  status: "running" | "complete" | "partial";
  sourceRoot: CatalogPath;
  label?: string;
  filesSeen: CatalogCount;
  error?: string;
  categories: CatalogSaveCategoryCount[];
  coverage: CatalogSaveCoverage;
  enrichment: CatalogSaveEnrichment;
  reviewPile: CatalogSaveReviewPile[];
  /**
   * @maxItems 3
   */
  cameraHints: CatalogCameraHint[];
}
export interface CatalogSaveCategoryCount {
  category: CatalogSaveKind;
  count: CatalogCount;
  bytes: CatalogCount;
}
/**
 * What the walk could not read (`code`: an errno name, SYMLINK_NOT_FOLLOWED or DIRECTORY_CHANGED), the app, system and development folders it left out, and the files outside the four kinds.
 */
export interface CatalogSaveCoverage {
  unreadableCount: CatalogCount;
  skippedDirectoryCount: CatalogCount;
  filteredFileCount: CatalogCount;
  /**
   * @maxItems 100
   */
  unreadableSamples: CatalogUnreadablePath[];
  /**
   * @maxItems 100
   */
  skippedDirectorySamples: CatalogPath[];
  samplesTruncated: boolean;
}
export interface CatalogUnreadablePath {
  path: CatalogPath;
  code: string;
}
/**
 * The file check: SHA-256, date taken and camera per file.
 */
export interface CatalogSaveEnrichment {
  status: "running" | "pending" | "complete" | "attention";
  hashed: CatalogCount;
  changed: CatalogCount;
  unreadable: CatalogCount;
  pending: CatalogCount;
}
export interface CatalogSaveReviewPile {
  reason: "screenshot" | "whatsapp" | "tiny-image";
  category: CatalogSaveKind;
  count: CatalogCount;
  bytes: CatalogCount;
}
export interface CatalogCameraHint {
  make: string;
  model: string;
}
/**
 * `inventory` is null for an inventory the module does not hold.
 */
export interface CatalogGetSaveInventoryReply {
  inventory: CatalogSaveInventory | null;
}
export interface CatalogCancelSaveInventoryReply {
  cancelled: boolean;
}
export interface CatalogListSaveInventoryFilesReply {
  files: CatalogSaveInventoryFile[];
  total: CatalogCount;
}
export interface CatalogSaveInventoryFile {
  id: number;
  relativePath: CatalogPath;
  sizeBytes: CatalogCount;
}
export interface CatalogCheckSaveInventoryFilesReply {
  inventory: CatalogSaveInventory;
}
export interface CatalogSetSaveInventoryLabelReply {
  inventory: CatalogSaveInventory;
}
export interface CatalogListSaveInventoriesReply {
  inventories: CatalogSaveInventory[];
  total: CatalogCount;
}
/**
 * Files with the same SHA-256 within and across inventories; the keeper of each group is the one with the shortest path.
 */
export interface CatalogFindSaveDuplicatesReply {
  uncheckedFiles: CatalogCount;
  duplicateCount: CatalogCount;
  duplicateBytes: CatalogCount;
  bySource: CatalogExactCopiesBySource[];
  /**
   * @maxItems 3
   */
  samples: CatalogExactCopySample[];
}
export interface CatalogExactCopiesBySource {
  sourceLabel: string;
  duplicateCount: CatalogCount;
  duplicateBytes: CatalogCount;
}
export interface CatalogExactCopySample {
  keeper: CatalogExactCopyFile;
  copies: CatalogExactCopyFile1[];
}
export interface CatalogExactCopyFile {
  relativePath: CatalogPath;
  sourceLabel: string;
}
export interface CatalogExactCopyFile1 {
  relativePath: CatalogPath;
  sourceLabel: string;
}
export interface CatalogSaveFolderInspection {
  availability: "available" | "unavailable";
  /**
   * The volume's file-system id and the folder's inode; empty when unavailable.
   */
  directoryIdentity: string;
  path: CatalogPath;
  resolvedPath: string;
  availableBytes?: CatalogCount;
}
export interface CatalogPreparedSavePlan {
  id: string;
  inventoryId: string;
  sourceRoot: CatalogPath;
  selectedCount: CatalogCount;
  selectedBytes: CatalogCount;
  /**
   * @minItems 1
   * @maxItems 8
   */
  destinations: CatalogSaveDestination[];
  coverage: CatalogSavePlanCoverage;
  skippedExactCopies?: CatalogSkippedExactCopies;
  omissionsAcknowledged: boolean;
}
/**
 * Where copies go; a rescue's `rootPath` is its collection folder inside the chosen folder.
 */
export interface CatalogSaveDestination {
  id: string;
  kind: "folder" | "tamsel";
  rootPath: CatalogPath;
  label: string;
}
export interface CatalogSavePlanCoverage {
  unreadableCount: CatalogCount;
  skippedDirectoryCount: CatalogCount;
  filteredFileCount: CatalogCount;
}
export interface CatalogSkippedExactCopies {
  count: CatalogCount;
  bytes: CatalogCount;
}
/**
 * A save job: every copy is read back and compared by SHA-256 before it counts as verified.
 */
export interface CatalogSaveTransfer {
  id: string;
  status: "running" | "paused" | "completed" | "attention";
  error?: string;
  verifiedFiles: CatalogCount;
  verifiedBytes: CatalogCount;
  verifiedCopies: CatalogCount;
  totalCopies: CatalogCount;
  failedCopies: CatalogCount;
  plan: CatalogSaveTransferPlan;
}
export interface CatalogSaveTransferPlan {
  inventoryId: string;
  sourceRoot: CatalogPath;
  selectedCount: CatalogCount;
  selectedBytes: CatalogCount;
  /**
   * @minItems 1
   * @maxItems 8
   */
  destinations: CatalogSaveDestination1[];
  coverage: CatalogSavePlanCoverage1;
  skippedExactCopies?: CatalogSkippedExactCopies1;
  omissionsAcknowledged: boolean;
}
/**
 * Where copies go; a rescue's `rootPath` is its collection folder inside the chosen folder.
 */
export interface CatalogSaveDestination1 {
  id: string;
  kind: "folder" | "tamsel";
  rootPath: CatalogPath;
  label: string;
}
export interface CatalogSavePlanCoverage1 {
  unreadableCount: CatalogCount;
  skippedDirectoryCount: CatalogCount;
  filteredFileCount: CatalogCount;
}
export interface CatalogSkippedExactCopies1 {
  count: CatalogCount;
  bytes: CatalogCount;
}
export interface CatalogListSaveTransfersReply {
  jobs: CatalogSaveTransfer[];
  total: CatalogCount;
}
/**
 * The job pauses once its current file is copied and checked.
 */
export interface CatalogPauseSaveTransferReply {
  pausing: boolean;
}
export interface CatalogListSaveAttemptsReply {
  attempts: CatalogSaveAttempt[];
  total: CatalogCount;
}
/**
 * One file at one destination.
 */
export interface CatalogSaveAttempt {
  fileId: number;
  destinationId: string;
  relativePath: CatalogPath;
  status: "pending" | "verified" | "failed";
  verifiedAt?: CatalogMillis;
  error?: string;
  temporaryPath?: CatalogPath;
  savedPath?: CatalogPath;
}
/**
 * Temporary copies a stopped process left behind; they are removed when the job continues.
 */
export interface CatalogListSaveArtifactsReply {
  artifacts: CatalogSaveArtifact[];
  total: CatalogCount;
}
export interface CatalogSaveArtifact {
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
  /**
   * The files the apply removed or moved; a file it skipped or failed is not among them.
   */
  appliedPaths?: CatalogPath[];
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
  /**
   * The files the apply removed or moved; a file it skipped or failed is not among them.
   */
  appliedPaths?: CatalogPath[];
}
/**
 * What a match-volume or trim apply did. Only files with a finding the module recorded and unchanged since the scan are acted on.
 */
export interface CatalogApplyLoudnessReply {
  ok: CatalogCount2;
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
  /**
   * One per path sent, in the order sent.
   */
  results: {
    ok: boolean;
    path: CatalogPath;
    outputPath?: CatalogPath1;
    backupPath?: CatalogPath2;
    /**
     * Why the file was skipped or failed.
     */
    message?: string;
  }[];
}
/**
 * What a match-volume or trim apply did. Only files with a finding the module recorded and unchanged since the scan are acted on.
 */
export interface CatalogApplyTrimSilenceReply {
  ok: CatalogCount2;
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
  /**
   * One per path sent, in the order sent.
   */
  results: {
    ok: boolean;
    path: CatalogPath;
    outputPath?: CatalogPath1;
    backupPath?: CatalogPath2;
    /**
     * Why the file was skipped or failed.
     */
    message?: string;
  }[];
}
/**
 * Undoes a journal the module wrote and nobody changed since, newest step first; a step whose file changed since is skipped with a sentence.
 */
export interface CatalogRevertJournalReply {
  reverted: CatalogCount;
  failed: CatalogCount;
  skipped: CatalogCount;
  remaining: CatalogCount3;
  errors: string[];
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
  metadataProposals: CatalogMetadataProposal[];
  indexedFiles: {
    path: CatalogPath;
  }[];
}
export interface CatalogCluster {
  id: string;
}
export interface CatalogFinding {
  path: CatalogPath;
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
/**
 * One page of indexed files with their marks. The request's `extensions` (without dots, any letter case) keeps the files whose name ends in one of them.
 */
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
  sizeBytes: CatalogCount;
  modifiedAt?: CatalogMillis;
}
export interface CatalogSetPreserveMarkReply {
  marked: CatalogCount;
}
/**
 * The analysis that hashes indexed files across the registered roots. `filesToScreen` counts the files of a size met under two or more roots; `filesPartiallyHashed` those whose head is hashed, `filesFullyHashed` those hashed whole.
 */
export interface CatalogDuplicateAnalysisJob {
  id: string;
  status: "running" | "completed" | "failed" | "cancelled";
  filesToScreen: CatalogCount;
  filesPartiallyHashed: CatalogCount;
  filesFullyHashed: CatalogCount;
  duplicateGroups: CatalogCount;
  currentPath?: CatalogPath;
  startedAt: CatalogMillis;
  finishedAt?: CatalogMillis;
  error?: string;
}
export interface CatalogGetAnalysisJobReply {
  job: null | CatalogDuplicateAnalysisJob;
}
/**
 * The groups of the last analysis that are not ignored, those that free the most space first.
 */
export interface CatalogListDuplicateGroupsReply {
  groups: CatalogCrossRootGroup[];
  totalReclaimableBytes: CatalogCount;
}
/**
 * Byte-identical copies under two or more registered roots; one path per file (hard links count once).
 */
export interface CatalogCrossRootGroup {
  fullHash: CatalogFullHash;
  recommendedKeepPath: CatalogPath;
  fileCount: number;
  sizeBytes: CatalogCount;
  /**
   * @minItems 2
   */
  paths: CatalogPath[];
}
export interface CatalogIgnoreDuplicateReply {
  fullHash: CatalogFullHash;
  ignored: true;
}
export interface CatalogUnignoreDuplicateReply {
  fullHash: CatalogFullHash;
  restored: boolean;
}
export interface CatalogListIgnoredDuplicatesReply {
  groups: {
    fullHash: CatalogFullHash;
    reason?: string;
    ignoredAt: CatalogMillis;
  }[];
}
/**
 * Proposes new names from a token template and changes nothing.
 */
export interface CatalogPlanRenameReply {
  /**
   * One row per file sent, in order, repeated paths once.
   */
  rows: CatalogRenameRow[];
  /**
   * Names that several files, or a file and one already on disk, would share; always empty when collisions are resolved with " (2)", " (3)" ...
   */
  unresolvedCollisions: {
    outputPath: CatalogPath;
    /**
     * @minItems 1
     */
    inputPaths: CatalogPath[];
  }[];
}
export interface CatalogRenameRow {
  inputPath: CatalogPath;
  outputPath: CatalogPath3;
  changed: boolean;
  /**
   * Why the file cannot be renamed as proposed (a missing token value, a name too long for the file system, a name that would leave its folder, a collision left unresolved); null when it can.
   */
  warning: string | null;
}
/**
 * Renames the proposed rows, never over another file; each rename is journalled for revert_apply_journal.
 */
export interface CatalogApplyRenameReply {
  ok: CatalogCount4;
  failed: CatalogCount;
  skipped: CatalogCount5;
  /**
   * Null when nothing was renamed.
   */
  undoJournalPath: CatalogPath | null;
  /**
   * One sentence per row not renamed, and for a journal that could not be written.
   */
  recoveryErrors: string[];
  results: {
    ok: boolean;
    inputPath: CatalogPath;
    outputPath: CatalogPath;
    message?: string;
  }[];
}
export interface CatalogPictureModelStatusReply {
  status: CatalogPictureModelStatus;
}
export interface CatalogPictureModelStatus {
  state: string;
  message?: string;
}
export interface CatalogPictureGetAnalysisJobReply {
  job: null | CatalogPictureAnalysisJob;
}
/**
 * The picture organiser's analysis of the chosen library roots. `eligible` counts the pictures found, `discovered` every file seen; `reused` pictures were unchanged since an earlier analysis, `skipped` ones could not be read as pictures.
 */
export interface CatalogPictureAnalysisJob {
  id: string;
  status: "running" | "complete" | "failed" | "cancelled";
  phase: "discover" | "analyze" | "done";
  rootPaths: CatalogPath[];
  discovered: CatalogCount;
  eligible: CatalogCount;
  analyzed: CatalogCount;
  skipped: CatalogCount;
  failed: CatalogCount;
  reused: CatalogCount;
  remaining: CatalogCount;
  currentRoot: null | CatalogPath;
  message: string;
  startedAt: CatalogMillis;
  updatedAt: CatalogMillis;
  finishedAt: null | CatalogMillis;
  error: null | string;
}
export interface CatalogPictureStartAnalysisReply {
  job: CatalogPictureAnalysisJob;
}
export interface CatalogPictureCancelAnalysisReply {
  job: CatalogPictureAnalysisJob;
}
export interface CatalogPictureListCollectionsReply {
  collections: CatalogPictureCollection[];
}
/**
 * A smart collection: every picture ("all"), a primary category ("category:<name>"), a year ("year:<yyyy>") or one taught by labels ("taught:<id>").
 */
export interface CatalogPictureCollection {
  id: string;
  name: string;
  kind: "all" | "category" | "year" | "taught";
  count: CatalogCount;
}
export interface CatalogPictureSaveCollectionReply {
  collection: CatalogPictureCollection;
}
export interface CatalogPictureListItemsReply {
  items: CatalogPictureItem[];
  total: CatalogCount;
}
/**
 * One analysed picture. `fileId` is its path; the first score's signals say why it has its category.
 */
export interface CatalogPictureItem {
  fileId: string;
  name: string;
  path: CatalogPath;
  ext: string;
  sizeBytes: CatalogCount;
  width?: CatalogCount;
  height?: CatalogCount;
  primaryCategory: "camera" | "screenshot" | "scan" | "graphic" | "other";
  effectiveDate: CatalogPictureDate;
  /**
   * @minItems 1
   */
  scores: CatalogPictureScore[];
}
export interface CatalogPictureDate {
  iso: string;
  yearMonth: string;
  source: "exif" | "filename" | "file_time";
  confidence: "high" | "medium" | "low";
}
export interface CatalogPictureScore {
  category: "camera" | "screenshot" | "scan" | "graphic" | "other";
  signals: CatalogPictureSignal[];
}
export interface CatalogPictureSignal {
  label: string;
}
export interface CatalogPictureSemanticSearchReply {
  items: CatalogPictureItem[];
  total: CatalogCount;
  mode: "filename";
  message?: string;
}
export interface CatalogPictureSetLabelsReply {
  labelled: CatalogCount;
}
export interface CatalogPictureResetPersonalizationReply {
  removed: CatalogCount;
}
export interface CatalogPictureBuildCopyPlanReply {
  job: CatalogPictureCopyJob;
  items: CatalogPictureCopyPlanItem[];
  blockedReason?: string;
}
/**
 * A copy plan and its apply. `skipped` copies found the same bytes already in place; an undo reports the copies it `removed` and those it `kept` because they changed since.
 */
export interface CatalogPictureCopyJob {
  id: string;
  status: "planned" | "preflight_failed" | "running" | "completed" | "undone";
  planned: CatalogCount;
  destinationRoot: CatalogPath;
  layout: "primary_category" | "collection_folders";
  message: string;
  freeBytes?: CatalogCount;
  requiredBytes: CatalogCount;
  copied: CatalogCount;
  skipped: CatalogCount;
  failed: CatalogCount;
  resultsLogPath?: CatalogPath;
  removed?: CatalogCount;
  kept?: CatalogCount;
  createdAt: CatalogMillis;
  updatedAt: CatalogMillis;
}
export interface CatalogPictureCopyPlanItem {
  id: string;
  sourcePath: CatalogPath;
  destinationPath: CatalogPath;
  collision: "none" | "renamed" | "identical";
  reason: string;
}
export interface CatalogPictureApplyCopyPlanReply {
  job: CatalogPictureCopyJob;
}
export interface CatalogPictureUndoCopyReply {
  job: CatalogPictureCopyJob;
}
export interface CatalogPictureGetCopyJobReply {
  job: CatalogPictureCopyJob;
}
/**
 * Writes the chosen tag changes of files the module proposed them for, each on a copy renamed into place; a file changed since the scan, or a field the module did not propose, leaves the file alone with a sentence.
 */
export interface CatalogApplyMetadataFixesReply {
  ok: CatalogCount6;
  failed: CatalogCount;
  skipped: CatalogCount;
  /**
   * Null when nothing was changed.
   */
  undoJournalPath: CatalogPath | null;
  /**
   * One sentence per file left as it was or that could not be written, and for a journal that could not be written.
   */
  recoveryErrors: string[];
  /**
   * One per fix sent, in the order sent.
   */
  results: {
    ok: boolean;
    path: string;
    /**
     * Why the file was skipped or failed.
     */
    message?: string;
  }[];
}
/**
 * The credential is kept for this run of the module; nothing about it is answered.
 */
export interface CatalogTamselSetSessionReply {}
/**
 * The session's account as the service reports it now.
 */
export interface CatalogTamselAccountReply {
  connected: boolean;
  serverUrl: string | null;
  email: string | null;
  /**
   * True when the service says this computer's connection was removed.
   */
  revoked: boolean;
}
export interface CatalogTamselStartPairingReply {
  status: "pending";
  userCode: string;
  verifyUrl: string;
  expiresAt: CatalogMillis;
}
export interface CatalogTamselPairingPending {
  status: "pending";
  userCode: string;
  verifyUrl: string;
  retrying: boolean;
}
export interface CatalogTamselPairingEnded {
  status: "expired" | "idle";
}
export interface CatalogTamselPairingApproved {
  status: "approved";
  credential: CatalogTamselCredential;
}
/**
 * What pairing gives this computer: the service address, its secret token and the device's id. The front end keeps it in the system keyring and hands it back unread.
 */
export interface CatalogTamselCredential {
  serverUrl: string;
  token: string;
  deviceId?: string;
}
/**
 * True when a pairing was under way.
 */
export interface CatalogTamselCancelPairingReply {
  cancelled: boolean;
}
/**
 * True only when the service confirmed that this computer's token no longer works. The session is forgotten either way.
 */
export interface CatalogTamselDisconnectReply {
  revoked: boolean;
}
export interface CatalogTamselListAlbumsReply {
  albums: CatalogTamselAlbum[];
}
export interface CatalogTamselAlbum {
  id: string;
  title: string;
}
export interface CatalogTamselListOriginalsReply {
  originals: CatalogTamselOriginal[];
}
/**
 * One archived original in an album.
 */
export interface CatalogTamselOriginal {
  id: string;
  name: string;
  folderPath: string;
  sizeBytes: CatalogCount;
  sha256?: string;
  /**
   * "ready" once the service has verified the stored bytes; other words while it is still taking them.
   */
  status: string;
  /**
   * "deep" when the bytes must be brought out of deep storage before a pull can read them.
   */
  storage?: "online" | "deep";
}
/**
 * A restore of archived originals into a local folder. Each file is downloaded to a hidden name, checked against its recorded SHA-256 and then saved under a name that never replaces an existing file.
 */
export interface CatalogTamselPull {
  id: string;
  status: "running" | "waiting" | "paused" | "attention" | "completed" | "failed";
  verified: CatalogCount7;
  total: CatalogCount;
  destinationRoot: CatalogPath;
  waiting: CatalogCount8;
  failed: CatalogCount;
  error?: string;
}
/**
 * The pull pauses once its current file is checked and saved.
 */
export interface CatalogTamselPausePullReply {
  pausing: boolean;
}
export interface CatalogTamselListPullItemsReply {
  items: CatalogTamselPullItem[];
  total: CatalogCount;
}
export interface CatalogTamselPullItem {
  originalId: string;
  name: string;
  relativePath: string;
  status: "pending" | "waiting" | "verified" | "failed";
  sizeBytes: CatalogCount;
  finalPath?: CatalogPath4;
  error?: string;
}
/**
 * The payload of an event, by name.
 */
export interface CatalogEvents {
  "scan-progress": CatalogScanProgress;
  "loudness-progress": CatalogLoudnessProgress;
  "trim-silence-progress": CatalogTrimSilenceProgress;
  "picture-analysis-progress": CatalogPictureAnalysisProgress;
}
/**
 * At most ten a second while a walk or scan runs.
 */
export interface CatalogScanProgress {
  phase:
    | "catalog-index"
    | "search"
    | "probe"
    | "dedupe"
    | "junk"
    | "loudness"
    | "trim_silence"
    | "duplicate-analysis"
    | "metadata";
  progress: number;
  filesSeen: CatalogCount;
  message?: string;
}
/**
 * Before each file of a match-volume apply, and once when all are done.
 */
export interface CatalogLoudnessProgress {
  completed: CatalogCount;
  total: CatalogCount;
  currentPath?: CatalogPath5;
}
/**
 * Before each file of a trim apply, and once when all are done.
 */
export interface CatalogTrimSilenceProgress {
  completed: CatalogCount;
  total: CatalogCount;
  currentPath?: CatalogPath6;
}
/**
 * At most ten a second while the picture analysis runs, and once when it ends.
 */
export interface CatalogPictureAnalysisProgress {
  jobId: string;
  status: "running" | "complete" | "failed" | "cancelled";
  phase: "discover" | "analyze" | "done";
  discovered: CatalogCount;
  eligible: CatalogCount;
  analyzed: CatalogCount;
  skipped: CatalogCount;
  failed: CatalogCount;
  reused: CatalogCount;
  remaining: CatalogCount;
  currentRoot: null | CatalogPath;
  message: string;
}
