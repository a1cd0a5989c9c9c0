// Generated from contracts/picture-module.schema.json; do not edit. After
// changing the contract, regenerate with
//   npx vitest run src/features/pictures/api/contract.test.ts --update

/**
 * An absolute path of the local file system.
 */
export type AbsolutePath = string;
/**
 * An output format, or a camera raw format (read only).
 */
export type PictureFormat =
  | "jpeg"
  | "png"
  | "webp"
  | "avif"
  | "heic"
  | "jxl"
  | "gif"
  | "bmp"
  | "tiff"
  | "tga"
  | "ppm"
  | "exr"
  | "hdr"
  | "dds"
  | "psd"
  | "svg"
  | "cr2"
  | "cr3"
  | "nef"
  | "arw"
  | "sr2"
  | "dng"
  | "orf"
  | "rw2"
  | "pef"
  | "raf";
export type Count = number;
export type PictureOutputFormat =
  | "jpeg"
  | "png"
  | "webp"
  | "avif"
  | "heic"
  | "jxl"
  | "gif"
  | "bmp"
  | "tiff"
  | "tga"
  | "ppm"
  | "exr"
  | "hdr"
  | "dds"
  | "psd"
  | "svg";

export interface PictureContract {
  replies: PictureReplies;
  events: PictureEvents;
}
/**
 * The payload of a successful answer, by command.
 */
export interface PictureReplies {
  get_capabilities: PictureCapabilities;
  scan_images: ScanImagesReply;
  plan_conversions: PlanConversionsReply;
  get_prepared_plan: GetPreparedPlanReply;
  resolve_prepared_plan_conflicts: PicturePlanCounts;
  apply_prepared_encoding_overrides: ApplyEncodingOverridesReply;
  convert_images: ConvertImagesReply;
  cancel_conversion: PictureCancelReply;
  pause_conversion: PicturePauseReply;
  resume_conversion: PictureResumeReply;
  preview_conversion: PicturePreviewReply;
  read_thumbnail: ReadThumbnailReply;
  preview_icon_set: PreviewIconSetReply;
  make_icon_set: MakeIconSetReply;
  cancel_icon_set: CancelIconSetReply;
}
/**
 * What this computer reads and writes, each format probed once. `ffmpegVersion` names the picture engine; `optional.resvg` tells whether SVG pictures load, `optional.exiftool` whether EXIF metadata is handled.
 */
export interface PictureCapabilities {
  appName: string;
  buildDate?: string;
  ffmpegVersion: string;
  formats: {
    [k: string]: FormatSupport | undefined;
  };
  optional: OptionalHelpers;
  warnings: string[];
}
/**
 * Whether this computer reads and writes the format.
 */
export interface FormatSupport {
  read: boolean;
  write: boolean;
}
export interface OptionalHelpers {
  resvg: boolean;
  exiftool: boolean;
}
/**
 * The pictures found, in path order within each source. `truncated` is true when more than `maxFiles` were found.
 */
export interface ScanImagesReply {
  files: ScannedPicture[];
  truncated: boolean;
}
/**
 * A picture found by a scan. `width` and `height` are as shown (after the EXIF orientation); 0 when the header could not be read (camera raw files are not read while scanning).
 */
export interface ScannedPicture {
  path: AbsolutePath;
  format: PictureFormat;
  width: Count;
  height: Count;
  bytes: Count;
  hasAlpha: boolean;
}
/**
 * A plan kept by id. Plans of 500 outputs or more, or when asked, come without rows (`rowsOmitted`); page them with get_prepared_plan.
 */
export interface PlanConversionsReply {
  planId: string;
  rows: PicturePlanRow[];
  rowCount: Count;
  readyRowCount: Count;
  pendingConflictCount: Count;
  rowsOmitted?: boolean;
  warnings: string[];
  preflightFindings: PictureFinding[];
}
/**
 * One output of the plan. `replacesExisting` is true when the row will replace a file that is there.
 */
export interface PicturePlanRow {
  id: string;
  input: ScannedPicture;
  outputFile: AbsolutePath;
  outputFormat: PictureOutputFormat;
  conflictKind: "none" | "existing-output" | "same-as-input" | "duplicate-in-batch";
  decision: "convert" | "pending" | "skip";
  detail?: string;
  quality?: PictureEncoding;
  replacesExisting?: boolean;
}
/**
 * The encoding of one output format on the front end's scale.
 */
export interface PictureEncoding {
  preset: "high" | "custom" | "lossless";
  qualityValue: number;
  lossless: boolean;
}
/**
 * Something the person should know before the batch runs; `rowId` names the planned row it is about.
 */
export interface PictureFinding {
  severity: "blocker" | "warning" | "info";
  code:
    | "source-missing"
    | "source-empty"
    | "output-volume-readonly"
    | "free-disk-space-low"
    | "output-path-too-long"
    | "alpha-channel-lost"
    | "resize-upscale"
    | "icc-profile-stripped"
    | "wide-gamut-clipped"
    | "unsupported-output-format"
    | "in-place-overwrite-risk"
    | "batch-very-large";
  message: string;
  field?: string;
  rowId?: string;
}
/**
 * One page of a kept plan.
 */
export interface GetPreparedPlanReply {
  planId: string;
  rows: PicturePlanRow[];
  rowCount: Count;
  hasMore: boolean;
  offset: Count;
}
/**
 * The counts of a plan after a conflict decision.
 */
export interface PicturePlanCounts {
  planId: string;
  rowCount: Count;
  readyRowCount: Count;
  pendingConflictCount: Count;
}
/**
 * How many rows of the row's output format the scope touched; `encoding` is the row's own encoding now (null: the format's).
 */
export interface ApplyEncodingOverridesReply {
  planId: string;
  rowId: string;
  outputFormat: PictureOutputFormat;
  matchingFormatCount: Count;
  affectedCount: Count;
  encoding: null | PictureEncoding;
}
/**
 * The run's outcome, one result per planned output. A dry run writes nothing and says so; a cancelled run says so too.
 */
export interface ConvertImagesReply {
  completed: Count;
  failed: Count;
  skipped: Count;
  results: PictureResultItem[];
  dryRun?: boolean;
  cancelled?: boolean;
  totalBytesIn: Count;
  totalBytesOut: Count;
}
/**
 * The outcome of one planned output. A skipped or failed row has its reason in `detail`.
 */
export interface PictureResultItem {
  input: AbsolutePath;
  output?: AbsolutePath;
  status: "completed" | "failed" | "skipped";
  detail?: string;
  durationMs: Count;
  inputBytes?: Count;
  outputBytes?: Count;
}
/**
 * `cancelled` is false when no conversion was running.
 */
export interface PictureCancelReply {
  cancelled: boolean;
}
/**
 * `paused` is false when no conversion was running or it was being cancelled.
 */
export interface PicturePauseReply {
  paused: boolean;
}
/**
 * `resumed` is false when no conversion was running.
 */
export interface PictureResumeReply {
  resumed: boolean;
}
/**
 * The picture encoded in memory with the given settings, shown as `mimeType` (formats a window cannot show are decoded back and sent as PNG). `width` and `height` are those of the shown picture, `outputWidth` and `outputHeight` those of the real output; `outputBytes` is the encoded size of the shown picture.
 */
export interface PicturePreviewReply {
  mimeType: "image/jpeg" | "image/png" | "image/webp" | "image/gif";
  base64: string;
  width: Count;
  height: Count;
  outputWidth: Count;
  outputHeight: Count;
  inputBytes: Count;
  outputBytes: Count;
  encodeMs: Count;
  outputFormat: PictureOutputFormat;
  warnings: string[];
}
/**
 * A PNG no larger than `maxSize` on its long edge.
 */
export interface ReadThumbnailReply {
  mimeType: "image/png";
  base64: string;
  width: Count;
  height: Count;
}
/**
 * The source's size and, per selected target, the sizes it asks for and those the source is too small for.
 */
export interface PreviewIconSetReply {
  sourceWidth: Count;
  sourceHeight: Count;
  targets: IconSizeSummary[];
}
/**
 * Sizes a target asked for and those the source was too small for.
 */
export interface IconSizeSummary {
  target: string;
  requestedSizes: number[];
  missingSizes: number[];
}
/**
 * Each target written, with its folder and files. A cancelled run removes what it wrote and answers no outputs.
 */
export interface MakeIconSetReply {
  outputs: IconOutput[];
  warnings: string[];
  sizeSummary?: IconSizeSummary1[];
}
export interface IconOutput {
  target: string;
  path: AbsolutePath;
  files?: AbsolutePath[];
}
/**
 * Sizes a target asked for and those the source was too small for.
 */
export interface IconSizeSummary1 {
  target: string;
  requestedSizes: number[];
  missingSizes: number[];
}
/**
 * `cancelled` is false when no icon set was being made.
 */
export interface CancelIconSetReply {
  cancelled: boolean;
}
/**
 * The payload of an event, by name.
 */
export interface PictureEvents {
  "scan-progress": ScanProgressEvent;
  "plan-progress": PlanProgressEvent;
  "convert-progress": ConvertProgressEvent;
  "worker-stats": PictureWorkerStatsEvent;
  "icon-progress": IconProgressEvent;
}
/**
 * Pictures found so far in a large folder.
 */
export interface ScanProgressEvent {
  found: Count;
}
/**
 * Inputs planned of `total`.
 */
export interface PlanProgressEvent {
  phase: "planning-outputs" | "finalizing";
  completed: Count;
  total: Count;
  currentInput?: AbsolutePath;
}
/**
 * Outputs finished of the run's `total`; `item` is the one just finished.
 */
export interface ConvertProgressEvent {
  completed: Count;
  total: Count;
  currentInput?: AbsolutePath;
  currentOutput?: AbsolutePath;
  item?: PictureResultItem;
}
/**
 * The run's workers. A slot's `pid` is the module's own process id while it encodes a file, null while idle.
 */
export interface PictureWorkerStatsEvent {
  activeWorkerCount: Count;
  workerCount: Count;
  completed: Count;
  failed: Count;
  total: Count;
  paused: boolean;
  slots: PictureWorkerSlot[];
}
/**
 * One worker.
 */
export interface PictureWorkerSlot {
  slot: Count;
  pid: null | number;
  currentFile: null | AbsolutePath;
  currentOutputFormat?: PictureOutputFormat;
}
/**
 * Files of an icon set written of `total`.
 */
export interface IconProgressEvent {
  phase: string;
  current: Count;
  total: Count;
  currentTarget?: string;
  detail?: string;
}
