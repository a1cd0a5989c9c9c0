// What the Save files screen does: both journeys (the rescue that scans and
// saves to a remembered folder, and the manual steps), the inventory and jobs
// polls, and the screen's own state that does not outlive it. Everything
// that must survive leaving the screen lives in the catalog flow store.
import type { FlowStore } from "../../jobs";
import type { CatalogReply, CatalogSidecarApi } from "../../sidecar";
import { createSingleFlight, followInventory, followSaveJobs, type JobsPoll } from "../controller/savePolls";
import {
  addSaveTarget,
  rescueCollectionName,
  SAVE_CATEGORIES,
  usableRescueDestination,
  type SaveCategoryId,
  type SaveInventory,
  type SavePlan,
  type SaveTarget,
  type SaveTransfer,
} from "../model/save";
import { TamselConnection, type TamselConnectionDeps } from "../archive/tamselConnection";
import type { TamselAlbum } from "../archive/archiveModel";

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

const ALL_CATEGORIES: SaveCategoryId[] = SAVE_CATEGORIES.map((category) => category.id);
const ALL_KINDS = SAVE_CATEGORIES.map((category) => category.kind);
const PAGE = 50;

function message(error: unknown, fallback: string): string {
  if (error instanceof Error && error.message.trim() !== "") return error.message;
  if (typeof error === "string" && error.trim() !== "") return error;
  return fallback;
}

function lastSegment(path: string): string {
  return path.split(/[\\/]/).filter((part) => part !== "").at(-1) ?? "";
}

export class SaveFilesController {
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
  private stopInventory: (() => void) | null = null;
  private followedInventory: string | null = null;
  private jobsPoll: JobsPoll | null = null;
  private offFlow: Array<() => void> = [];
  private planRequest = 0;
  private duplicatesKey = "";
  private othersFor = "";
  private rescueSaving = false;
  private attached = false;
  private wasConnected = false;
  /** The archive connection this screen shares with the Cloud archive screen's opening. */
  readonly tamsel: TamselConnection | null;

  constructor(
    private readonly flow: FlowStore,
    private readonly deps: SaveFilesDeps,
  ) {
    this.tamsel = deps.archive ? new TamselConnection(deps.archive) : null;
  }

  // ---- state -------------------------------------------------------------

  get screen(): SaveScreenState {
    return this.state;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private patch(change: Partial<SaveScreenState>): void {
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
        if (this.state.pausing && this.job?.status !== "running") this.patch({ pausing: false });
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
        if (inventory.enrichment.status !== "running") void this.saveRescue(false);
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

  /** Runs a single-flight action; its failure is shown above the view. */
  private async act(name: string, action: () => Promise<void>): Promise<void> {
    await this.single(name, async () => {
      this.setBusy(name, true);
      try {
        await action();
      } catch (error) {
        this.patch({ actionError: message(error, TEXT.actionFailed) });
      } finally {
        this.setBusy(name, false);
      }
    });
  }

  dismissNotice(): void {
    this.patch({ actionError: null, notice: null });
  }

  home(): void {
    this.flow.set("saveStep", "home");
  }

  /** The home screen's source and remembered destination. */
  async chooseRescueSource(): Promise<void> {
    const path = await this.deps.chooseFolder(FOLDERS.rescueSource);
    if (path) this.flow.set("saveSourcePath", path);
  }

  async chooseRescueDestination(): Promise<void> {
    const path = await this.deps.chooseFolder(FOLDERS.rescueDestination);
    if (path) this.flow.set("rescueDefaultDestination", path);
  }

  // ---- rescue ------------------------------------------------------------

  startRescue(reviewFirst: boolean): Promise<void> {
    return this.act("startRescue", async () => {
      if (this.inventoryRunning) {
        this.flow.set("saveStep", "inventory");
        return;
      }
      if (this.job?.status === "running") {
        this.flow.set("saveStep", "job");
        return;
      }
      const source = this.source;
      if (source.trim() === "") return;
      const remembered = this.rememberedDestination;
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
        this.flow.setMany({ rescuePhase: "attention", rescueError: message(error, TEXT.sourceNotScanned) });
      }
    });
  }

  /** Saves the rescue's complete inventory to the remembered folder; `acknowledge` accepts recorded gaps. */
  async saveRescue(acknowledge: boolean): Promise<void> {
    if (this.rescueSaving) return;
    const inventory = this.inventory;
    if (!inventory || inventory.status !== "complete") return;
    this.rescueSaving = true;
    try {
      if (acknowledge) this.flow.set("saveCoverageAcknowledged", true);
      const acknowledged = this.acknowledged;
      if (inventory.coverage.unreadableCount > 0 && !acknowledged) {
        this.flow.setMany({ rescuePhase: "attention", rescueError: TEXT.unreadable });
        return;
      }
      if (inventory.filesSeen <= 0 || inventory.categories.every((category) => category.count <= 0)) {
        this.flow.setMany({ rescuePhase: "attention", rescueError: TEXT.nothingFound });
        return;
      }
      const path = usableRescueDestination(this.rememberedDestination);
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
          collectionName: this.collectionName,
          skipExactCopies: this.skipExactCopies,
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
        this.flow.setMany({ rescuePhase: "attention", rescueError: message(error, TEXT.rescueNotStarted) });
      }
    } finally {
      this.rescueSaving = false;
    }
  }

  /** "Change destination" remembers a folder; "Choose save folder" also saves there, the gaps accepted. */
  changeRescueDestination(thenSave: boolean): Promise<void> {
    return this.act("changeRescueDestination", async () => {
      const path = await this.deps.chooseFolder(FOLDERS.rescueDestination);
      if (!path) return;
      this.flow.set("rescueDefaultDestination", path);
      if (thenSave) await this.saveRescue(true);
    });
  }

  chooseAnotherSource(): Promise<void> {
    return this.act("chooseAnotherSource", async () => {
      const path = await this.deps.chooseFolder(FOLDERS.rescueSource);
      if (!path) return;
      this.flow.setMany({ saveSourcePath: path, saveStep: "home" });
    });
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
      if (this.state.dialog?.kind === "attempts") this.patch({ dialog: null });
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
      await this.openAttempts(job);
    });
  }

  retryFailed(): Promise<void> {
    return this.act("retryFailed", async () => {
      const job = this.job;
      if (job) await this.openAttempts(job);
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

  // ---- dialogs -----------------------------------------------------------

  closeDialog(): void {
    this.patch({ dialog: null });
  }

  reviewCoverage(): void {
    this.patch({ dialog: { kind: "coverage" } });
  }

  async reviewFolders(offset = 0): Promise<void> {
    const inventoryId = this.inventoryId;
    if (!inventoryId) return;
    this.patch({ dialog: { kind: "files", offset, files: null, total: 0, error: null } });
    try {
      const page = await this.deps.api.listSaveInventoryFiles<CatalogReply<"catalog_list_save_inventory_files">>({ inventoryId, offset, limit: PAGE });
      if (this.state.dialog?.kind === "files" && this.state.dialog.offset === offset) {
        this.patch({ dialog: { kind: "files", offset, files: page.files, total: page.total, error: null } });
      }
    } catch {
      if (this.state.dialog?.kind === "files") this.patch({ dialog: { kind: "files", offset, files: [], total: 0, error: TEXT.filePageFailed } });
    }
  }

  private async openAttempts(job: SaveTransfer, offset = 0): Promise<void> {
    this.patch({ dialog: { kind: "attempts", job, offset, attempts: null, total: 0, artifacts: null, error: null } });
    try {
      const page = await this.deps.api.listSaveAttempts<CatalogReply<"catalog_list_save_attempts">>({ id: job.id, offset, limit: PAGE });
      const dialog = this.state.dialog;
      if (dialog?.kind === "attempts" && dialog.job.id === job.id) this.patch({ dialog: { ...dialog, attempts: page.attempts, total: page.total } });
    } catch {
      const dialog = this.state.dialog;
      if (dialog?.kind === "attempts") this.patch({ dialog: { ...dialog, attempts: [], error: TEXT.filePageFailed } });
    }
  }

  attemptsPage(offset: number): Promise<void> {
    const dialog = this.state.dialog;
    return dialog?.kind === "attempts" ? this.openAttempts(dialog.job, offset) : Promise.resolve();
  }

  async recoveryFiles(offset: number): Promise<void> {
    const dialog = this.state.dialog;
    if (dialog?.kind !== "attempts") return;
    try {
      const page = await this.deps.api.listSaveArtifacts<CatalogReply<"catalog_list_save_artifacts">>({ id: dialog.job.id, offset, limit: PAGE });
      const now = this.state.dialog;
      if (now?.kind === "attempts" && now.job.id === dialog.job.id) {
        this.patch({ dialog: { ...now, artifacts: { offset, paths: page.artifacts.map((artifact) => artifact.path), total: page.total } } });
      }
    } catch {
      const now = this.state.dialog;
      if (now?.kind === "attempts") this.patch({ dialog: { ...now, error: TEXT.filePageFailed } });
    }
  }

  // ---- review side data: other sources and exact copies --------------------

  /**
   * While the review shows a complete inventory, fetches the other complete
   * sources it can be compared with and, once every file is checked, the
   * exact copies. Either failing only leaves those parts out.
   */
  private reviewSideData(): void {
    const inventory = this.inventory;
    if (!this.attached || this.step !== "review" || !inventory || inventory.status !== "complete") return;
    if (this.othersFor !== inventory.id) {
      this.othersFor = inventory.id;
      void this.deps.api
        .listSaveInventories<CatalogReply<"catalog_list_save_inventories">>({ offset: 0, limit: 20 })
        .then((answer) => {
          const others = answer.inventories.filter((other) => other.id !== inventory.id && other.status === "complete").slice(0, 8);
          if (this.othersFor === inventory.id) this.patch({ otherInventories: others });
        })
        .catch(() => {
          if (this.othersFor === inventory.id) this.patch({ otherInventories: [], exactCopies: { state: "error" } });
        });
    }
    if (inventory.enrichment.pending > 0 || inventory.enrichment.status === "running") {
      this.duplicatesKey = "";
      if (this.state.exactCopies.state !== "waiting") this.patch({ exactCopies: { state: "waiting" } });
      return;
    }
    const inventoryIds = [inventory.id, ...this.compared.filter((id) => id !== inventory.id)];
    const key = `${inventoryIds.join("|")}#${inventory.enrichment.hashed}`;
    if (key === this.duplicatesKey) return;
    this.duplicatesKey = key;
    this.patch({ exactCopies: { state: "looking" } });
    void this.deps.api
      .findSaveDuplicates<SaveDuplicates>({ inventoryIds })
      .then((result) => {
        if (this.duplicatesKey !== key) return;
        this.patch({ exactCopies: result.uncheckedFiles > 0 ? { state: "waiting" } : { state: "ready", result } });
      })
      .catch(() => {
        if (this.duplicatesKey === key) this.patch({ exactCopies: { state: "error" } });
      });
  }
}
