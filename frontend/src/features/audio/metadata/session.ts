import type { FlowStore } from "../../jobs";
import {
  DESKTOP_APP_REQUIRED_MESSAGE,
  userErrorMessage,
  type GetTagWindowReply,
  type TagHistoryEntry,
  type TagWindowRow,
} from "../../sidecar";
import {
  cellEditCount,
  defaultOpsConfig,
  editedFileCount,
  enabledOperationCount,
  isSelected as selectionHolds,
  PreviewGeneration,
  selectedCount,
  setCellValue as overlayWithCell,
  STANDARD_TAG_FIELDS,
  toggleRowSelected as selectionToggled,
  withEdits,
  type CellOverlay,
  type OpsConfig,
  type Selection,
} from "./editorModel";
import { METADATA_FLOW_DEFAULTS, normalizeMetadataOutputFormat, writeFileCount, type MetadataFlowKey, type MetadataStep, type WriteMode } from "./metadataFlow";
import type { ChangePreview, LoadingOverlay, MetadataClient, MetadataControllerOptions, SortDirection } from "./types";

export const WINDOW_MARGIN = 20;

/**
 * The tag session the editor holds open in the audio module: the flow's
 * state, the windows of rows the table shows, the selection, the person's
 * cell edits and bulk operations, and the preview those edits make stale.
 * The sources open a session on it and the controller reviews and writes it.
 */
export abstract class MetadataSession {
  protected readonly store: FlowStore;
  protected readonly options: MetadataControllerOptions;
  private readonly listeners = new Set<() => void>();
  protected readonly generation = new PreviewGeneration();
  private windowRequest = 0;
  private pollTimer: ReturnType<typeof setTimeout> | undefined;
  private filterTimer: ReturnType<typeof setTimeout> | undefined;
  protected disposed = false;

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
  }

  /** Reads the module's write history; the controller holds it, and opening the history step asks for it. */
  abstract refreshHistory(): Promise<void>;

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

  protected changed(): void {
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

  protected setLoading(loading: LoadingOverlay | null): void {
    this.loading = loading;
    this.changed();
  }

  /** The module client, or null outside the desktop application. */
  moduleClient(): MetadataClient | null {
    return this.options.getClient();
  }

  protected client(): MetadataClient | null {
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

  /** Closes the open preview in the module; the next review prepares a new one. */
  protected markPreviewStale(): void {
    this.generation.next();
    const open = this.preview;
    if (open) {
      this.preview = null;
      void this.options.getClient()?.closeTagChangePreview({ previewId: open.previewId }).catch(() => {});
      this.changed();
    }
  }

  // The table

  /** Asks for the rows from 20 above `first` to 20 below `last`; only the newest answer is used. */
  async ensureWindow(first: number, last: number): Promise<void> {
    const start = Math.max(0, first - WINDOW_MARGIN);
    const end = last + WINDOW_MARGIN + 1;
    await this.requestWindow(start, Math.max(1, end - start));
  }

  protected async requestWindow(start: number, count: number): Promise<void> {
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
}

export function definedTags(tags: Record<string, string | undefined>): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [field, value] of Object.entries(tags)) if (value !== undefined) out[field] = value;
  return out;
}
