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
 * Result rows from `offset`.
 */
export interface ResultWindow {
  resultId: string;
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
  name: "ffmpeg" | "ffprobe" | "fluidsynth" | "fpcalc" | "cdda2wav" | "makemkvcon" | "7z";
  required: boolean;
  present: boolean;
  path: null | AbsolutePath;
  version: null | string;
  error: null | string;
}
/**
 * Disc ripping is not offered in this build, so the batch rip is always idle.
 */
export interface BatchRipStatusReply {
  state: "idle";
  active: false;
  drives: {}[];
  queue: {}[];
  completed: {}[];
  unmatched: {}[];
}
/**
 * The payload of an event, by name.
 */
export interface AudioEvents {
  "scan-files-progress": ScanFilesProgressEvent;
  "prepare-batch-progress": PrepareBatchProgressEvent;
  "conversion-progress": ConversionProgressEvent;
  "worker-stats": WorkerStatsEvent;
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
