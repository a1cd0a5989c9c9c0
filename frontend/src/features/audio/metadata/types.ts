import type { FlowStore } from "../../jobs";
import type { ModuleLockQueue, PreparedTagChanges } from "../../sidecar";

// What the tag editor is given and what it shows besides the flow: the
// audio module commands it sends, the system dialogs it opens, and the
// overlay drawn over the screen while the module works.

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
