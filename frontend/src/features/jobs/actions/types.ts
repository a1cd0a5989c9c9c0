import type { ModuleId } from "../../registry";
import type { JobFlowStores } from "../rows";

export type RowActionId = "open-input" | "open-output" | "view-logs" | "pause" | "resume" | "stop" | "retry" | "delete";

export interface RowAction {
  id: RowActionId;
  label: string;
  destructive: boolean;
}

/** Pause, resume and cancel of one module's conversion, with its lock rules applied. */
export interface ConversionControl {
  pause: () => Promise<unknown>;
  resume: () => Promise<unknown>;
  cancel: (payload: { reason: string }) => Promise<unknown>;
}

/** The audio operations the jobs screen uses beyond the conversion controls. */
export interface AudioJobApi extends ConversionControl {
  retryFailedJob: (payload: Record<string, unknown>) => Promise<unknown>;
  cancelMetadataWrite: () => Promise<unknown>;
  stopBatchRip: () => Promise<unknown>;
  cancelRip: (payload: { reason: string }) => Promise<unknown>;
  cancelDvdRip: (payload: { reason: string }) => Promise<unknown>;
}

export interface CatalogJobApi {
  cancelScan: (payload: { reason: string }) => Promise<unknown>;
  catalogDismissScan: (payload: { scanId: unknown }) => Promise<unknown>;
  pauseSaveTransfer: (payload: { id: string }) => Promise<unknown>;
}

export type ConvertModule = "audio" | "pictures" | "video";

export interface JobActionDeps {
  stores: JobFlowStores;
  /** Inside the desktop shell: folders and logs can be opened. */
  desktop: boolean;
  audio: AudioJobApi | null;
  media: (module: "pictures" | "video") => ConversionControl;
  catalog: CatalogJobApi;
  revealPath: (path: string, kind: "file" | "folder") => Promise<void>;
  openFolder: (path: string) => Promise<void>;
  openModuleLogs: (module: ModuleId) => Promise<void>;
  /** Extra fields of a retry that come from the audio settings. */
  retrySettings: () => Record<string, unknown>;
  now: () => number;
}

/** What the screen does after an action: move to the row's screen, or nothing. */
export type ActionOutcome = "navigate" | undefined;
