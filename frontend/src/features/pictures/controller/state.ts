import type { SourceEntry } from "../../../lib/paths";
import type { FolderScans, pickOutputFolder, pickSourceFiles, pickSourceFolder, ReviewRow, WizardStep, WorkerStats } from "../../convert-wizard";
import type { ModuleLockQueue } from "../../sidecar";
import type { ConvertImagesReply, PictureFinding, PicturePlanRow, PictureResultItem } from "../api/contract.gen";
import type { PictureOperation, PictureSidecarApi } from "../api/pictureSidecarApi";
import type { PictureEncoding } from "../model/formats";
import type { PictureConvertSettings } from "../model/settings";
import type { PictureExplorerSession, PictureParkedDraft } from "./explorerJob";

// The picture wizard's state: what the person chose, the plan, the run and its results.

export interface PictureResultRow extends PictureResultItem {
  id: string;
  inputFile: string;
  outputFile: string;
  outputFormat: string;
}

export interface PictureWizardState {
  step: WizardStep;
  sourceEntries: SourceEntry[];
  folderScans: FolderScans;
  folderFiles: Record<string, string[]>;
  excluded: string[];
  outputPath: string;
  outputFormat: string;
  encodingByFormat: Record<string, PictureEncoding>;
  resize: { mode: string; width?: number; height?: number; percent?: number; noUpscale?: boolean };
  metadata: "keep-all" | "strip-all" | "safe";
  preserveStructure: boolean;
  planId: string | null;
  planRows: Partial<PicturePlanRow>[];
  reviewRows: ReviewRow[];
  findings: PictureFinding[];
  isPreparing: boolean;
  isApplyingBulk: boolean;
  progressIndex: number;
  runTotal: number;
  workerStats: WorkerStats | null;
  lastItem: PictureResultItem | null;
  runStartedAt: number | null;
  isProgressPaused: boolean;
  pauseStartedAt: number | null;
  pausedDurationMs: number;
  isCancelling: boolean;
  /** The person cancelled the last run. */
  runCancelled: boolean;
  result: ConvertImagesReply | null;
  resultRows: PictureResultRow[];
  runtimeError: string | null;
  reportExpanded: boolean;
  rowFailuresAcknowledged: boolean;
  /** The setup a file-manager job put aside. */
  parkedDraft: PictureParkedDraft | null;
  explorerSession: PictureExplorerSession | null;
}

export interface PictureControllerDeps {
  api: PictureSidecarApi;
  operation: PictureOperation;
  getSettings: () => PictureConvertSettings;
  lockQueue?: ModuleLockQueue;
  now?: () => number;
  yieldToIdle?: () => Promise<void>;
  dialogs?: Partial<{ pickSourceFiles: typeof pickSourceFiles; pickSourceFolder: typeof pickSourceFolder; pickOutputFolder: typeof pickOutputFolder }>;
}

export function initialPictureState(settings: PictureConvertSettings): PictureWizardState {
  return {
    step: "setup-source",
    sourceEntries: [],
    folderScans: {},
    folderFiles: {},
    excluded: [],
    outputPath: "",
    outputFormat: settings.defaultOutputFormat,
    encodingByFormat: {},
    resize: { mode: "none" },
    metadata: "safe",
    preserveStructure: true,
    planId: null,
    planRows: [],
    reviewRows: [],
    findings: [],
    isPreparing: false,
    isApplyingBulk: false,
    progressIndex: 0,
    runTotal: 0,
    workerStats: null,
    lastItem: null,
    runStartedAt: null,
    isProgressPaused: false,
    pauseStartedAt: null,
    pausedDurationMs: 0,
    isCancelling: false,
    runCancelled: false,
    result: null,
    resultRows: [],
    runtimeError: null,
    reportExpanded: false,
    rowFailuresAcknowledged: false,
    parkedDraft: null,
    explorerSession: null,
  };
}

