// A stand-in catalog process for the Save files tests, and records shaped
// as the module answers them. Every answer is held to the module's contract
// before the screen sees it.
import { contractAnswerer, type CatalogCall } from "../../../test/catalogContract";
import { FlowStore } from "../../jobs";
import type { SaveFolderInspection, SaveInventory, SavePlan, SaveTransfer } from "../model/save";
import { SaveFilesController } from "./saveController";
import type { FolderChoice, SaveFilesApi } from "./saveScreen";

// eslint-disable-next-line @typescript-eslint/no-explicit-any -- each reply reads its own payload
export type Reply = unknown | ((payload: any) => unknown);

const METHODS: Record<keyof SaveFilesApi, string> = {
  startSaveInventory: "catalog_start_save_inventory",
  getSaveInventory: "catalog_get_save_inventory",
  cancelSaveInventory: "catalog_cancel_save_inventory",
  listSaveInventoryFiles: "catalog_list_save_inventory_files",
  checkSaveInventoryFiles: "catalog_check_save_inventory_files",
  setSaveInventoryLabel: "catalog_set_save_inventory_label",
  listSaveInventories: "catalog_list_save_inventories",
  findSaveDuplicates: "catalog_find_save_duplicates",
  inspectSaveFolder: "catalog_inspect_save_folder",
  prepareSaveTransfer: "catalog_prepare_save_transfer",
  startSaveTransfer: "catalog_start_save_transfer",
  getSaveTransfer: "catalog_get_save_transfer",
  listSaveTransfers: "catalog_list_save_transfers",
  pauseSaveTransfer: "catalog_pause_save_transfer",
  listSaveAttempts: "catalog_list_save_attempts",
  listSaveArtifacts: "catalog_list_save_artifacts",
};

/** Answers that a screen with nothing under way gets. */
const QUIET: Record<string, Reply> = {
  catalog_list_save_transfers: { jobs: [], total: 0 },
  catalog_list_save_inventories: { inventories: [], total: 0 },
  catalog_find_save_duplicates: { uncheckedFiles: 0, duplicateCount: 0, duplicateBytes: 0, bySource: [], samples: [] },
};

export function fakeSaveApi(replies: Record<string, Reply>) {
  const calls: CatalogCall[] = [];
  const all = { ...QUIET, ...replies };
  const api: Record<string, unknown> = {};
  const send = contractAnswerer(all, calls);
  for (const [method, command] of Object.entries(METHODS)) {
    api[method] = (payload: unknown) => send(command, payload);
  }
  const sent = (command: string) => calls.filter((call) => call.command === command).map((call) => call.payload);
  return { api: api as unknown as SaveFilesApi, calls, sent };
}

export function inventoryRecord(change: Partial<SaveInventory> = {}): SaveInventory {
  return {
    id: "inventory-1",
    status: "complete",
    sourceRoot: "/media/card",
    filesSeen: 4,
    categories: [
      { category: "image", count: 3, bytes: 3_000 },
      { category: "audio", count: 1, bytes: 1_536 },
    ],
    coverage: {
      unreadableCount: 0,
      skippedDirectoryCount: 0,
      filteredFileCount: 0,
      unreadableSamples: [],
      skippedDirectorySamples: [],
      samplesTruncated: false,
    },
    enrichment: { status: "complete", hashed: 4, changed: 0, unreadable: 0, pending: 0 },
    reviewPile: [],
    cameraHints: [],
    ...change,
  };
}

export function folderRecord(identity: string, change: Partial<SaveFolderInspection> = {}): SaveFolderInspection {
  return {
    availability: "available",
    directoryIdentity: identity,
    path: `/backup/${identity}`,
    resolvedPath: `/backup/${identity}`,
    availableBytes: 1_000_000_000,
    ...change,
  };
}

export function planRecord(change: Partial<SavePlan> = {}): SavePlan {
  return {
    id: "plan-1",
    inventoryId: "inventory-1",
    sourceRoot: "/media/card",
    selectedCount: 4,
    selectedBytes: 4_536,
    destinations: [{ id: "destination-1", kind: "folder", rootPath: "/backup/a", label: "a" }],
    coverage: { unreadableCount: 0, skippedDirectoryCount: 0, filteredFileCount: 0 },
    omissionsAcknowledged: false,
    ...change,
  };
}

export function jobRecord(change: Partial<SaveTransfer> = {}, plan: Partial<SaveTransfer["plan"]> = {}): SaveTransfer {
  const { id: _planId, ...planFields } = planRecord();
  return {
    id: "job-1",
    status: "running",
    verifiedFiles: 0,
    verifiedBytes: 0,
    verifiedCopies: 0,
    totalCopies: 4,
    failedCopies: 0,
    ...change,
    plan: { ...planFields, ...plan },
  };
}

/** The clock of the Save files tests: rescued collections are named after it. */
export const NOW = new Date("2026-03-04T05:06:07.089Z");

/** A controller on a stand-in module, attached as the screen attaches it; `folders` answers the folder dialogs in turn. */
export function setUpController(replies: Record<string, Reply>, flowValues: Record<string, unknown> = {}, folders: Array<string | null> = []) {
  const fake = fakeSaveApi(replies);
  const flow = new FlowStore();
  flow.setMany(flowValues);
  const asked: FolderChoice[] = [];
  const controller = new SaveFilesController(flow, {
    api: fake.api,
    chooseFolder: async (choice) => {
      asked.push(choice);
      return folders.shift() ?? null;
    },
    now: () => NOW,
  });
  const detach = controller.attach();
  return { ...fake, flow, controller, asked, detach };
}
