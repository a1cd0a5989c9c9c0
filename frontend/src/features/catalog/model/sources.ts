// Registering folders as library sources, from the Sources screen and from
// file-manager requests.
import { isEntireDrivePath } from "./paths";

export function cleanPaths(paths: readonly string[]): string[] {
  return paths.map((path) => path.trim()).filter((path) => path.length > 0);
}

export function entireDrives(paths: readonly string[]): string[] {
  return paths.filter(isEntireDrivePath);
}

export function scanDriveConfirmation(drives: readonly string[]): string {
  return `You selected an entire drive (${drives.join(", ")}). Norvo Catalog will scan it using the Discover file-type filters (or every file, if that is on). Continue?`;
}

export function listDriveConfirmation(drives: readonly string[]): string {
  return `You selected an entire drive (${drives.join(", ")}). Norvo Catalog will list it as a source. Discover still decides what gets indexed. Continue?`;
}

export function sourcesAddedMessage(count: number): string {
  const head = count === 1 ? `${count} source added.` : `${count} source folders added.`;
  return `${head} Open Discover when you are ready to index and scan them.`;
}

export function removeSourceConfirmation(rootPath: string): string {
  return `Remove this source from Norvo Catalog?\n\n${rootPath}\n\nThis removes its catalog entries only. Files on disk are not deleted.`;
}

function lastSegment(path: string): string {
  const parts = path.split(/[\\/]+/).filter(Boolean);
  return parts.length > 0 ? parts[parts.length - 1]! : path;
}

export interface AddFoldersOutcome {
  added: number;
  message: string;
  cancelled: boolean;
}

export interface AddFoldersDeps {
  registerRoot: (payload: { rootPath: string }) => Promise<unknown>;
  /** Nothing when no confirmation dialog is available. */
  confirm?: (message: string) => boolean;
}

export async function addFoldersToCatalog(paths: readonly string[], deps: AddFoldersDeps): Promise<AddFoldersOutcome> {
  const folders = cleanPaths(paths);
  if (folders.length === 0) return { added: 0, message: "No folder was selected to add to Norvo Catalog.", cancelled: false };
  const drives = entireDrives(folders);
  if (drives.length > 0) {
    const accepted = deps.confirm ? deps.confirm(listDriveConfirmation(drives)) : false;
    if (!accepted) return { added: 0, message: "Add to Norvo Catalog cancelled.", cancelled: true };
  }
  await Promise.all(folders.map((rootPath) => deps.registerRoot({ rootPath })));
  const name = folders.length === 1 ? lastSegment(folders[0]!) : `${folders.length} folders`;
  return { added: folders.length, message: `Added ${name} to Norvo Catalog. Open Discover when you are ready to index.`, cancelled: false };
}
