import type { SourceEntry } from "../../../lib/paths";
import { lookupByFolder, normalizeFolderKey, type FolderScans } from "../model/sources";

// Folder sources are listed by the module, one folder at a time, in the
// order the person added them. A new choice of formats (or of the junk
// folder rule) scans every folder again; otherwise only folders not scanned
// yet are asked. A newer round makes an older one stop, and an answer for a
// folder that is no longer listed is dropped. A module may answer more
// than the files (the video module sends what it probed of each); the
// scanner hands such an answer on only once it is taken in.

export interface FolderScanOutcome {
  state: "ready" | "error";
  count: number;
  message?: string;
}

/** What every module's answer for one folder says: the files found and how many. */
export interface FolderListing {
  files: string[];
  count: number;
}

export interface FolderScanPort<A extends FolderListing = FolderListing> {
  /** The folder sources, in list order. */
  folders(): string[];
  scans(): FolderScans;
  setScans(scans: FolderScans): void;
  files(): Record<string, string[]>;
  /** The files found per folder; `started` is set when a round begins. */
  setFiles(files: Record<string, string[]>, started?: number): void;
  /** What the scans depend on besides the folders: a change scans every folder again. */
  scanKey(): string;
  /** True when the choice of formats matches nothing, so no folder is asked. */
  matchesNothing(): boolean;
  /**
   * What lists one folder for this round, made once per round with the
   * choice of that moment; undefined when no module can be reached.
   */
  folderLister(): ((folder: string) => Promise<A>) | undefined;
  /**
   * Called with an answer that is taken in, before its folder's scan and
   * files are written; never for an answer of a round that ended or of a
   * folder no longer listed.
   */
  taken?(folder: string, answer: A): void;
  errorMessage(error: unknown): string;
  /** The outcome of a folder when no module can be reached. */
  unreachable: FolderScanOutcome;
  now(): number;
}

/** A wizard state that keeps its sources, folder scans and folder files under the shared names. */
export interface ScannedFolderState {
  sourceEntries: readonly SourceEntry[];
  folderScans: FolderScans;
  folderFiles: Record<string, string[]>;
}

/** The port's folder and list fields over such a state: the folder sources in list order, each once. */
export function folderScanStateFields(state: () => ScannedFolderState, set: (patch: Pick<ScannedFolderState, "folderScans"> | Pick<ScannedFolderState, "folderFiles">) => void): Pick<FolderScanPort, "folders" | "scans" | "setScans" | "files" | "setFiles"> {
  return {
    folders: () => [...new Set(state().sourceEntries.filter((entry) => entry.kind === "folder").map((entry) => entry.path))],
    scans: () => state().folderScans,
    setScans: (folderScans) => set({ folderScans }),
    files: () => state().folderFiles,
    setFiles: (folderFiles) => set({ folderFiles }),
  };
}

export class FolderScanner<A extends FolderListing = FolderListing> {
  private round = 0;
  private lastKey: string | undefined;
  /** The newest call of `sync`, which `settled` waits for. */
  private latest: Promise<void> | undefined;

  constructor(private readonly port: FolderScanPort<A>) {}

  private isListed(folder: string): boolean {
    const key = normalizeFolderKey(folder);
    return this.port.folders().some((path) => normalizeFolderKey(path) === key);
  }

  /**
   * After a reload the folder scans are back but their file lists are not:
   * folders that had found files, or whose scan never finished, are listed
   * again. Nothing is asked when every list is still there, and a round
   * already under way (the screen's own) is waited for rather than asked
   * again. Resolves once the lists are in.
   */
  async relistAfterReload(): Promise<void> {
    await this.settled();
    const port = this.port;
    const scans = port.scans();
    const files = port.files();
    const lost = port.folders().some((folder) => {
      const scan = lookupByFolder(scans, folder);
      if (scan?.state === "error" || (scan?.state === "ready" && scan.count === 0)) return false;
      return !lookupByFolder(files, folder);
    });
    if (lost) await this.sync();
    await this.settled();
  }

  /**
   * Resolves once no round is under way. A round that a newer one ended
   * returns early, so the newer one is waited for as well.
   */
  async settled(): Promise<void> {
    let waited: Promise<void> | undefined;
    while (this.latest !== undefined && this.latest !== waited) {
      waited = this.latest;
      await waited;
    }
  }

  /** Ends the round under way: its answers, still to come, change nothing. */
  stop(): void {
    this.round += 1;
  }

  /** Brings the folder scans up to date with the folder sources and the chosen formats. */
  sync(): Promise<void> {
    const run = this.syncRound();
    this.latest = run;
    return run;
  }

  private async syncRound(): Promise<void> {
    const port = this.port;
    const folders = port.folders();
    const scansNow = port.scans();
    const filesNow = port.files();
    const keep = <V>(map: Record<string, V>): Record<string, V> =>
      Object.fromEntries(Object.entries(map).filter(([key]) => folders.some((folder) => normalizeFolderKey(folder) === normalizeFolderKey(key))));
    const key = port.scanKey();
    const changed = key !== this.lastKey;
    if (folders.length === 0) {
      // A scan still under way belongs to folders that are gone.
      this.round += 1;
      if (Object.keys(scansNow).length > 0) port.setScans({});
      if (Object.keys(filesNow).length > 0) port.setFiles({});
      return;
    }
    this.lastKey = key;
    if (port.matchesNothing()) {
      // Nothing can match, so no folder is asked; the lists of an earlier
      // choice must not count any more either.
      this.round += 1;
      port.setScans(Object.fromEntries(folders.map((folder) => [folder, { state: "ready", count: 0 }])));
      port.setFiles({});
      return;
    }
    const toScan = folders.filter((folder) => {
      if (changed) return true;
      const scan = lookupByFolder(scansNow, folder);
      if (!scan || scan.state === "pending") return true;
      return scan.state === "ready" && scan.count > 0 && !lookupByFolder(filesNow, folder);
    });
    const scans = keep(scansNow);
    const files = keep(filesNow);
    if (toScan.length === 0) {
      if (Object.keys(scans).length !== Object.keys(scansNow).length) port.setScans(scans);
      return;
    }
    const scanFolder = port.folderLister();
    const round = ++this.round;
    for (const folder of toScan) scans[folder] = { state: "pending", count: 0 };
    port.setScans({ ...scans });
    port.setFiles(files, port.now());
    for (const folder of toScan) {
      if (round !== this.round) return;
      if (!this.isListed(folder)) continue;
      let outcome: FolderScanOutcome;
      let answer: A | undefined;
      if (!scanFolder) {
        outcome = port.unreachable;
      } else {
        try {
          answer = await scanFolder(folder);
          outcome = { state: "ready", count: answer.count };
        } catch (error) {
          outcome = { state: "error", count: 0, message: port.errorMessage(error) };
        }
      }
      if (round !== this.round) return;
      if (!this.isListed(folder)) continue;
      const found = answer?.files ?? [];
      if (answer) port.taken?.(folder, answer);
      port.setScans({ ...port.scans(), [folder]: outcome });
      const nextFiles = { ...port.files() };
      if (found.length > 0) nextFiles[folder] = found;
      else delete nextFiles[folder];
      port.setFiles(nextFiles);
    }
  }
}
