import type { SourceEntry } from "../../lib/paths";
import type { FlowId } from "./flowActivity";
import type { FlowSnapshot } from "./flowRepairs";

// A wizard's source list and the files left out of it can run to thousands
// of paths. They are saved in a record of their own, beside the flow's, so
// the flow's record stays small while a run saves its progress, and the list
// is written out only when it changes. Paths are grouped by folder: a run of
// paths in one folder keeps the folder once and then only the names, which
// is most of a folder walk's size.

/** The flow keys saved in the list record rather than in the flow's own. */
export const FLOW_LIST_KEYS = ["sourceEntries", "excludedSourceFilePaths"] as const;

export function isFlowListKey(key: string): boolean {
  return (FLOW_LIST_KEYS as readonly string[]).includes(key);
}

export function flowListsStorageKey(flowId: FlowId): string {
  return `norvo-suite::flow::${flowId}::lists:v1`;
}

/**
 * One run of paths in the same folder: the folder with its closing separator,
 * then one item per path, a name or (for an entry that needs more than its
 * name) an object.
 */
type Group = [string, ...Array<string | CompactEntry>];

/** An entry whose kind, shown name or size label differ from a plain file named after its path. */
interface CompactEntry {
  n: string;
  k?: "folder";
  d?: string;
  s?: string;
}

/** A saved list: paths or source entries grouped by folder, or the value as it was when it is neither. */
export type StoredList = { paths: Group[] } | { entries: Group[] } | { value: unknown };

function splitPath(path: string): [folder: string, name: string] {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1;
  return [path.slice(0, cut), path.slice(cut)];
}

function groupByFolder<T>(items: readonly T[], pathOf: (item: T) => string, itemOf: (item: T, name: string) => string | CompactEntry): Group[] {
  const groups: Group[] = [];
  let current: Group | undefined;
  for (const item of items) {
    const [folder, name] = splitPath(pathOf(item));
    if (current?.[0] !== folder) groups.push((current = [folder]));
    current.push(itemOf(item, name));
  }
  return groups;
}

const ENTRY_FIELDS = new Set(["kind", "path", "displayName", "sizeLabel"]);

function isPlainEntry(value: unknown): value is SourceEntry {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return false;
  const entry = value as Record<string, unknown>;
  return (
    Object.keys(entry).every((key) => ENTRY_FIELDS.has(key)) &&
    (entry.kind === "file" || entry.kind === "folder") &&
    typeof entry.path === "string" &&
    typeof entry.displayName === "string" &&
    (entry.sizeLabel === undefined || typeof entry.sizeLabel === "string")
  );
}

function compactEntry(entry: SourceEntry, name: string): string | CompactEntry {
  if (entry.kind === "file" && entry.displayName === name && entry.sizeLabel === undefined) return name;
  const compact: CompactEntry = { n: name };
  if (entry.kind === "folder") compact.k = "folder";
  if (entry.displayName !== name) compact.d = entry.displayName;
  if (entry.sizeLabel !== undefined) compact.s = entry.sizeLabel;
  return compact;
}

/** The saved form of a source list or a list of paths; anything else is kept as it is. */
export function compactList(list: unknown): StoredList {
  if (Array.isArray(list)) {
    if (list.every((item) => typeof item === "string")) return { paths: groupByFolder(list, (path) => path, (_, name) => name) };
    if (list.every(isPlainEntry)) return { entries: groupByFolder(list, (entry) => entry.path, compactEntry) };
  }
  return { value: list };
}

function expandEntry(folder: string, item: unknown): SourceEntry | undefined {
  if (typeof item === "string") return { kind: "file", path: folder + item, displayName: item };
  if (item === null || typeof item !== "object") return undefined;
  const { n, k, d, s } = item as Partial<Record<keyof CompactEntry, unknown>>;
  if (typeof n !== "string") return undefined;
  const entry: SourceEntry = { kind: k === "folder" ? "folder" : "file", path: folder + n, displayName: typeof d === "string" ? d : n };
  if (typeof s === "string") entry.sizeLabel = s;
  return entry;
}

function expandGroups<T>(groups: unknown, expand: (folder: string, item: unknown) => T | undefined): T[] | undefined {
  if (!Array.isArray(groups)) return undefined;
  const list: T[] = [];
  for (const group of groups as unknown[]) {
    if (!Array.isArray(group) || typeof group[0] !== "string") return undefined;
    const folder = group[0];
    for (let index = 1; index < group.length; index += 1) {
      const item = expand(folder, group[index]);
      if (item === undefined) return undefined;
      list.push(item);
    }
  }
  return list;
}

/** The list `compactList` saved, or undefined when the saved form is not one it writes. */
export function expandList(stored: unknown): unknown {
  if (stored === null || typeof stored !== "object" || Array.isArray(stored)) return undefined;
  if ("value" in stored) return stored.value;
  if ("paths" in stored) return expandGroups(stored.paths, (folder, name) => (typeof name === "string" ? folder + name : undefined));
  if ("entries" in stored) return expandGroups(stored.entries, expandEntry);
  return undefined;
}

/**
 * The flow's loaded state with the lists of its list record. A list the
 * flow's own record holds (as records saved before the lists had one of
 * their own do) is kept: that record was written after the list record.
 */
export function withSavedLists(snapshot: FlowSnapshot, listsText: string | null): FlowSnapshot {
  if (listsText === null) return snapshot;
  let saved: unknown;
  try {
    saved = JSON.parse(listsText);
  } catch {
    return snapshot;
  }
  if (saved === null || typeof saved !== "object" || Array.isArray(saved)) return snapshot;
  const merged = { ...snapshot };
  for (const key of FLOW_LIST_KEYS) {
    if (key in merged || !(key in saved)) continue;
    const list = expandList((saved as Record<string, unknown>)[key]);
    if (list !== undefined) merged[key] = list;
  }
  return merged;
}
