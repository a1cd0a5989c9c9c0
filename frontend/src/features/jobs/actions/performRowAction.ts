import type { JobSummaryRow } from "../rows";
import { obj } from "../rows/values";
import { convertInput, firstScanPath, ripOutputFolder } from "./buildRowActions";
import { removeConversion, retryFailedAudio, stopConversion, togglePause } from "./convertControls";
import { convertModuleOf, isMetadataRow, isRipRow, isSaveRow, saveIdOf } from "./rowKinds";
import type { ActionOutcome, ConversionControl, ConvertModule, JobActionDeps, RowActionId } from "./types";

const SCAN_IDLE = { error: null, progress: null, startedAt: null, isScanning: false, isCancelling: false };

function controlFor(module: ConvertModule, deps: JobActionDeps): ConversionControl | null {
  return module === "audio" ? deps.audio : deps.media(module);
}

async function convertAction(id: RowActionId, row: JobSummaryRow, module: ConvertModule, deps: JobActionDeps): Promise<ActionOutcome> {
  const store = deps.stores[`${module}.convert`];
  const control = controlFor(module, deps);
  switch (id) {
    case "open-input": {
      const input = convertInput(store);
      if (input) await deps.revealPath(input.path, input.kind);
      return undefined;
    }
    case "open-output": {
      const output = store.get<unknown>("outputPath", "");
      if (typeof output === "string" && output) await deps.openFolder(output);
      return undefined;
    }
    case "view-logs":
      await deps.openModuleLogs(module);
      return undefined;
    case "pause":
    case "resume":
      if (control) await togglePause(store, control, deps.now);
      return undefined;
    case "stop":
      if (control) await stopConversion(module, store, control, deps.now);
      return undefined;
    case "retry":
      if (module !== "audio" || !deps.audio) return undefined;
      await retryFailedAudio(store, deps.audio.retryFailedJob, deps.retrySettings());
      return "navigate";
    case "delete":
      await removeConversion(module, row.bucket === "current", store, control, deps.now);
      return undefined;
  }
}

async function metadataAction(id: RowActionId, deps: JobActionDeps): Promise<void> {
  const store = deps.stores["audio.metadata"];
  if (id === "open-output") {
    const folder = store.get<unknown>("outputFolder", "");
    if (typeof folder === "string" && folder) await deps.openFolder(folder);
  } else if (id === "stop") {
    await deps.audio?.cancelMetadataWrite();
  } else if (id === "delete") {
    store.setMany({ writeProgress: { completed: 0, total: 0 }, writeResult: null, errorMessage: null, history: [] });
  }
}

async function ripAction(id: RowActionId, row: JobSummaryRow, deps: JobActionDeps): Promise<void> {
  const store = deps.stores["audio.rip-cd"];
  if (id === "open-output") {
    const folder = ripOutputFolder(store);
    if (folder) await deps.openFolder(folder);
  } else if (id === "stop") {
    if (row.id === "audio.rip-cd.batch") {
      await deps.audio?.stopBatchRip();
      return;
    }
    const dvd = store.get<unknown>("mediaKind", "cd") === "dvd";
    await (dvd ? deps.audio?.cancelDvdRip({ reason: "user-cancel" }) : deps.audio?.cancelRip({ reason: "user-cancel" }));
    store.set("runtimeError", "Rip cancelled by user.");
  } else if (id === "delete") {
    store.setMany({
      runtimeError: null,
      runResult: null,
      dvdRunResult: null,
      progress: null,
      batchRipState: null,
      trackResults: [],
      planTracks: [],
      step: "select-drive",
    });
  }
}

async function saveAction(id: RowActionId, row: JobSummaryRow, deps: JobActionDeps): Promise<ActionOutcome> {
  const store = deps.stores.cleanup;
  const saveId = saveIdOf(row);
  if (id === "pause") {
    await deps.catalog.pauseSaveTransfer({ id: saveId });
    return undefined;
  }
  if (id !== "retry") return undefined;
  if (row.id.startsWith("cleanup.save:")) store.setMany({ saveTransferId: saveId, saveStep: "job" });
  else store.setMany({ saveInventoryId: saveId, saveStep: row.status === "running" ? "inventory" : "review" });
  return "navigate";
}

const cancelScan = (deps: JobActionDeps): Promise<unknown> => deps.catalog.cancelScan({ reason: "user requested" }).catch(() => undefined);

async function catalogScanAction(id: RowActionId, row: JobSummaryRow, deps: JobActionDeps): Promise<ActionOutcome> {
  const store = deps.stores.cleanup;
  switch (id) {
    case "open-input": {
      const path = firstScanPath(store);
      if (path) await deps.revealPath(path, "folder");
      return undefined;
    }
    case "view-logs":
      await deps.openModuleLogs("cleanup");
      return undefined;
    case "stop":
      await cancelScan(deps);
      store.setMany({ isScanning: false, startedAt: null });
      return undefined;
    case "retry":
      // The discover screen continues the interrupted scan.
      return "navigate";
    case "delete":
      await removeCatalogRow(row, deps);
      return undefined;
    default:
      return undefined;
  }
}

async function removeCatalogRow(row: JobSummaryRow, deps: JobActionDeps): Promise<void> {
  const store = deps.stores.cleanup;
  switch (row.id) {
    case "cleanup.review":
      store.setMany({ scanResult: null, ...SCAN_IDLE });
      return;
    case "cleanup.scan.resume": {
      const scanId = obj(store.get("resumableScan", undefined))?.scanId;
      store.set("resumableScan", null);
      await deps.catalog.catalogDismissScan({ scanId }).catch(() => undefined);
      return;
    }
    case "cleanup.scan.pending":
      store.setMany({ paths: [], ...SCAN_IDLE });
      return;
    case "cleanup.scan":
      if (row.status === "running") await cancelScan(deps);
      store.setMany(row.bucket === "past" ? { ...SCAN_IDLE, scanResult: null, paths: [] } : SCAN_IDLE);
      return;
  }
}

/** Performs one action of a row; "navigate" asks the screen to open the row's route afterwards. */
export async function performRowAction(id: RowActionId, row: JobSummaryRow, deps: JobActionDeps): Promise<ActionOutcome> {
  const convertModule = convertModuleOf(row);
  if (convertModule) return convertAction(id, row, convertModule, deps);
  if (isMetadataRow(row)) return metadataAction(id, deps).then(() => undefined);
  if (isRipRow(row)) return ripAction(id, row, deps).then(() => undefined);
  if (isSaveRow(row)) return saveAction(id, row, deps);
  if (row.id.startsWith("cleanup.")) return catalogScanAction(id, row, deps);
  return undefined;
}

/** Pauses every running conversion that is not paused yet, one after the other. */
export async function pauseAll(rows: readonly JobSummaryRow[], deps: JobActionDeps): Promise<void> {
  for (const row of rows) {
    const module = convertModuleOf(row);
    if (!module || row.bucket !== "current") continue;
    const store = deps.stores[`${module}.convert`];
    if (store.get<unknown>("step", "") !== "progress" || store.get<unknown>("isProgressPaused", false) === true) continue;
    const control = controlFor(module, deps);
    if (control) await togglePause(store, control, deps.now);
  }
}

export const canPauseAll = (rows: readonly JobSummaryRow[]): boolean =>
  rows.some((row) => row.bucket === "current" && convertModuleOf(row) !== undefined);
