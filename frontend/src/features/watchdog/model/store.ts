import { appDataFolder } from "../../../lib/appDataFolder";
import { isDesktopApp } from "../../../platform/bridge";
import * as fs from "../../../platform/fs";
import { dataDir } from "../../../platform/path";
import { detectPlatformKind } from "../../../platform/platformKind";
import { normalizeWatch } from "./record";
import type { WatchLedger, WatchRecord, WatchRunRecord } from "./types";

// The saved watches, ledgers and run histories: "watches.json",
// "ledger/<id>.json" and "runs/<id>.json" below "<app data>/watchdog".

export const MAX_STORED_RUNS = 200;

export class WatchdogCorruptStateError extends Error {
  override name = "WatchdogCorruptStateError";
}

export class WatchdogDiskUnavailableError extends Error {
  override name = "WatchdogDiskUnavailableError";
}

export interface WatchdogPersistence {
  loadWatches(): Promise<WatchRecord[]>;
  saveWatches(watches: readonly WatchRecord[]): Promise<void>;
  loadLedger(watchId: string): Promise<WatchLedger>;
  saveLedger(watchId: string, ledger: WatchLedger): Promise<void>;
  deleteLedger(watchId: string): Promise<void>;
  loadRuns(watchId: string): Promise<WatchRunRecord[]>;
  appendRun(run: WatchRunRecord): Promise<WatchRunRecord[]>;
  replaceRuns(watchId: string, runs: readonly WatchRunRecord[]): Promise<void>;
}

/** The file operations the store needs (the shell's file-system plugin, or a fake in tests). */
export interface WatchdogFiles {
  exists(path: string): Promise<boolean>;
  mkdir(path: string): Promise<void>;
  readText(path: string): Promise<string>;
  writeText(path: string, text: string): Promise<void>;
  rename(from: string, to: string): Promise<void>;
  remove(path: string): Promise<void>;
}

export const shellFiles: WatchdogFiles = {
  exists: (path) => fs.exists(path),
  mkdir: (path) => fs.mkdir(path, { recursive: true }),
  readText: (path) => fs.readTextFile(path),
  writeText: (path, text) => fs.writeTextFile(path, text),
  rename: (from, to) => fs.rename(from, to),
  remove: (path) => fs.remove(path),
};

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** Puts `run` first, drops an older entry with its id, keeps the newest 200. */
export function withRun(runs: readonly WatchRunRecord[], run: WatchRunRecord): WatchRunRecord[] {
  return [run, ...runs.filter((entry) => entry.id !== run.id)].slice(0, MAX_STORED_RUNS);
}

/** Reads a watches file's text: the object form or a bare array; every watch normalised. */
export function parseWatchesFile(text: string): WatchRecord[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    throw new WatchdogCorruptStateError("Watchdog watches file is not valid JSON.");
  }
  const list = Array.isArray(parsed) ? parsed : isRecord(parsed) && Array.isArray(parsed.watches) ? parsed.watches : undefined;
  if (!list) throw new WatchdogCorruptStateError("Watchdog watches file does not contain a watch list.");
  return list.map((entry: unknown, index) => {
    try {
      if (!isRecord(entry)) throw new Error("it is not an object.");
      return normalizeWatch(entry as unknown as WatchRecord);
    } catch (error) {
      const reason = error instanceof Error ? error.message : String(error);
      throw new WatchdogCorruptStateError(`Watchdog watches file has a watch that cannot be read (entry ${index + 1}): ${reason}`);
    }
  });
}

export class FileWatchdogStore implements WatchdogPersistence {
  constructor(
    private readonly root: string,
    private readonly files: WatchdogFiles,
  ) {}

  private get separator(): string {
    return this.root.includes("\\") ? "\\" : "/";
  }

  private path(...parts: string[]): string {
    return [this.root, ...parts].join(this.separator);
  }

  async open(): Promise<void> {
    for (const folder of [this.root, this.path("ledger"), this.path("runs")]) await this.files.mkdir(folder);
  }

  private async write(path: string, text: string): Promise<void> {
    const parent = path.slice(0, path.lastIndexOf(this.separator));
    if (parent && !(await this.files.exists(parent))) await this.files.mkdir(parent);
    await this.files.writeText(`${path}.tmp`, text);
    await this.files.rename(`${path}.tmp`, path);
  }

  private async read(path: string): Promise<string | undefined> {
    if (!(await this.files.exists(path))) return undefined;
    return this.files.readText(path);
  }

  async loadWatches(): Promise<WatchRecord[]> {
    const text = await this.read(this.path("watches.json"));
    return text === undefined ? [] : parseWatchesFile(text);
  }

  async saveWatches(watches: readonly WatchRecord[]): Promise<void> {
    await this.write(this.path("watches.json"), `${JSON.stringify({ schemaVersion: 1, watches }, null, 2)}\n`);
  }

  async loadLedger(watchId: string): Promise<WatchLedger> {
    const text = await this.read(this.path("ledger", `${watchId}.json`));
    if (text === undefined) return {};
    let parsed: unknown;
    try {
      parsed = JSON.parse(text);
    } catch {
      throw new WatchdogCorruptStateError("Watchdog ledger file is not valid JSON.");
    }
    if (!isRecord(parsed)) throw new WatchdogCorruptStateError("Watchdog ledger file is not a ledger object.");
    return parsed as WatchLedger;
  }

  async saveLedger(watchId: string, ledger: WatchLedger): Promise<void> {
    await this.write(this.path("ledger", `${watchId}.json`), JSON.stringify(ledger));
  }

  async deleteLedger(watchId: string): Promise<void> {
    for (const path of [this.path("ledger", `${watchId}.json`), this.path("runs", `${watchId}.json`)]) {
      try {
        await this.files.remove(path);
      } catch {
        // Already gone, or the next deletion tries again.
      }
    }
  }

  async loadRuns(watchId: string): Promise<WatchRunRecord[]> {
    const text = await this.read(this.path("runs", `${watchId}.json`));
    if (text === undefined) return [];
    let parsed: unknown;
    try {
      parsed = JSON.parse(text);
    } catch {
      throw new WatchdogCorruptStateError("Watchdog run history file is not valid JSON.");
    }
    if (!Array.isArray(parsed)) throw new WatchdogCorruptStateError("Watchdog run history file is not a run list.");
    return parsed as WatchRunRecord[];
  }

  async appendRun(run: WatchRunRecord): Promise<WatchRunRecord[]> {
    const runs = withRun(await this.loadRuns(run.watchId), run);
    await this.replaceRuns(run.watchId, runs);
    return runs;
  }

  async replaceRuns(watchId: string, runs: readonly WatchRunRecord[]): Promise<void> {
    await this.write(this.path("runs", `${watchId}.json`), JSON.stringify(runs.slice(0, MAX_STORED_RUNS)));
  }
}

/** The store outside the desktop app: the same rules, kept in memory. */
export class MemoryWatchdogStore implements WatchdogPersistence {
  private watches: WatchRecord[] = [];
  private readonly ledgers = new Map<string, WatchLedger>();
  private readonly runs = new Map<string, WatchRunRecord[]>();

  async loadWatches() {
    return structuredClone(this.watches);
  }
  async saveWatches(watches: readonly WatchRecord[]) {
    this.watches = watches.map((watch) => normalizeWatch(watch));
  }
  async loadLedger(watchId: string) {
    return structuredClone(this.ledgers.get(watchId) ?? {});
  }
  async saveLedger(watchId: string, ledger: WatchLedger) {
    this.ledgers.set(watchId, structuredClone(ledger));
  }
  async deleteLedger(watchId: string) {
    this.ledgers.delete(watchId);
    this.runs.delete(watchId);
  }
  async loadRuns(watchId: string) {
    return structuredClone(this.runs.get(watchId) ?? []);
  }
  async appendRun(run: WatchRunRecord) {
    const runs = withRun(this.runs.get(run.watchId) ?? [], structuredClone(run));
    this.runs.set(run.watchId, runs);
    return structuredClone(runs);
  }
  async replaceRuns(watchId: string, runs: readonly WatchRunRecord[]) {
    this.runs.set(watchId, structuredClone(runs.slice(0, MAX_STORED_RUNS)));
  }
}

class Chains {
  private readonly tails = new Map<string, Promise<unknown>>();

  run<T>(key: string, work: () => Promise<T>): Promise<T> {
    const previous = this.tails.get(key) ?? Promise.resolve();
    const result = previous.then(work, work);
    const tail = result.then(
      () => undefined,
      () => undefined,
    );
    this.tails.set(key, tail);
    void tail.then(() => {
      if (this.tails.get(key) === tail) this.tails.delete(key);
    });
    return result;
  }
}

/**
 * Whole-list operations one at a time on one chain; each watch's ledger and
 * history operations one at a time on that watch's chain.
 */
export function serialized(inner: WatchdogPersistence): WatchdogPersistence {
  const chains = new Chains();
  const list = "\u0000watches";
  return {
    loadWatches: () => chains.run(list, () => inner.loadWatches()),
    saveWatches: (watches) => chains.run(list, () => inner.saveWatches(watches)),
    loadLedger: (id) => chains.run(id, () => inner.loadLedger(id)),
    saveLedger: (id, ledger) => chains.run(id, () => inner.saveLedger(id, ledger)),
    deleteLedger: (id) => chains.run(id, () => inner.deleteLedger(id)),
    loadRuns: (id) => chains.run(id, () => inner.loadRuns(id)),
    appendRun: (run) => chains.run(run.watchId, () => inner.appendRun(run)),
    replaceRuns: (id, runs) => chains.run(id, () => inner.replaceRuns(id, runs)),
  };
}

/**
 * Once a watch's files are deleted nothing is written for it again: later
 * writes do nothing, and one already under way deletes the files again after
 * it has written.
 */
export function withTombstones(inner: WatchdogPersistence, deleted = new Set<string>()): WatchdogPersistence {
  async function guarded<T>(id: string, write: () => Promise<T>, gone: T): Promise<T> {
    if (deleted.has(id)) return gone;
    const result = await write();
    if (deleted.has(id)) {
      await inner.deleteLedger(id);
      return gone;
    }
    return result;
  }
  return {
    loadWatches: () => inner.loadWatches(),
    saveWatches: (watches) => inner.saveWatches(watches),
    loadLedger: (id) => inner.loadLedger(id),
    saveLedger: (id, ledger) => guarded(id, () => inner.saveLedger(id, ledger), undefined),
    deleteLedger: (id) => {
      deleted.add(id);
      return inner.deleteLedger(id);
    },
    loadRuns: (id) => inner.loadRuns(id),
    appendRun: (run) => guarded(run.watchId, () => inner.appendRun(run), []),
    replaceRuns: (id, runs) => guarded(id, () => inner.replaceRuns(id, runs), undefined),
  };
}

/** Both wrappers around a store, the serialisation outermost. */
export function wrapWatchdogStore(inner: WatchdogPersistence): WatchdogPersistence {
  // The id is remembered when the deletion is asked for, not when its turn
  // on the watch's chain comes, so writes queued before it already see it.
  const deleted = new Set<string>();
  const chained = serialized(withTombstones(inner, deleted));
  return {
    ...chained,
    deleteLedger: (id) => {
      deleted.add(id);
      return chained.deleteLedger(id);
    },
  };
}

export function watchdogRoot(dataDirectory: string, kind = detectPlatformKind()): string {
  const separator = dataDirectory.includes("\\") ? "\\" : "/";
  return `${appDataFolder(dataDirectory, kind)}${separator}watchdog`;
}

export async function openWatchdogStore(files: WatchdogFiles = shellFiles): Promise<WatchdogPersistence> {
  if (!isDesktopApp()) return wrapWatchdogStore(new MemoryWatchdogStore());
  try {
    const directory: unknown = await dataDir();
    if (typeof directory !== "string" || directory.trim() === "") throw new Error("Watchdog data directory is unavailable");
    const store = new FileWatchdogStore(watchdogRoot(directory), files);
    await store.open();
    return wrapWatchdogStore(store);
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    throw new WatchdogDiskUnavailableError(`Watchdog could not open its saved files: ${message}`);
  }
}
