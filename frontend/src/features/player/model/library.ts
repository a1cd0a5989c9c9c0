import type { KeyValueStorage } from "../../../platform/storage";
import { extensionOf, kindMatchesPath, lastSegment, type PlayerKind } from "./kinds";

// The media library as it is kept in local storage: one JSON array of items,
// written whole after every change and repaired when it is read.

export const MEDIA_LIBRARY_KEY = "norvo-suite::media-library";

export interface MediaLibraryItem {
  id: string;
  kind: PlayerKind;
  name: string;
  path: string;
  folder: string;
  addedAt: number;
  src: string;
}

/** One item per file: two paths that differ only in letter case are the same file here. */
export function libraryItemId(path: string): string {
  return path.toLocaleLowerCase();
}

export function folderNameOf(path: string): string {
  const parts = path.split(/[\\/]/).filter((part) => part !== "");
  return parts.length > 1 ? parts[parts.length - 2]! : "";
}

export function makeLibraryItem(path: string, kind: PlayerKind, addedAt: number, assetUrl: (path: string) => string): MediaLibraryItem {
  return { id: libraryItemId(path), kind, name: lastSegment(path) || path, path, folder: folderNameOf(path), addedAt, src: assetUrl(path) };
}

const KINDS = new Set<unknown>(["audio", "video", "image"]);

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** The stored library with every entry that cannot be an item dropped; anything unreadable is an empty library. */
export function repairLibrary(stored: unknown): MediaLibraryItem[] {
  if (!Array.isArray(stored)) return [];
  const seen = new Set<string>();
  const items: MediaLibraryItem[] = [];
  for (const entry of stored) {
    if (!isRecord(entry) || typeof entry.id !== "string" || typeof entry.path !== "string" || !KINDS.has(entry.kind)) continue;
    const kind = entry.kind as PlayerKind;
    if (!kindMatchesPath(kind, entry.path) || seen.has(entry.id)) continue;
    seen.add(entry.id);
    items.push({
      id: entry.id,
      kind,
      path: entry.path,
      name: typeof entry.name === "string" && entry.name !== "" ? entry.name : lastSegment(entry.path) || entry.path,
      folder: typeof entry.folder === "string" ? entry.folder : folderNameOf(entry.path),
      addedAt: typeof entry.addedAt === "number" && Number.isFinite(entry.addedAt) ? entry.addedAt : 0,
      src: typeof entry.src === "string" ? entry.src : "",
    });
  }
  return items;
}

export function loadLibrary(store: KeyValueStorage): MediaLibraryItem[] {
  try {
    const text = store.getItem(MEDIA_LIBRARY_KEY);
    return text === null ? [] : repairLibrary(JSON.parse(text));
  } catch {
    return [];
  }
}

/** Writes the library; false when storage refused it (full or unavailable), so the caller can say so. */
export function saveLibrary(store: KeyValueStorage, items: readonly MediaLibraryItem[]): boolean {
  try {
    store.setItem(MEDIA_LIBRARY_KEY, JSON.stringify(items));
    return true;
  } catch {
    return false;
  }
}

/** Items whose id the library does not hold yet, each once, in the order given. */
export function newItems(library: readonly MediaLibraryItem[], candidates: readonly MediaLibraryItem[]): MediaLibraryItem[] {
  const known = new Set(library.map((item) => item.id));
  const added: MediaLibraryItem[] = [];
  for (const item of candidates) {
    if (known.has(item.id)) continue;
    known.add(item.id);
    added.push(item);
  }
  return added;
}

export function formatExtension(item: Pick<MediaLibraryItem, "path">): string {
  const extension = extensionOf(item.path);
  return extension === "" ? "Unknown" : extension.toUpperCase();
}

/** Trimmed, lower-cased search over name, folder, path and extension, with the kind filter. */
export function matchesLibraryFilter(item: MediaLibraryItem, search: string, kind: KindFilter): boolean {
  if (kind !== "all" && item.kind !== kind) return false;
  const needle = search.trim().toLowerCase();
  if (needle === "") return true;
  return [item.name, item.folder, item.path, extensionOf(item.path)].some((field) => field.toLowerCase().includes(needle));
}

export type KindFilter = "all" | PlayerKind;

const ART_WORDS = /cover|album|front|artwork/i;

/** A picture of the same folder for an audio item, preferring one named like a cover. */
export function albumArtFor(item: MediaLibraryItem, library: readonly MediaLibraryItem[]): MediaLibraryItem | null {
  if (item.kind !== "audio") return null;
  const folder = parentPath(item.path).toLowerCase();
  const pictures = library.filter((other) => other.kind === "image" && parentPath(other.path).toLowerCase() === folder);
  return pictures.find((picture) => ART_WORDS.test(picture.name)) ?? pictures[0] ?? null;
}

function parentPath(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return cut < 0 ? "" : path.slice(0, cut);
}
