import {
  controlRefusal,
  convertLockLabel,
  getVideoSidecarClient,
  moduleLockQueue,
  type ModuleLockQueue,
  type ModuleSidecarClient,
} from "../../sidecar";
import { isVideoOutputContainer, videoCodecsForContainer } from "../model/formats";

// One thin wrapper per video module command. A conversion that no wizard or
// file-manager job already holds the video lock for waits its turn, and a
// run a watch folder or compress job owns cannot be controlled from here.

export type VideoOperation = "convert" | "compress";
type Handler = (payload: unknown) => void;

export interface VideoSidecarApi {
  getCapabilities<T = unknown>(): Promise<T>;
  scanVideos<T = unknown>(payload: unknown): Promise<T>;
  planConversions<T = unknown>(payload: Record<string, unknown>, operation?: VideoOperation): Promise<T>;
  getPreparedPlan<T = unknown>(payload: unknown): Promise<T>;
  resolvePreparedPlanConflicts<T = unknown>(payload: unknown): Promise<T>;
  convertVideos<T = unknown>(payload: unknown): Promise<T>;
  cancelConversion<T = unknown>(payload?: unknown): Promise<T>;
  pauseConversion<T = unknown>(): Promise<T>;
  resumeConversion<T = unknown>(): Promise<T>;
  previewEncode<T = unknown>(payload: { plan: Record<string, unknown> }, operation?: VideoOperation): Promise<T>;
  cancelPreview<T = unknown>(): Promise<T>;
  readThumbnail<T = unknown>(payload: { path: string; atSeconds?: number; maxSize: number }): Promise<T>;
  extractThumbnails<T = unknown>(payload: unknown): Promise<T>;
  makeClipExport<T = unknown>(payload: unknown): Promise<T>;
  extractStreams<T = unknown>(payload: unknown): Promise<T>;
  onVideoEvent(event: string, handler: Handler): () => void;
}

/** The conversion commands without the lock rules, for the watch folders, which hold the lock themselves. */
export type UnguardedVideoSidecarApi = Pick<VideoSidecarApi, "convertVideos" | "cancelConversion" | "pauseConversion" | "resumeConversion">;

export function unguardedVideoSidecarApi(client: () => ModuleSidecarClient = getVideoSidecarClient): UnguardedVideoSidecarApi {
  return {
    convertVideos: (payload) => client().send("convert_videos", payload),
    cancelConversion: (payload) => client().send("cancel_conversion", payload ?? { reason: "user-cancel" }),
    pauseConversion: () => client().send("pause_conversion", {}),
    resumeConversion: () => client().send("resume_conversion", {}),
  };
}

/** Compress previews the source's own container: the first variant with that container and a codec it may carry. */
export function compressPreviewPlan(plan: Record<string, unknown>): Record<string, unknown> {
  const input = plan.input as { container?: unknown } | undefined;
  const variants = Array.isArray(plan.variants) ? (plan.variants as Record<string, unknown>[]) : [];
  const container = input?.container;
  const first = variants[0];
  if (!isVideoOutputContainer(container) || !first) return plan;
  const allowed = videoCodecsForContainer(container);
  if (allowed.length === 0) return plan;
  const codecRecord = (first.videoCodec ?? {}) as Record<string, unknown>;
  const codec = (allowed as readonly unknown[]).includes(codecRecord.codec) ? codecRecord.codec : allowed[0];
  return { ...plan, variants: [{ ...first, outputContainer: container, videoCodec: { ...codecRecord, codec } }] };
}

/** Compress plans keep each source's container: the streams are left out and `sameAsInput` is set. */
export function compressPlanRequest(payload: Record<string, unknown>): Record<string, unknown> {
  const inputs = Array.isArray(payload.inputs) ? payload.inputs : [];
  return {
    ...payload,
    inputs: inputs.map((input: unknown) => (input && typeof input === "object" ? { ...input, videoStreams: [] } : input)),
    sameAsInput: true,
  };
}

export function createVideoSidecarApi(
  client: () => ModuleSidecarClient = getVideoSidecarClient,
  queue: ModuleLockQueue = moduleLockQueue,
): VideoSidecarApi {
  const send = <T>(command: string, payload: unknown) => client().send<T>(command, payload);
  const raw = unguardedVideoSidecarApi(client);
  const guarded = <T>(work: () => Promise<T>): Promise<T> => {
    const refusal = controlRefusal("video", queue);
    return refusal ? Promise.reject(new Error(refusal)) : work();
  };
  return {
    getCapabilities: () => send("get_capabilities", {}),
    scanVideos: (payload) => send("scan_videos", payload),
    planConversions: (payload, operation) => send("plan_conversions", operation === "compress" ? compressPlanRequest(payload) : payload),
    getPreparedPlan: (payload) => send("get_prepared_plan", payload),
    resolvePreparedPlanConflicts: (payload) => send("resolve_prepared_plan_conflicts", payload),
    convertVideos: async <T>(payload: unknown): Promise<T> => {
      const owner = queue.holder("video")?.owner;
      if (owner === "wizard" || owner === "explorer") return raw.convertVideos<T>(payload);
      const release = await queue.acquire("video", "wizard", convertLockLabel("video"));
      try {
        return await raw.convertVideos<T>(payload);
      } finally {
        release();
      }
    },
    cancelConversion: (payload) => guarded(() => raw.cancelConversion(payload)),
    pauseConversion: () => guarded(() => raw.pauseConversion()),
    resumeConversion: () => guarded(() => raw.resumeConversion()),
    previewEncode: (payload, operation) =>
      send("preview_encode", operation === "compress" ? { ...payload, plan: compressPreviewPlan(payload.plan) } : payload),
    cancelPreview: () => send("cancel_preview", {}),
    readThumbnail: (payload) => send("read_thumbnail", payload),
    extractThumbnails: (payload) => send("extract_thumbnails", payload),
    makeClipExport: (payload) => send("make_clip_export", payload),
    extractStreams: (payload) => send("extract_streams", payload),
    onVideoEvent: (event, handler) => client().on(event, handler),
  };
}
