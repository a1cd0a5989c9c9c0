import {
  controlRefusal,
  convertLockLabel,
  getPictureSidecarClient,
  moduleLockQueue,
  type ModuleLockQueue,
  type ModuleSidecarClient,
} from "../../sidecar";

// One thin wrapper per picture module command. A conversion that no wizard
// or file-manager job already holds the picture lock for waits its turn, and
// a run a watch folder or compress job owns cannot be controlled from here.

export type PictureOperation = "convert" | "compress" | "optimize-web";
type Handler = (payload: unknown) => void;

export interface PictureSidecarApi {
  getCapabilities<T = unknown>(): Promise<T>;
  scanImages<T = unknown>(payload: unknown): Promise<T>;
  planConversions<T = unknown>(payload: Record<string, unknown>, operation?: PictureOperation): Promise<T>;
  getPreparedPlan<T = unknown>(payload: unknown): Promise<T>;
  resolvePreparedPlanConflicts<T = unknown>(payload: unknown): Promise<T>;
  applyPreparedEncodingOverrides<T = unknown>(payload: unknown): Promise<T>;
  convertImages<T = unknown>(payload: unknown): Promise<T>;
  cancelConversion<T = unknown>(payload?: unknown): Promise<T>;
  pauseConversion<T = unknown>(): Promise<T>;
  resumeConversion<T = unknown>(): Promise<T>;
  previewConversion<T = unknown>(payload: unknown): Promise<T>;
  previewIconSet<T = unknown>(payload: unknown): Promise<T>;
  makeIconSet<T = unknown>(payload: unknown): Promise<T>;
  cancelIconSet<T = unknown>(payload?: unknown): Promise<T>;
  readThumbnail<T = unknown>(payload: { path: string; maxSize: number }): Promise<T>;
  onPictureEvent(event: string, handler: Handler): () => void;
}

/** The conversion commands without the lock rules, for the watch folders, which hold the lock themselves. */
export type UnguardedPictureSidecarApi = Pick<PictureSidecarApi, "convertImages" | "cancelConversion" | "pauseConversion" | "resumeConversion">;

export function unguardedPictureSidecarApi(client: () => ModuleSidecarClient = getPictureSidecarClient): UnguardedPictureSidecarApi {
  return {
    convertImages: (payload) => client().send("convert_images", payload),
    cancelConversion: (payload) => client().send("cancel_conversion", payload ?? { reason: "user-cancel" }),
    pauseConversion: () => client().send("pause_conversion", {}),
    resumeConversion: () => client().send("resume_conversion", {}),
  };
}

export function createPictureSidecarApi(
  client: () => ModuleSidecarClient = getPictureSidecarClient,
  queue: ModuleLockQueue = moduleLockQueue,
): PictureSidecarApi {
  const send = <T>(command: string, payload: unknown) => client().send<T>(command, payload);
  const raw = unguardedPictureSidecarApi(client);
  const guarded = <T>(work: () => Promise<T>): Promise<T> => {
    const refusal = controlRefusal("pictures", queue);
    return refusal ? Promise.reject(new Error(refusal)) : work();
  };
  return {
    getCapabilities: () => send("get_capabilities", {}),
    scanImages: (payload) => send("scan_images", payload),
    planConversions: (payload, operation) =>
      send("plan_conversions", operation === "compress" ? { ...payload, sameAsInput: true } : payload),
    getPreparedPlan: (payload) => send("get_prepared_plan", payload),
    resolvePreparedPlanConflicts: (payload) => send("resolve_prepared_plan_conflicts", payload),
    applyPreparedEncodingOverrides: (payload) => send("apply_prepared_encoding_overrides", payload),
    convertImages: async <T>(payload: unknown): Promise<T> => {
      const owner = queue.holder("pictures")?.owner;
      if (owner === "wizard" || owner === "explorer") return raw.convertImages<T>(payload);
      const release = await queue.acquire("pictures", "wizard", convertLockLabel("pictures"));
      try {
        return await raw.convertImages<T>(payload);
      } finally {
        release();
      }
    },
    cancelConversion: (payload) => guarded(() => raw.cancelConversion(payload)),
    pauseConversion: () => guarded(() => raw.pauseConversion()),
    resumeConversion: () => guarded(() => raw.resumeConversion()),
    previewConversion: (payload) => send("preview_conversion", payload),
    previewIconSet: (payload) => send("preview_icon_set", payload),
    makeIconSet: (payload) => send("make_icon_set", payload),
    cancelIconSet: (payload) => send("cancel_icon_set", payload ?? { reason: "user-cancel" }),
    readThumbnail: (payload) => send("read_thumbnail", payload),
    onPictureEvent: (event, handler) => client().on(event, handler),
  };
}
