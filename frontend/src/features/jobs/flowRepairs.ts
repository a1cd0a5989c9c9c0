import type { FlowId } from "./flowActivity";

// What of each flow survives a restart, and the repairs applied when it is
// loaded again: no flow may come back claiming a run that ended with the
// previous window.

export type FlowSnapshot = Record<string, unknown>;

export interface FlowPersistenceSpec {
  keys: readonly string[];
  sanitizeOnLoad: (snapshot: FlowSnapshot) => FlowSnapshot;
}

const LARGE_LIST = 500;
const MAX_AUTOMATION_JOBS = 100;

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

const RUN_FLAGS_OFF = {
  isPreparingBatch: false,
  isStartingRun: false,
  isCancellingConversion: false,
} as const;

export const CONVERT_FLOW_PERSISTED_KEYS = [
  "step",
  "sourceEntries",
  "outputPath",
  "excludedSourceFilePaths",
  "sourcePickerNote",
  "outputPickerNote",
  "searchFormats",
  "otherInputExtensions",
  "outputFormats",
  "outputChannelMode",
  "outputQuality",
  "outputEncodingByFormat",
  "reviewRows",
  "runResult",
  "lastRunSummary",
  "runCancelled",
  "resultItems",
  "progressIndex",
  "progressPhase",
  "progressSnapshot",
  "runTotalCount",
  "plannedRows",
  "loadedBatchSize",
  "runtimeError",
  "diskSpaceWarning",
  "diskSpaceAcknowledged",
  "prepareFindings",
  "folderScans",
  "runOperation",
  "lastCompletedOperation",
  "resumableRun",
] as const;

const DEFAULTED_PICKER_NOTES = ["Output folder defaulted to match input:", "Using last output folder:"];

/** An output note that only said which folder was filled in for the user; it is stale once the screen is opened again. */
export function isDefaultedOutputNote(note: unknown): boolean {
  return typeof note === "string" && DEFAULTED_PICKER_NOTES.some((prefix) => note.startsWith(prefix));
}

/** Whether a picture or video run kept the request the next page resumes it with. */
export function hasResumableRun(snapshot: FlowSnapshot): boolean {
  const run = snapshot.resumableRun;
  return isRecord(run) && isRecord(run.plan) && Array.isArray(run.rows) && run.rows.length > 0;
}

export function repairConvertFlow(input: FlowSnapshot): FlowSnapshot {
  const snapshot: FlowSnapshot = {
    ...input,
    ...RUN_FLAGS_OFF,
    isRetryingFailed: false,
    isProgressPaused: false,
    runStartedAt: null,
    pauseStartedAt: null,
    scanStatus: "idle",
    scanError: null,
  };
  if ("folderScans" in snapshot) {
    const scans = snapshot.folderScans;
    snapshot.folderScans = isRecord(scans)
      ? Object.fromEntries(Object.entries(scans).filter(([, scan]) => isRecord(scan) && scan.state === "ready"))
      : {};
  }
  const rows = snapshot.reviewRows;
  if (Array.isArray(rows) && rows.length >= LARGE_LIST) {
    delete snapshot.reviewRows;
    const total = snapshot.runTotalCount;
    if (!(typeof total === "number" && total > 0)) snapshot.runTotalCount = rows.length;
  }
  // A picture or video run that kept its request stays at its progress: the
  // module process ended with the old page, and the new one sends the rows
  // that had not finished again, so the run goes on.
  if (snapshot.step === "progress" && !hasResumableRun(snapshot)) {
    const kept = snapshot.reviewRows;
    const total = snapshot.runTotalCount;
    const hasRows = Array.isArray(kept) && kept.length > 0;
    snapshot.step = hasRows || (typeof total === "number" && total > 0) ? "review" : "setup-source";
  } else if (snapshot.step === "confirm") {
    snapshot.step = "review";
  }
  if (isDefaultedOutputNote(snapshot.outputPickerNote)) snapshot.outputPickerNote = "";
  return snapshot;
}

export function repairCompressFlow(input: FlowSnapshot): FlowSnapshot {
  const snapshot: FlowSnapshot = { ...input, ...RUN_FLAGS_OFF, queuedLabel: "" };
  if (snapshot.step === "progress" || snapshot.step === "queued") snapshot.step = "results";
  return snapshot;
}

export function repairMetadataFlow(input: FlowSnapshot): FlowSnapshot {
  const snapshot = { ...input };
  if (snapshot.step === "editor" || snapshot.step === "review-write") snapshot.step = "pick-files";
  return snapshot;
}

export function repairRipFlow(input: FlowSnapshot): FlowSnapshot {
  const snapshot: FlowSnapshot = { ...input, progress: null, dvdProgress: null };
  if (isRecord(snapshot.batchRipState) && snapshot.batchRipState.running) {
    snapshot.batchRipState = { ...snapshot.batchRipState, running: false };
  }
  if (snapshot.step === "reading-disc") {
    snapshot.step = "select-drive";
  } else if (snapshot.step === "ripping") {
    const dvd = snapshot.mediaKind === "dvd";
    const result = dvd ? snapshot.dvdRunResult : snapshot.runResult;
    const nonEmpty = (value: unknown) => Array.isArray(value) && value.length > 0;
    if (result !== undefined && result !== null) snapshot.step = "results";
    else if (dvd) snapshot.step = nonEmpty(snapshot.dvdSelectedTitles) ? "choose-dvd-output" : "select-drive";
    else snapshot.step = nonEmpty(snapshot.planTracks) ? "choose-output" : "select-drive";
  }
  return snapshot;
}

const SAVE_CATEGORIES = ["photos", "videos", "audio", "documents"];

export function repairCatalogFlow(input: FlowSnapshot): FlowSnapshot {
  const text = (value: unknown, fallback: string | null) => (typeof value === "string" ? value : fallback);
  const categories = input.saveSelectedCategories;
  return {
    ...input,
    isScanning: false,
    isCancelling: false,
    progress: null,
    startedAt: null,
    saveSourcePath: text(input.saveSourcePath, ""),
    rescueDefaultDestination: text(input.rescueDefaultDestination, ""),
    saveInventoryId: text(input.saveInventoryId, null),
    saveTransferId: text(input.saveTransferId, null),
    saveSelectedCategories: Array.isArray(categories)
      ? [...new Set(categories.filter((c): c is string => typeof c === "string" && SAVE_CATEGORIES.includes(c)))]
      : [...SAVE_CATEGORIES],
    saveCoverageAcknowledged: false,
  };
}

export function repairPlayerFlow(input: FlowSnapshot): FlowSnapshot {
  return { ...input, scanStatus: "idle", scanFoldersVisited: 0, scanFilesFound: 0 };
}

export function repairWatchdogFlow(input: FlowSnapshot): FlowSnapshot {
  return { ...input, ...RUN_FLAGS_OFF, step: "idle", progressSnapshot: null, runAttemptId: "", queuedLabel: "" };
}

export function repairAutomationFlow(input: FlowSnapshot): FlowSnapshot {
  const jobs = input.jobs;
  if (!Array.isArray(jobs)) return {};
  const kept = jobs
    .slice(0, MAX_AUTOMATION_JOBS)
    .filter((job): job is Record<string, unknown> => isRecord(job) && typeof job.id === "string" && typeof job.mediaType === "string")
    .map((job) => (["queued", "running", "cancelling"].includes(String(job.status)) ? { ...job, status: "interrupted" } : job));
  return { jobs: kept };
}

const convert: FlowPersistenceSpec = { keys: CONVERT_FLOW_PERSISTED_KEYS, sanitizeOnLoad: repairConvertFlow };
const compress: FlowPersistenceSpec = {
  keys: ["step", "queuedLabel", "progressSnapshot", "lastRunSummary", "remainderNote", "skippedUnsupported"],
  sanitizeOnLoad: repairCompressFlow,
};

export const FLOW_PERSISTENCE: Record<FlowId, FlowPersistenceSpec> = {
  automation: { keys: ["jobs"], sanitizeOnLoad: repairAutomationFlow },
  "audio.convert": convert,
  // Audio compress runs the convert wizard on a flow of its own.
  "audio.compress": convert,
  "audio.metadata": {
    keys: ["step", "writeMode", "outputFolder", "outputFormat", "oggCodec", "createBackup", "dryRun", "history"],
    sanitizeOnLoad: repairMetadataFlow,
  },
  "audio.rip-cd": {
    keys: [
      "step",
      "mediaKind",
      "selectedDriveId",
      "outputRoot",
      "outputFormats",
      "playlistFormats",
      "folderTemplate",
      "fileTemplate",
      "dvdFolderTemplate",
      "embedArt",
      "secureRipMode",
      "toc",
      "matches",
      "selectedMatchIndex",
      "planTracks",
      "selectedCoverArt",
      "dvdInfo",
      "dvdSelectedTitles",
      "trackResults",
      "runResult",
      "dvdRunResult",
      "batchRipState",
      "runtimeError",
    ],
    sanitizeOnLoad: repairRipFlow,
  },
  "pictures.convert": convert,
  "pictures.compress": compress,
  "video.convert": convert,
  "video.compress": compress,
  cleanup: {
    keys: [
      "paths",
      "recursive",
      "maxFiles",
      "categories",
      "libraryRoots",
      "mergeScans",
      "scanResult",
      "error",
      "resumableScan",
      "saveSourcePath",
      "rescueDefaultDestination",
      "saveInventoryId",
      "saveTransferId",
      "saveSelectedCategories",
      "saveCoverageAcknowledged",
    ],
    sanitizeOnLoad: repairCatalogFlow,
  },
  "media.player": { keys: ["scanStatus", "scanFoldersVisited", "scanFilesFound"], sanitizeOnLoad: repairPlayerFlow },
  watchdog: {
    keys: [
      "step",
      "activeWatchId",
      "activeWatchName",
      "activeModule",
      "runAttemptId",
      "progressSnapshot",
      "queuedLabel",
      "lastRunSummary",
    ],
    sanitizeOnLoad: repairWatchdogFlow,
  },
};

/** Leaves out what is too large to keep: long review and plan lists and the rows of large results. */
const LARGE_SCAN_RESULT_CHARACTERS = 100_000;

export function trimFlowSnapshot(snapshot: FlowSnapshot): FlowSnapshot {
  const trimmed = { ...snapshot };
  // A long list of rows is made again from the sources when the Review is
  // opened; each planned row carries its file's details, so a plan of a few
  // thousand pictures alone would pass the load limit.
  if (Array.isArray(trimmed.reviewRows) && trimmed.reviewRows.length >= LARGE_LIST) delete trimmed.reviewRows;
  if (Array.isArray(trimmed.plannedRows) && trimmed.plannedRows.length >= LARGE_LIST) delete trimmed.plannedRows;
  const result = trimmed.runResult;
  if (isRecord(result) && Array.isArray(result.rows) && result.rows.length >= LARGE_LIST) {
    trimmed.runResult = { ...result, rows: [], successfulRowsOmitted: true, skippedRowsOmitted: true };
  }
  // A catalog scan of a few thousand files would push the whole flow past
  // the load limit and lose it on the next start; its lists stay with the
  // catalog, which the review reads, and only the counts are kept here.
  const scan = trimmed.scanResult;
  if (isRecord(scan) && JSON.stringify(scan).length > LARGE_SCAN_RESULT_CHARACTERS) {
    trimmed.scanResult = {
      ...scan,
      files: [],
      clusters: [],
      junk: [],
      loudness: [],
      metadataProposals: [],
      ...(Array.isArray(scan.trimSilence) ? { trimSilence: [] } : {}),
      listsOmitted: true,
    };
  }
  return trimmed;
}
