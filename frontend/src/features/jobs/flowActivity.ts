import type { FlowStore } from "./flowStore";

export const FLOW_IDS = [
  "automation",
  "audio.convert",
  "audio.compress",
  "audio.metadata",
  "audio.rip-cd",
  "pictures.convert",
  "pictures.compress",
  "video.convert",
  "video.compress",
  "cleanup",
  "media.player",
  "watchdog",
] as const;

export type FlowId = (typeof FLOW_IDS)[number];

export function isFlowId(value: string): value is FlowId {
  return (FLOW_IDS as readonly string[]).includes(value);
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

function positiveBelow(done: unknown, total: unknown): boolean {
  return typeof total === "number" && total > 0 && typeof done === "number" && done < total;
}

export function hasRunFlag(store: FlowStore): boolean {
  return (
    store.get<unknown>("isPreparingBatch", false) === true ||
    store.get<unknown>("isStartingRun", false) === true ||
    store.get<unknown>("isCancellingConversion", false) === true
  );
}

const convertActive = (store: FlowStore): boolean => store.get<unknown>("step", "setup-source") === "progress" || hasRunFlag(store);

const compressActive = (store: FlowStore): boolean => {
  const step = store.get<unknown>("step", "idle");
  return step === "progress" || step === "queued" || hasRunFlag(store);
};

export function isMetadataWriting(store: FlowStore): boolean {
  const progress = store.get<unknown>("writeProgress", undefined);
  const fallback = isRecord(progress) && positiveBelow(progress.completed, progress.total);
  return store.get<unknown>("isWriting", fallback) === true;
}

export function isRipActive(store: FlowStore): boolean {
  const step = store.get<unknown>("step", "select-drive");
  const batch = store.get<unknown>("batchRipState", undefined);
  return step === "reading-disc" || step === "ripping" || (isRecord(batch) && batch.running === true);
}

const runningStatus = (value: unknown): boolean => isRecord(value) && value.status === "running";

export interface FlowActivity {
  id: FlowId;
  routes: readonly string[];
  isActive: (store: FlowStore) => boolean;
}

/** Each flow, the routes that show it and when it counts as running; in this order. */
export const FLOW_ACTIVITY: readonly FlowActivity[] = [
  {
    id: "automation",
    routes: ["/settings"],
    isActive: (store) => {
      const jobs = store.get<unknown>("jobs", []);
      return (
        Array.isArray(jobs) &&
        jobs.some((job) => isRecord(job) && ["queued", "running", "cancelling"].includes(String(job.status)))
      );
    },
  },
  { id: "audio.convert", routes: ["/audio/convert"], isActive: convertActive },
  { id: "audio.compress", routes: ["/audio/compress"], isActive: compressActive },
  {
    id: "audio.metadata",
    routes: ["/audio/metadata"],
    isActive: (store) => isMetadataWriting(store) || positiveBelow(store.get<unknown>("scanned", 0), store.get<unknown>("total", 0)),
  },
  { id: "audio.rip-cd", routes: ["/audio/rip-cd"], isActive: isRipActive },
  { id: "pictures.convert", routes: ["/pictures/convert", "/pictures/optimize-web"], isActive: convertActive },
  { id: "pictures.compress", routes: ["/pictures/compress"], isActive: compressActive },
  { id: "video.convert", routes: ["/video/convert"], isActive: convertActive },
  { id: "video.compress", routes: ["/video/compress"], isActive: compressActive },
  {
    id: "cleanup",
    routes: ["/cleanup/discover", "/cleanup/cleanup", "/cleanup/library", "/cleanup/protect", "/cleanup/review"],
    isActive: (store) =>
      runningStatus(store.get<unknown>("saveTransferSummary", null)) ||
      runningStatus(store.get<unknown>("saveInventorySummary", null)) ||
      store.get<unknown>("isScanning", false) === true ||
      runningStatus(store.get<unknown>("duplicateAnalysis", null)),
  },
  { id: "media.player", routes: ["/player"], isActive: (store) => store.get<unknown>("scanStatus", "idle") === "scanning" },
  { id: "watchdog", routes: ["/watchdog"], isActive: compressActive },
];
