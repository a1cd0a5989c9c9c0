import type { SourceEntry } from "../../../lib/paths";
import type { FolderScans, pickOutputFolder, pickSourceFiles, pickSourceFolder, ReviewRow, WizardStep, WorkerStats } from "../../convert-wizard";
import type { ModuleLockQueue } from "../../sidecar";
import type { ConvertImagesReply, PictureFinding, PicturePlanRow, PictureResultItem } from "../api/contract.gen";
import type { PictureOperation, PictureSidecarApi } from "../api/pictureSidecarApi";
import type { PictureEncoding } from "../model/formats";
import { DEFAULT_RENAME_TEMPLATE, type PictureConflictPolicy, type PictureResize } from "../model/requests";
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
  /** The chosen output formats in the order chosen; never empty. */
  outputFormats: string[];
  encodingByFormat: Record<string, PictureEncoding>;
  resize: PictureResize;
  metadata: "keep-all" | "strip-all" | "safe";
  preserveStructure: boolean;
  autoRotate: boolean;
  /** What happens to an output name that is already taken. */
  conflict: PictureConflictPolicy;
  renameTemplate: string;
  planId: string | null;
  planRows: Partial<PicturePlanRow>[];
  reviewRows: ReviewRow[];
  findings: PictureFinding[];
  isPreparing: boolean;
  /** A run (or a dry run, which stays on the Review) is being started. */
  isStarting: boolean;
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
    outputFormats: [settings.defaultOutputFormat],
    encodingByFormat: {},
    resize: { mode: "none" },
    metadata: "safe",
    preserveStructure: true,
    autoRotate: true,
    conflict: settings.defaultConflict,
    renameTemplate: DEFAULT_RENAME_TEMPLATE,
    planId: null,
    planRows: [],
    reviewRows: [],
    findings: [],
    isPreparing: false,
    isStarting: false,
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

