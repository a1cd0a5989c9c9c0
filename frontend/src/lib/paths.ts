// Path functions shared by every module. Paths come from two worlds (POSIX
// and Windows), so each function accepts both separators.

export interface SourceEntry {
  kind: "file" | "folder";
  path: string;
  displayName: string;
  sizeLabel?: string;
}

const TRAILING_SEPARATORS = /[\\/]+$/;

export function baseName(path: string): string {
  const trimmed = path.replace(TRAILING_SEPARATORS, "");
  const segments = trimmed.split(/[\\/]/).filter((segment) => segment.length > 0);
  return segments.at(-1) ?? path.trim();
}

export function joinPath(folder: string, ...parts: string[]): string {
  const separator = folder.includes("\\") ? "\\" : "/";
  const head = folder.replace(TRAILING_SEPARATORS, "") || "/";
  const joined = [head, ...parts.filter((part) => part.length > 0)].join(separator);
  return joined.replace(/\/{2,}/, "/");
}

export function parentDir(path: string): string {
  const trimmed = path.replace(TRAILING_SEPARATORS, "");
  const cut = Math.max(trimmed.lastIndexOf("/"), trimmed.lastIndexOf("\\"));
  if (cut <= 0) return "";
  const parent = trimmed.slice(0, cut);
  return /^[A-Za-z]:$/.test(parent) ? `${parent}\\` : parent;
}

/** The form in which two paths naming the same file compare equal. */
export function comparablePath(path: string): string {
  const normal = path.trim().replace(/\\/g, "/");
  return /^[A-Za-z]:\//.test(normal) || normal.startsWith("//") ? normal.toLowerCase() : normal;
}

/** `comparablePath` of a folder without trailing slashes; a root keeps exactly one. */
export function folderKey(path: string): string {
  const comparable = comparablePath(path);
  const stripped = comparable.replace(/\/+$/, "");
  if (stripped === "") return comparable.startsWith("/") ? "/" : "";
  if (/^[a-z]:$/i.test(stripped)) return `${stripped}/`;
  return stripped;
}

function isAbsolute(path: string): boolean {
  return /^[A-Za-z]:[\\/]/.test(path) || path.startsWith("\\\\") || /^\/[^/]+\//.test(path);
}

export function defaultOutputFolder(entries: readonly SourceEntry[]): string | undefined {
  for (const entry of entries) {
    if (!isAbsolute(entry.path)) continue;
    if (entry.kind === "folder") {
      if (/^[A-Za-z]:[\\/]+$/.test(entry.path) || /^\/+$/.test(entry.path)) return entry.path;
      return entry.path.replace(TRAILING_SEPARATORS, "");
    }
    const parent = parentDir(entry.path);
    if (parent) return parent;
  }
  return undefined;
}

export function sourceFolders(entries: readonly SourceEntry[]): string[] {
  const keys: string[] = [];
  for (const entry of entries) {
    const folder = entry.kind === "folder" ? entry.path : parentDir(entry.path);
    if (!folder) continue;
    const key = folderKey(folder);
    if (!keys.includes(key)) keys.push(key);
  }
  return keys;
}

export function isSourceFolder(path: string, entries: readonly SourceEntry[]): boolean {
  const trimmed = path.trim();
  return trimmed.length > 0 && sourceFolders(entries).includes(folderKey(trimmed));
}

export function dedupePaths(paths: readonly string[]): string[] {
  const seen = new Set<string>();
  const kept: string[] = [];
  for (const path of paths) {
    if (path.trim() === "") continue;
    const key = comparablePath(path);
    if (seen.has(key)) continue;
    seen.add(key);
    kept.push(path);
  }
  return kept;
}

/** New entries first (most recently added on top), then the existing ones; no path twice. */
export function mergeSourceEntries(existing: readonly SourceEntry[], added: readonly SourceEntry[]): SourceEntry[] {
  const seen = new Set(existing.map((entry) => comparablePath(entry.path)));
  const fresh: SourceEntry[] = [];
  for (const entry of added) {
    const key = comparablePath(entry.path);
    if (seen.has(key)) continue;
    seen.add(key);
    fresh.push(entry);
  }
  return [...fresh.reverse(), ...existing];
}

/** The longest folder prefix shared by all paths (case-insensitive), or "" when only a drive or nothing is shared. */
export function commonPathRoot(paths: readonly string[]): string {
  if (paths.length === 0) return "";
  let sample = paths;
  if (paths.length > 128) {
    const step = Math.floor(paths.length / 64);
    sample = paths.filter((_, index) => index % step === 0);
    if (sample.at(-1) !== paths.at(-1)) sample = [...sample, paths.at(-1)!];
  }
  const normal = sample.map((path) => path.replace(/\\/g, "/").replace(/\/+$/, ""));
  let prefix = normal[0]!;
  for (const path of normal.slice(1)) {
    let length = 0;
    const limit = Math.min(prefix.length, path.length);
    while (length < limit && prefix[length]!.toLowerCase() === path[length]!.toLowerCase()) length += 1;
    prefix = prefix.slice(0, length);
    if (!prefix) return "";
  }
  const root = prefix.slice(0, Math.max(0, prefix.lastIndexOf("/")));
  if (root === "" || /^[A-Za-z]:$/.test(root)) return "";
  return root;
}

export function relativeDisplayPath(root: string, path: string): string {
  if (!root) return path;
  const normal = path.replace(/\\/g, "/");
  const prefix = `${root}/`;
  return normal.toLowerCase().startsWith(prefix.toLowerCase()) ? normal.slice(prefix.length) : path;
}

/** The folder that contains a path, for revealing it; see the cases in the tests. */
export function containingFolder(path: string): string {
  const trimmed = path.replace(TRAILING_SEPARATORS, "");
  const cut = Math.max(trimmed.lastIndexOf("/"), trimmed.lastIndexOf("\\"));
  if (cut <= 0) return path;
  const head = trimmed.slice(0, cut);
  return /^[A-Za-z]:$/.test(head) ? `${head}${trimmed[cut]}` : head;
}
