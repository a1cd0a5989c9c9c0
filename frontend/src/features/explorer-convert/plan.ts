import { EXPLORER_CONVERT_MODULES, explorerOutputEntry, extensionOf, modulesForExtension } from "./outputs";
import type { ExplorerConvertRequest } from "./request";
import type { ExplorerConvertJob, ExplorerConvertModule, ExplorerConvertPlan } from "./types";

// What a convert request becomes: one job per source folder, each writing
// into a "Norvo Converted" folder beside its sources.

export const CONVERTED_FOLDER_NAME = "Norvo Converted";

export interface ExplorerPathEntry {
  path: string;
  kind: "file" | "folder";
}

const MODULE_NOUNS: Readonly<Record<ExplorerConvertModule, string>> = { audio: "audio", pictures: "picture", video: "video" };

export function noMatchingFilesMessage(module: ExplorerConvertModule, label: string): string {
  return `No supported ${MODULE_NOUNS[module]} files to convert to ${label}.`;
}

/** Where nothing else tells: a last segment with a "." names a file, anything else a folder. */
export function guessPathEntry(path: string): ExplorerPathEntry {
  const parts = path.split(/[\\/]/);
  return { path, kind: (parts[parts.length - 1] ?? "").includes(".") ? "file" : "folder" };
}

/** The path without separators at its end; a path of separators only stays one. */
function withoutTrailingSeparators(path: string): string {
  const stripped = path.replace(/[\\/]+$/, "");
  return stripped === "" && path !== "" ? path.slice(0, 1) : stripped;
}

/**
 * The folder a file lies in. A file directly below the root lies in the root
 * itself: its folder is the root, never the file's own path, so its output
 * folder is "/Norvo Converted" rather than one below the file.
 */
export function parentFolder(path: string): string {
  const trimmed = withoutTrailingSeparators(path);
  const cut = Math.max(trimmed.lastIndexOf("/"), trimmed.lastIndexOf("\\"));
  if (cut < 0) return trimmed;
  if (cut === 0) return trimmed.slice(0, 1);
  return trimmed.slice(0, cut);
}

export function convertedFolderFor(key: string): string {
  const separator = key.includes("\\") && !key.includes("/") ? "\\" : "/";
  return `${key.replace(/[\\/]+$/, "")}${separator}${CONVERTED_FOLDER_NAME}`;
}

function takesEntry(entry: ExplorerPathEntry, module: ExplorerConvertModule): boolean {
  return entry.kind === "folder" || modulesForExtension(extensionOf(entry.path)).includes(module);
}

export function buildExplorerConvertPlan(request: ExplorerConvertRequest, entries: readonly ExplorerPathEntry[]): ExplorerConvertPlan {
  const output = explorerOutputEntry(request.module, request.output.id);
  if (!output) throw new Error("Explorer convert output is not a shipped convert type.");
  const matching = entries.filter((entry) => takesEntry(entry, request.module));
  const skipped = entries.length - matching.length;
  const groups = new Map<string, { files: string[]; folders: string[] }>();
  const group = (key: string) => {
    let found = groups.get(key);
    if (!found) {
      found = { files: [], folders: [] };
      groups.set(key, found);
    }
    return found;
  };
  for (const entry of matching) if (entry.kind === "file") group(parentFolder(entry.path)).files.push(entry.path);
  for (const entry of matching) if (entry.kind === "folder") group(withoutTrailingSeparators(entry.path)).folders.push(entry.path);
  const jobs: ExplorerConvertJob[] = [...groups].map(([key, { files, folders }], index) => ({
    requestId: request.requestId,
    module: request.module,
    output,
    files,
    folders,
    outputPath: convertedFolderFor(key),
    skippedUnsupportedCount: index === 0 ? skipped : 0,
    preserveStructure: folders.length > 0,
  }));
  return {
    requestId: request.requestId,
    module: request.module,
    output,
    jobs,
    skippedUnsupportedCount: skipped,
    matchingCount: matching.length,
    noWorkMessage: matching.length === 0 ? noMatchingFilesMessage(request.module, output.label) : null,
  };
}

/** The candidate most of the files belong to (each file counting for the first candidate that takes it); ties go to the earlier. */
export function bestModuleFor(entries: readonly ExplorerPathEntry[], candidates: Iterable<ExplorerConvertModule>): ExplorerConvertModule | null {
  const wanted = new Set(candidates);
  const ordered = EXPLORER_CONVERT_MODULES.filter((module) => wanted.has(module));
  if (ordered.length === 0) return null;
  const counts = new Map<ExplorerConvertModule, number>();
  for (const entry of entries) {
    if (entry.kind !== "file") continue;
    const owner = modulesForExtension(extensionOf(entry.path)).find((module) => wanted.has(module));
    if (owner) counts.set(owner, (counts.get(owner) ?? 0) + 1);
  }
  let best = ordered[0]!;
  for (const module of ordered) if ((counts.get(module) ?? 0) > (counts.get(best) ?? 0)) best = module;
  return best;
}

function pathSetKey(paths: readonly string[]): string {
  return paths
    .map((path) => path.trim())
    .filter((path) => path !== "")
    .sort()
    .join("\n");
}

/**
 * One request per set of paths. The file manager may send the same
 * selection once per module that offers it; the module that most of the
 * files belong to keeps its request, the others are discarded.
 */
export function dedupeExplorerRequests<T extends ExplorerConvertRequest>(requests: readonly T[]): { keep: T[]; discard: T[] } {
  const groups = new Map<string, T[]>();
  for (const request of requests) {
    const key = pathSetKey(request.paths);
    const group = groups.get(key);
    if (group) group.push(request);
    else groups.set(key, [request]);
  }
  const kept = new Set<T>();
  for (const group of groups.values()) {
    if (group.length === 1) {
      kept.add(group[0]!);
      continue;
    }
    const entries = group[0]!.paths.map((path): ExplorerPathEntry => ({ path, kind: extensionOf(path) !== "" ? "file" : "folder" }));
    const best = bestModuleFor(
      entries,
      group.map((request) => request.module),
    );
    kept.add(group.find((request) => request.module === best) ?? group[0]!);
  }
  return { keep: requests.filter((request) => kept.has(request)), discard: requests.filter((request) => !kept.has(request)) };
}
