import type { CatalogSidecarApi } from "../sidecar";
import type { FlowStore } from "./flowStore";

export const SAVE_STATUS_POLL_MS = 1_500;
const RESCUE_CATEGORIES = ["image", "video", "audio", "document"];
const LOCATION_UNAVAILABLE = "Your save location is unavailable. Reconnect it or choose another folder.";

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

type SaveApi = Pick<
  CatalogSidecarApi,
  "getSaveTransfer" | "getSaveInventory" | "inspectSaveFolder" | "prepareSaveTransfer" | "startSaveTransfer"
>;

/**
 * Keeps the catalog flow's save transfer and inventory summaries current:
 * one run at start, on every change of either id, and 1,500 ms after each
 * run; runs never overlap. When a rescue's inventory completes and its file
 * check has stopped, the rescue's transfer is started from here, so it
 * starts even if its screen is closed.
 */
export function startSaveStatusPoll(flow: FlowStore, api: SaveApi): () => void {
  let running = false;
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | undefined;

  const rescueMayStart = (inventory: Record<string, unknown>, inventoryId: unknown): boolean => {
    const coverage = isRecord(inventory.coverage) ? inventory.coverage : {};
    const unreadable = coverage.unreadableCount;
    // Exact copies are known by the file check that follows the scan, so
    // the plan is prepared once that check has stopped.
    const fileCheck = isRecord(inventory.enrichment) ? inventory.enrichment : {};
    const destination = flow.get<unknown>("rescueDefaultDestination", "");
    return (
      flow.get<unknown>("saveJourney", undefined) === "rescue" &&
      flow.get<unknown>("rescuePhase", undefined) === "scanning" &&
      flow.get<unknown>("saveInventoryId", null) === inventoryId &&
      inventory.status === "complete" &&
      fileCheck.status !== "running" &&
      typeof inventory.filesSeen === "number" &&
      inventory.filesSeen > 0 &&
      (unreadable === undefined || unreadable === null || unreadable === 0) &&
      typeof destination === "string" &&
      destination !== ""
    );
  };

  const startRescue = async (inventoryId: string): Promise<void> => {
    const path = flow.get<string>("rescueDefaultDestination", "");
    flow.setMany({ rescuePhase: "preparing", rescueError: null });
    try {
      const folder = await api.inspectSaveFolder<Record<string, unknown>>({ path });
      if (!isRecord(folder) || folder.availability !== "available" || folder.directoryIdentity === undefined) {
        throw new Error(LOCATION_UNAVAILABLE);
      }
      const plan = await api.prepareSaveTransfer<Record<string, unknown>>({
        inventoryId,
        categories: RESCUE_CATEGORIES,
        omissionsAcknowledged: false,
        collectionName: flow.get<unknown>("rescueCollectionName", "") ?? "",
        destinations: [{ path, directoryIdentity: folder.directoryIdentity }],
      });
      const transfer = await api.startSaveTransfer<Record<string, unknown>>({ planId: plan?.id, confirmed: true });
      flow.setMany({
        saveDraftPlan: plan,
        saveTransferId: transfer?.id ?? null,
        saveTransferSummary: transfer,
        rescuePhase: "saving",
        saveStep: "job",
      });
    } catch (error) {
      const message = error instanceof Error && error.message !== "" ? error.message : "Rescue could not start.";
      flow.setMany({ rescuePhase: "attention", rescueError: message });
    }
  };

  const run = async (): Promise<void> => {
    if (running || stopped) return;
    running = true;
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
    try {
      const transferId = flow.get<unknown>("saveTransferId", null);
      const inventoryId = flow.get<unknown>("saveInventoryId", null);
      const [transfer, inventory] = await Promise.allSettled([
        transferId ? api.getSaveTransfer({ id: transferId }) : Promise.resolve(undefined),
        inventoryId ? api.getSaveInventory<Record<string, unknown>>({ inventoryId }) : Promise.resolve(undefined),
      ]);
      if (stopped) return;
      if (transferId && transfer.status === "fulfilled" && flow.get<unknown>("saveTransferId", null) === transferId) {
        flow.set("saveTransferSummary", transfer.value);
      }
      let inventoryRead: Record<string, unknown> | undefined;
      if (inventoryId && inventory.status === "fulfilled" && flow.get<unknown>("saveInventoryId", null) === inventoryId) {
        const read = isRecord(inventory.value) && isRecord(inventory.value.inventory) ? inventory.value.inventory : null;
        flow.set("saveInventorySummary", read);
        inventoryRead = read ?? undefined;
      }
      flow.set("saveStatusUnavailable", transfer.status === "rejected" || inventory.status === "rejected");
      if (inventoryRead && typeof inventoryId === "string" && rescueMayStart(inventoryRead, inventoryId)) {
        await startRescue(inventoryId);
      }
    } finally {
      running = false;
      if (!stopped) timer = setTimeout(() => void run(), SAVE_STATUS_POLL_MS);
    }
  };

  const offTransfer = flow.subscribe("saveTransferId", () => void run());
  const offInventory = flow.subscribe("saveInventoryId", () => void run());
  void run();
  return () => {
    stopped = true;
    if (timer !== undefined) clearTimeout(timer);
    offTransfer();
    offInventory();
  };
}
