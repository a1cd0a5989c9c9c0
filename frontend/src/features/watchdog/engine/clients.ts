import type { ModuleSidecarClient } from "../../sidecar";
import type { WatchModule } from "../model/types";

// The module-process commands a watch run sends. The engine holds the
// module's run lock itself, so these are the raw commands, never the
// wizard wrappers that would take the lock again.

export interface WatchProgress {
  completed?: unknown;
  total?: unknown;
  attemptId?: unknown;
}

export interface AudioWatchClient {
  prepareBatch(request: unknown): Promise<unknown>;
  runConversion(request: unknown): Promise<unknown>;
  getConversionResultWindow(request: unknown): Promise<unknown>;
  cancelConversion(request: unknown): Promise<unknown>;
  onProgress(listener: (event: WatchProgress) => void): () => void;
}

export interface MediaWatchClient {
  planConversions(request: unknown): Promise<unknown>;
  convert(request: unknown): Promise<unknown>;
  cancelConversion(request: unknown): Promise<unknown>;
  onProgress(listener: (event: WatchProgress) => void): () => void;
}

export interface WatchModuleClients {
  audio: () => AudioWatchClient | undefined;
  pictures: () => MediaWatchClient | undefined;
  video: () => MediaWatchClient | undefined;
}

/** The picture or video commands over a generic module-process client. */
export function mediaWatchClient(client: ModuleSidecarClient, module: Exclude<WatchModule, "audio">): MediaWatchClient {
  const convert = module === "pictures" ? "convert_images" : "convert_videos";
  return {
    planConversions: (request) => client.send("plan_conversions", request),
    convert: (request) => client.send(convert, request),
    cancelConversion: (request) => client.send("cancel_conversion", request),
    onProgress: (listener) => client.on("convert-progress", (payload) => listener(typeof payload === "object" && payload !== null ? payload : {})),
  };
}
