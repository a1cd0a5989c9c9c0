// What the Save files screen does: both journeys (the rescue that scans and
// saves to a remembered folder, and the manual steps), the inventory and jobs
// polls, and the screen's own state that does not outlive it. Everything
// that must survive leaving the screen lives in the catalog flow store.
//
// The parts a reader looks for apart sit beside this file: the screen's
// vocabulary and wording (saveScreen.ts), its state and the flow readings
// (saveScreenStore.ts), the rescue (rescueJourney.ts), the paged dialogs
// (saveDialogPages.ts) and the review's side data (reviewSideData.ts). This
// file follows the module and holds the manual steps and the job actions.
import type { FlowStore } from "../../jobs";
import type { CatalogReply } from "../../sidecar";
import { followInventory, followSaveJobs, type JobsPoll } from "../controller/savePolls";
import { addSaveTarget, SAVE_CATEGORIES, type SaveCategoryId, type SaveInventory, type SavePlan, type SaveTransfer } from "../model/save";
import { TamselConnection } from "../archive/tamselConnection";
import type { TamselAlbum } from "../archive/archiveModel";
import { RescueJourney } from "./rescueJourney";
import { ReviewSideData } from "./reviewSideData";
import { SaveDialogPages } from "./saveDialogPages";
import { ALL_CATEGORIES, FOLDERS, TEXT, type SaveFilesDeps, type SaveLayout } from "./saveScreen";
import { SaveScreenStore } from "./saveScreenStore";

function lastSegment(path: string): string {
  return path.split(/[\\/]/).filter((part) => part !== "").at(-1) ?? "";
}

export class SaveFilesController extends SaveScreenStore {
  private stopInventory: (() => void) | null = null;
  private followedInventory: string | null = null;
  private jobsPoll: JobsPoll | null = null;
  private offFlow: Array<() => void> = [];
  private planRequest = 0;
  private attached = false;
  private wasConnected = false;
  /** The archive connection this screen shares with the Cloud archive screen's opening. */
  readonly tamsel: TamselConnection | null;
  private readonly rescue: RescueJourney;
  private readonly dialogs: SaveDialogPages;
  private readonly sideData: ReviewSideData;

  constructor(
    flow: FlowStore,
    private readonly deps: SaveFilesDeps,
  ) {
    super(flow);
    this.tamsel = deps.archive ? new TamselConnection(deps.archive) : null;
    this.rescue = new RescueJourney(this, flow, deps);
    this.dialogs = new SaveDialogPages(this, deps.api);
    this.sideData = new ReviewSideData(this, deps.api);
  }

  // ---- life --------------------------------------------------------------

  attach(): () => void {
    if (this.attached) return () => undefined;
    this.attached = true;
    this.followInventory();
    this.jobsPoll = followSaveJobs(this.deps.api, {
      onJobs: (jobs) => this.takeJobs(jobs),
      onError: (text) => this.patch({ connectionError: text }),
    });
    this.offFlow = [
      this.flow.subscribe("saveInventoryId", () => this.followInventory()),
      this.flow.subscribe("saveTransferId", () => this.jobsPoll?.refresh()),
      this.flow.subscribe("saveTransferSummary", () => {
        if (this.screen.pausing && this.job?.status !== "running") this.patch({ pausing: false });
      }),
      this.flow.subscribe("saveInventorySummary", () => this.reviewSideData()),
      this.flow.subscribe("saveStep", () => this.reviewSideData()),
      this.flow.subscribe("saveCompareInventories", () => this.reviewSideData()),
    ];
    this.reviewSideData();
    if (this.tamsel) {
      const tamsel = this.tamsel;
      const offTamsel = tamsel.subscribe(() => this.archiveChanged());
      const detachTamsel = tamsel.attach();
      this.offFlow.push(offTamsel, detachTamsel);
    }
    return () => this.detach();
  }

  /** A chosen album counts only while the archive is connected, so the plan follows the connection. */
  private archiveChanged(): void {
    const connected = this.archiveConnected;
    const replan = connected !== this.wasConnected && this.tamselAlbum !== null;
    this.wasConnected = connected;
    this.patch({});
    if (replan && this.step === "destination") void this.act("preparePlan", () => this.preparePlan());
  }

  get archiveConnected(): boolean {
    return this.tamsel?.state.status === "connected";
  }

  get tamselAlbum(): TamselAlbum | null {
    return this.flow.get<TamselAlbum | null>("saveTamselAlbum", null);
  }

  /** The album a plan uploads to: the chosen one, while the archive is connected. */
  private get planAlbum(): TamselAlbum | null {
    return this.archiveConnected ? this.tamselAlbum : null;
  }

  selectTamselAlbum(album: TamselAlbum | null): Promise<void> {
    return this.act("selectTamselAlbum", async () => {
      this.flow.setMany({ saveTamselAlbum: album, saveDraftPlan: null });
      await this.preparePlan();
    });
  }

  private detach(): void {
    this.attached = false;
    this.stopInventory?.();
    this.stopInventory = null;
    this.followedInventory = null;
    this.jobsPoll?.stop();
    this.jobsPoll = null;
    for (const off of this.offFlow) off();
    this.offFlow = [];
  }

  private reviewSideData(): void {
    if (this.attached) this.sideData.refresh();
  }

  retryConnection(): void {
    this.patch({ connectionError: null });
    this.followInventory(true);
    this.jobsPoll?.refresh();
  }

  private followInventory(force = false): void {
    const id = this.inventoryId;
    if (!force && id === this.followedInventory && this.stopInventory) return;
    this.stopInventory?.();
    this.stopInventory = null;
    this.followedInventory = id;
    if (id === null) return;
    this.stopInventory = followInventory(this.deps.api, id, {
      onInventory: (inventory) => this.takeInventory(inventory),
      onUnknown: (text) => {
        this.flow.setMany({ saveInventoryId: null, saveInventorySummary: null });
        this.patch({ notice: text });
      },
      onError: (text) => this.patch({ connectionError: text }),
    });
  }

  private takeInventory(inventory: SaveInventory): void {
    if (inventory.id !== this.inventoryId) return;
    this.flow.set("saveInventorySummary", inventory);
    if (inventory.status !== "running" && this.step === "inventory" && this.journey === "manual") {
      this.flow.set("saveStep", "review");
    }
    if (this.journey === "rescue" && this.flow.get("rescuePhase", "scanning") === "scanning") {
      // The plan leaves out exact copies by their checksums, so the rescue
      // waits for the file check that follows the scan; this poll goes on
      // until the check stops.
      if (inventory.status === "complete") {
        if (inventory.enrichment.status !== "running") void this.rescue.save(false);
      } else if (inventory.status === "partial") {
        this.flow.setMany({ rescuePhase: "attention", rescueError: inventory.error || TEXT.scanUnfinished });
      }
    }
  }

  private takeJobs(jobs: SaveTransfer[]): void {
    this.patch({ jobs, jobsLoaded: true, connectionError: null });
    const id = this.flow.get<string | null>("saveTransferId", null);
    const current = jobs.find((job) => job.id === id);
    if (current) this.flow.set("saveTransferSummary", current);
  }

  // ---- actions shared by both journeys ------------------------------------

  home(): void {
    this.flow.set("saveStep", "home");
  }

  // ---- manual journey ----------------------------------------------------

  chooseFolder(nas = false): Promise<void> {
    return this.act("chooseFolder", async () => {
      this.flow.set("saveJourney", "manual");
      if (this.inventoryUnknown || this.inventoryRunning) {
        this.patch({ actionError: TEXT.chooseWhileScanning });
        return;
      }
      const path = await this.deps.chooseFolder(nas ? FOLDERS.sourceNas : FOLDERS.source);
      if (!path) return;
      this.flow.setMany({
        saveSourcePath: path,
        saveInventoryId: null,
        saveInventorySummary: null,
        saveCoverageAcknowledged: false,
        saveStep: "source",
      });
    });
  }

  scan(): Promise<void> {
    return this.act("scan", async () => {
      if (this.inventoryRunning || this.inventoryUnknown || this.source.trim() === "") return;
      this.flow.setMany({
        saveJourney: "manual",
        saveStep: "inventory",
        saveCoverageAcknowledged: false,
        saveExcludedReviewPiles: [],
        saveCompareInventories: [],
        saveDraftPlan: null,
      });
      try {
        const { inventory } = await this.deps.api.startSaveInventory<CatalogReply<"catalog_start_save_inventory">>({ rootPath: this.source });
        this.flow.setMany({ saveInventorySummary: inventory, saveInventoryId: inventory.id });
      } catch (error) {
        this.flow.set("saveStep", "source");
        throw error;
      }
    });
  }

  cancelScan(): Promise<void> {
    return this.act("cancelScan", async () => {
      const inventoryId = this.inventoryId;
      if (!inventoryId) return;
      try {
        await this.deps.api.cancelSaveInventory({ inventoryId });
      } catch {
        throw new Error(TEXT.cancelFailed);
      }
    });
  }

  selectCategory(id: SaveCategoryId): void {
    const present = this.categories;
    const next = present.includes(id) ? present.filter((c) => c !== id) : ALL_CATEGORIES.filter((c) => c === id || present.includes(c));
    this.flow.setMany({ saveSelectedCategories: next, saveDraftPlan: null });
  }

  includeReviewPile(reason: string): void {
    const excluded = this.excludedPiles;
    const next = excluded.includes(reason) ? excluded.filter((r) => r !== reason) : [...excluded, reason];
    this.flow.setMany({ saveExcludedReviewPiles: next, saveDraftPlan: null });
  }

  setSkipExactCopies(skip: boolean): void {
    this.flow.setMany({ saveSkipExactCopies: skip, saveDraftPlan: null });
  }

  selectLayout(layout: SaveLayout): void {
    this.flow.setMany({ saveLayout: layout, saveDraftPlan: null });
  }

  compareSource(inventoryId: string): void {
    const compared = this.compared;
    this.flow.set("saveCompareInventories", compared.includes(inventoryId) ? compared.filter((id) => id !== inventoryId) : [...compared, inventoryId]);
  }

  acknowledgeCoverage(acknowledged: boolean): void {
    this.flow.set("saveCoverageAcknowledged", acknowledged);
  }

  setSourceName(typed: string): Promise<void> {
    return this.act("setSourceName", async () => {
      const inventory = this.inventory;
      if (!inventory || typed.trim() === (inventory.label ?? "").trim()) return;
      const answer = await this.deps.api.setSaveInventoryLabel<CatalogReply<"catalog_set_save_inventory_label">>({ inventoryId: inventory.id, label: typed });
      this.flow.set("saveInventorySummary", answer.inventory);
    });
  }

  checkFiles(): Promise<void> {
    return this.act("checkFiles", async () => {
      const inventoryId = this.inventoryId;
      if (!inventoryId) return;
      const answer = await this.deps.api.checkSaveInventoryFiles<CatalogReply<"catalog_check_save_inventory_files">>({ inventoryId });
      this.flow.set("saveInventorySummary", answer.inventory);
      this.followInventory(true);
    });
  }

  chooseDestinations(): Promise<void> {
    this.flow.set("saveStep", "destination");
    return this.act("preparePlan", () => this.preparePlan());
  }

  chooseDestinationFolder(nas = false): Promise<void> {
    return this.act("chooseDestination", async () => {
      const path = await this.deps.chooseFolder(nas ? FOLDERS.destinationNas : FOLDERS.destination);
      if (!path) return;
      const inspection = await this.deps.api.inspectSaveFolder<CatalogReply<"catalog_inspect_save_folder">>({ path });
      const outcome = addSaveTarget(this.targets, inspection);
      if ("error" in outcome) throw new Error(outcome.error);
      this.flow.setMany({ saveDraftTargets: outcome.targets, saveDraftPlan: null });
      await this.preparePlan();
    });
  }

  selectDestination(identity: string): Promise<void> {
    return this.act("selectDestination", async () => {
      const targets = this.targets.map((target) => (target.directoryIdentity === identity ? { ...target, selected: !target.selected } : target));
      this.flow.setMany({ saveDraftTargets: targets, saveDraftPlan: null });
      await this.preparePlan();
    });
  }

  /**
   * Asks the module for a plan of the current choices. Only the answer to
   * the latest request is kept, so a slow answer for an older set of folders
   * never replaces the plan of the folders now ticked.
   */
  async preparePlan(): Promise<void> {
    const request = ++this.planRequest;
    this.flow.set("saveDraftPlan", null);
    const inventory = this.inventory;
    const selected = this.targets.filter((target) => target.selected);
    const album = this.planAlbum;
    if (!inventory || (selected.length === 0 && !album)) return;
    const kinds = SAVE_CATEGORIES.filter((category) => this.categories.includes(category.id)).map((category) => category.kind);
    const plan = await this.deps.api.prepareSaveTransfer<SavePlan>({
      inventoryId: inventory.id,
      categories: kinds,
      omissionsAcknowledged: this.acknowledged,
      layout: this.layout,
      excludeReviewReasons: this.excludedPiles,
      skipExactCopies: this.skipExactCopies,
      ...(album ? { tamsel: { collectionId: album.id, title: album.title } } : {}),
      destinations: selected.map((target) => ({ path: target.path, directoryIdentity: target.directoryIdentity })),
    });
    if (request === this.planRequest) this.flow.set("saveDraftPlan", plan);
  }

  start(): Promise<void> {
    return this.act("start", async () => {
      const plan = this.plan;
      if (!plan) return;
      // A save waits until the saved archive connection is open, so album uploads can run.
      if (this.deps.archive) await this.deps.archive.opening.open();
      const job = await this.deps.api.startSaveTransfer<SaveTransfer>({ planId: plan.id, confirmed: true });
      this.flow.setMany({ saveTransferId: job.id, saveTransferSummary: job, saveStep: "job" });
    });
  }

  pause(): Promise<void> {
    return this.act("pause", async () => {
      const job = this.job;
      if (!job) return;
      await this.deps.api.pauseSaveTransfer({ id: job.id });
      this.patch({ pausing: true, dialog: null });
      this.jobsPoll?.refresh();
    });
  }

  reviewCancellation(): void {
    this.patch({ dialog: { kind: "stop" } });
  }

  /** Continues a save job (restarting it when it is the job shown), or opens an inventory. */
  resume(target: { jobId: string } | { inventoryId: string; running: boolean }): Promise<void> {
    return this.act("resume", async () => {
      if ("inventoryId" in target) {
        this.flow.setMany({ saveJourney: "manual", saveInventoryId: target.inventoryId, saveStep: target.running ? "inventory" : "review" });
        return;
      }
      // A save waits until the saved archive connection is open, so album uploads can run.
      if (this.deps.archive) await this.deps.archive.opening.open();
      const job =
        this.step === "job" && this.flow.get("saveTransferId", null) === target.jobId
          ? await this.deps.api.startSaveTransfer<SaveTransfer>({ planId: target.jobId, confirmed: true })
          : await this.deps.api.getSaveTransfer<SaveTransfer | null>({ id: target.jobId });
      if (!job) throw new Error(TEXT.jobUnavailable);
      this.flow.setMany({ saveTransferId: job.id, saveTransferSummary: job, saveStep: "job" });
    });
  }

  /** "Continue saving" in the rescue view and "Recheck copies and continue" restart the job at once. */
  continueJob(jobId: string): Promise<void> {
    return this.act("continueJob", async () => {
      const job = await this.deps.api.startSaveTransfer<SaveTransfer>({ planId: jobId, confirmed: true });
      this.flow.setMany({ saveTransferId: job.id, saveTransferSummary: job, saveStep: "job" });
      if (this.journey === "rescue") this.flow.set("rescuePhase", "saving");
      if (this.screen.dialog?.kind === "attempts") this.patch({ dialog: null });
    });
  }

  openCollection(jobId: string): Promise<void> {
    return this.act("openCollection", async () => {
      const job = await this.deps.api.getSaveTransfer<SaveTransfer | null>({ id: jobId });
      if (!job) throw new Error(TEXT.jobUnavailable);
      const folder = job.plan.destinations.find((destination) => destination.kind !== "tamsel");
      const collection = folder ? lastSegment(folder.rootPath) : "";
      if (collection.startsWith("Rescued -")) {
        this.flow.setMany({
          saveJourney: "rescue",
          rescuePhase: "saving",
          rescueError: null,
          rescueCollectionName: collection,
          saveSourcePath: job.plan.sourceRoot,
          saveInventoryId: job.plan.inventoryId,
          saveTransferId: job.id,
          saveTransferSummary: job,
          saveStep: "job",
        });
        return;
      }
      await this.dialogs.openAttempts(job);
    });
  }

  retryFailed(): Promise<void> {
    return this.act("retryFailed", async () => {
      const job = this.job;
      if (job) await this.dialogs.openAttempts(job);
    });
  }

  addCopy(): void {
    const job = this.job;
    if (!job) return;
    this.flow.setMany({
      saveJourney: "manual",
      saveInventoryId: job.plan.inventoryId,
      saveSourcePath: job.plan.sourceRoot,
      saveDraftTargets: [],
      saveDraftPlan: null,
      saveStep: "review",
    });
  }

  back(): void {
    this.flow.set("saveStep", this.step === "destination" ? "review" : "source");
  }

  // ---- the rescue (rescueJourney.ts) --------------------------------------

  /** The home screen's source and remembered destination. */
  chooseRescueSource(): Promise<void> {
    return this.rescue.chooseSource();
  }

  chooseRescueDestination(): Promise<void> {
    return this.rescue.chooseDestination();
  }

  startRescue(reviewFirst: boolean): Promise<void> {
    return this.rescue.start(reviewFirst);
  }

  /** Saves the rescue's complete inventory to the remembered folder; `acknowledge` accepts recorded gaps. */
  saveRescue(acknowledge: boolean): Promise<void> {
    return this.rescue.save(acknowledge);
  }

  /** "Change destination" remembers a folder; "Choose save folder" also saves there, the gaps accepted. */
  changeRescueDestination(thenSave: boolean): Promise<void> {
    return this.rescue.changeDestination(thenSave);
  }

  chooseAnotherSource(): Promise<void> {
    return this.rescue.chooseAnotherSource();
  }

  // ---- dialogs (saveDialogPages.ts) ---------------------------------------

  closeDialog(): void {
    this.dialogs.close();
  }

  reviewCoverage(): void {
    this.dialogs.reviewCoverage();
  }

  reviewFolders(offset = 0): Promise<void> {
    return this.dialogs.reviewFolders(offset);
  }

  attemptsPage(offset: number): Promise<void> {
    return this.dialogs.attemptsPage(offset);
  }

  recoveryFiles(offset: number): Promise<void> {
    return this.dialogs.recoveryFiles(offset);
  }
}
