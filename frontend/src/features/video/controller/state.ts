import type { SourceEntry } from "../../../lib/paths";
import type { FolderScans, ReviewRow, WizardStep, WorkerStats } from "../../convert-wizard";
import type { ScannedVideo, VideoFinding, VideoPreviewReply, VideoResultItem, VideoRunReply } from "../api/contract.gen";
import type { VideoConvertSettings } from "../model/settings";
import type { VideoTarget } from "../model/targets";
import { defaultSessionTarget, videoResultRows, type PlannedRow, type VideoResultRow } from "./requests";
import type { VideoOperation } from "../api/videoSidecarApi";

// The state of the video convert flow: what the wizard shows and what a
// run needs, kept in the flow "video.convert" for convert and compress.

export interface VideoFindingRow {
  severity: VideoFinding["severity"];
  code: string;
  message: string;
  rowId?: string;
}

export interface VideoPreviewState {
  sourcePath: string;
  target: VideoTarget;
  atSeconds: number;
  busy: boolean;
  result: VideoPreviewReply | null;
  error: string | null;
}

export interface VideoWizardState {
  step: WizardStep;
  sourceEntries: SourceEntry[];
  folderScans: FolderScans;
  folderFiles: Record<string, string[]>;
  scanned: Record<string, ScannedVideo>;
  excluded: string[];
  containerFilter: string[] | null;
  outputPath: string;
  outputTargets: VideoTarget[];
  activeTargetId: string | null;
  preserveStructure: boolean;
  planId: string | null;
  planRows: PlannedRow[];
  planRowCount: number;
  reviewRows: ReviewRow[];
  findings: VideoFindingRow[];
  isPreparing: boolean;
  prepareLabel: string;
  isApplyingBulk: boolean;
  progressIndex: number;
  runTotalCount: number;
  workerStats: WorkerStats | null;
  lastItem: VideoResultItem | null;
  runStartedAt: number | null;
  isProgressPaused: boolean;
  pauseStartedAt: number | null;
  pausedDurationMs: number;
  isCancelling: boolean;
  cancelRequested: boolean;
  runResult: VideoRunReply | null;
  /** The rows of `runResult`, made from it. */
  resultRows: VideoResultRow[];
  /** The items the run has finished so far, as its progress reported them. */
  finishedItems: VideoResultItem[];
  /** The operation the last run was started for. */
  runOperation: VideoOperation;
  runtimeError: string | null;
  reportExpanded: boolean;
  rowFailuresAcknowledged: boolean;
  explorerSession: boolean;
  previewAtSeconds: number;
  preview: VideoPreviewState | null;
}

export function initialVideoState(settings: VideoConvertSettings): VideoWizardState {
  const target = defaultSessionTarget(settings);
  return {
    step: "setup-source",
    sourceEntries: [],
    folderScans: {},
    folderFiles: {},
    scanned: {},
    excluded: [],
    containerFilter: null,
    outputPath: "",
    outputTargets: [target],
    activeTargetId: target.id,
    preserveStructure: true,
    planId: null,
    planRows: [],
    planRowCount: 0,
    reviewRows: [],
    findings: [],
    isPreparing: false,
    prepareLabel: "",
    isApplyingBulk: false,
    progressIndex: 0,
    runTotalCount: 0,
    workerStats: null,
    lastItem: null,
    runStartedAt: null,
    isProgressPaused: false,
    pauseStartedAt: null,
    pausedDurationMs: 0,
    isCancelling: false,
    cancelRequested: false,
    runResult: null,
    resultRows: [],
    finishedItems: [],
    runOperation: "convert",
    runtimeError: null,
    reportExpanded: false,
    rowFailuresAcknowledged: false,
    explorerSession: false,
    previewAtSeconds: 0,
    preview: null,
  };
}

/** The flow keys of the fields the flow names otherwise; the jobs list, the status bar and the saved session read these. */
export const VIDEO_FLOW_KEYS: Partial<Record<keyof VideoWizardState, string>> = {
  excluded: "excludedSourceFilePaths",
  planId: "preparedPlanId",
  planRows: "plannedRows",
  findings: "prepareFindings",
  isPreparing: "isPreparingBatch",
  isCancelling: "isCancellingConversion",
  cancelRequested: "runCancelled",
};

const resultRowsCache = new WeakMap<object, VideoResultRow[]>();

/** The result rows of the stored run answer, and the last item its progress reported. */
export function deriveVideoState(state: VideoWizardState): VideoWizardState {
  let resultRows = state.runResult ? resultRowsCache.get(state.runResult) : [];
  if (!resultRows) {
    resultRows = videoResultRows(Array.isArray(state.runResult?.results) ? state.runResult.results : [], state.outputTargets);
    resultRowsCache.set(state.runResult!, resultRows);
  }
  const items = state.finishedItems;
  return { ...state, resultRows, lastItem: items.length > 0 ? items[items.length - 1]! : null };
}
