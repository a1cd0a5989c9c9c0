import type { SourceEntry } from "../../../lib/paths";
import type { FolderScans, pickOutputFolder, pickSourceFiles, pickSourceFolder, ReviewRow, WizardStep, WorkerStats } from "../../convert-wizard";
import type { FlowStore } from "../../jobs";
import type { ModuleLockQueue } from "../../sidecar";
import type { ConvertImagesReply, PictureFinding, PicturePlanRow, PictureResultItem } from "../api/contract.gen";
import type { PictureOperation, PictureSidecarApi } from "../api/pictureSidecarApi";
import { rawPictureFormats, type PictureEncoding } from "../model/formats";
import { DEFAULT_RENAME_TEMPLATE, pictureFormatOfPath, type PictureConflictPolicy, type PictureResize } from "../model/requests";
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
  /** The rows of `result`, made from it. */
  resultRows: PictureResultRow[];
  /** The items the run has finished so far, as its progress reported them. */
  resultItems: PictureResultItem[] | null;
  /** The operation the last run was started for. */
  runOperation: PictureOperation;
  runtimeError: string | null;
  reportExpanded: boolean;
  rowFailuresAcknowledged: boolean;
  /** The setup a file-manager job put aside. */
  parkedDraft: PictureParkedDraft | null;
  explorerSession: PictureExplorerSession | null;
}

export interface PictureControllerDeps {
  api: PictureSidecarApi;
  /** The flow "pictures.convert", shared by the three operations; a private one when not given. */
  store?: FlowStore;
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
    resultItems: null,
    runOperation: "convert",
    runtimeError: null,
    reportExpanded: false,
    rowFailuresAcknowledged: false,
    parkedDraft: null,
    explorerSession: null,
  };
}


/** The flow keys of the fields the flow names otherwise; the jobs list, the status bar and the saved session read these. */
export const PICTURE_FLOW_KEYS: Partial<Record<keyof PictureWizardState, string>> = {
  excluded: "excludedSourceFilePaths",
  encodingByFormat: "outputEncodingByFormat",
  planId: "preparedPlanId",
  planRows: "plannedRows",
  findings: "prepareFindings",
  isPreparing: "isPreparingBatch",
  isStarting: "isStartingRun",
  runTotal: "runTotalCount",
  isCancelling: "isCancellingConversion",
  result: "runResult",
  parkedDraft: "parkedWizardDraft",
  explorerSession: "explorerConvertSession",
};

/** The format a result row shows: its output's, else the batch's first. */
export function resultFormat(output: string | undefined, formats: readonly string[]): string {
  const own = output ? pictureFormatOfPath(output) : undefined;
  return own && !(rawPictureFormats as readonly string[]).includes(own) ? own : (formats[0] ?? "");
}

const resultRowsCache = new WeakMap<object, PictureResultRow[]>();

/** The result rows of the stored run answer, and the last item its progress reported. */
export function derivePictureState(state: PictureWizardState): PictureWizardState {
  const results = Array.isArray(state.result?.results) ? state.result.results : [];
  let resultRows = state.result ? resultRowsCache.get(state.result) : [];
  if (!resultRows) {
    resultRows = results.map((item, index) => ({ ...item, id: `${index}-${item.input}`, inputFile: item.input, outputFile: item.output ?? "", outputFormat: resultFormat(item.output, state.outputFormats) }));
    resultRowsCache.set(state.result!, resultRows);
  }
  const items = state.resultItems ?? [];
  return { ...state, resultRows, lastItem: items.length > 0 ? items[items.length - 1]! : null };
}
