import type { KeyValueStorage } from "../../../platform/storage";
import { INITIAL_WIZARD_LOCAL, type SourceDialogs, type WizardLocalState } from "../../convert-wizard";
import type { FlowStore } from "../../jobs";
import type { AudioDroppedInputGroup, ModuleLockQueue } from "../../sidecar";
import type { AudioConvertSettings } from "../model/convertSettings";
import type { SoundfontEntry } from "../model/midi";
import type { PreviewResult } from "../model/preview";
import type { AudioResultRow } from "../model/resultWording";

// The audio wizard's client, screen state and dependencies.

/** The audio host's commands and events this screen uses. */
export interface AudioConvertClient {
  scanFiles<T = unknown>(payload?: unknown): Promise<T>;
  prepareBatch<T = unknown>(payload?: unknown): Promise<T>;
  getPreparedBatch<T = unknown>(payload?: unknown): Promise<T>;
  runConversion<T = unknown>(payload?: unknown): Promise<T>;
  retryFailedJob<T = unknown>(payload?: unknown): Promise<T>;
  /** The retry without the host's own lock, for a caller that holds the audio lock itself. */
  retryFailedJobRaw?<T = unknown>(payload?: unknown): Promise<T>;
  getConversionResultWindow<T = unknown>(payload?: unknown): Promise<T>;
  cancelConversion<T = unknown>(payload?: unknown): Promise<T>;
  pauseConversion<T = unknown>(payload?: unknown): Promise<T>;
  resumeConversion<T = unknown>(payload?: unknown): Promise<T>;
  restoreQuarantinedOutput<T = unknown>(payload?: unknown): Promise<T>;
  listJobs<T = unknown>(payload?: unknown): Promise<T>;
  deleteJob<T = unknown>(payload?: unknown): Promise<T>;
  listSoundfonts<T = unknown>(payload?: unknown): Promise<T>;
  previewConversion<T = unknown>(payload?: unknown): Promise<T>;
  probeLoopTags<T = unknown>(payload?: unknown): Promise<T>;
  applyPreparedEncodingOverrides<T = unknown>(payload?: unknown): Promise<T>;
  onScanFilesProgress(listener: (payload: Record<string, unknown>) => void): () => void;
  onPrepareBatchProgress(listener: (payload: Record<string, unknown>) => void): () => void;
  onPrepareBatchTransferProgress(listener: (transfer: { responseBytesReceived: number; estimatedResponseBytes: number }) => void): () => void;
}

export type AudioOperation = "convert" | "compress";


export type DroppedInputGroup = AudioDroppedInputGroup;

/** Screen state that is not kept with the flow. */
export interface AudioLocalState extends WizardLocalState<AudioResultRow, DroppedInputGroup> {
  soundfonts: SoundfontEntry[];
  soundfontError: string | null;
  preview: SamplePreviewState;
}

export interface SamplePreviewState {
  isPreviewing: boolean;
  result: PreviewResult | null;
  error: string | null;
}

export const IDLE_PREVIEW: SamplePreviewState = { isPreviewing: false, result: null, error: null };

export const INITIAL_LOCAL: AudioLocalState = { ...INITIAL_WIZARD_LOCAL, soundfonts: [], soundfontError: null, preview: IDLE_PREVIEW };

export const AUTOMATIC_OUTPUT_NOTES = ["Output folder defaulted to match input:", "Using last output folder:"];

export const LOCK_LABELS = { convert: "Audio Convert", "dry-run": "Audio Dry Run", retry: "Audio Retry", resume: "Audio Resume", preview: "Audio Preview" } as const;

export interface ControllerDeps {
  store: FlowStore;
  getClient: () => AudioConvertClient | null;
  getSettings: () => AudioConvertSettings;
  setSettings?: (patch: Partial<AudioConvertSettings>) => void;
  operation?: AudioOperation;
  lockQueue?: ModuleLockQueue;
  now?: () => number;
  yieldToIdle?: () => Promise<void>;
  makeAttemptId?: () => string;
  workerCount?: () => number;
  dialogs?: Partial<SourceDialogs>;
  /** Where the library migration keeps its session; the page's session storage by default. */
  sessionStorage?: KeyValueStorage;
}

