import { appDataFolder, moduleLogFolder } from "../../../lib/appDataFolder";
import { mkdir } from "../../../platform/fs";
import { openPath } from "../../../platform/opener";
import { dataDir } from "../../../platform/path";
import { detectPlatformKind } from "../../../platform/platformKind";
import type { ModuleId } from "../../registry";

// A module writes its conversion logs only once it has converted something,
// so the folder is created before it is opened: a file manager cannot open a
// folder that does not exist yet.

async function createdLogFolder(module: ModuleId): Promise<string> {
  const folder = moduleLogFolder(await dataDir(), detectPlatformKind(), module);
  await mkdir(folder, { recursive: true });
  return folder;
}

export async function openModuleLogs(module: ModuleId): Promise<void> {
  try {
    await openPath(await createdLogFolder(module));
  } catch (error) {
    console.error("[jobs] open conversion logs failed:", error);
  }
}

/** Opens the suite's data folder, where every module's log folder lies. */
export async function openLogRoot(): Promise<void> {
  try {
    await createdLogFolder("audio");
    await openPath(appDataFolder(await dataDir(), detectPlatformKind()));
  } catch (error) {
    console.error("[jobs] open conversion logs root failed:", error);
  }
}
