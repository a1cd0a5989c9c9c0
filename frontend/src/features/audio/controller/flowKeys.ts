import { DEFAULT_SEARCH_FAMILIES } from "../model/inputFormats";

// The keys of the flow "audio.convert" this screen uses, with their defaults.

export const AUDIO_FLOW_DEFAULTS = {
  step: "setup-source",
  outputPath: "",
  preserveStructure: true,
  sourceEntries: [],
  excludedSourceFilePaths: [],
  sourcePickerNote: "Choose files or folders to convert.",
  outputPickerNote: "Pick the destination folder for converted files.",
  searchFormats: [...DEFAULT_SEARCH_FAMILIES],
  otherInputExtensions: [],
  outputFormats: ["ogg-vorbis"],
  outputChannelMode: "source",
  loudnessNormalize: "off",
  loudnessTargetLufs: -14,
  trimSilence: "off",
  outputQuality: 6,
  outputEncodingByFormat: {},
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

export type AudioFlowKey = keyof typeof AUDIO_FLOW_DEFAULTS;

export const PAUSE_RESET = { isProgressPaused: false, pauseStartedAt: null, pausedDurationMs: 0 } as const;
