import { formatCount } from "../../lib/text";

// The planning estimate behind the "Preparing batch" overlay: how long a
// plan request should take and how far along it is, from the request's size,
// the phases the module reports and the bytes of the answer received so far.

export interface PrepareBatchEstimate {
  inputFileCount: number;
  outputFormatCount: number;
  estimatedOutputRows: number;
  slimTransfer: boolean;
  requestJsonKb: number;
  estimatedResponseJsonKb: number;
  estimatedResponseBytes: number;
  estimatedDurationMs: number;
}

export interface PlanPhaseProgress {
  phase: string;
  completed: number;
  total: number;
  currentInput?: string;
}

const PHASES: Record<string, { base: number; share: number; label: string }> = {
  "scanning-sources": { base: 0, share: 12, label: "Scanning sources" },
  "planning-rows": { base: 12, share: 60, label: "Planning outputs" },
  "indexing-output-directories": { base: 72, share: 10, label: "Indexing output folders" },
  "resolving-conflicts": { base: 82, share: 10, label: "Resolving conflicts" },
  preflight: { base: 92, share: 6, label: "Running preflight" },
};

export function planPhaseLabel(phase: string): string {
  return PHASES[phase]?.label ?? phase;
}

const MIN_DURATION_MS = 2_500;
const MAX_DURATION_MS = 300_000;

function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, value));
}

export function estimatePrepareBatch(request: Record<string, unknown>, supportedFileCount: number): PrepareBatchEstimate {
  const requestJsonKb = JSON.stringify(request).length / 1024;
  const inputFiles = Array.isArray(request.inputFiles) ? request.inputFiles.length : 0;
  const inputs = inputFiles > 0 ? inputFiles : Math.max(0, supportedFileCount);
  const formats = Array.isArray(request.outputFormats) ? Math.max(1, request.outputFormats.length) : 1;
  const rows = inputs * formats;
  const slim = request.omitRows === true;
  const bytes = slim ? 6_144 : rows * 520 + 2_048;
  const responseKb = bytes / 1024;
  const raw = slim
    ? Math.min(MAX_DURATION_MS, Math.max(MIN_DURATION_MS, rows * 0.35 + 800))
    : responseKb * 120 + requestJsonKb * 40 + 500;
  return {
    inputFileCount: inputs,
    outputFormatCount: formats,
    estimatedOutputRows: rows,
    slimTransfer: slim,
    requestJsonKb,
    estimatedResponseJsonKb: responseKb,
    estimatedResponseBytes: bytes,
    estimatedDurationMs: clamp(raw, MIN_DURATION_MS, MAX_DURATION_MS),
  };
}

/** Eases towards 90 % at the expected time, then creeps towards 95 % but never past it. */
export function timeCurvePercent(elapsedMs: number, expectedMs: number): number {
  const d = Math.max(expectedMs, 1);
  const x = elapsedMs / d;
  if (x < 1) return 90 * (1 - (1 - x) ** 3);
  return Math.min(95, 90 + 5 * (1 - Math.exp(-(elapsedMs - d) / d)));
}

export function preparePercent(
  elapsedMs: number,
  estimate: PrepareBatchEstimate,
  responseBytesReceived: number,
  phase: PlanPhaseProgress | undefined,
): number {
  if (phase && phase.total > 0) {
    const { base, share } = PHASES[phase.phase] ?? { base: 0, share: 0 };
    return Math.min(99, base + Math.min(1, phase.completed / phase.total) * share);
  }
  if (responseBytesReceived > 0 && estimate.estimatedResponseBytes > 0) {
    return Math.min(99, 88 + Math.min(1, responseBytesReceived / estimate.estimatedResponseBytes) * 11);
  }
  return timeCurvePercent(elapsedMs, estimate.estimatedDurationMs);
}

function lastSegment(path: string): string {
  const parts = path.split(/[\\/]/).filter(Boolean);
  return parts.at(-1) ?? path;
}

export function preparePhaseText(
  estimate: PrepareBatchEstimate,
  elapsedMs: number,
  percent: number,
  phase: PlanPhaseProgress | undefined,
): string {
  if (phase && phase.total > 0) {
    const head = `${planPhaseLabel(phase.phase)}: ${formatCount(phase.completed)} of ${formatCount(phase.total)}.`;
    return phase.currentInput ? `${head} Current file: ${lastSegment(phase.currentInput)}.` : head;
  }
  const rows = estimate.estimatedOutputRows;
  const head = `Planning ${formatCount(rows)} ${rows === 1 ? "output" : "outputs"}.`;
  if (percent >= 98) return `${head} Finishing up.`;
  const remaining = Math.ceil(Math.max(0, estimate.estimatedDurationMs - elapsedMs) / 1000);
  if (remaining === 0) return `${head} Still working.`;
  if (remaining >= 60) {
    const minutes = Math.ceil(remaining / 60);
    return `${head} About ${formatCount(minutes)} ${minutes === 1 ? "minute" : "minutes"} left.`;
  }
  return `${head} About ${formatCount(remaining)} ${remaining === 1 ? "second" : "seconds"} left.`;
}

/** One "plan-progress" event of the picture or video module. */
export interface PlanProgressEvent {
  completed: number;
  total: number;
  phase?: string;
  currentInput?: string;
}

export type PlanningMedia = "pictures" | "video";

function planningLabel(media: PlanningMedia, phase: string | undefined): string {
  if (phase === "finalizing") return "Finalizing plan";
  if (media === "pictures" && phase === "resolving-conflicts") return "Resolving conflicts";
  if (media === "video" && phase === "probing-sources") return "Probing sources";
  return "Planning outputs";
}

/**
 * The "Preparing batch" overlay of the picture and video wizards: the module's
 * own count once it reports one, before that a time curve sized by the number
 * of supported files.
 */
export function planConversionsProgress(
  media: PlanningMedia,
  event: PlanProgressEvent | undefined,
  elapsedMs: number,
  supportedFileCount: number,
): { percent: number; text: string } {
  if (!event) {
    return {
      percent: timeCurvePercent(elapsedMs, Math.max(2_000, supportedFileCount * 8)),
      text: `Planning output paths for your ${media === "pictures" ? "images" : "videos"}.`,
    };
  }
  const label = planningLabel(media, event.phase);
  return {
    percent: Math.min(99, Math.round((event.completed / Math.max(1, event.total)) * 100)),
    text: event.currentInput ? `${label}… ${formatCount(event.completed)} / ${formatCount(event.total)}` : `${label}…`,
  };
}
