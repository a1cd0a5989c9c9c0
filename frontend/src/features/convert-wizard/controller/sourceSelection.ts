import { baseName, type SourceEntry } from "../../../lib/paths";

// The source list every module's controller keeps: files picked one by one,
// folders with the files their scan found, and the files a person left out.
// Pure functions over that state, so each controller only adds its own rule
// of which files it reads.

export interface SourceSelection {
  sourceEntries: SourceEntry[];
  folderFiles: Record<string, string[]>;
  folderScans: Record<string, unknown>;
  excluded: string[];
}

export function sourceEntry(path: string, kind: SourceEntry["kind"]): SourceEntry {
  return { path, kind, displayName: baseName(path) };
}

/** Every included file the module reads, folders' files in their scan order. */
export function includedSourceFiles(state: Omit<SourceSelection, "folderScans">, reads: (path: string) => boolean): string[] {
  const left = new Set(state.excluded);
  const files: string[] = [];
  for (const entry of state.sourceEntries) {
    if (entry.kind === "file") files.push(entry.path);
    else files.push(...(state.folderFiles[entry.path] ?? []));
  }
  return files.filter((file) => !left.has(file) && reads(file));
}

/** The selection without one source and what its folder scan found. */
export function withoutSource<S extends SourceSelection>(state: S, path: string): Pick<S, "sourceEntries" | "folderFiles" | "folderScans"> {
  const folderFiles = { ...state.folderFiles };
  const folderScans = { ...state.folderScans };
  delete folderFiles[path];
  delete folderScans[path];
  return { sourceEntries: state.sourceEntries.filter((entry) => entry.path !== path), folderFiles, folderScans };
}

/** The left-out files after some are switched on or off. */
export function excludedAfter(excluded: readonly string[], paths: readonly string[], included: boolean): string[] {
  const next = new Set(excluded);
  for (const path of paths) {
    if (included) next.delete(path);
    else next.add(path);
  }
  return [...next];
}

/** Whether a run goes by the plan the module keeps: a plan id with an unknown (0) or large number of planned rows. */
export function runsByPlanId(planId: string | null | undefined, plannedRows: number, threshold: number): planId is string {
  return Boolean(planId) && (plannedRows === 0 || plannedRows >= threshold);
}
