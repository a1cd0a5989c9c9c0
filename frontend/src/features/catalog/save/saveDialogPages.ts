// The Save files screen's dialogs that page through the module's lists: an
// inventory's files, a job's attempts and the recovery files an attempt left.
// Each page's answer is shown only while its dialog is still the open one.
import type { CatalogReply } from "../../sidecar";
import type { SaveTransfer } from "../model/save";
import { TEXT, type SaveFilesApi } from "./saveScreen";
import type { SaveScreenStore } from "./saveScreenStore";

const PAGE = 50;

export class SaveDialogPages {
  constructor(
    private readonly store: SaveScreenStore,
    private readonly api: SaveFilesApi,
  ) {}

  close(): void {
    this.store.patch({ dialog: null });
  }

  reviewCoverage(): void {
    this.store.patch({ dialog: { kind: "coverage" } });
  }

  async reviewFolders(offset = 0): Promise<void> {
    const inventoryId = this.store.inventoryId;
    if (!inventoryId) return;
    this.store.patch({ dialog: { kind: "files", offset, files: null, total: 0, error: null } });
    try {
      const page = await this.api.listSaveInventoryFiles<CatalogReply<"catalog_list_save_inventory_files">>({ inventoryId, offset, limit: PAGE });
      if (this.store.screen.dialog?.kind === "files" && this.store.screen.dialog.offset === offset) {
        this.store.patch({ dialog: { kind: "files", offset, files: page.files, total: page.total, error: null } });
      }
    } catch {
      if (this.store.screen.dialog?.kind === "files") this.store.patch({ dialog: { kind: "files", offset, files: [], total: 0, error: TEXT.filePageFailed } });
    }
  }

  /** Opens a job's attempts at the page that starts at `offset`. */
  async openAttempts(job: SaveTransfer, offset = 0): Promise<void> {
    this.store.patch({ dialog: { kind: "attempts", job, offset, attempts: null, total: 0, artifacts: null, error: null } });
    try {
      const page = await this.api.listSaveAttempts<CatalogReply<"catalog_list_save_attempts">>({ id: job.id, offset, limit: PAGE });
      const dialog = this.store.screen.dialog;
      if (dialog?.kind === "attempts" && dialog.job.id === job.id) this.store.patch({ dialog: { ...dialog, attempts: page.attempts, total: page.total } });
    } catch {
      const dialog = this.store.screen.dialog;
      if (dialog?.kind === "attempts") this.store.patch({ dialog: { ...dialog, attempts: [], error: TEXT.filePageFailed } });
    }
  }

  attemptsPage(offset: number): Promise<void> {
    const dialog = this.store.screen.dialog;
    return dialog?.kind === "attempts" ? this.openAttempts(dialog.job, offset) : Promise.resolve();
  }

  async recoveryFiles(offset: number): Promise<void> {
    const dialog = this.store.screen.dialog;
    if (dialog?.kind !== "attempts") return;
    try {
      const page = await this.api.listSaveArtifacts<CatalogReply<"catalog_list_save_artifacts">>({ id: dialog.job.id, offset, limit: PAGE });
      const now = this.store.screen.dialog;
      if (now?.kind === "attempts" && now.job.id === dialog.job.id) {
        this.store.patch({ dialog: { ...now, artifacts: { offset, paths: page.artifacts.map((artifact) => artifact.path), total: page.total } } });
      }
    } catch {
      const now = this.store.screen.dialog;
      if (now?.kind === "attempts") this.store.patch({ dialog: { ...now, error: TEXT.filePageFailed } });
    }
  }
}
