import { comparablePath } from "../../../lib/paths";
import { userErrorMessage } from "../../sidecar";
import { ALL_SEARCH_FAMILIES } from "../model/inputFormats";
import { defaultOpsConfig, type CellOverlay } from "./editorModel";
import { openingDetail } from "./metadataFlow";
import { MetadataSession } from "./session";
import type { MetadataClient } from "./types";

/**
 * How files reach the tag editor: picked, dropped (folders scanned for
 * audio), or named by an imported tag list whose rows become edits. Each
 * opens a new tag session in the module; the controller builds on it.
 */
export abstract class MetadataSources extends MetadataSession {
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
