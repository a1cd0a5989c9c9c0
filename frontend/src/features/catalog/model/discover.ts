// Discover's vocabulary and pure rules: file types, detectors and their
// presets, phases, the filter payload, "Max files" and merging scans.
import type { ScanCategories } from "./settings";

export interface DiscoverFileFilter {
  includeAllFiles: boolean;
  extensions: string[];
}

export const discoverFileCategories = [
  { id: "audio", label: "Audio", extensions: ["wav", "wave", "mp3", "ogg", "oga", "opus", "flac", "aiff", "aif", "aifc", "m4a", "mp4a", "alac", "wma", "ac3", "aac", "mka"] },
  { id: "image", label: "Images", extensions: ["jpg", "jpeg", "jpe", "jfif", "png", "webp", "avif", "heic", "heif", "gif", "bmp", "tif", "tiff", "tga", "jxl", "exr", "hdr"] },
  { id: "video", label: "Video", extensions: ["mp4", "m4v", "mov", "mkv", "avi", "webm", "wmv", "flv", "mpg", "mpeg", "mpv", "mts", "m2ts", "ogv", "3gp", "3g2"] },
  {
    id: "document",
    label: "Documents",
    extensions: ["pdf", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "txt", "rtf", "odt", "ods", "odp", "csv", "tsv", "md", "markdown", "epub", "mobi", "azw", "azw3", "pages", "numbers", "key", "html", "htm", "xml", "json", "yaml", "yml", "log", "nfo", "srt", "vtt", "ass", "ssa", "cue"],
  },
  { id: "archive", label: "Archives", extensions: ["zip", "rar", "7z", "tar", "gz", "tgz", "bz2", "xz", "iso", "dmg", "cab", "img"] },
] as const;

/** Strip a leading dot, lower-case, drop empties and duplicates, sort. */
export function normalizeExtensions(list: readonly string[]): string[] {
  const cleaned = list.map((item) => item.trim().replace(/^\./, "").toLowerCase()).filter((item) => item.length > 0);
  return [...new Set(cleaned)].sort();
}

export function defaultFileFilter(): DiscoverFileFilter {
  const media = discoverFileCategories.filter((c) => c.id === "audio" || c.id === "image" || c.id === "video");
  return { includeAllFiles: false, extensions: normalizeExtensions(media.flatMap((c) => [...c.extensions])) };
}

export function isFilterValid(filter: DiscoverFileFilter): boolean {
  return filter.includeAllFiles || filter.extensions.length > 0;
}

export function filterPayload(filter: DiscoverFileFilter): { includeAllFiles: true } | { extensions: string[] } {
  return filter.includeAllFiles ? { includeAllFiles: true } : { extensions: [...filter.extensions] };
}

export type DetectorCost = "fast" | "medium" | "slow";
export type DetectorKey = keyof ScanCategories;

export const scanDetectors: readonly { key: DetectorKey; label: string; description: string; cost: DetectorCost }[] = [
  { key: "dedupe", label: "Find duplicates", description: "Hashes file contents and clusters near-matches (audio fingerprint, perceptual image hash, video keyframe hash).", cost: "slow" },
  { key: "junk", label: "Detect junk", description: "Flags silent audio, blank-frame video, tiny/corrupt images. Reuses cached probe data.", cost: "fast" },
  { key: "loudness", label: "Measure loudness", description: "EBU R128 over each audio track. Decode-bound: about 1/50 of the audio length per file.", cost: "slow" },
  { key: "trimSilence", label: "Detect edge silence", description: "Flags audio with quiet starts or ends (leading/trailing only). Off by default.", cost: "medium" },
  { key: "metadata", label: "Suggest metadata fixes", description: "Heuristics over existing tags + filename. Reuses cached probe data.", cost: "fast" },
  { key: "rename", label: "Plan renames", description: "Computed lazily in the rename tab - adds nothing to scan time.", cost: "fast" },
];

export const costClasses: Record<DetectorCost, { text: string; estimate: string }> = {
  fast: { text: "Cheap - runs over already-loaded data.", estimate: "~30 s / 1k files" },
  medium: { text: "Adds time. Roughly tens of ms per file.", estimate: "~2 min / 1k files" },
  slow: { text: "Heaviest detector. Scales with file length, can be seconds per file.", estimate: "~5 min / 1k files" },
};

export type DetectorPresetId = "index" | "quick" | "standard" | "thorough";

const presetOf = (...on: DetectorKey[]): ScanCategories => ({
  dedupe: on.includes("dedupe"),
  junk: on.includes("junk"),
  loudness: on.includes("loudness"),
  trimSilence: false,
  metadata: on.includes("metadata"),
  rename: on.includes("rename"),
});

export const detectorPresets: readonly { id: DetectorPresetId; label: string; categories: ScanCategories }[] = [
  { id: "index", label: "Index only", categories: presetOf() },
  { id: "quick", label: "Quick", categories: presetOf("junk", "metadata", "rename") },
  { id: "standard", label: "Standard", categories: presetOf("dedupe", "junk", "metadata", "rename") },
  { id: "thorough", label: "Thorough", categories: presetOf("dedupe", "junk", "loudness", "metadata", "rename") },
];

const CATEGORY_KEYS: readonly DetectorKey[] = ["dedupe", "junk", "loudness", "trimSilence", "metadata", "rename"];

export function matchingPreset(categories: ScanCategories): DetectorPresetId | "custom" {
  const match = detectorPresets.find((preset) => CATEGORY_KEYS.every((key) => preset.categories[key] === categories[key]));
  return match ? match.id : "custom";
}

export function anyDetectorOn(categories: ScanCategories): boolean {
  return CATEGORY_KEYS.some((key) => categories[key]);
}

/** The estimate of the heaviest switched-on cost class; nothing with all off. */
export function detectorEstimate(categories: ScanCategories): string | null {
  const on = scanDetectors.filter((detector) => categories[detector.key]).map((detector) => detector.cost);
  for (const cost of ["slow", "medium", "fast"] as const) {
    if (on.includes(cost)) return costClasses[cost].estimate;
  }
  return null;
}

export const scanPhases: Record<string, { label: string; explanation: string }> = {
  search: { label: "Walking folders", explanation: "Listing files. Fast - usually a second or two." },
  probe: { label: "Reading file metadata", explanation: "Running ffprobe on each file to learn duration, streams, and tags. This is the per-file cost on Windows - roughly 50–200 ms each." },
  dedupe: { label: "Hashing for duplicates", explanation: "Audio fingerprint, perceptual image hash, video keyframe hash, then clustering. Heaviest phase; scales with file content." },
  junk: { label: "Detecting junk", explanation: "Silence / blank-frame / tiny-file heuristics over cached probe data." },
  loudness: { label: "Measuring loudness", explanation: "EBU R128 decode pass on each audio file (≈ length ÷ 50)." },
  trim_silence: { label: "Detecting edge silence", explanation: "Looking for quiet starts and ends on audio files (not mid-file gaps)." },
  metadata: { label: "Proposing metadata fixes", explanation: "Heuristics over existing tags + filename. Cheap - reads cached probe data." },
  "catalog-index": { label: "Indexing catalog", explanation: "Walking matching files and saving paths to the library database. No detectors." },
  "duplicate-analysis": { label: "Analyzing duplicates", explanation: "Hashing indexed files to find byte-identical copies across drives." },
  done: { label: "Wrapping up", explanation: "Building the review screen." },
};

export const STARTING_PHASE = { label: "Starting…", explanation: "Spawning the cleanup sidecar." };
export const CANCELLING_PHASE = {
  label: "Cancelling…",
  explanation: "Stop requested - killing in-flight ffprobe/ffmpeg children and unwinding the scan.",
};

export const DEFAULT_MAX_FILES = 100_000;
export const MAX_FILES_LIMIT = 5_000_000;

/** The typed number, or 100,000 when it is not a number or is 0; never below 1. */
export function parseMaxFiles(text: string | number): number {
  const value = typeof text === "number" ? text : Number(String(text).trim() === "" ? NaN : text);
  if (!Number.isFinite(value) || value === 0) return DEFAULT_MAX_FILES;
  return Math.min(MAX_FILES_LIMIT, Math.max(1, Math.floor(value)));
}

export interface ScanProgress {
  phase: string;
  progress: number;
  filesSeen: number;
  message?: string;
}

export interface CatalogScanResult {
  startedAt: number;
  finishedAt: number;
  durationMs: number;
  filesScanned: number;
  truncated: boolean;
  warnings: string[];
  files: { path: string; [key: string]: unknown }[];
  clusters: { id: string; [key: string]: unknown }[];
  junk: { path: string; [key: string]: unknown }[];
  loudness: { path: string; [key: string]: unknown }[];
  trimSilence?: { path: string; [key: string]: unknown }[];
  metadataProposals: { path: string; [key: string]: unknown }[];
  scanId?: number;
  listsOmitted?: boolean;
}

function mergeByKey<T>(prior: readonly T[], next: readonly T[], key: (item: T) => string, nextWins: boolean): T[] {
  const merged = new Map<string, T>();
  for (const item of prior) merged.set(key(item), item);
  for (const item of next) {
    if (nextWins || !merged.has(key(item))) merged.set(key(item), item);
  }
  return [...merged.values()];
}

export function mergeScanResults(prior: CatalogScanResult, next: CatalogScanResult): CatalogScanResult {
  const byPath = (item: { path: string }) => item.path;
  const files = mergeByKey(prior.files ?? [], next.files ?? [], byPath, true);
  const merged: CatalogScanResult = {
    startedAt: prior.startedAt,
    finishedAt: next.finishedAt,
    durationMs: (prior.durationMs ?? 0) + (next.durationMs ?? 0),
    filesScanned: files.length,
    truncated: Boolean(prior.truncated || next.truncated),
    warnings: [...new Set([...(prior.warnings ?? []), ...(next.warnings ?? [])])],
    files,
    clusters: mergeByKey(prior.clusters ?? [], next.clusters ?? [], (item) => item.id, false),
    junk: mergeByKey(prior.junk ?? [], next.junk ?? [], byPath, true),
    loudness: mergeByKey(prior.loudness ?? [], next.loudness ?? [], byPath, true),
    metadataProposals: mergeByKey(prior.metadataProposals ?? [], next.metadataProposals ?? [], byPath, true),
  };
  if (prior.trimSilence || next.trimSilence) {
    merged.trimSilence = mergeByKey(prior.trimSilence ?? [], next.trimSilence ?? [], byPath, true);
  }
  return merged;
}

export function isCancelledScan(result: CatalogScanResult): boolean {
  return (result.warnings ?? []).some((warning) => /cancel/i.test(warning));
}

/** The four Discover settings a saved "cleanup.discover" preset carries. */
export interface DiscoverPresetValues {
  recursive: boolean;
  maxFiles: number;
  categories: ScanCategories;
  fileFilter: DiscoverFileFilter;
}

export function discoverPresetSettings(values: DiscoverPresetValues): Record<string, unknown> {
  return {
    recursive: values.recursive,
    maxFiles: values.maxFiles,
    categories: { ...values.categories },
    fileFilters: { includeAllFiles: values.fileFilter.includeAllFiles, extensions: [...values.fileFilter.extensions] },
  };
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/**
 * The values a preset's settings give, over the current ones: each field is
 * taken only when it has the right shape, so an older or hand-edited preset
 * never leaves Discover with a broken filter.
 */
export function valuesFromDiscoverPreset(settings: Record<string, unknown>, current: DiscoverPresetValues): DiscoverPresetValues {
  const next: DiscoverPresetValues = { ...current, categories: { ...current.categories }, fileFilter: { ...current.fileFilter } };
  if (typeof settings.recursive === "boolean") next.recursive = settings.recursive;
  if (typeof settings.maxFiles === "number") next.maxFiles = parseMaxFiles(settings.maxFiles);
  if (isRecord(settings.categories)) {
    for (const key of CATEGORY_KEYS) {
      const value = settings.categories[key];
      if (typeof value === "boolean") next.categories[key] = value;
    }
  }
  if (isRecord(settings.fileFilters)) {
    const { includeAllFiles, extensions } = settings.fileFilters;
    if (typeof includeAllFiles === "boolean") next.fileFilter.includeAllFiles = includeAllFiles;
    if (Array.isArray(extensions)) {
      next.fileFilter.extensions = normalizeExtensions(extensions.filter((item): item is string => typeof item === "string"));
    }
  }
  return next;
}
