// The Save files screen's vocabulary: the module commands it uses, its steps
// and phases, the folder choices it asks for, its wording, and the state the
// screen keeps while it is open. The controller and its parts share these.
import type { CatalogReply, CatalogSidecarApi } from "../../sidecar";
import type { TamselConnectionDeps } from "../archive/tamselConnection";
import { SAVE_CATEGORIES, type SaveCategoryId, type SaveInventory, type SaveTransfer } from "../model/save";

export type SaveFilesApi = Pick<
  CatalogSidecarApi,
  | "startSaveInventory"
  | "getSaveInventory"
  | "cancelSaveInventory"
  | "listSaveInventoryFiles"
  | "checkSaveInventoryFiles"
  | "setSaveInventoryLabel"
  | "listSaveInventories"
  | "findSaveDuplicates"
  | "inspectSaveFolder"
  | "prepareSaveTransfer"
  | "startSaveTransfer"
  | "getSaveTransfer"
  | "listSaveTransfers"
  | "pauseSaveTransfer"
  | "listSaveAttempts"
  | "listSaveArtifacts"
>;

export interface FolderChoice {
  memoryKey: string;
  title: string;
}

export interface SaveFilesDeps {
  api: SaveFilesApi;
  /** The archive connection; without it this build offers no album destination. */
  archive?: TamselConnectionDeps;
  /** One folder, or null when the dialog was cancelled. */
  chooseFolder(choice: FolderChoice): Promise<string | null>;
  now(): Date;
}

export type SaveStep = "home" | "source" | "inventory" | "review" | "destination" | "job";
export type RescuePhase = "scanning" | "preparing" | "destination" | "attention" | "saving";
export type SaveLayout = "mirror" | "year-month";
export type SaveDuplicates = CatalogReply<"catalog_find_save_duplicates">;
export type SaveAttempt = CatalogReply<"catalog_list_save_attempts">["attempts"][number];

export const FOLDERS = {
  rescueSource: { memoryKey: "catalog.save.rescue-source", title: "Choose the drive or folder containing your files" },
  rescueDestination: { memoryKey: "catalog.save.rescue-destination", title: "Choose the folder where your saved files will go" },
  source: { memoryKey: "catalog.save.source-folder", title: "Choose a source drive or folder" },
  sourceNas: { memoryKey: "catalog.save.source-nas", title: "Choose a Synology shared folder" },
  destination: { memoryKey: "catalog.save.destination-folder", title: "Choose a destination folder" },
  destinationNas: { memoryKey: "catalog.save.destination-nas", title: "Choose a connected Synology shared folder" },
} satisfies Record<string, FolderChoice>;

export const TEXT = {
  actionFailed: "The action could not be completed. Please try again.",
  chooseWhileScanning: "Wait for the current inventory or cancel it before choosing another source.",
  sourceNotScanned: "The source could not be scanned.",
  scanUnfinished: "Scanning did not finish. Try the source again.",
  unreadable: "Some paths could not be read. Save the files we found, or inspect what was missed.",
  nothingFound: "No photos, videos, music or documents were found in this source.",
  locationUnavailable: "Your save location is unavailable. Reconnect it or choose another folder.",
  rescueNotStarted: "The rescue could not start.",
  cancelFailed: "Could not stop the scan. Please try again.",
  filePageFailed: "Could not load this file page.",
  jobUnavailable: "This save job is unavailable.",
  archiveUnavailable: "The Tamsel archive service is not available in this build.",
} as const;

export type ExactCopiesState =
  | { state: "waiting" }
  | { state: "looking" }
  | { state: "error" }
  | { state: "ready"; result: SaveDuplicates };

export type SaveDialog =
  | { kind: "files"; offset: number; files: CatalogReply<"catalog_list_save_inventory_files">["files"] | null; total: number; error: string | null }
  | { kind: "coverage" }
  | { kind: "stop" }
  | {
      kind: "attempts";
      job: SaveTransfer;
      offset: number;
      attempts: SaveAttempt[] | null;
      total: number;
      artifacts: { offset: number; paths: string[]; total: number } | null;
      error: string | null;
    };

/** The screen's own state: messages, the jobs list, dialogs and work in progress. */
export interface SaveScreenState {
  actionError: string | null;
  connectionError: string | null;
  notice: string | null;
  jobs: SaveTransfer[];
  jobsLoaded: boolean;
  pausing: boolean;
  busy: ReadonlySet<string>;
  dialog: SaveDialog | null;
  otherInventories: SaveInventory[];
  exactCopies: ExactCopiesState;
}

export const ALL_CATEGORIES: SaveCategoryId[] = SAVE_CATEGORIES.map((category) => category.id);
export const ALL_KINDS = SAVE_CATEGORIES.map((category) => category.kind);

/** The text of a failure as the screen shows it, or the fallback when it has none. */
export function errorMessage(error: unknown, fallback: string): string {
  if (error instanceof Error && error.message.trim() !== "") return error.message;
  if (typeof error === "string" && error.trim() !== "") return error;
  return fallback;
}
