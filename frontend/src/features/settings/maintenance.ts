import { appDataFolder, moduleLogFolder } from "../../lib/appDataFolder";
import { mkdir } from "../../platform/fs";
import { openPath } from "../../platform/opener";
import { dataDir } from "../../platform/path";
import { detectPlatformKind } from "../../platform/platformKind";
import { settingsStore, type SettingsStore } from "../../platform/settingsStore";
import { localStore, type KeyValueStorage } from "../../platform/storage";

// What the maintenance cards of the General tab do: open the folder with the
// modules' conversion logs, and forget one module's stored preferences.

export interface LogFolderDeps {
  dataDir: () => Promise<string>;
  mkdir: (path: string, options: { recursive: boolean }) => Promise<void>;
  openPath: (path: string) => Promise<void>;
}

const logFolderDeps: LogFolderDeps = { dataDir, mkdir, openPath };

/**
 * Opens the suite's data folder, where each module keeps "<module>/logs".
 * The audio log folder is made first so a person who has not converted
 * anything yet still finds where the logs will be; that may fail without
 * stopping the folder from opening.
 */
export async function openLogFolder(deps: LogFolderDeps = logFolderDeps): Promise<void> {
  const base = await deps.dataDir();
  const kind = detectPlatformKind();
  try {
    await deps.mkdir(moduleLogFolder(base, kind, "audio"), { recursive: true });
  } catch {
    // Opening the root below still works, or reports its own failure.
  }
  await deps.openPath(appDataFolder(base, kind));
}

/** Local-storage keys the audio module keeps outside the settings store. */
export const AUDIO_LOCAL_KEYS = ["norvo-audio.recent-items.v1", "norvo-game-audio.recent-items.v1"] as const;

/** Removes every stored preference of one module; storage errors are passed over. */
export function resetModuleSettings(moduleId: string, store: SettingsStore = settingsStore(), storage: KeyValueStorage = localStore()): void {
  for (const key of store.keysFor(moduleId)) store.remove(moduleId, key);
  if (moduleId !== "audio") return;
  for (const key of AUDIO_LOCAL_KEYS) {
    try {
      storage.removeItem(key);
    } catch {
      // Storage that cannot be reached holds nothing to reset.
    }
  }
}
