// The rescue: one press scans a source and, once its files are checked, saves
// everything found to the remembered folder as a new collection. It stops to
// ask only when something needs the person: gaps in the scan, nothing found,
// or no usable folder to save to.
import type { FlowStore } from "../../jobs";
import type { CatalogReply } from "../../sidecar";
import { rescueCollectionName, usableRescueDestination, type SavePlan, type SaveTransfer } from "../model/save";
import { ALL_CATEGORIES, ALL_KINDS, errorMessage, FOLDERS, TEXT, type SaveFilesDeps } from "./saveScreen";
import type { SaveScreenStore } from "./saveScreenStore";

export class RescueJourney {
  private saving = false;

  constructor(
    private readonly store: SaveScreenStore,
    private readonly flow: FlowStore,
    private readonly deps: SaveFilesDeps,
  ) {}

  /** The home screen's source and remembered destination. */
  async chooseSource(): Promise<void> {
    const path = await this.deps.chooseFolder(FOLDERS.rescueSource);
    if (path) this.flow.set("saveSourcePath", path);
  }

  async chooseDestination(): Promise<void> {
    const path = await this.deps.chooseFolder(FOLDERS.rescueDestination);
    if (path) this.flow.set("rescueDefaultDestination", path);
  }

  start(reviewFirst: boolean): Promise<void> {
    return this.store.act("startRescue", async () => {
      if (this.store.inventoryRunning) {
        this.flow.set("saveStep", "inventory");
        return;
      }
      if (this.store.job?.status === "running") {
        this.flow.set("saveStep", "job");
        return;
      }
      const source = this.store.source;
      if (source.trim() === "") return;
      const remembered = this.store.rememberedDestination;
      if (usableRescueDestination(remembered) !== remembered) this.flow.set("rescueDefaultDestination", "");
      this.flow.setMany({
        rescueCollectionName: rescueCollectionName(source, this.deps.now()),
        saveJourney: reviewFirst ? "manual" : "rescue",
        rescueError: null,
        rescuePhase: "scanning",
        saveSelectedCategories: ALL_CATEGORIES,
        saveCoverageAcknowledged: false,
        saveExcludedReviewPiles: [],
        saveCompareInventories: [],
        saveInventoryId: null,
        saveInventorySummary: null,
        saveTransferId: null,
        saveTransferSummary: null,
        saveDraftPlan: null,
        saveStep: "inventory",
      });
      try {
        const { inventory } = await this.deps.api.startSaveInventory<CatalogReply<"catalog_start_save_inventory">>({ rootPath: source });
        this.flow.setMany({ saveInventorySummary: inventory, saveInventoryId: inventory.id });
      } catch (error) {
        this.flow.setMany({ rescuePhase: "attention", rescueError: errorMessage(error, TEXT.sourceNotScanned) });
      }
    });
  }

  /** Saves the rescue's complete inventory to the remembered folder; `acknowledge` accepts recorded gaps. */
  async save(acknowledge: boolean): Promise<void> {
    if (this.saving) return;
    const inventory = this.store.inventory;
    if (!inventory || inventory.status !== "complete") return;
    this.saving = true;
    try {
      if (acknowledge) this.flow.set("saveCoverageAcknowledged", true);
      const acknowledged = this.store.acknowledged;
      if (inventory.coverage.unreadableCount > 0 && !acknowledged) {
        this.flow.setMany({ rescuePhase: "attention", rescueError: TEXT.unreadable });
        return;
      }
      if (inventory.filesSeen <= 0 || inventory.categories.every((category) => category.count <= 0)) {
        this.flow.setMany({ rescuePhase: "attention", rescueError: TEXT.nothingFound });
        return;
      }
      const path = usableRescueDestination(this.store.rememberedDestination);
      if (path === "") {
        this.flow.setMany({ rescuePhase: "destination", rescueError: null });
        return;
      }
      this.flow.setMany({ rescuePhase: "preparing", rescueError: null });
      try {
        const folder = await this.deps.api.inspectSaveFolder<CatalogReply<"catalog_inspect_save_folder">>({ path });
        if (folder.availability !== "available" || !folder.directoryIdentity) throw new Error(TEXT.locationUnavailable);
        const plan = await this.deps.api.prepareSaveTransfer<SavePlan>({
          inventoryId: inventory.id,
          categories: ALL_KINDS,
          omissionsAcknowledged: acknowledged,
          collectionName: this.store.collectionName,
          skipExactCopies: this.store.skipExactCopies,
          destinations: [{ path, directoryIdentity: folder.directoryIdentity }],
        });
        const job = await this.deps.api.startSaveTransfer<SaveTransfer>({ planId: plan.id, confirmed: true });
        this.flow.setMany({
          saveDraftPlan: plan,
          saveTransferId: job.id,
          saveTransferSummary: job,
          rescuePhase: "saving",
          saveStep: "job",
        });
      } catch (error) {
        this.flow.setMany({ rescuePhase: "attention", rescueError: errorMessage(error, TEXT.rescueNotStarted) });
      }
    } finally {
      this.saving = false;
    }
  }

  /** "Change destination" remembers a folder; "Choose save folder" also saves there, the gaps accepted. */
  changeDestination(thenSave: boolean): Promise<void> {
    return this.store.act("changeRescueDestination", async () => {
      const path = await this.deps.chooseFolder(FOLDERS.rescueDestination);
      if (!path) return;
      this.flow.set("rescueDefaultDestination", path);
      if (thenSave) await this.save(true);
    });
  }

  chooseAnotherSource(): Promise<void> {
    return this.store.act("chooseAnotherSource", async () => {
      const path = await this.deps.chooseFolder(FOLDERS.rescueSource);
      if (!path) return;
      this.flow.setMany({ saveSourcePath: path, saveStep: "home" });
    });
  }
}
