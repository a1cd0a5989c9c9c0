import { userErrorMessage } from "../../sidecar";
import type { FlowStore } from "../flowStore";
import { isConvertBusy, isFileListLoading } from "../rows";
import { flag } from "../rows/convertRows";
import { obj } from "../rows/values";
import { finishCancelledRun, finishCancelledRunCounts } from "../runFunctions";
import type { ConversionControl, ConvertModule } from "./types";

const atProgress = (store: FlowStore): boolean => store.get<unknown>("step", "setup-source") === "progress";

/** Pauses a running conversion, or resumes a paused one. */
export async function togglePause(store: FlowStore, control: ConversionControl, now: () => number): Promise<void> {
  if (!atProgress(store) || flag(store, "isCancellingConversion")) return;
  if (flag(store, "isProgressPaused")) {
    await control.resume();
    store.setMany({ isProgressPaused: false, pauseStartedAt: null });
  } else {
    await control.pause();
    store.setMany({ isProgressPaused: true, pauseStartedAt: now() });
  }
}

/**
 * Stops a convert flow's run. A run is reported as cancelled only once the
 * module has accepted the cancel: if the cancel fails, the module may still
 * be converting, so the run stays on screen with the failure and a way to
 * try again rather than a result that says it stopped.
 */
export async function stopConversion(module: ConvertModule, store: FlowStore, control: ConversionControl, now: () => number): Promise<void> {
  const preparing = flag(store, "isPreparingBatch");
  const starting = flag(store, "isStartingRun");
  const cancelling = flag(store, "isCancellingConversion");
  if (isFileListLoading(store) && !preparing && !starting && !atProgress(store) && !cancelling) {
    resetConvertFlow(store);
    return;
  }
  if (preparing && !atProgress(store)) {
    store.set("isPreparingBatch", false);
    await control.cancel({ reason: "user-cancel" }).catch(() => undefined);
    return;
  }
  if (!atProgress(store) || cancelling) return;
  const inFlight = starting || flag(store, "isRetryingFailed");
  store.setMany({ isCancellingConversion: true, runCancelled: true, stopFailure: null });
  try {
    await control.cancel({ reason: "user-cancel" });
  } catch (error) {
    store.setMany({
      isCancellingConversion: false,
      runCancelled: false,
      stopFailure: {
        message: `Stopping failed: ${userErrorMessage(error, "jobs-stop")} The conversion may still be running.`,
        runStartedAt: store.get("runStartedAt", null),
      },
    });
    return;
  }
  // A run that is still starting or retrying ends through its own answer.
  if (inFlight) return;
  if (module === "audio") finishCancelledRun(store, now());
  else finishCancelledRunCounts(store, now());
}

/** Empties a convert flow back to the first step of its wizard. */
export function resetConvertFlow(store: FlowStore): void {
  store.setMany({
    runResult: null,
    lastRunSummary: null,
    resultItems: null,
    runtimeError: null,
    progressSnapshot: null,
    pauseStartedAt: null,
    stopFailure: null,
    runCancelled: false,
    isProgressPaused: false,
    isCancellingConversion: false,
    isRetryingFailed: false,
    isStartingRun: false,
    isPreparingBatch: false,
    progressIndex: 0,
    pausedDurationMs: 0,
  });
  store.setMany({
    sourceEntries: [],
    excludedSourceFilePaths: [],
    reviewRows: [],
    plannedRows: [],
    folderScans: {},
    scanStatus: "idle",
    outputPath: "",
    step: "setup-source",
    runOperation: "convert",
  });
}

/** Removes a convert row's job, stopping a running one first. */
export async function removeConversion(
  module: ConvertModule,
  current: boolean,
  store: FlowStore,
  control: ConversionControl | null,
  now: () => number,
): Promise<void> {
  if (current && (isConvertBusy(store) || isFileListLoading(store)) && control) {
    await stopConversion(module, store, control, now);
    // A stop that did not take leaves the run alone: removing it now would
    // hide a conversion that is still writing files.
    if (obj(store.get("stopFailure", undefined))) return;
  }
  resetConvertFlow(store);
}

const NO_JOB_ID = "No job id is associated with this run - retry needs a saved job manifest.";

/** Runs the failed files of an audio job again. */
export async function retryFailedAudio(
  store: FlowStore,
  retry: (payload: Record<string, unknown>) => Promise<unknown>,
  settings: Record<string, unknown>,
): Promise<void> {
  const jobId = obj(store.get("runResult", undefined))?.jobId;
  if (jobId === undefined || jobId === null) {
    store.set("runtimeError", NO_JOB_ID);
    return;
  }
  store.setMany({
    isRetryingFailed: true,
    runtimeError: null,
    progressIndex: 0,
    isProgressPaused: false,
    pauseStartedAt: null,
    pausedDurationMs: 0,
    step: "progress",
  });
  try {
    const answer = await retry({ jobId, scope: "failed", ...settings });
    const total = obj(obj(answer)?.summary)?.totalCount;
    store.setMany({ runResult: answer, progressIndex: typeof total === "number" ? total : 0, step: "results" });
  } catch (error) {
    store.setMany({ runtimeError: userErrorMessage(error, "jobs-retry"), step: "results" });
  } finally {
    store.setMany({ isRetryingFailed: false, isCancellingConversion: false, isProgressPaused: false, pauseStartedAt: null, pausedDurationMs: 0 });
  }
}
