// The Save files screen's state: its own state that does not outlive it, with
// the listeners that redraw it, and the readings of the catalog flow store,
// where everything that must survive leaving the screen lives. The
// controller and its parts act through here.
import type { FlowStore } from "../../jobs";
import { createSingleFlight } from "../controller/savePolls";
import type { SaveCategoryId, SaveInventory, SavePlan, SaveTarget, SaveTransfer } from "../model/save";
import { ALL_CATEGORIES, errorMessage, TEXT, type RescuePhase, type SaveLayout, type SaveScreenState, type SaveStep } from "./saveScreen";

export class SaveScreenStore {
  private state: SaveScreenState = {
    actionError: null,
    connectionError: null,
    notice: null,
    jobs: [],
    jobsLoaded: false,
    pausing: false,
    busy: new Set(),
    dialog: null,
    otherInventories: [],
    exactCopies: { state: "waiting" },
  };
  private readonly listeners = new Set<() => void>();
  private readonly single = createSingleFlight();

  constructor(protected readonly flow: FlowStore) {}

  get screen(): SaveScreenState {
    return this.state;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** Changes the screen's own state and redraws it. */
  patch(change: Partial<SaveScreenState>): void {
    this.state = { ...this.state, ...change };
    for (const listener of this.listeners) listener();
  }

  private setBusy(name: string, on: boolean): void {
    const busy = new Set(this.state.busy);
    if (on) busy.add(name);
    else busy.delete(name);
    this.patch({ busy });
  }

  get step(): SaveStep {
    return this.flow.get<SaveStep>("saveStep", "home");
  }
  get journey(): "manual" | "rescue" {
    return this.flow.get<"manual" | "rescue">("saveJourney", "manual");
  }
  get phase(): RescuePhase {
    return this.flow.get<RescuePhase>("rescuePhase", "scanning");
  }
  get source(): string {
    return this.flow.get<string>("saveSourcePath", "");
  }
  get inventoryId(): string | null {
    return this.flow.get<string | null>("saveInventoryId", null);
  }
  get inventory(): SaveInventory | null {
    const summary = this.flow.get<SaveInventory | null>("saveInventorySummary", null);
    return summary && summary.id === this.inventoryId ? summary : null;
  }
  get job(): SaveTransfer | null {
    const summary = this.flow.get<SaveTransfer | null>("saveTransferSummary", null);
    return summary && summary.id === this.flow.get<string | null>("saveTransferId", null) ? summary : null;
  }
  get categories(): SaveCategoryId[] {
    return this.flow.get<SaveCategoryId[]>("saveSelectedCategories", ALL_CATEGORIES);
  }
  get acknowledged(): boolean {
    return this.flow.get("saveCoverageAcknowledged", false);
  }
  get layout(): SaveLayout {
    return this.flow.get<SaveLayout>("saveLayout", "mirror");
  }
  get excludedPiles(): string[] {
    return this.flow.get<string[]>("saveExcludedReviewPiles", []);
  }
  get skipExactCopies(): boolean {
    return this.flow.get("saveSkipExactCopies", true);
  }
  get compared(): string[] {
    return this.flow.get<string[]>("saveCompareInventories", []);
  }
  get targets(): SaveTarget[] {
    return this.flow.get<SaveTarget[]>("saveDraftTargets", []);
  }
  get plan(): SavePlan | null {
    return this.flow.get<SavePlan | null>("saveDraftPlan", null);
  }
  get rememberedDestination(): string {
    return this.flow.get<string>("rescueDefaultDestination", "");
  }
  get collectionName(): string {
    return this.flow.get<string>("rescueCollectionName", "");
  }
  get rescueError(): string | null {
    return this.flow.get<string | null>("rescueError", null);
  }

  /** An inventory is unknown while its id is set but its record has not arrived yet. */
  get inventoryUnknown(): boolean {
    return this.inventoryId !== null && this.inventory === null;
  }
  get inventoryRunning(): boolean {
    return this.inventory?.status === "running";
  }

  /** Runs a single-flight action; its failure is shown above the view. */
  async act(name: string, action: () => Promise<void>): Promise<void> {
    await this.single(name, async () => {
      this.setBusy(name, true);
      try {
        await action();
      } catch (error) {
        this.patch({ actionError: errorMessage(error, TEXT.actionFailed) });
      } finally {
        this.setBusy(name, false);
      }
    });
  }

  dismissNotice(): void {
    this.patch({ actionError: null, notice: null });
  }
}
