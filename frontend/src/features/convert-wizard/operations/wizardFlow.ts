import type { FlowStore } from "../../jobs";

// The keys of a convert flow every module's wizard keeps, with their
// defaults. The jobs list, the close guard and the saved session read these
// same keys, so a module adds its own options beside them and never renames
// one.

export const WIZARD_FLOW_DEFAULTS = {
  step: "setup-source",
  outputPath: "",
  preserveStructure: true,
  sourceEntries: [],
  excludedSourceFilePaths: [],
  sourcePickerNote: "Choose files or folders to convert.",
  outputPickerNote: "Pick the destination folder for converted files.",
  outputFormats: [],
  reviewRows: [],
  runResult: null,
  progressIndex: 0,
  runTotalCount: 0,
  plannedConflictCount: 0,
  preparedBatchConflictResolution: null,
  progressPhase: "encoding",
  loadedBatchSize: "small",
  runStartedAt: null,
  isProgressPaused: false,
  pauseStartedAt: null,
  pausedDurationMs: 0,
  runtimeError: null,
  diskSpaceWarning: null,
  diskSpaceAcknowledged: true,
  isCancellingConversion: false,
  isPreparingBatch: false,
  isStartingRun: false,
  prepareFindings: [],
  prepareToolchainPin: null,
  isRetryingFailed: false,
  workerStats: null,
  folderScans: {},
  runCancelled: false,
  runAttemptId: "",
  runOperation: "convert",
  parkedWizardDraft: null,
  explorerConvertSession: null,
} as const;

export type WizardFlowKey = keyof typeof WIZARD_FLOW_DEFAULTS;
export type WizardFlowPatch<K extends string = never> = Partial<Record<K | WizardFlowKey, unknown>>;

export const PAUSE_RESET = { isProgressPaused: false, pauseStartedAt: null, pausedDurationMs: 0 } as const;

/**
 * Typed reads of one flow: a stored value of the wrong type reads as the
 * key's default, so a value an older session saved never breaks the screen.
 */
export class WizardFlow<K extends string = WizardFlowKey> {
  constructor(
    readonly store: FlowStore,
    private readonly defaults: Readonly<Record<K | WizardFlowKey, unknown>>,
  ) {}

  get(key: K | WizardFlowKey): unknown {
    return this.store.get<unknown>(key, this.defaults[key]);
  }

  text(key: K | WizardFlowKey): string {
    const value = this.get(key);
    return typeof value === "string" ? value : "";
  }

  list<T>(key: K | WizardFlowKey): T[] {
    const value = this.get(key);
    return Array.isArray(value) ? (value as T[]) : [];
  }

  number(key: K | WizardFlowKey): number {
    const value = this.get(key);
    return typeof value === "number" && Number.isFinite(value) ? value : (this.defaults[key] as number);
  }

  flag(key: K | WizardFlowKey): boolean {
    return this.get(key) === true;
  }

  record<T extends object = Record<string, unknown>>(key: K | WizardFlowKey): T {
    const value = this.get(key);
    return (value !== null && typeof value === "object" && !Array.isArray(value) ? value : {}) as T;
  }

  set(patch: WizardFlowPatch<K> | WizardFlowPatch): void {
    this.store.setMany(patch);
  }

  defaultOf(key: K | WizardFlowKey): unknown {
    return this.defaults[key];
  }
}
