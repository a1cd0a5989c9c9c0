// Generated from contracts/video-module.schema.json; do not edit. After
// changing the contract, regenerate with
//   npx vitest run src/features/video/api/videoSidecarApi.test.ts --update

export type VideoOutputContainer =
  "mp4" | "mkv" | "webm" | "mov" | "avi" | "flv" | "ts" | "3gp" | "wmv" | "ogv" | "gif" | "webp";
export type VideoCodecId =
  "h264" | "hevc" | "av1" | "vp9" | "vp8" | "prores" | "dnxhr" | "mpeg2" | "mjpeg" | "ffv1" | "theora" | "h263" | "gif";
/**
 * An absolute path of the local file system.
 */
export type AbsolutePath = string;

export interface VideoContract {
  replies: VideoReplies;
  events: VideoEvents;
}
/**
 * The payload of a successful answer, by command.
 */
export interface VideoReplies {
  get_capabilities: VideoCapabilities;
  scan_videos: VideoScanReply;
  plan_conversions: VideoPlanReply;
  get_prepared_plan: VideoPlanPage;
  resolve_prepared_plan_conflicts: VideoPlanCounts;
  convert_videos: VideoRunReply;
  cancel_conversion: VideoCancelReply;
  pause_conversion: VideoPauseReply;
  resume_conversion: VideoResumeReply;
  preview_encode: VideoPreviewReply;
  cancel_preview: VideoCancelPreviewReply;
  read_thumbnail: VideoThumbnailReply;
  extract_thumbnails: VideoThumbnailsReply;
  make_clip_export: VideoClipReply;
  extract_streams: VideoStreamsReply;
}
/**
 * What this computer writes: a codec is listed with the encoders whose test encode worked; a container is writable when at least one codec it carries works; `hwAccels` lists only accelerators whose device opened; `incompatiblePairs` are the pairs FFmpeg refused.
 */
export interface VideoCapabilities {
  containers: {
    [k: string]: ContainerSupport | undefined;
  };
  videoCodecs: {
    [k: string]: CodecSupport | undefined;
  };
  hwAccels: HwAccel[];
  ffmpegVersion: string;
  incompatiblePairs: IncompatiblePair[];
}
export interface ContainerSupport {
  read: boolean;
  write: boolean;
}
export interface CodecSupport {
  softwareEncoders: string[];
  hardwareEncoders: string[];
}
export interface HwAccel {
  vendor: string;
  available: boolean;
  devices: string[];
}
export interface IncompatiblePair {
  container: VideoOutputContainer;
  codec: VideoCodecId;
}
export interface VideoScanReply {
  files: ScannedVideo[];
  truncated: boolean;
}
/**
 * A probed video. `container` is the one its extension names (empty when it names none); `error` says why a file could not be probed.
 */
export interface ScannedVideo {
  path: AbsolutePath;
  container: string;
  formatName?: string;
  durationSeconds: number;
  bytes: number;
  videoStreams: ScannedVideoStream[];
  audioStreams: ScannedAudioStream[];
  subtitleStreams: ScannedSubtitleStream[];
  chapters: VideoChapter[];
  hdr?: boolean;
  error?: string;
}
export interface ScannedVideoStream {
  index: number;
  codec: string;
  language?: string;
  width?: number;
  height?: number;
  fps?: number;
  colorTransfer?: string;
}
export interface ScannedAudioStream {
  index: number;
  codec: string;
  language?: string;
  channels?: number;
}
export interface ScannedSubtitleStream {
  index: number;
  codec: string;
  language?: string;
}
export interface VideoChapter {
  index: number;
  title: string;
  startSeconds: number;
  endSeconds: number;
}
export interface VideoPlanReply {
  rows: VideoPlanRow[];
  rowsOmitted?: boolean;
  warnings: string[];
  preflightFindings: VideoFinding[];
  planId: string;
  rowCount: number;
  readyRowCount: number;
  pendingConflictCount: number;
}
/**
 * One source with one target profile. `mayReplace` is true only when the module itself resolved the row as overwrite.
 */
export interface VideoPlanRow {
  id: string;
  input: ScannedVideo;
  targetId: string;
  targetLabel: string;
  outputContainer: VideoOutputContainer;
  /**
   * @minItems 1
   */
  outputFiles: AbsolutePath[];
  conflictKind: "none" | "existing-output" | "same-as-input" | "duplicate-in-batch";
  decision: "convert" | "pending" | "skip";
  detail?: string;
  mayReplace: boolean;
}
/**
 * Something the person should know before the batch runs; `rowId` names the planned row it is about.
 */
export interface VideoFinding {
  severity: "blocker" | "warning" | "info";
  code:
    | "codec-container-incompatible"
    | "lossy-reencode"
    | "audio-reencode"
    | "subtitles-dropped"
    | "hdr-signalling-changed"
    | "hardware-encoder-fallback"
    | "unsupported-output-format"
    | "ffmpeg-not-found"
    | "in-place-overwrite-risk"
    | "duration-very-long"
    | "free-disk-space-low"
    | "output-volume-readonly"
    | "source-missing"
    | "source-empty"
    | "source-unreadable"
    | "output-path-too-long"
    | "batch-very-large"
    | "resize-upscale"
    | "two-pass-ignored";
  message: string;
  rowId?: string;
}
export interface VideoPlanPage {
  planId: string;
  rows: VideoPlanRow[];
  rowCount: number;
  hasMore: boolean;
  offset: number;
}
export interface VideoPlanCounts {
  planId: string;
  rowCount: number;
  readyRowCount: number;
  pendingConflictCount: number;
}
/**
 * `interruptedReason` is set when the run stopped early: "cancel" or "disk-space".
 */
export interface VideoRunReply {
  completed: number;
  failed: number;
  skipped: number;
  results: VideoResultItem[];
  dryRun?: true;
  interruptedReason?: "cancel" | "disk-space";
}
/**
 * One planned row after the run. `targetId` names the row's target, so a retry can tell an input's targets apart.
 */
export interface VideoResultItem {
  input: AbsolutePath;
  targetId: string;
  outputs: VideoResultOutput[];
  status: "completed" | "failed" | "skipped";
  detail?: string;
  durationMs: number;
  inputBytes?: number;
}
export interface VideoResultOutput {
  path: AbsolutePath;
  container: VideoOutputContainer;
  bytes: number;
}
/**
 * `cancelled` is false when no conversion was running.
 */
export interface VideoCancelReply {
  cancelled: boolean;
}
/**
 * `paused` is false when no conversion was running.
 */
export interface VideoPauseReply {
  paused: boolean;
}
/**
 * `resumed` is false when no conversion was running.
 */
export interface VideoResumeReply {
  resumed: boolean;
}
/**
 * Samples of `previewSeconds` from `atSeconds`, one per variant, with the findings the run would report (`planWarnings`).
 */
export interface VideoPreviewReply {
  inputPath: AbsolutePath;
  atSeconds: number;
  previewSeconds: number;
  sourceDurationSeconds: number;
  variants: VideoPreviewVariant[];
  planWarnings: VideoFinding[];
}
/**
 * One encoded sample. A completed variant carries the sample (in a private temporary folder), its size, the estimate for the whole file, the output size, the bitrate, the encode time, the encoder and its warnings; a failed one its `detail`.
 */
export interface VideoPreviewVariant {
  id: string;
  label: string;
  status: "completed" | "failed";
  detail?: string;
  outputPath?: AbsolutePath;
  outputContainer?: VideoOutputContainer;
  encoder?: string;
  bytes?: number;
  estimatedFullBytes?: null | number;
  width?: number;
  height?: number;
  bitrateKbps?: number;
  encodeMs?: number;
  warnings?: string[];
}
export interface VideoCancelPreviewReply {
  cancelled: boolean;
}
export interface VideoThumbnailReply {
  mimeType: "image/jpeg";
  base64: string;
}
export interface VideoThumbnailsReply {
  /**
   * @minItems 1
   */
  outputs: ThumbnailOutput[];
  warnings: string[];
}
export interface ThumbnailOutput {
  path: AbsolutePath;
  atSeconds?: number;
  columns?: number;
  rows?: number;
}
export interface VideoClipReply {
  output: ClipOutput;
}
export interface ClipOutput {
  path: AbsolutePath;
  format: "gif" | "webp" | "avif";
  bytes: number;
}
export interface VideoStreamsReply {
  outputs: StreamOutput[];
}
export interface StreamOutput {
  status: "completed" | "failed";
  path: string;
  index: number;
  codec?: string;
  detail?: string;
}
/**
 * The payload of an event, by name.
 */
export interface VideoEvents {
  "scan-progress": VideoScanProgressEvent;
  "plan-progress": VideoPlanProgressEvent;
  "convert-progress": VideoConvertProgressEvent;
  "worker-stats": VideoWorkerStatsEvent;
}
/**
 * Files found so far.
 */
export interface VideoScanProgressEvent {
  found: number;
}
/**
 * Sources probed of `total`.
 */
export interface VideoPlanProgressEvent {
  phase: "probing-sources" | "finalizing";
  completed: number;
  total: number;
  currentInput?: AbsolutePath;
}
/**
 * Rows finished of `total`; `item` is the row just finished.
 */
export interface VideoConvertProgressEvent {
  completed: number;
  total: number;
  currentInput?: AbsolutePath;
  currentOutput?: string;
  item?: VideoResultItem;
}
/**
 * The run's workers; a busy slot carries its FFmpeg's process id, how far it is (0..1) and the seconds it expects to need.
 */
export interface VideoWorkerStatsEvent {
  activeWorkerCount: number;
  workerCount: number;
  completed: number;
  failed: number;
  total: number;
  paused: boolean;
  slots: VideoWorkerSlot[];
}
export interface VideoWorkerSlot {
  slot: number;
  pid: null | number;
  currentFile: null | AbsolutePath;
  currentOutputFormat?: VideoOutputContainer;
  progress?: number;
  etaSeconds?: null | number;
}
