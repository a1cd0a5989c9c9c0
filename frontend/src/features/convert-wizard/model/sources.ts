import { baseName, type SourceEntry } from "../../../lib/paths";
import { formatCount } from "../../../lib/text";
import { sessionStore, type KeyValueStorage } from "../../../platform/storage";

// Sources of a wizard: folder scans and their progress estimate, the
// classification of dropped paths, and the hand-off from other screens.

export type { SourceEntry };

export interface FolderScanState {
  state: "pending" | "ready" | "error";
  count: number;
  message?: string;
}

export type FolderScans = Record<string, FolderScanState>;

export interface FolderScanLiveProgress {
  inputPath: string;
  filesFound: number;
  phase?: string;
  message?: string;
}

/** Trimmed, slashes forward, lower-cased only for drive and network paths, no trailing slash but on a root. */
export function normalizeFolderKey(path: string): string {
  const slashed = path.trim().replace(/\\/g, "/");
  const lowered = /^[A-Za-z]:/.test(slashed) || slashed.startsWith("//") ? slashed.toLowerCase() : slashed;
  const stripped = lowered.replace(/\/+$/, "");
  if (stripped === "") return lowered.startsWith("/") ? "/" : "";
  if (/^[a-z]:$/.test(stripped)) return `${stripped}/`;
  return stripped;
}

/** A map lookup by exact key first, then by any key that normalises the same way. */
export function lookupByFolder<T>(map: Readonly<Record<string, T>>, path: string): T | undefined {
  if (Object.prototype.hasOwnProperty.call(map, path)) return map[path];
  const wanted = normalizeFolderKey(path);
  for (const [key, value] of Object.entries(map)) if (normalizeFolderKey(key) === wanted) return value;
  return undefined;
}

/** The percent of one folder's scan from what is found and how long it has run. */
export function folderScanEstimate(live: FolderScanLiveProgress | undefined, elapsedMs: number): number {
  const n = live?.filesFound ?? 0;
  const t = Math.max(0, elapsedMs);
  const timePart = 4 + 28 * (1 - Math.exp(-t / 60_000));
  const countPart = 6 + 68 * (1 - 1 / (1 + n / 35));
  let s = Math.max(timePart, countPart);
  if (live?.phase === "probing") {
    s = Math.max(s, 78 + 12 * (1 - 1 / (1 + n / 60)) + Math.min(10, (t / 20_000) * 10));
  }
  return Math.min(97, Math.max(2, s));
}

interface ScanProgressInput {
  folderPaths: readonly string[];
  folderScans: FolderScans;
  liveProgress?: FolderScanLiveProgress;
  elapsedMs: number;
}

function isFinished(scan: FolderScanState | undefined): boolean {
  return scan?.state === "ready" || scan?.state === "error";
}

function pendingLive(input: ScanProgressInput): FolderScanLiveProgress | undefined {
  const live = input.liveProgress;
  if (!live) return undefined;
  const key = normalizeFolderKey(live.inputPath);
  const match = input.folderPaths.find(
    (path) => normalizeFolderKey(path) === key && !isFinished(lookupByFolder(input.folderScans, path)),
  );
  return match ? live : undefined;
}

export function folderScanPercent(input: ScanProgressInput): number {
  const total = input.folderPaths.length;
  if (total === 0) return 0;
  const done = input.folderPaths.filter((path) => isFinished(lookupByFolder(input.folderScans, path))).length;
  if (done === total) return 100;
  const s = folderScanEstimate(pendingLive(input), input.elapsedMs);
  if (total === 1) return Math.min(99, s);
  return Math.min(99, (done * 100) / total + (s / 100) * (100 / total));
}

export function elapsedText(ms: number): string {
  const seconds = Math.floor(ms / 1000);
  if (seconds < 60) return `${seconds}s`;
  const minutes = Math.floor(seconds / 60);
  const rest = seconds % 60;
  return rest === 0 ? `${minutes}m` : `${minutes}m ${rest}s`;
}

export function folderScanCaption(input: ScanProgressInput & { mediaLabel?: string }): string {
  const { folderPaths, folderScans } = input;
  const parts: string[] = [];
  const total = folderPaths.length;
  const done = folderPaths.filter((path) => isFinished(lookupByFolder(folderScans, path))).length;
  if (total > 1) parts.push(`Folder ${formatCount(Math.min(done + 1, total))} of ${formatCount(total)}`);
  const live = pendingLive(input);
  const ready = folderPaths.reduce((sum, path) => {
    const scan = lookupByFolder(folderScans, path);
    return sum + (scan?.state === "ready" ? scan.count : 0);
  }, 0);
  const found = ready + (live?.filesFound ?? 0);
  if (found > 0 || input.liveProgress) parts.push(`${formatCount(found)} ${found === 1 ? "file" : "files"} found`);
  if (input.liveProgress?.phase === "probing") {
    parts.push("checking unusual file types");
  } else if (input.liveProgress?.message) {
    parts.push(baseName(input.liveProgress.message));
  } else {
    const pending = folderPaths.find((path) => !isFinished(lookupByFolder(folderScans, path)));
    if (pending) parts.push(baseName(pending));
  }
  if (input.elapsedMs >= 1000) parts.push(elapsedText(input.elapsedMs));
  if (parts.length === 0) return `Looking for supported ${input.mediaLabel ?? "audio"} in your folders.`;
  return parts.join(" · ");
}

/** How the settings screens describe the folders a scan leaves out when skipping junk folders. */
export const JUNK_FOLDERS_DESCRIPTION =
  "Recycle Bin, AppData, Program Files, cloud-sync temp folders, node_modules, and other system or dependency caches";

/**
 * The junk-folder field of a scan or plan request: only the setting turned off
 * is sent, so the module process keeps its own default otherwise.
 */
export function skipJunkDirectoriesPayload(skipJunkDirectories: boolean): { skipJunkDirectories?: false } {
  return skipJunkDirectories ? {} : { skipJunkDirectories: false };
}

/** How far the full-size drop zone shrinks as entries are added, down to 42 percent. */
export function dropZoneScale(entryCount: number): number {
  return Math.max(0.42, 1 - ((entryCount - 1) / 9) * 0.58);
}

/** What a dropped path is when the file system cannot say: a name with a dot is a file. */
export function guessEntryKind(path: string): SourceEntry["kind"] {
  return baseName(path).includes(".") ? "file" : "folder";
}

export function sourceEntryFor(path: string, kind: SourceEntry["kind"]): SourceEntry {
  return { kind, path, displayName: baseName(path) };
}

type StatFn = (path: string) => Promise<{ isDirectory: boolean }>;

const STAT_CONCURRENCY = 8;

/** Classifies dropped paths by stat, at most eight at a time, keeping the dropped order. */
export async function classifyDroppedPaths(paths: readonly string[], stat: StatFn | undefined): Promise<SourceEntry[]> {
  const kinds = new Array<SourceEntry["kind"]>(paths.length);
  let next = 0;
  const worker = async (): Promise<void> => {
    while (next < paths.length) {
      const index = next++;
      const path = paths[index]!;
      try {
        if (!stat) throw new Error("stat unavailable");
        kinds[index] = (await stat(path)).isDirectory ? "folder" : "file";
      } catch {
        kinds[index] = guessEntryKind(path);
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(STAT_CONCURRENCY, paths.length) }, worker));
  return paths.map((path, index) => sourceEntryFor(path, kinds[index]!));
}

export const SOURCE_HANDOFF_KEY = "norvo-convert-source-handoff";

export interface SourceHandoff {
  paths: string[];
  replace: boolean;
  note?: string;
}

/** Reads the hand-off once and removes it; anything unreadable counts as none. */
export function takeSourceHandoff(storage: KeyValueStorage = sessionStore()): SourceHandoff | undefined {
  let text: string | null;
  try {
    text = storage.getItem(SOURCE_HANDOFF_KEY);
    if (text === null) return undefined;
    storage.removeItem(SOURCE_HANDOFF_KEY);
  } catch {
    return undefined;
  }
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return undefined;
  }
  if (parsed === null || typeof parsed !== "object" || !Array.isArray((parsed as { paths?: unknown }).paths)) return undefined;
  const record = parsed as { paths: unknown[]; replace?: unknown; note?: unknown };
  const handoff: SourceHandoff = {
    paths: record.paths.filter((path): path is string => typeof path === "string" && path.length > 0),
    replace: record.replace === true,
  };
  if (typeof record.note === "string") handoff.note = record.note;
  return handoff;
}
