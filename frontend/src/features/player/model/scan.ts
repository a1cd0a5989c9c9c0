import type { PlayerKind } from "./kinds";

// The folder scan behind "Add folder". It lives in the flow store, not in the
// screen, so it goes on (and its overlay shows) on every screen; the player
// adds what it found when it next runs its completion step.

export type ScanStatus = "idle" | "scanning" | "complete" | "cancelled" | "error";

export const SCAN_MAX_DEPTH = 40;
export const SCAN_PROGRESS_INTERVAL_MS = 120;

export interface ScanEntry {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
}

export interface ScanFileSystem {
  readDir(path: string): Promise<ScanEntry[]>;
  kindOf(path: string): Promise<PlayerKind | null>;
}

/** The part of a flow store the scan uses. */
export interface ScanStore {
  get<T>(key: string, fallback: T): T;
  setMany(patch: Record<string, unknown>): void;
}

function childPath(folder: string, name: string): string {
  const separator = folder.includes("\\") && !folder.includes("/") ? "\\" : "/";
  return folder.endsWith(separator) ? `${folder}${name}` : `${folder}${separator}${name}`;
}

/** Scans each folder in turn until cancelled; the outcome is left in the store. */
export async function scanMediaFolders(folders: readonly string[], store: ScanStore, files: ScanFileSystem, now: () => number = Date.now): Promise<void> {
  const found: string[] = [];
  let visited = 0;
  let lastWrite = -Infinity;
  const cancelled = () => store.get<boolean>("scanCancelRequested", false) === true;
  const writeProgress = (force: boolean) => {
    const at = now();
    if (!force && at - lastWrite < SCAN_PROGRESS_INTERVAL_MS) return;
    lastWrite = at;
    store.setMany({ scanFoldersVisited: visited, scanFilesFound: found.length, scanFoundPaths: [...found] });
  };

  const visit = async (folder: string, depth: number): Promise<void> => {
    if (depth > SCAN_MAX_DEPTH || cancelled()) return;
    visited += 1;
    let entries: ScanEntry[];
    try {
      entries = await files.readDir(folder);
    } catch {
      writeProgress(false);
      return;
    }
    for (const entry of entries) {
      if (cancelled()) return;
      const path = childPath(folder, entry.name);
      if (entry.isDirectory) await visit(path, depth + 1);
      else if (entry.isFile && (await files.kindOf(path)) !== null) found.push(path);
    }
    writeProgress(false);
  };

  store.setMany({ scanStatus: "scanning", scanCancelRequested: false, scanFoldersVisited: 0, scanFilesFound: 0, scanFoundPaths: [] });
  try {
    for (const folder of folders) {
      if (cancelled()) break;
      await visit(folder, 0);
      writeProgress(true);
    }
    store.setMany({
      scanStatus: cancelled() ? "cancelled" : "complete",
      scanFoldersVisited: visited,
      scanFilesFound: found.length,
      scanFoundPaths: [...found],
    });
  } catch (error) {
    console.error("[player] folder scan failed", error);
    store.setMany({ scanStatus: "error" });
  }
}

/** The overlay's texts while a scan runs. */
export function scanOverlayTexts(cancelRequested: boolean, foldersVisited: number, filesFound: number, counted: (n: number, noun: string) => string) {
  return {
    message: cancelRequested ? "Stopping media scan" : "Scanning media folders",
    detail: foldersVisited === 0 ? "Looking through the selected folder and its subfolders" : `${counted(foldersVisited, "folder")} checked · ${counted(filesFound, "media file")} found`,
    actionLabel: cancelRequested ? "Cancelling…" : "Cancel scan",
  };
}
