// What the review step shows beside the inventory it reviews. Each part is
// asked for again only when what it depends on changes, and an answer that
// arrives after the question changed is dropped.
import type { CatalogReply } from "../../sidecar";
import type { SaveDuplicates, SaveFilesApi } from "./saveScreen";
import type { SaveScreenStore } from "./saveScreenStore";

export class ReviewSideData {
  private othersFor = "";
  private duplicatesKey = "";

  constructor(
    private readonly store: SaveScreenStore,
    private readonly api: SaveFilesApi,
  ) {}

  /**
   * While the review shows a complete inventory, fetches the other complete
   * sources it can be compared with and, once every file is checked, the
   * exact copies. Either failing only leaves those parts out.
   */
  refresh(): void {
    const inventory = this.store.inventory;
    if (this.store.step !== "review" || !inventory || inventory.status !== "complete") return;
    if (this.othersFor !== inventory.id) {
      this.othersFor = inventory.id;
      void this.api
        .listSaveInventories<CatalogReply<"catalog_list_save_inventories">>({ offset: 0, limit: 20 })
        .then((answer) => {
          const others = answer.inventories.filter((other) => other.id !== inventory.id && other.status === "complete").slice(0, 8);
          if (this.othersFor === inventory.id) this.store.patch({ otherInventories: others });
        })
        .catch(() => {
          if (this.othersFor === inventory.id) this.store.patch({ otherInventories: [], exactCopies: { state: "error" } });
        });
    }
    if (inventory.enrichment.pending > 0 || inventory.enrichment.status === "running") {
      this.duplicatesKey = "";
      if (this.store.screen.exactCopies.state !== "waiting") this.store.patch({ exactCopies: { state: "waiting" } });
      return;
    }
    const inventoryIds = [inventory.id, ...this.store.compared.filter((id) => id !== inventory.id)];
    const key = `${inventoryIds.join("|")}#${inventory.enrichment.hashed}`;
    if (key === this.duplicatesKey) return;
    this.duplicatesKey = key;
    this.store.patch({ exactCopies: { state: "looking" } });
    void this.api
      .findSaveDuplicates<SaveDuplicates>({ inventoryIds })
      .then((result) => {
        if (this.duplicatesKey !== key) return;
        this.store.patch({ exactCopies: result.uncheckedFiles > 0 ? { state: "waiting" } : { state: "ready", result } });
      })
      .catch(() => {
        if (this.duplicatesKey === key) this.store.patch({ exactCopies: { state: "error" } });
      });
  }
}
