import {
  DESKTOP_APP_REQUIRED_MESSAGE,
  moduleLockQueue,
  userErrorMessage,
  type CommitTagChangesReply,
  type GetTagChangeWindowReply,
  type GetTagWindowReply,
  type PreparedTagChanges,
  type TagHistoryEntry,
} from "../../sidecar";
import { defaultOpsConfig, preparedStatus, queuedOperations, reviewRefusal, withEdits } from "./editorModel";
import { definedTags } from "./session";
import { MetadataSources } from "./sources";

export { WINDOW_MARGIN } from "./session";
export { uniquePaths } from "./sources";
export type { ChangePreview, LoadingOverlay, MetadataClient, MetadataControllerOptions, MetadataDialogs, SortDirection } from "./types";

const PREVIEW_PAGE = 50;

/**
 * The tag editor: a tag session in the audio module, windows of its rows,
 * the person's cell edits and bulk operations, the change preview and the
 * writes. The screen draws what this holds and calls its operations. The
 * session and its table sit in session.ts and the ways files are opened in
 * sources.ts; this adds the review and write, the history and the tag lists.
 */
export class MetadataController extends MetadataSources {
  private readonly lockQueue = this.options.lockQueue ?? moduleLockQueue;
  private previewPageRequest = 0;

  // Review and write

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
