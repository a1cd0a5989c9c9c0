// The Save files screen's two polls and its single-flight actions: the
// current inventory every 1,000 ms while it or its file check runs, the
// jobs list 1,500 ms after each answer, and buttons that ignore a second
// press while their first one is still working.
import type { CatalogSidecarApi } from "../../sidecar";
import {
  INVENTORY_POLL_MS,
  SAVE_JOBS_POLL_MS,
  type SaveInventory,
  type SaveTransfer,
} from "../model/save";

export type SavePollApi = Pick<
  CatalogSidecarApi,
  "getSaveInventory" | "listSaveTransfers"
>;

export const INVENTORY_UNAVAILABLE =
  "This inventory is unavailable. Select the source and scan again.";
export const INVENTORY_LOAD_FAILED =
  "Could not load the inventory. Retry to reconnect to its saved status.";
export const JOBS_LOAD_FAILED =
  "Could not load saved jobs. Retry to reconnect.";

export interface InventoryHandlers {
  onInventory(inventory: SaveInventory): void;
  onUnknown(message: string): void;
  onError(message: string): void;
}

function stillRunning(inventory: SaveInventory): boolean {
  return (
    inventory.status === "running" || inventory.enrichment.status === "running"
  );
}

/** Follows one inventory until it and its file check stop running; the returned function stops it. */
export function followInventory(
  api: SavePollApi,
  inventoryId: string,
  handlers: InventoryHandlers,
): () => void {
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const fetchOnce = async (): Promise<void> => {
    let inventory: SaveInventory | null;
    try {
      const answer = await api.getSaveInventory<{
        inventory: SaveInventory | null;
      }>({ inventoryId });
      inventory = answer.inventory;
    } catch {
      if (!stopped) handlers.onError(INVENTORY_LOAD_FAILED);
      return;
    }
    if (stopped) return;
    if (!inventory) {
      handlers.onUnknown(INVENTORY_UNAVAILABLE);
      return;
    }
    handlers.onInventory(inventory);
    if (stillRunning(inventory))
      timer = setTimeout(() => void fetchOnce(), INVENTORY_POLL_MS);
  };
  void fetchOnce();
  return () => {
    stopped = true;
    clearTimeout(timer);
  };
}

export interface JobsHandlers {
  onJobs(jobs: SaveTransfer[], total: number): void;
  onError(message: string): void;
}

export interface JobsPoll {
  /** Fetches at once (after the request in flight, if any), and polls again after a failure. */
  refresh(): void;
  stop(): void;
}

/** The jobs list, fetched again 1,500 ms after each success; a failure stops it until `refresh`. */
export function followSaveJobs(
  api: SavePollApi,
  handlers: JobsHandlers,
): JobsPoll {
  let stopped = false;
  let inFlight = false;
  let again = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const fetchOnce = async (): Promise<void> => {
    clearTimeout(timer);
    timer = undefined;
    inFlight = true;
    let ok = false;
    try {
      const answer = await api.listSaveTransfers<{
        jobs: SaveTransfer[];
        total: number;
      }>({
        offset: 0,
        limit: 50,
        query: "",
      });
      ok = true;
      if (!stopped) handlers.onJobs(answer.jobs, answer.total);
    } catch {
      if (!stopped) handlers.onError(JOBS_LOAD_FAILED);
    } finally {
      inFlight = false;
    }
    if (stopped) return;
    if (again) {
      again = false;
      void fetchOnce();
    } else if (ok) {
      timer = setTimeout(() => void fetchOnce(), SAVE_JOBS_POLL_MS);
    }
  };
  void fetchOnce();
  return {
    refresh() {
      if (stopped) return;
      if (inFlight) {
        again = true;
        return;
      }
      void fetchOnce();
    },
    stop() {
      stopped = true;
      clearTimeout(timer);
    },
  };
}

/**
 * Runs an action unless the same action is still running: a second press
 * while the first works is ignored (its promise resolves to undefined).
 */
export function createSingleFlight(): <T>(
  name: string,
  action: () => Promise<T>,
) => Promise<T | undefined> {
  const running = new Set<string>();
  return async <T>(
    name: string,
    action: () => Promise<T>,
  ): Promise<T | undefined> => {
    if (running.has(name)) return undefined;
    running.add(name);
    try {
      return await action();
    } finally {
      running.delete(name);
    }
  };
}
