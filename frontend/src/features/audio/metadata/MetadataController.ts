import { comparablePath } from "../../../lib/paths";
import type { FlowStore } from "../../jobs";
import {
  DESKTOP_APP_REQUIRED_MESSAGE,
  moduleLockQueue,
  userErrorMessage,
  type CommitTagChangesReply,
  type GetTagChangeWindowReply,
  type GetTagWindowReply,
  type ModuleLockQueue,
  type PreparedTagChanges,
  type TagHistoryEntry,
  type TagWindowRow,
} from "../../sidecar";
import { ALL_SEARCH_FAMILIES } from "../model/inputFormats";
import {
  cellEditCount,
  defaultOpsConfig,
  editedFileCount,
  enabledOperationCount,
  isSelected as selectionHolds,
  PreviewGeneration,
  preparedStatus,
  queuedOperations,
  reviewRefusal,
  selectedCount,
  setCellValue as overlayWithCell,
  STANDARD_TAG_FIELDS,
  toggleRowSelected as selectionToggled,
  withEdits,
  type CellOverlay,
  type OpsConfig,
  type Selection,
} from "./editorModel";
import { METADATA_FLOW_DEFAULTS, normalizeMetadataOutputFormat, openingDetail, writeFileCount, type MetadataFlowKey, type MetadataStep, type WriteMode } from "./metadataFlow";

type Command = <T = unknown>(payload?: unknown) => Promise<T>;

/** The audio module commands the tag editor and its tools send. */
export interface MetadataClient {
  scanFiles: Command;
  openTagSession: Command;
  getTagWindow: Command;
  sortTagSession: Command;
  prepareTagChanges: Command;
  getTagChangeWindow: Command;
  closeTagChangePreview: Command;
  commitTagChanges: Command;
  cancelMetadataWrite: Command;
  listHistory: Command;
  revertHistory: Command;
  exportTags: Command;
  importTags: Command;
  embedArt: Command;
  extractArt: Command;
  renameFromTags: Command;
  lookupMusicBrainz: Command;
  fingerprintAcoustId: Command;
}

/** The system dialogs of the editor; each answers null (or nothing) when the person cancels. */
export interface MetadataDialogs {
  pickFiles(): Promise<string[]>;
  pickFolder(): Promise<string | null>;
  pickOutputFolder(): Promise<string | null>;
  saveTagList(format: "csv" | "json"): Promise<string | null>;
  openTagList(format: "csv" | "json"): Promise<string | null>;
}

export interface LoadingOverlay {
  message: string;
  detail: string;
  cancellable: boolean;
}

export type ChangePreview = PreparedTagChanges;
export type SortDirection = "asc" | "desc";

export interface MetadataControllerOptions {
  store: FlowStore;
  getClient: () => MetadataClient | null;
  dialogs: MetadataDialogs;
  lockQueue?: ModuleLockQueue;
  /** Whether folder scans skip junk folders (the convert setting). */
  skipJunkDirectories?: () => boolean;
  convertWorkerCpuPercent?: () => number | undefined;
  /** Delay of the window and filter polls; tests shorten it. */
  pollMs?: number;
  filterDelayMs?: number;
}

export const WINDOW_MARGIN = 20;
const PREVIEW_PAGE = 50;

/**
 * The tag editor: a tag session in the audio module, windows of its rows,
 * the person's cell edits and bulk operations, the change preview and the
 * writes. The screen draws what this holds and calls its operations.
 */
export class MetadataController {
  private readonly store: FlowStore;
  private readonly options: MetadataControllerOptions;
  private readonly lockQueue: ModuleLockQueue;
  private readonly listeners = new Set<() => void>();
  private readonly generation = new PreviewGeneration();
  private windowRequest = 0;
  private previewPageRequest = 0;
  private pollTimer: ReturnType<typeof setTimeout> | undefined;
  private filterTimer: ReturnType<typeof setTimeout> | undefined;
  private disposed = false;

  rows = new Map<number, TagWindowRow>();
  lastWindow = { start: 0, count: 0 };
  filterQuery = "";
  visibleTotal = 0;
  opsConfig: OpsConfig = defaultOpsConfig();
  preview: ChangePreview | null = null;
  previewLoading = false;
  loading: LoadingOverlay | null = null;
  sort: { field: string; direction: SortDirection } | null = null;
  history: TagHistoryEntry[] = [];

  constructor(options: MetadataControllerOptions) {
    this.options = options;
    this.store = options.store;
    this.lockQueue = options.lockQueue ?? moduleLockQueue;
  }

  // State access

  get<K extends MetadataFlowKey>(key: K): unknown {
    return this.store.get<unknown>(key, METADATA_FLOW_DEFAULTS[key]);
  }

  get step(): MetadataStep {
    const step = this.get("step") as MetadataStep;
    if ((step === "editor" || step === "review-write") && !this.sessionId) return "pick-files";
    return step;
  }

  get sessionId(): string | null {
    return this.get("sessionId") as string | null;
  }

  get total(): number {
    return this.get("total") as number;
  }

  get scanned(): number {
    return this.get("scanned") as number;
  }

  get overlay(): CellOverlay {
    return this.get("overlay") as CellOverlay;
  }

  get selection(): Selection {
    return { mode: this.get("selectionMode") as Selection["mode"], exceptions: this.get("selectionExceptions") as string[] };
  }

  get writeMode(): WriteMode {
    return this.get("writeMode") === "convertPass" ? "convertPass" : "inPlace";
  }

  get dryRun(): boolean {
    return this.get("dryRun") !== false;
  }

  get isWriting(): boolean {
    return this.get("isWriting") === true;
  }

  get outputFormat(): string {
    return normalizeMetadataOutputFormat(this.get("outputFormat"));
  }

  get columns(): string[] {
    return [...STANDARD_TAG_FIELDS, ...(this.get("discoveredColumns") as string[])];
  }

  get selectedCount(): number {
    return selectedCount(this.selection, this.total);
  }

  get operationCount(): number {
    return enabledOperationCount(this.opsConfig);
  }

  get editedFiles(): number {
    return editedFileCount(this.overlay);
  }

  get cellEdits(): number {
    return cellEditCount(this.overlay);
  }

  get writeFileCount(): number {
    const overlay = this.overlay;
    const editedUnselected = Object.keys(overlay).filter((path) => !this.isSelected(path)).length;
    return writeFileCount({
      preview: this.preview,
      operations: this.operationCount,
      editedFiles: this.editedFiles,
      selected: this.selectedCount,
      editedUnselected,
    });
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  subscribeFlow(listener: () => void): () => void {
    return this.store.subscribeAny(listener);
  }

  private changed(): void {
    for (const listener of [...this.listeners]) listener();
  }

  setMessage(text: string | null): void {
    this.store.setMany({ statusMessage: text, errorMessage: null });
  }

  setError(text: string | null): void {
    this.store.setMany({ errorMessage: text, statusMessage: null });
  }

  setStep(step: MetadataStep): void {
    this.store.set("step", step);
    if (step === "history") void this.refreshHistory();
  }

  setWriteSettings(patch: Partial<{ writeMode: WriteMode; outputFolder: string; outputFormat: string; oggCodec: "opus" | "vorbis"; createBackup: boolean; dryRun: boolean }>): void {
    this.store.setMany(patch);
  }

  private setLoading(loading: LoadingOverlay | null): void {
    this.loading = loading;
    this.changed();
  }

  /** The module client, or null outside the desktop application. */
  moduleClient(): MetadataClient | null {
    return this.options.getClient();
  }

  private client(): MetadataClient | null {
    const client = this.options.getClient();
    if (!client) this.setError(DESKTOP_APP_REQUIRED_MESSAGE);
    return client;
  }

  dispose(): void {
    this.disposed = true;
    clearTimeout(this.pollTimer);
    clearTimeout(this.filterTimer);
    this.markPreviewStale();
  }

  // Sources

  async pickFiles(): Promise<void> {
    const paths = await this.options.dialogs.pickFiles().catch((error: unknown) => {
      this.setError(userErrorMessage(error, "metadata-pick"));
      return [] as string[];
    });
    if (paths.length === 0) return;
    this.store.set("pickerNote", `${paths.length} file(s) selected`);
    await this.loadFromFiles(paths);
  }

  async pickFolder(): Promise<void> {
    const folder = await this.options.dialogs.pickFolder().catch((error: unknown) => {
      this.setError(userErrorMessage(error, "metadata-pick"));
      return null;
    });
    if (!folder) return;
    const client = this.client();
    if (!client) return;
    this.store.set("pickerNote", "Scanning folder…");
    this.setLoading({ message: "Scanning files", detail: "Looking for supported audio in your folder.", cancellable: false });
    let files: string[];
    try {
      files = await this.scanFolder(client, folder);
    } catch (error) {
      this.setLoading(null);
      this.setError(userErrorMessage(error, "metadata-scan"));
      return;
    }
    if (files.length === 0) {
      this.setLoading(null);
      this.store.set("pickerNote", "No supported audio files found in that folder.");
      return;
    }
    this.store.set("pickerNote", `${files.length} file(s) from folder`);
    await this.loadFromFiles(files);
  }

  private async scanFolder(client: MetadataClient, folder: string): Promise<string[]> {
    const payload: Record<string, unknown> = { inputPath: folder, inputFormats: [...ALL_SEARCH_FAMILIES] };
    if (this.options.skipJunkDirectories?.() === false) payload.skipJunkDirectories = false;
    const answer = await client.scanFiles<{ files: string[] }>(payload);
    return answer.files;
  }

  /** Files and folders from a drop: files as they are, folders scanned, no path twice. */
  async loadFromSourceEntries(entries: readonly { kind: "file" | "folder"; path: string }[]): Promise<void> {
    if (this.loading) return;
    const client = this.client();
    if (!client) return;
    const folders = entries.filter((entry) => entry.kind === "folder");
    this.store.set("pickerNote", "Scanning dropped items…");
    this.setLoading(
      folders.length > 0
        ? { message: "Scanning files", detail: "Looking for supported audio in dropped folders.", cancellable: false }
        : { message: "Loading tags", detail: "Opening tag session…", cancellable: false },
    );
    const files = entries.filter((entry) => entry.kind === "file").map((entry) => entry.path);
    try {
      for (const folder of folders) files.push(...(await this.scanFolder(client, folder.path)));
    } catch (error) {
      this.setLoading(null);
      this.setError(userErrorMessage(error, "metadata-scan"));
      return;
    }
    const unique = uniquePaths(files).kept;
    if (unique.length === 0) {
      this.setLoading(null);
      this.store.set("pickerNote", "No supported audio files in the dropped selection.");
      return;
    }
    this.store.set("pickerNote", `${unique.length} file(s) from drop`);
    await this.loadFromFiles(unique);
  }

  /** Opens a tag session on these files; answers whether it opened. */
  async loadFromFiles(paths: readonly string[], edits?: CellOverlay): Promise<boolean> {
    const { kept, dropped } = uniquePaths(paths);
    if (kept.length === 0) {
      this.setLoading(null);
      this.store.set("pickerNote", "No supported audio files found.");
      return false;
    }
    const client = this.client();
    if (!client) {
      this.setLoading(null);
      return false;
    }
    this.setLoading({ message: "Loading tags", detail: openingDetail(kept.length), cancellable: false });
    try {
      const answer = await client.openTagSession<{ sessionId: string; total: number; visibleTotal: number }>({ files: kept });
      this.markPreviewStale();
      this.rows = new Map();
      this.lastWindow = { start: 0, count: 0 };
      this.filterQuery = "";
      this.sort = null;
      this.visibleTotal = answer.visibleTotal;
      this.opsConfig = defaultOpsConfig();
      this.store.setMany({
        sessionId: answer.sessionId,
        total: answer.total,
        scanned: 0,
        overlay: edits ?? {},
        selectionMode: "all",
        selectionExceptions: [],
        discoveredColumns: [],
        writeResult: null,
        writeProgress: { completed: 0, total: 0 },
        step: "editor",
      });
      this.setMessage(dropped > 0 ? `Loaded ${kept.length} file(s). Dropped ${dropped} duplicate(s).` : `Loaded ${kept.length} file(s).`);
      return true;
    } catch (error) {
      this.setError(userErrorMessage(error, "metadata-open"));
      return false;
    } finally {
      this.setLoading(null);
    }
  }

  async importTagsFromFile(format: "csv" | "json"): Promise<void> {
    const file = await this.options.dialogs.openTagList(format).catch((error: unknown) => {
      this.setError(userErrorMessage(error, "metadata-import"));
      return null;
    });
    if (!file) return;
    const client = this.client();
    if (!client) return;
    this.setLoading({ message: "Importing tags", detail: "Reading the tag list and opening files…", cancellable: false });
    let rows: { inputFile: string; tags: Record<string, string | undefined> }[];
    try {
      rows = (await client.importTags<{ rows: typeof rows }>({ inputFile: file, format })).rows;
    } catch (error) {
      this.setLoading(null);
      this.setError(userErrorMessage(error, "metadata-import"));
      return;
    }
    const usable = rows.filter((row) => row.inputFile.trim() !== "");
    if (usable.length === 0) {
      this.setLoading(null);
      this.setError("Imported file had no usable rows.");
      return;
    }
    const edits: CellOverlay = {};
    const byKey = new Map<string, string>();
    let droppedRows = 0;
    for (const row of usable) {
      const key = comparablePath(row.inputFile);
      if (byKey.has(key)) {
        droppedRows += 1;
        continue;
      }
      byKey.set(key, row.inputFile);
      const cells: Record<string, string> = {};
      for (const [field, value] of Object.entries(row.tags)) if (value !== undefined) cells[field] = value;
      edits[row.inputFile] = cells;
    }
    const opened = await this.loadFromFiles([...byKey.values()], edits);
    if (!opened) return;
    this.setMessage(
      droppedRows > 0
        ? `Imported ${byKey.size} file(s) as edits. Dropped ${droppedRows} duplicate row(s).`
        : `Imported ${byKey.size} row(s) as edits.`,
    );
  }

  // The table

  /** Asks for the rows from 20 above `first` to 20 below `last`; only the newest answer is used. */
  async ensureWindow(first: number, last: number): Promise<void> {
    const start = Math.max(0, first - WINDOW_MARGIN);
    const end = last + WINDOW_MARGIN + 1;
    await this.requestWindow(start, Math.max(1, end - start));
  }

  private async requestWindow(start: number, count: number): Promise<void> {
    const sessionId = this.sessionId;
    const client = this.options.getClient();
    if (!sessionId || !client) return;
    this.lastWindow = { start, count };
    const request = ++this.windowRequest;
    clearTimeout(this.pollTimer);
    const payload: Record<string, unknown> = { sessionId, start, count };
    if (this.filterQuery) payload.query = this.filterQuery;
    let answer: GetTagWindowReply;
    try {
      answer = await client.getTagWindow<GetTagWindowReply>(payload);
    } catch (error) {
      if (request === this.windowRequest) this.setError(userErrorMessage(error, "metadata-window"));
      return;
    }
    if (request !== this.windowRequest || this.disposed || answer.sessionId !== this.sessionId) return;
    const known = new Set(this.columns);
    const added: string[] = [];
    for (const row of answer.rows) {
      this.rows.set(row.index, row);
      for (const field of Object.keys(row.row.tags)) {
        if (!known.has(field)) {
          known.add(field);
          added.push(field);
        }
      }
    }
    this.visibleTotal = answer.visibleTotal;
    const patch: Record<string, unknown> = { scanned: answer.scanned, total: answer.total };
    if (added.length > 0) patch.discoveredColumns = [...(this.get("discoveredColumns") as string[]), ...added];
    this.store.setMany(patch);
    this.changed();
    const pending = answer.rows.some((row) => row.status === "pending");
    const scanning = answer.scanned < answer.total;
    if (scanning && (pending || this.filterQuery)) {
      this.pollTimer = setTimeout(() => void this.requestWindow(start, count), this.options.pollMs ?? 400);
    }
  }

  setFilterQuery(text: string): void {
    clearTimeout(this.filterTimer);
    this.filterTimer = setTimeout(() => {
      const query = text.trim();
      if (query === this.filterQuery) return;
      this.filterQuery = query;
      this.rows = new Map();
      this.changed();
      const first = Math.min(40, this.total);
      void this.requestWindow(0, query ? Math.max(1, first) : Math.max(1, first));
    }, this.options.filterDelayMs ?? 200);
  }

  /** A header click: ascending, descending, then the opening order. */
  async sortBy(field: string): Promise<void> {
    const client = this.client();
    const sessionId = this.sessionId;
    if (!client || !sessionId) return;
    const next: { field: string; direction: SortDirection } | null =
      this.sort?.field !== field ? { field, direction: "asc" } : this.sort.direction === "asc" ? { field, direction: "desc" } : null;
    try {
      await client.sortTagSession(next ? { sessionId, field, direction: next.direction } : { sessionId, field: "__open__", direction: "asc" });
    } catch (error) {
      this.setError(userErrorMessage(error, "metadata-sort"));
      return;
    }
    this.sort = next;
    this.rows = new Map();
    this.changed();
    await this.requestWindow(0, Math.max(1, this.lastWindow.count));
  }

  /** Forgets the cached rows and reads the current window again, after files changed on disk. */
  async reloadRows(): Promise<void> {
    this.rows = new Map();
    this.changed();
    await this.requestWindow(this.lastWindow.start, Math.max(1, this.lastWindow.count));
  }

  getRowView(index: number): TagWindowRow | undefined {
    return this.rows.get(index);
  }

  isSelected(path: string): boolean {
    return selectionHolds(this.selection, path);
  }

  /** The cached ready rows that are selected, with the person's edits applied. */
  getLoadedSelectedRows(): { inputFile: string; tags: Record<string, string> }[] {
    const overlay = this.overlay;
    return [...this.rows.values()]
      .filter((row) => row.status === "ready" && this.isSelected(row.path))
      .sort((a, b) => a.index - b.index)
      .map((row) => ({ inputFile: row.path, tags: withEdits(definedTags(row.row.tags), overlay[row.path]) }));
  }

  getLoadedSelectedFiles(): string[] {
    return this.getLoadedSelectedRows().map((row) => row.inputFile);
  }

  /** Identifies the present selection, so a tool sees when it changed. */
  lookupSelectionKey(): string {
    const { mode, exceptions } = this.selection;
    return `${this.sessionId ?? ""}|${mode}|${[...exceptions].sort().join("\u0000")}`;
  }

  setCellValue(path: string, field: string, value: string): void {
    const row = [...this.rows.values()].find((item) => item.path === path);
    const original = row?.row.tags[field];
    this.store.set("overlay", overlayWithCell(this.overlay, path, field, value, original));
    this.markPreviewStale();
  }

  /** Sets edits on files the table may not hold, as the lookup's queued changes do. */
  queueEdits(edits: Record<string, Record<string, string>>): void {
    let overlay = this.overlay;
    for (const [path, cells] of Object.entries(edits)) {
      const row = [...this.rows.values()].find((item) => item.path === path);
      for (const [field, value] of Object.entries(cells)) overlay = overlayWithCell(overlay, path, field, value, row?.row.tags[field]);
    }
    this.store.set("overlay", overlay);
    this.markPreviewStale();
  }

  toggleRowSelected(path: string): void {
    const next = selectionToggled(this.selection, path);
    this.store.setMany({ selectionMode: next.mode, selectionExceptions: next.exceptions });
    this.markPreviewStale();
  }

  toggleAllSelected(): void {
    const everything = this.selection.mode === "all" && this.selection.exceptions.length === 0;
    this.store.setMany({ selectionMode: everything ? "none" : "all", selectionExceptions: [] });
    this.markPreviewStale();
  }

  setOpsConfig(config: OpsConfig): void {
    this.opsConfig = config;
    this.markPreviewStale();
    this.changed();
  }

  resetPendingOps(): void {
    this.setOpsConfig(defaultOpsConfig());
    this.setMessage("Operations reset. Nothing has been written yet.");
  }

  // Review and write

  /** Closes the open preview in the module; the next review prepares a new one. */
  private markPreviewStale(): void {
    this.generation.next();
    const open = this.preview;
    if (open) {
      this.preview = null;
      void this.options.getClient()?.closeTagChangePreview({ previewId: open.previewId }).catch(() => {});
      this.changed();
    }
  }

  async prepareReview(): Promise<void> {
    const refusal = reviewRefusal(this.operationCount, this.cellEdits, this.selectedCount);
    if (refusal) {
      this.setError(refusal);
      return;
    }
    const client = this.options.getClient();
    const sessionId = this.sessionId;
    if (!client || !sessionId) {
      this.setError(DESKTOP_APP_REQUIRED_MESSAGE);
      return;
    }
    this.markPreviewStale();
    const generation = this.generation.next();
    this.setLoading({
      message: "Preparing changes",
      detail: "Comparing tags for the selected files. Nothing has been written yet.",
      cancellable: true,
    });
    let answer: PreparedTagChanges | { cancelled: true };
    try {
      answer = await client.prepareTagChanges<PreparedTagChanges | { cancelled: true }>({
        sessionId,
        selection: { mode: this.selection.mode, exceptions: this.selection.exceptions },
        ops: queuedOperations(this.opsConfig),
        overlay: this.overlay,
        previewCount: PREVIEW_PAGE,
      });
    } catch (error) {
      if (this.generation.isCurrent(generation)) this.setError(userErrorMessage(error, "metadata-prepare"));
      return;
    } finally {
      if (this.generation.isCurrent(generation)) this.setLoading(null);
    }
    const previewId = "previewId" in answer ? answer.previewId : undefined;
    if (!this.generation.isCurrent(generation) || this.disposed) {
      if (previewId) void client.closeTagChangePreview({ previewId }).catch(() => {});
      return;
    }
    if (answer.cancelled) {
      this.setMessage("Preview cancelled. Nothing was written.");
      return;
    }
    if (!previewId) {
      this.setError("Could not prepare the change set.");
      return;
    }
    const preview = answer;
    this.preview = preview;
    this.store.setMany({ step: "review-write", writeResult: null });
    this.setMessage(preparedStatus(preview.changedFileCount, preview.changedCellCount));
  }

  /** Another page of the open preview; only the newest request's answer is used. */
  async loadPreviewWindow(start: number): Promise<void> {
    const preview = this.preview;
    const client = this.options.getClient();
    if (!preview || !client) return;
    const request = ++this.previewPageRequest;
    this.previewLoading = true;
    this.changed();
    try {
      const page = await client.getTagChangeWindow<GetTagChangeWindowReply>({ previewId: preview.previewId, start, count: PREVIEW_PAGE });
      if (request !== this.previewPageRequest || this.preview?.previewId !== page.previewId) return;
      this.preview = { ...preview, ...page };
    } catch (error) {
      if (request === this.previewPageRequest) this.setError(userErrorMessage(error, "metadata-preview"));
    } finally {
      if (request === this.previewPageRequest) {
        this.previewLoading = false;
        this.changed();
      }
    }
  }

  async startWrite(): Promise<void> {
    if (this.isWriting) return;
    if (this.step !== "review-write") {
      this.setError("Review changes before writing files.");
      return;
    }
    const preview = this.preview;
    if (!preview) {
      this.setError("Review changes again before writing.");
      return;
    }
    const client = this.options.getClient();
    if (!client) {
      this.setError(DESKTOP_APP_REQUIRED_MESSAGE);
      return;
    }
    const dryRun = this.dryRun;
    const mode = this.writeMode;
    const count = this.writeFileCount;
    this.store.set("isWriting", true);
    let release: (() => void) | undefined;
    try {
      if (mode === "convertPass" && !dryRun) release = await this.lockQueue.acquire("audio", "metadata", "Audio Metadata Convert Pass");
      this.store.setMany({ writeProgress: { completed: 0, total: Math.max(count, 1) }, writeResult: null });
      const payload: Record<string, unknown> = { previewId: preview.previewId, writeMode: mode, dryRun, createBackup: this.get("createBackup") === true };
      if (mode === "convertPass") {
        const folder = this.get("outputFolder") as string;
        if (folder) payload.outputFolder = folder;
        payload.outputFormat = this.outputFormat;
        payload.oggCodec = this.get("oggCodec") === "vorbis" ? "vorbis" : "opus";
        const cpu = this.options.convertWorkerCpuPercent?.();
        if (cpu !== undefined) payload.convertWorkerCpuPercent = cpu;
      }
      const result = await client.commitTagChanges<CommitTagChangesReply>(payload);
      this.store.setMany({ writeResult: result, writeProgress: { completed: result.completedCount, total: result.totalCount } });
      if (result.cancelled) {
        if (dryRun) {
          this.setMessage("Preview cancelled. Nothing was written.");
        } else {
          this.dropPreview();
          this.setMessage(`Write cancelled (${result.completedCount} ok, ${result.failedCount} failed). Review changes again to continue.`);
        }
        return;
      }
      if (dryRun) {
        this.setMessage(`Previewed ${result.completedCount} file(s). Nothing was written.`);
        return;
      }
      this.dropPreview();
      this.opsConfig = defaultOpsConfig();
      this.store.set("overlay", {});
      this.rows = new Map();
      this.setMessage(`Write complete (${result.completedCount} ok, ${result.failedCount} failed).`);
      void this.requestWindow(this.lastWindow.start, Math.max(1, this.lastWindow.count));
    } catch (error) {
      if (!dryRun) this.dropPreview();
      this.setError(userErrorMessage(error, "metadata-write"));
    } finally {
      release?.();
      this.store.set("isWriting", false);
      this.changed();
    }
  }

  /** The preview was written (or refused): it is gone in the module, so it is only forgotten here. */
  private dropPreview(): void {
    this.generation.next();
    this.preview = null;
    this.changed();
  }

  async cancelPrepareOrWrite(): Promise<void> {
    await this.options.getClient()?.cancelMetadataWrite({}).catch(() => {});
  }

  async pickOutputFolderForConvertPass(): Promise<void> {
    const folder = await this.options.dialogs.pickOutputFolder().catch((error: unknown) => {
      this.setError(userErrorMessage(error, "metadata-output"));
      return null;
    });
    if (folder) this.store.set("outputFolder", folder);
  }

  // History

  async refreshHistory(): Promise<void> {
    const client = this.client();
    if (!client) return;
    try {
      const answer = await client.listHistory<{ entries: TagHistoryEntry[] }>({ limit: 200 });
      this.history = answer.entries;
      this.store.set("history", answer.entries);
      this.changed();
    } catch (error) {
      this.setError(userErrorMessage(error, "metadata-history"));
    }
  }

  async revert(entryId: string): Promise<void> {
    const client = this.client();
    if (!client) return;
    try {
      const answer = await client.revertHistory<{ status: string; detail: string }>({ entryId });
      if (answer.status === "reverted") this.setMessage(`Reverted entry ${entryId}.`);
      else this.setError(`Revert failed: ${answer.detail}`);
      await this.refreshHistory();
      void this.reloadRows();
    } catch (error) {
      this.setError(`Revert failed: ${userErrorMessage(error, "metadata-revert")}`);
    }
  }

  // Tag lists

  async exportTagsToFile(format: "csv" | "json"): Promise<void> {
    const rows = this.getLoadedSelectedRows();
    if (rows.length === 0) {
      this.setError("Nothing loaded to export. Scroll to load rows first.");
      return;
    }
    const client = this.client();
    if (!client) return;
    const file = await this.options.dialogs.saveTagList(format).catch((error: unknown) => {
      this.setError(userErrorMessage(error, "metadata-export"));
      return null;
    });
    if (!file) return;
    try {
      const answer = await client.exportTags<{ count: number; outputFile: string }>({ rows, format, outputFile: file });
      this.setMessage(`Exported ${answer.count} loaded row(s) → ${answer.outputFile}`);
    } catch (error) {
      this.setError(userErrorMessage(error, "metadata-export"));
    }
  }

  /**
   * Every selected row of the session, read in windows of 256 without a
   * filter, with the person's edits; a sentence instead when the selection
   * cannot be read whole.
   */
  async loadSelectedLookupRows(isCancelled: () => boolean = () => false): Promise<{ inputFile: string; tags: Record<string, string> }[] | string> {
    const client = this.options.getClient();
    const sessionId = this.sessionId;
    if (!client || !sessionId) return DESKTOP_APP_REQUIRED_MESSAGE;
    if (this.scanned < this.total) return "Wait for the tag scan to finish before looking up selected files.";
    const total = this.total;
    const wanted = this.selectedCount;
    const overlay = this.overlay;
    const rows: { inputFile: string; tags: Record<string, string> }[] = [];
    for (let start = 0; start < total; start += 256) {
      const answer = await client.getTagWindow<GetTagWindowReply>({ sessionId, start, count: 256 });
      if (isCancelled()) return "Lookup cancelled.";
      if (answer.total !== total || answer.sessionId !== this.sessionId) return "The file collection changed. Select the files again and retry.";
      for (const row of answer.rows) {
        if (!this.isSelected(row.path)) continue;
        if (row.status !== "ready") return "Could not read tags for a selected file. Resolve the scan error before lookup.";
        rows.push({ inputFile: row.path, tags: withEdits(definedTags(row.row.tags), overlay[row.path]) });
      }
    }
    if (rows.length !== wanted) return "The selection changed or some selected files could not be loaded. Retry lookup.";
    return rows;
  }
}

function definedTags(tags: Record<string, string | undefined>): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [field, value] of Object.entries(tags)) if (value !== undefined) out[field] = value;
  return out;
}

/** The paths without repeats (first kept, compared by the path key), and how many were dropped. */
export function uniquePaths(paths: readonly string[]): { kept: string[]; dropped: number } {
  const seen = new Set<string>();
  const kept: string[] = [];
  for (const path of paths) {
    if (path.trim() === "") continue;
    const key = comparablePath(path);
    if (seen.has(key)) continue;
    seen.add(key);
    kept.push(path);
  }
  return { kept, dropped: paths.filter((path) => path.trim() !== "").length - kept.length };
}
