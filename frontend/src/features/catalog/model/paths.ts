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

export interface RootIdentity {
  id: string;
  rootPath: string;
}

export function isRegisteredPath(path: string, roots: readonly RootIdentity[]): boolean {
  const normalized = normalizeCatalogPath(path);
  const id = catalogRootId(path);
  return roots.some((root) => normalizeCatalogPath(root.rootPath) === normalized || root.id === id);
}
