// How the catalog compares the paths of its library roots.

/** Trimmed, slashes only, no trailing slash; lower-cased only for drive-letter and UNC paths. */
export function catalogRootId(path: string): string {
  const cleaned = path.trim().replace(/\\/g, "/");
  const absoluteRoot = cleaned.startsWith("/");
  const id = cleaned.replace(/\/+$/, "");
  if (!id && absoluteRoot) return "/";
  return /^[a-zA-Z]:/.test(id) || id.startsWith("//") ? id.toLowerCase() : id;
}

export function normalizeCatalogPath(path: string): string {
  return path.replace(/\\/g, "/").replace(/\/+$/, "").toLowerCase();
}

export function isPathUnderRoot(path: string, root: string): boolean {
  const p = normalizeCatalogPath(path);
  const r = normalizeCatalogPath(root);
  return p === r || p.startsWith(`${r}/`);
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

export interface RootIdentity {
  id: string;
  rootPath: string;
}

export function isRegisteredPath(path: string, roots: readonly RootIdentity[]): boolean {
  const normalized = normalizeCatalogPath(path);
  const id = catalogRootId(path);
  return roots.some((root) => normalizeCatalogPath(root.rootPath) === normalized || root.id === id);
}
