import type { FlowStore } from "../flowStore";
import { isConvertBusy, isFileListLoading, stopFailureOf, type JobFlowStores, type JobSummaryRow } from "../rows";
import { list, obj, text } from "../rows/values";
import { convertModuleOf, isCatalogScanRow, isMetadataRow, isRipRow, isSaveRow } from "./rowKinds";
import type { RowAction, RowActionId } from "./types";

const action = (id: RowActionId, label: string, destructive = false): RowAction => ({ id, label, destructive });

/** The input of a convert flow: its first folder source, else its first file source. */
export function convertInput(store: FlowStore): { path: string; kind: "file" | "folder" } | undefined {
  const sources = (list(store.get("sourceEntries", undefined)) ?? []).map(obj);
  for (const kind of ["folder", "file"] as const) {
    const path = text(sources.find((source) => source?.kind === kind)?.path);
    if (path) return { path, kind };
  }
  return undefined;
}

/** The output folder of the rip flow: the album of a CD rip, else the folder of a DVD rip, else the chosen root. */
export function ripOutputFolder(store: FlowStore): string | undefined {
  return (
    text(obj(store.get("runResult", undefined))?.albumFolder) ??
    text(obj(store.get("dvdRunResult", undefined))?.outputFolder) ??
    text(store.get("outputRoot", undefined))
  );
}

export const firstScanPath = (store: FlowStore): string | undefined => text(list(store.get("paths", undefined))?.[0]);

function removal(row: JobSummaryRow): RowAction {
  return action("delete", row.bucket === "pending" ? "Cancel" : "Remove", true);
}

export interface ActionContext {
  desktop: boolean;
  /** The audio module client exists (inside the desktop shell). */
  audioAvailable: boolean;
}

function convertActions(row: JobSummaryRow, store: FlowStore, context: ActionContext): RowAction[] {
  const actions: RowAction[] = [];
  if (context.desktop && convertInput(store)) actions.push(action("open-input", "Open input folder"));
  if (context.desktop && text(store.get("outputPath", undefined))) actions.push(action("open-output", "Open output folder"));
  if (context.desktop) actions.push(action("view-logs", "View logs"));
  if (row.bucket === "current" && (isConvertBusy(store) || isFileListLoading(store))) {
    if (store.get<unknown>("step", "setup-source") === "progress") {
      actions.push(store.get<unknown>("isProgressPaused", false) === true ? action("resume", "Resume") : action("pause", "Pause"));
    }
    actions.push(action("stop", stopFailureOf(store) ? "Try stopping again" : "Stop", true));
  }
  if (
    row.id === "audio.convert" &&
    row.status === "failed" &&
    context.audioAvailable &&
    obj(store.get("runResult", undefined))?.jobId !== undefined
  ) {
    actions.push(action("retry", "Retry failed"));
  }
  actions.push(removal(row));
  return actions;
}

function metadataActions(row: JobSummaryRow, store: FlowStore, context: ActionContext): RowAction[] {
  const actions: RowAction[] = [];
  if (context.desktop && text(store.get("outputFolder", undefined))) actions.push(action("open-output", "Open output folder"));
  const progress = obj(store.get("writeProgress", undefined));
  const total = typeof progress?.total === "number" ? progress.total : 0;
  const done = typeof progress?.completed === "number" ? progress.completed : 0;
  if (total > 0 && done < total) actions.push(action("stop", "Stop", true));
  actions.push(removal(row));
  return actions;
}

function ripActions(row: JobSummaryRow, store: FlowStore, context: ActionContext): RowAction[] {
  const actions: RowAction[] = [];
  if (context.desktop && ripOutputFolder(store)) actions.push(action("open-output", "Open output folder"));
  if (row.bucket === "current") actions.push(action("stop", "Stop", true));
  actions.push(removal(row));
  return actions;
}

function saveActions(row: JobSummaryRow): RowAction[] {
  const actions: RowAction[] = [];
  if (row.id.startsWith("cleanup.save:") && row.status === "running") actions.push(action("pause", "Pause after current file"));
  actions.push(action("retry", row.status === "complete" ? "View saved files" : "View progress and details"));
  return actions;
}

function catalogScanActions(row: JobSummaryRow, store: FlowStore, context: ActionContext): RowAction[] {
  const actions: RowAction[] = [];
  if (context.desktop && firstScanPath(store)) actions.push(action("open-input", "Open scan folder"));
  if (context.desktop) actions.push(action("view-logs", "View logs"));
  if (row.id === "cleanup.scan" && row.status === "running") actions.push(action("stop", "Stop scan", true));
  if (row.id === "cleanup.scan.resume") actions.push(action("retry", "Continue scan"));
  // The duplicate analysis is run and dismissed on its own screen.
  if (row.id !== "cleanup.duplicate-analysis") actions.push(removal(row));
  return actions;
}

/** The actions of one row; compress, watch-folder and AI-assistant rows only open their screen. */
export function buildRowActions(row: JobSummaryRow, stores: JobFlowStores, context: ActionContext): RowAction[] {
  const convertModule = convertModuleOf(row);
  if (convertModule) return convertActions(row, stores[`${convertModule}.convert`], context);
  if (isMetadataRow(row)) return metadataActions(row, stores["audio.metadata"], context);
  if (isRipRow(row)) return ripActions(row, stores["audio.rip-cd"], context);
  if (isSaveRow(row)) return saveActions(row);
  if (isCatalogScanRow(row)) return catalogScanActions(row, stores.cleanup, context);
  return [];
}

const BUTTON_ACTIONS: ReadonlySet<RowActionId> = new Set(["pause", "resume", "stop", "retry"]);

/**
 * Which actions are buttons and which go into the row's menu: control
 * actions are always buttons, and so is removal when the row has no stop.
 * In the menu a separator comes before the first destructive entry that
 * follows a harmless one.
 */
export function layoutRowActions(actions: readonly RowAction[]): { buttons: RowAction[]; menu: Array<RowAction | "separator"> } {
  const hasStop = actions.some((entry) => entry.id === "stop");
  const buttons: RowAction[] = [];
  const menu: Array<RowAction | "separator"> = [];
  let separated = false;
  for (const entry of actions) {
    if (BUTTON_ACTIONS.has(entry.id) || (entry.id === "delete" && !hasStop)) {
      buttons.push(entry);
      continue;
    }
    if (entry.destructive && !separated && menu.some((item) => item !== "separator" && !item.destructive)) {
      menu.push("separator");
      separated = true;
    }
    menu.push(entry);
  }
  return { buttons, menu };
}
