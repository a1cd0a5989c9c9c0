// Generated from contracts/audio-module.schema.json; do not edit. After
// changing the contract, regenerate with
//   npx vitest run src/features/sidecar/audio/contract.test.ts --update

/**
 * An absolute path of the local file system.
 */
export type AbsolutePath = string;
export type Count = number;
export type AudioOutputFormatId =
  "wav" | "flac" | "aiff" | "mp3" | "m4a-aac" | "m4a-alac" | "ogg-vorbis" | "ogg-opus" | "opus" | "wma" | "ac3" | "mp2";
/**
 * A saved job, which retries and the job history name.
 */
export type AudioJobId = string;
/**
 * A stretch that was asked for (`durationSeconds`) decoded as WAV; without one, the whole file (at most 30 minutes) compressed for the player.
 */
export type ReadAudioPreviewReply = AudioExcerpt | PlayableAudio;
/**
 * The first page of the change preview, or only `cancelled` true when `cancel_metadata_write` stopped it. Unreadable and MIDI files count as failed and are not in the preview.
 */
export type PrepareTagChangesReply = PreparedTagChanges | CancelledTagChanges;
export type ToolRowStatus = "completed" | "failed" | "skipped";
export type LibraryMatchConfidence = "exact" | "high" | "medium" | "low" | "none";

export interface AudioContract {
  replies: AudioReplies;
  events: AudioEvents;
}
/**
 * The payload of a successful answer, by command.
 */
export interface AudioReplies {
  scan_files: ScanFilesReply;
  prepare_batch: PrepareBatchReply;
  get_prepared_batch: PreparedBatchPage;
  apply_prepared_encoding_overrides: EncodingOverrideReply;
  probe_loop_tags: ProbeLoopTagsReply;
  run_conversion: RunConversionReply;
  retry_failed_job: RetryFailedJobReply;
  get_conversion_result_window: ResultWindow;
  cancel_conversion: CancelConversionReply;
  pause_conversion: PauseConversionReply;
  resume_conversion: ResumeConversionReply;
  restore_quarantined_output: RestoreQuarantinedReply;
  list_jobs: ListJobsReply;
  delete_job: DeleteJobReply;
  preview_conversion: PreviewConversionReply;
  read_audio_preview: ReadAudioPreviewReply;
  list_soundfonts: ListSoundfontsReply;
  preflight: PreflightReply;
  get_batch_rip_status: BatchRipStatusReply;
  open_tag_session: OpenTagSessionReply;
  get_tag_window: GetTagWindowReply;
  sort_tag_session: SortTagSessionReply;
  prepare_tag_changes: PrepareTagChangesReply;
  get_tag_change_window: GetTagChangeWindowReply;
  close_tag_change_preview: CloseTagChangePreviewReply;
  commit_tag_changes: CommitTagChangesReply;
  cancel_metadata_write: CancelMetadataWriteReply;
  list_history: ListHistoryReply;
  revert_history: RevertHistoryReply;
  export_tags: ExportTagsReply;
  import_tags: ImportTagsReply;
  embed_art: EmbedArtReply;
  extract_art: ExtractArtReply;
  rename_from_tags: RenameFromTagsReply;
  lookup_musicbrainz: LookupMusicBrainzReply;
  fingerprint_acoustid: FingerprintAcoustIdReply;
  list_saved_presets: ListSavedPresetsReply;
  save_preset: SavePresetReply;
  delete_preset: DeletePresetReply;
  install_tool_from_downloads: InstallToolFromDownloadsReply;
  download_and_install_soundfont: DownloadAndInstallSoundfontReply;
  parse_library_export: LibraryModel;
  match_library_tracks: LibraryMatchResult;
  plan_library_migration: LibraryMigrationPlan;
  export_migration_playlists: ExportMigrationPlaylistsReply;
}
/**
 * The accepted audio files below the folder, sorted; `count` is their number.
 */
export interface ScanFilesReply {
  inputPath: AbsolutePath;
  files: AbsolutePath[];
  count: Count;
}
/**
 * The plan of a batch, kept by `planId`. Its rows come along only for plans under 500 outputs when `omitRows` was not asked for; `rowsOmitted` says they were left out.
 */
export interface PrepareBatchReply {
  planId: string;
  rowCount: Count;
  readyRowCount: Count;
  pendingConflictCount: Count;
  /**
   * @maxItems 499
   */
  rows: AudioPlanRow[];
  rowsOmitted?: true;
  findings: AudioFinding[];
  diskSpaceWarning: null | AudioDiskSpaceWarning;
  toolchainPin: null | AudioToolchainPin;
  droppedInputs: AudioDroppedInputGroup[];
}
/**
 * One planned output of a prepared batch, as the Review shows it.
 */
export interface AudioPlanRow {
  id: string;
  inputFile: AbsolutePath;
  outputFile: AbsolutePath;
  outputFormat: AudioOutputFormatId;
  decision: "convert" | "rename" | "overwrite" | "skip" | "pending";
  conflictKind: "none" | "existing-output" | "same-type-in-place";
  /**
   * Size and modification time of the source when it was planned; absent when the source could not be read.
   */
  sourceFingerprint?: string;
  /**
   * Absent while unknown; `probe_loop_tags` finds out.
   */
  sourceHasLoopTags?: boolean;
  outputEncoding?: AudioFormatEncoding;
}
/**
 * One output's encoder settings: the quality level 1..10, or a direct encoder value when `useDirectValue` is true.
 */
export interface AudioFormatEncoding {
  rateControl: "vbr" | "cbr";
  useDirectValue: boolean;
  qualityLevel: number;
  directValue: number;
}
/**
 * Something the person should know before the batch runs; `rowId` names the planned row it is about.
 */
export interface AudioFinding {
  severity: "blocker" | "warning" | "info";
  code:
    | "codec-container-incompatible"
    | "lossy-to-lossy"
    | "loop-tags-unsupported"
    | "loop-tags-deferred"
    | "cover-art-stripped"
    | "metadata-fields-dropped"
    | "sample-rate-forced"
    | "estimated-size-large"
    | "estimated-size-larger-than-source"
    | "unsupported-output-format"
    | "ffmpeg-not-found"
    | "midi-requires-soundfont"
    | "in-place-overwrite-risk"
    | "duration-very-long"
    | "malformed-source-tags"
    | "free-disk-space-low"
    | "output-volume-readonly"
    | "source-missing"
    | "source-empty"
    | "output-path-too-long"
    | "batch-very-large";
  message: string;
  field?: string;
  rowId?: string;
}
export interface AudioDiskSpaceWarning {
  estimatedBytes: Count;
  freeBytes: Count;
  outputPath: AbsolutePath;
  message: string;
}
/**
 * The FFmpeg the plan was made with.
 */
export interface AudioToolchainPin {
  ffmpegPath: AbsolutePath;
  ffmpegVersion: string;
}
/**
 * Files of one folder that share a name across formats: the one kept and the ones left out.
 */
export interface AudioDroppedInputGroup {
  kept: AbsolutePath;
  /**
   * @minItems 1
   */
  dropped: AbsolutePath[];
}
/**
 * A page of at most 10,000 planned rows from `offset`.
 */
export interface PreparedBatchPage {
  planId: string;
  /**
   * @maxItems 10000
   */
  rows: AudioPlanRow[];
  hasMore: boolean;
  total: Count;
  offset: Count;
}
/**
 * The row's format, how many planned rows have that format, how many the scope changed, and the row's encoding now (null: the format's settings).
 */
export interface EncodingOverrideReply {
  planId: string;
  rowId: string;
  outputFormat: AudioOutputFormatId;
  matchingFormatCount: Count;
  affectedCount: Count;
  encoding: null | AudioFormatEncoding;
}
/**
 * One entry per asked file, in the order asked.
 */
export interface ProbeLoopTagsReply {
  results: AudioLoopTagProbe[];
}
/**
 * `sourceHasLoopTags` is null, with an `error`, when the file could not be read.
 */
export interface AudioLoopTagProbe {
  inputFile: string;
  sourceHasLoopTags: null | boolean;
  error?: string;
  /**
   * The first sample of the tagged loop; present with `loopLength` when both could be read.
   */
  loopStart?: number;
  /**
   * The loop's length in samples.
   */
  loopLength?: number;
  /**
   * The first audio stream's sample rate; 0 when unknown.
   */
  sampleRateHz?: number;
}
/**
 * The result of the run.
 */
export interface RunConversionReply {
  jobId: null | AudioJobId;
  resultId: string;
  attemptId: string;
  summary: AudioRunSummary;
  /**
   * @maxItems 500
   */
  rows: AudioResultRow[];
  hasMore: boolean;
  cancelled: boolean;
  dryRun: boolean;
  /**
   * "cancel" when the person cancelled the run, "shutdown" when the module was closed during it.
   */
  interruptedReason: null | "cancel" | "shutdown";
  findings: AudioFinding[];
  successfulRowsOmitted: boolean;
  skippedRowsOmitted: boolean;
}
export interface AudioRunSummary {
  totalCount: Count;
  completedCount: Count;
  failedCount: Count;
  skippedCount: Count;
  jobStartTime: string;
}
/**
 * What became of one planned output.
 */
export interface AudioResultRow {
  id: string;
  inputFile: AbsolutePath;
  outputFile: AbsolutePath;
  outputFormat: AudioOutputFormatId;
  /**
   * "skipped" is a file that was never started.
   */
  status: "completed" | "failed" | "skipped";
  detail: string;
  quarantinedOutputFile: null | AbsolutePath;
  validation: null | AudioOutputValidation;
  metadataDiff?: AudioMetadataDiff;
  compression?: AudioCompression;
}
/**
 * The final checks of one written output.
 */
export interface AudioOutputValidation {
  ok: boolean;
  checks: AudioValidationCheck[];
  outputSizeBytes: Count;
}
export interface AudioValidationCheck {
  name:
    | "file-size-positive"
    | "codec-matches-format"
    | "decodable-header"
    | "duration-within-tolerance"
    | "metadata-policy-respected"
    | "loop-tags-survived"
    | "cover-art-policy-respected";
  ok: boolean;
  detail: string;
}
/**
 * How the output's tags differ from the source's. The module does not compare tags yet and leaves it out; the results screen words it when it is there.
 */
export interface AudioMetadataDiff {
  hasUnexpectedLoss?: boolean;
  entries?: AudioMetadataDiffEntry[];
  coverArt?: string;
  loop?: string;
  summary?: AudioMetadataDiffSummary;
}
export interface AudioMetadataDiffEntry {
  field: string;
  status: string;
}
export interface AudioMetadataDiffSummary {
  dropped?: Count;
  transformed?: Count;
}
/**
 * Compress runs only: the file's size before and after; `keptOriginal` when compressing would not have made it smaller, so the source was kept as it was.
 */
export interface AudioCompression {
  inputSizeBytes: Count;
  outputSizeBytes: Count;
  keptOriginal: boolean;
}
/**
 * The result of the retry, counted over the whole job.
 */
export interface RetryFailedJobReply {
  jobId: null | AudioJobId;
  resultId: string;
  attemptId: string;
  summary: AudioRunSummary;
  /**
   * @maxItems 500
   */
  rows: AudioResultRow[];
  hasMore: boolean;
  cancelled: boolean;
  dryRun: boolean;
  /**
   * "cancel" when the person cancelled the run, "shutdown" when the module was closed during it.
   */
  interruptedReason: null | "cancel" | "shutdown";
  findings: AudioFinding[];
  successfulRowsOmitted: boolean;
  skippedRowsOmitted: boolean;
}
/**
 * Result rows from `offset`, which is echoed (clamped to `total`) so a caller paging through can tell that the window advanced.
 */
export interface ResultWindow {
  resultId: string;
  offset: Count;
  /**
   * @maxItems 10000
   */
  rows: AudioResultRow[];
  hasMore: boolean;
  total: Count;
}
/**
 * `cancelled` is false when no conversion was running.
 */
export interface CancelConversionReply {
  cancelled: boolean;
}
/**
 * `paused` is false when the run was already being cancelled.
 */
export interface PauseConversionReply {
  paused: boolean;
}
/**
 * The run goes on.
 */
export interface ResumeConversionReply {
  paused: false;
}
/**
 * Where the restored copy now is, and the row's new detail.
 */
export interface RestoreQuarantinedReply {
  outputFile: AbsolutePath;
  detail: string;
}
/**
 * Saved jobs, newest first.
 */
export interface ListJobsReply {
  jobs: AudioSavedJob[];
}
export interface AudioSavedJob {
  jobId: AudioJobId;
  state: "running" | "interrupted" | "cancelled" | "incomplete" | "completed";
  /**
   * Milliseconds since the epoch.
   */
  createdAt: number;
  /**
   * Only on an interrupted job: "shutdown" when the module was closed during the run (its partial files were removed then), "exit" when the module ended without closing (killed or crashed; its partial files were removed at the next start).
   */
  interruptedReason?: "shutdown" | "exit";
  /**
   * The output files this job finished, as recorded when each was written.
   */
  completedOutputs?: string[];
  summary: AudioSavedJobSummary;
}
export interface AudioSavedJobSummary {
  total: Count;
  completed: Count;
  failed: Count;
}
/**
 * `deleted` is false when there was no such saved job.
 */
export interface DeleteJobReply {
  deleted: boolean;
  jobId: AudioJobId;
}
/**
 * A few seconds of the input encoded with the item's settings into a private folder. A sample that could not be made has `failed` true and the reason in `detail`; a made one has its size and rate and, when asked for, its audio decoded back for the player.
 */
export interface PreviewConversionReply {
  inputFile: AbsolutePath;
  outputFile: AbsolutePath;
  outputFormat: AudioOutputFormatId;
  failed: boolean;
  detail: string;
  sizeBytes?: Count;
  durationSeconds?: number;
  bitrateKbps?: number;
  lossless?: boolean;
  rateControl?: null | ("vbr" | "cbr");
  sourceBitrateKbps?: number;
  sourceSizeBytes?: Count;
  audio?: AudioExcerpt;
}
/**
 * A decoded stretch of audio as a WAV file in base64.
 */
export interface AudioExcerpt {
  mimeType: "audio/wav";
  /**
   * Standard base64 with padding.
   */
  base64: string;
}
/**
 * A whole file as Opus in Ogg, in base64, for the player.
 */
export interface PlayableAudio {
  mimeType: "audio/ogg";
  /**
   * Standard base64 with padding.
   */
  base64: string;
}
/**
 * Soundfonts shipped or installed on the system, then the person's own.
 */
export interface ListSoundfontsReply {
  bundled: AudioSoundfont[];
  user: AudioSoundfont[];
  userSoundfontsDir: AbsolutePath;
}
export interface AudioSoundfont {
  id: string;
  name: string;
  path: AbsolutePath;
  sizeBytes: Count;
  source: "bundled" | "user";
}
/**
 * The platform and the outside tools the module looks for.
 */
export interface PreflightReply {
  platform: "linux";
  arch: string;
  binaries: AudioPreflightTool[];
}
export interface AudioPreflightTool {
  name: "ffmpeg" | "ffprobe" | "fluidsynth" | "fpcalc";
  required: boolean;
  present: boolean;
  path: null | AbsolutePath;
  version: null | string;
  error: null | string;
}
/**
 * Disc ripping is not offered in this build, so the auto-rip never runs: no drive is watched, no album waits for review, and one drive at a time is the concurrency.
 */
export interface BatchRipStatusReply {
  running: false;
  /**
   * @maxItems 0
   */
  drives: {}[];
  /**
   * @maxItems 0
   */
  unmatchedQueue: {}[];
  concurrency: 1;
}
/**
 * The session's id; its files are read in the background ("tag-scan-progress"). Files given twice are opened once, so `total` may be smaller than the list.
 */
export interface OpenTagSessionReply {
  sessionId: string;
  total: Count;
  visibleTotal: Count;
}
/**
 * The rows from `start` of the current view; with `query`, only the files whose path or a tag value holds the text (ignoring case). `visibleTotal` counts the files of the view.
 */
export interface GetTagWindowReply {
  sessionId: string;
  rows: TagWindowRow[];
  scanned: Count;
  total: Count;
  visibleTotal: Count;
}
/**
 * One file of a tag session at its place in the current view (filtered and sorted). A "pending" row has not been read yet; an "error" row could not be read and says why in `warnings`.
 */
export interface TagWindowRow {
  index: Count;
  path: AbsolutePath;
  status: "pending" | "ready" | "error";
  row: TagWindowRowTags;
}
export interface TagWindowRowTags {
  inputFile: AbsolutePath;
  format: string;
  tags: TagValues;
  warnings: string[];
}
/**
 * Tag name (lower case: the twelve fields "title", "artist", "album", "albumartist", "track", "disc", "date", "year", "genre", "comment", "composer", "copyright", or any other tag the file carries) to its text; several values of one tag are joined by "; ".
 */
export interface TagValues {
  [k: string]: string | undefined;
}
/**
 * The order is stable; "__open__" restores the opening order.
 */
export interface SortTagSessionReply {
  sessionId: string;
  field: string;
  direction: "asc" | "desc";
  total: Count;
}
export interface PreparedTagChanges {
  previewId: string;
  rows: TagChangeRow[];
  offset: Count;
  hasMore: boolean;
  changedFileCount: Count;
  changedCellCount: Count;
  warningCount: Count;
  cancelled: boolean;
  selectedFileCount: Count;
  unchangedFileCount: Count;
  failedFileCount: Count;
}
/**
 * A file of a change preview that changes or carries warnings. A file with an operation that could not run (an invalid find pattern) has warnings and no diffs: nothing is written to it.
 */
export interface TagChangeRow {
  path: AbsolutePath;
  diffs: TagDiff;
  warnings: string[];
}
/**
 * Field to its text before and after; an empty `to` removes the tag.
 */
export interface TagDiff {
  [k: string]: TagDiffCell | undefined;
}
export interface TagDiffCell {
  from: string;
  to: string;
}
export interface CancelledTagChanges {
  cancelled: true;
}
export interface GetTagChangeWindowReply {
  previewId: string;
  rows: TagChangeRow[];
  offset: Count;
  hasMore: boolean;
  changedFileCount: Count;
  changedCellCount: Count;
  warningCount: Count;
}
/**
 * `closed` is false when the preview was already gone.
 */
export interface CloseTagChangePreviewReply {
  previewId: string;
  closed: boolean;
}
/**
 * One row per changed file of the preview. In place, each file is rewritten beside itself and renamed over the original; converted copies are encoded into `outputFolder`, never replacing a file there, and tagged before they appear; preview-only writes nothing.
 */
export interface CommitTagChangesReply {
  completedCount: Count;
  failedCount: Count;
  skippedCount: Count;
  totalCount: Count;
  cancelled: boolean;
  rows: CommitTagRow[];
}
export interface CommitTagRow {
  id: string;
  status: ToolRowStatus;
  inputFile: AbsolutePath;
  detail: string;
}
/**
 * `cancelled` is false when no prepare or write was running.
 */
export interface CancelMetadataWriteReply {
  cancelled: boolean;
}
/**
 * Newest first.
 */
export interface ListHistoryReply {
  entries: TagHistoryEntry[];
}
/**
 * One written file; `mode` "inPlace", "convertPass" (`file` is then the converted copy) or "revert". The tags are those of the fields that write changed.
 */
export interface TagHistoryEntry {
  id: string;
  ts: number;
  file: AbsolutePath;
  mode: "inPlace" | "convertPass" | "revert";
  prevTags: TagValues;
  newTags: TagValues;
  backupFile?: AbsolutePath;
}
/**
 * A backup is restored only while the file is as that write left it; otherwise the previous tags are written and `detail` says so.
 */
export interface RevertHistoryReply {
  entryId: string;
  status: "reverted" | "failed";
  detail: string;
}
export interface ExportTagsReply {
  count: Count;
  outputFile: AbsolutePath;
}
/**
 * The rows of a CSV (a "path" column and one column per tag) or JSON list ([{inputFile, tags}]); lists over 32 MiB are refused.
 */
export interface ImportTagsReply {
  rows: TagListRow[];
}
export interface TagListRow {
  inputFile: string;
  tags: TagValues;
}
/**
 * Only JPEG or PNG images (judged by content) of at most 20 MiB are embedded.
 */
export interface EmbedArtReply {
  rows: EmbedArtRow[];
}
export interface EmbedArtRow {
  inputFile: string;
  status: ToolRowStatus;
  detail: string;
}
/**
 * An existing file is never replaced: the picture then takes a free copy name and `keptExisting` is true.
 */
export interface ExtractArtReply {
  rows: ExtractArtRow[];
}
export interface ExtractArtRow {
  inputFile: string;
  status: ToolRowStatus;
  keptExisting: boolean;
  outputFile?: AbsolutePath;
  detail?: string;
}
/**
 * Only files of the current tag session are renamed; names lose "/", "..", NUL and control characters, are cut to 255 bytes and never replace a file (a taken name moves on to a copy name). The session follows the new paths.
 */
export interface RenameFromTagsReply {
  rows: RenameFromTagsRow[];
  dryRun: boolean;
}
export interface RenameFromTagsRow {
  inputFile: string;
  status: ToolRowStatus;
  outputFile?: AbsolutePath;
  detail: string;
}
/**
 * The releases MusicBrainz found for the search, at most `limit` of them, best first. A failed search (no service in this build, HTTP error, time-out, unreadable answer) is a refusal with a sentence instead.
 */
export interface LookupMusicBrainzReply {
  matches: ReleaseMatch[];
}
export interface ReleaseMatch {
  releaseId: string;
  title: string;
  /**
   * The release's artist credit, as MusicBrainz joins it.
   */
  artist: string;
  albumArtist?: string;
  year?: string;
  trackCount: Count;
}
/**
 * One row for each file of the request, in its order. A missing fpcalc or API key, an unreadable file or a failed request gives a "failed" row whose `detail` says so, naming fpcalc or the API key when that is what is missing.
 */
export interface FingerprintAcoustIdReply {
  /**
   * @maxItems 25
   */
  rows: IdentificationRow[];
}
export interface IdentificationRow {
  inputFile: string;
  /**
   * "matched" when `title` and `artist` name the recording; the module also answers "no-match" and "failed", and the screens treat anything but "matched" alike.
   */
  status: string;
  title?: string;
  artist?: string;
  detail: string;
}
/**
 * The saved presets in the order they were first saved, and the file that holds them.
 */
export interface ListSavedPresetsReply {
  presets: AudioSavedPreset[];
  storagePath: AbsolutePath;
}
/**
 * A named set of convert defaults kept by the module. `settings` holds only the convert settings a preset keeps, each with its type; the front end checks their values again when it applies one.
 */
export interface AudioSavedPreset {
  id: string;
  name: string;
  outputFormat: string;
  settings: {
    dedupeInputs?: boolean;
    savePlayableValidationFailures?: boolean;
    defaultConflictPolicy?: string;
    defaultSelfConvertPolicy?: string;
    convertWorkerCpuPercent?: number;
    defaultOutputDir?: string;
  };
  updatedAt: string;
}
/**
 * The stored preset. Saving under a name already used (letter case aside) updates that preset and keeps its id.
 */
export interface SavePresetReply {
  preset: AudioSavedPreset;
}
/**
 * `deleted` is false when there was no preset with that id.
 */
export interface DeletePresetReply {
  deleted: boolean;
  id: string;
}
/**
 * Only "soundfont" installs anything here: the newest .sf2 or .sf3 file of the Downloads folder, when it is a RIFF "sfbk" file, is copied into the user soundfont folder without replacing a file. Every other tool is refused with a sentence naming the package to install.
 */
export interface InstallToolFromDownloadsReply {
  message: string;
  preflight: PreflightReply;
}
/**
 * Nothing is downloaded: with the system's FluidR3 GM kit present the message says so; without it the command is refused with a sentence naming the package and the user soundfont folder.
 */
export interface DownloadAndInstallSoundfontReply {
  message: string;
}
/**
 * The library export read as a stream; documents with an internal DTD subset or entity declarations, and files over 512 MB, are refused.
 */
export interface LibraryModel {
  exportFilePath: AbsolutePath;
  musicFolder: null | string;
  trackCount: Count;
  playlistCount: Count;
  tracks: LibraryTrack[];
  playlists: LibraryPlaylist[];
}
/**
 * One track of a library export. `path` is the exported location decoded to a local path (null when it is not a file URL); `libraryOnly` holds the values a media file's tags cannot carry (play and skip counts and dates, ratings, loved marks), by the export's key, only where they are set.
 */
export interface LibraryTrack {
  id: string;
  name: null | string;
  artist: null | string;
  album: null | string;
  location: null | string;
  path: null | AbsolutePath;
  size: null | Count;
  totalTimeMs: null | Count;
  libraryOnly: {};
}
/**
 * A playlist of the person's own (not the whole library, a built-in view or a folder), its tracks by id in playlist order.
 */
export interface LibraryPlaylist {
  name: string;
  trackIds: string[];
}
/**
 * One match per track, in the export's order; each media folder is walked once.
 */
export interface LibraryMatchResult {
  matches: LibraryMatch[];
  matchedCount: Count;
  unmatchedCount: Count;
}
/**
 * Where a track's file was found: `exact` at the exported location; `high` by the longest path suffix under the media folders; `medium` by file name and size; `low` by a file name found once when the export gives no size; `none` with the reason in `unresolvedReason`.
 */
export interface LibraryMatch {
  trackId: string;
  track: {
    name: null | string;
    artist: null | string;
  };
  confidence: LibraryMatchConfidence;
  inputFile: null | AbsolutePath;
  unresolvedReason: null | string;
  libraryOnlyFields: string[];
}
/**
 * `plannedCount` counts the distinct matched files; `libraryOnlyCount` the matched tracks with data their files cannot hold, and `fieldCounts` how many tracks carry each such field.
 */
export interface LibraryMigrationPlan {
  plannedCount: Count;
  outputFormat: AudioOutputFormatId;
  lossSummary: LibraryLossSummary;
}
export interface LibraryLossSummary {
  libraryOnlyCount: Count;
  fieldCounts: {
    [k: string]: Count | undefined;
  };
}
/**
 * One UTF-8 ".m3u8" per playlist with at least one converted file, listing the outputs in playlist order; `missingCount` counts its tracks without a converted file. Names lose "/", "..", NUL and control characters and are cut to 120 bytes; files are written under a temporary name and renamed, never over an existing file (a taken name moves on to a copy name). `libraryArtifactFile` is the JSON of library-only data per output, when asked for and any output has some.
 */
export interface ExportMigrationPlaylistsReply {
  playlists: ExportedPlaylist[];
  writtenCount: Count;
  libraryArtifactFile: null | AbsolutePath;
}
export interface ExportedPlaylist {
  name: string;
  file: null | AbsolutePath;
  entryCount: Count;
  missingCount: Count;
}
/**
 * The payload of an event, by name.
 */
export interface AudioEvents {
  "scan-files-progress": ScanFilesProgressEvent;
  "prepare-batch-progress": PrepareBatchProgressEvent;
  "conversion-progress": ConversionProgressEvent;
  "worker-stats": WorkerStatsEvent;
  "tag-scan-progress": TagScanProgressEvent;
  "metadata-write-progress": MetadataWriteProgressEvent;
}
/**
 * While `scan_files` walks a folder: the files found so far.
 */
export interface ScanFilesProgressEvent {
  inputPath: AbsolutePath;
  filesFound: Count;
  phase: "scanning" | "done";
  message: string;
}
/**
 * While `prepare_batch` plans: the phase it is in and how far it got in that phase (`completed` never above `total`).
 */
export interface PrepareBatchProgressEvent {
  phase: "scanning-sources" | "planning-rows" | "indexing-output-directories" | "resolving-conflicts" | "preflight";
  completed: Count;
  total: Count;
  currentInput?: AbsolutePath;
}
/**
 * Files finished of the run's `total`. `sequence` counts up from 1 within one `attemptId`.
 */
export interface ConversionProgressEvent {
  completed: Count;
  total: Count;
  phase: "starting" | "encoding";
  currentFile?: AbsolutePath;
  attemptId: string;
  sequence: number;
}
/**
 * The run's workers and throughput. `sequence` counts up from 1 within one `attemptId`, apart from the progress events' count.
 */
export interface WorkerStatsEvent {
  activeWorkerCount: Count;
  taskWorkerCount: Count;
  workerCount: Count;
  filesPerSecond: number;
  etaSeconds: null | number;
  completed: Count;
  failed: Count;
  total: Count;
  paused: boolean;
  slots: AudioWorkerSlot[];
  attemptId: string;
  sequence: number;
}
/**
 * One worker: the file it works on (null while idle) and its encoder's process id (null while it prepares the file).
 */
export interface AudioWorkerSlot {
  slot: Count;
  pid: null | number;
  currentFile: null | AbsolutePath;
  currentOutputFormat?: AudioOutputFormatId;
}
/**
 * While a tag session's files are read.
 */
export interface TagScanProgressEvent {
  sessionId: string;
  scanned: Count;
  total: Count;
}
/**
 * While `commit_tag_changes` works through a preview.
 */
export interface MetadataWriteProgressEvent {
  previewId: string;
  completed: Count;
  total: Count;
}
