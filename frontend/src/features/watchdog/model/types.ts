// The watch record and the records kept beside it: per-file ledgers and run
// histories.

export type WatchModule = "audio" | "pictures" | "video";
export const WATCH_MODULES: readonly WatchModule[] = ["audio", "pictures", "video"];

export type ConflictChoice = "overwrite" | "rename" | "skip";
export type SelfConvertChoice = "rename" | "skip";
export type SourceAction = "leave" | "move" | "delete";

export interface QuietHours {
  start: string;
  end: string;
}

/** A module's convert plan, kept as the module's wizard writes it. */
export type WatchPlan = Record<string, unknown>;

export interface WatchRecord {
  id: string;
  name: string;
  enabled: boolean;
  module: WatchModule;
  settingsSchemaVersion: number;
  createdAt: string;
  updatedAt: string;
  existingFilesPolicy: "new-only" | "convert-existing";
  input: {
    folders: string[];
    recursive: boolean;
    includeFormats: string[];
    skipJunkDirectories: boolean;
    otherInputExtensions?: string[];
    includeGlobs?: string[];
    excludeGlobs?: string[];
  };
  output: {
    folder: string;
    preserveStructure: boolean;
    plan: WatchPlan;
  };
  onSuccess: {
    sourceAction: SourceAction;
    processedFolder?: string;
    deleteConfirmed?: boolean;
  };
  triggers: {
    onNewFiles: boolean;
    intervalMs: number | null;
    allowApiTrigger: boolean;
    quietHours?: QuietHours;
  };
  folderWatch: { debounceMs: number; settleMs: number };
  dedupe: { mode: string };
  failure: { maxRetries: number; poisonAfter: number };
  maxFilesPerRun: number;
}

export interface FileIdentity {
  dev: number;
  ino: number;
  birthtimeMs: number | null;
}

export interface WatchCandidate {
  path: string;
  size: number;
  mtimeMs: number;
  identity?: FileIdentity;
}

export type LedgerStatus = "in-flight" | "success" | "skipped" | "failed" | "poison";

export interface WatchLedgerEntry {
  size: number;
  mtimeMs: number;
  lastStatus: LedgerStatus;
  attempts: number;
  lastError?: string;
  updatedAt: string;
}

export type WatchLedger = Record<string, WatchLedgerEntry>;

export type RunTrigger = "manual" | "folder" | "interval" | "api";
export type RunStatus = "queued" | "succeeded" | "failed" | "cancelled" | "skipped-empty";

export interface WatchRunRecord {
  id: string;
  watchId: string;
  trigger: RunTrigger;
  startedAt: string;
  finishedAt?: string;
  status: RunStatus;
  fileCount: number;
  successCount: number;
  failCount: number;
  queuedReason?: string;
  errorSummary?: string;
}

export interface WatchValidation {
  errors: string[];
  warnings: string[];
  canEnable: boolean;
  needsReview: boolean;
}
