// Registering folders as library sources. The catalog's Sources screen and
// the file manager's "Add to Norvo Catalog" request both do it, and the file
// manager's request is taken in at start-up, before the catalog's own code is
// loaded, so the shared part lives here rather than in the catalog.

export function cleanPaths(paths: readonly string[]): string[] {
  return paths.map((path) => path.trim()).filter((path) => path.length > 0);
}

/**
 * A whole drive: a Windows drive letter ("D:", "D:\"), the file-system root,
 * or the root of a mounted volume (/media/<user>/<name>,
 * /run/media/<user>/<name>, /mnt/<name>).
 */
export function isEntireDrivePath(path: string): boolean {
  const trimmed = path.trim();
  if (/^[a-zA-Z]:[\\/]*$/.test(trimmed)) return true;
  if (!trimmed.startsWith("/")) return false;
  const parts = trimmed.split("/").filter(Boolean);
  if (parts.length === 0) return true;
  if (parts[0] === "media" && parts.length === 3) return true;
  if (parts[0] === "run" && parts[1] === "media" && parts.length === 4) return true;
  return parts[0] === "mnt" && parts.length === 2;
}

export function entireDrives(paths: readonly string[]): string[] {
  return paths.filter(isEntireDrivePath);
}

export function listDriveConfirmation(drives: readonly string[]): string {
  return `You selected an entire drive (${drives.join(", ")}). Norvo Catalog will list it as a source. Discover still decides what gets indexed. Continue?`;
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
