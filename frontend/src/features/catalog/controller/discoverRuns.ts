// What Discover does: opening, selection, the index walk, the detector scan,
// the hand-over to the review, cancel, continue and dismiss. It works on the
// "cleanup" flow store so runs outlive the screen.
import { CATALOG_CHANGED_EVENT } from "../../../lib/catalogEvents";
import type { FlowStore } from "../../jobs";
import { userErrorMessage } from "../../sidecar";
import {
  anyDetectorOn,
  defaultFileFilter,
  discoverPresetSettings,
  filterPayload,
  isCancelledScan,
  isFilterValid,
  mergeScanResults,
  valuesFromDiscoverPreset,
  type CatalogScanResult,
  type DiscoverFileFilter,
  type DiscoverPresetValues,
  type ScanProgress,
} from "../model/discover";
import { catalogRootId, isPathUnderRoot, isRegisteredPath, normalizeCatalogPath } from "../model/paths";
import { readCatalogSettings, type ScanCategories } from "../model/settings";
import type { CatalogLibraryApi, CatalogRoot, CatalogScanRecord } from "./catalogApi";

export interface ResumableScan {
  scanId: number;
  rootPaths: string[];
  filesSeen: number;
  lastDir?: string;
  mode: "catalog-index" | "cleanup";
}

export interface DiscoverDeps {
  api: CatalogLibraryApi;
  navigate: (path: string) => void;
  notify?: (notice: { level: "warning"; source: string; message: string; detail?: string }) => void;
  now?: () => number;
  monotonic?: () => number;
}

export const CANCELLING_MESSAGE = "Cancelling - stopping in-flight probes…";

function resumableFrom(scan: CatalogScanRecord): ResumableScan {
  return {
    scanId: scan.id,
    rootPaths: scan.rootPaths,
    filesSeen: scan.filesSeen,
    ...(scan.lastDir ? { lastDir: scan.lastDir } : {}),
    mode: scan.phase === "catalog-index" ? "catalog-index" : "cleanup",
  };
}

const isOnline = (root: CatalogRoot) => root.online !== false;

export class DiscoverRuns {
  constructor(
    private readonly flow: FlowStore,
    private readonly deps: DiscoverDeps,
  ) {}

  private get<T>(key: string, fallback: T): T {
    return this.flow.get<T>(key, fallback);
  }

  paths(): string[] {
    return this.get<string[]>("paths", []);
  }

  roots(): CatalogRoot[] {
    return this.get<CatalogRoot[]>("libraryRoots", []);
  }

  categories(): ScanCategories {
    return this.get<ScanCategories | null>("categories", null) ?? readCatalogSettings().defaultCategories;
  }

  fileFilter(): DiscoverFileFilter {
    return this.get<DiscoverFileFilter | null>("fileFilter", null) ?? defaultFileFilter();
  }

  private presetValues(): DiscoverPresetValues {
    return {
      recursive: this.get("recursive", true),
      maxFiles: this.get("maxFiles", 100_000),
      categories: this.categories(),
      fileFilter: this.fileFilter(),
    };
  }

  /** The settings a saved "cleanup.discover" preset keeps. */
  presetSettings(): Record<string, unknown> {
    return discoverPresetSettings(this.presetValues());
  }

  /** Puts a preset's settings into Discover; ignored while a run goes on. */
  applyPreset(settings: Record<string, unknown>): void {
    if (this.get("isScanning", false) || this.get("isCancelling", false)) return;
    const next = valuesFromDiscoverPreset(settings, this.presetValues());
    this.flow.setMany({ recursive: next.recursive, maxFiles: next.maxFiles, categories: next.categories, fileFilter: next.fileFilter });
  }

  async open(): Promise<void> {
    let roots: CatalogRoot[];
    let scans: CatalogScanRecord[];
    try {
      const [listed, resumable] = await Promise.all([
        this.deps.api.catalogListRoots({}),
        this.deps.api.catalogListScans({ resumableOnly: true }),
      ]);
      roots = listed.roots ?? [];
      scans = resumable.scans ?? [];
    } catch {
      return;
    }
    const registered = (path: string) => roots.length > 0 && isRegisteredPath(path, roots);
    const selected = this.paths();
    const patch: Record<string, unknown> = { libraryRoots: roots };
    const first = scans[0];
    if (first) {
      const resumable = resumableFrom(first);
      patch.resumableScan = resumable;
      const kept = selected.filter(registered);
      patch.paths = kept.length > 0 ? kept : resumable.rootPaths.filter(registered);
      patch.pathsConfigured = true;
    } else if (this.get("pathsConfigured", false)) {
      patch.paths = selected.filter(registered);
    } else {
      const kept = selected.filter(registered);
      patch.paths = kept.length > 0 ? kept : roots.filter(isOnline).map((root) => root.rootPath);
    }
    this.flow.setMany(patch);
  }

  toggle(path: string): void {
    const id = catalogRootId(path);
    const normalized = normalizeCatalogPath(path);
    const selected = this.paths();
    const present = selected.some((p) => catalogRootId(p) === id || normalizeCatalogPath(p) === normalized);
    const next = present
      ? selected.filter((p) => catalogRootId(p) !== id && normalizeCatalogPath(p) !== normalized)
      : [...selected, path];
    this.flow.setMany({ paths: next, pathsConfigured: true });
  }

  selectOnline(): void {
    this.flow.setMany({ paths: this.roots().filter(isOnline).map((root) => root.rootPath), pathsConfigured: true });
  }

  clearSelection(): void {
    this.flow.setMany({ paths: [], pathsConfigured: true });
  }

  /** Drops every selected path equal to or below a removed root. */
  forgetRoot(rootPath: string): void {
    this.flow.set("paths", this.paths().filter((path) => !isPathUnderRoot(path, rootPath)));
  }

  private canStart(filter: DiscoverFileFilter, continuing: boolean): boolean {
    if (!isFilterValid(filter)) return false;
    return this.paths().length > 0 || continuing || this.get<ResumableScan | null>("resumableScan", null) !== null;
  }

  private begin(): void {
    this.flow.setMany({
      error: null,
      progress: null,
      isCancelling: false,
      isScanning: true,
      startedAt: (this.deps.monotonic ?? (() => performance.now()))(),
    });
  }

  private junkSwitch(): { skipJunkDirectories?: false } {
    return readCatalogSettings().skipJunkDirectories ? {} : { skipJunkDirectories: false };
  }

  private async keepResumable(scanId: number | undefined, mode: ResumableScan["mode"]): Promise<void> {
    if (!scanId) {
      this.flow.set("resumableScan", null);
      return;
    }
    try {
      const listed = await this.deps.api.catalogListScans({ resumableOnly: true });
      const found = (listed.scans ?? []).find((scan) => scan.id === scanId);
      this.flow.set("resumableScan", found ? { ...resumableFrom(found), mode } : null);
    } catch {
      this.flow.set("resumableScan", null);
    }
  }

  private moveRootToFront(root: CatalogRoot): void {
    const rest = this.roots().filter((item) => item.id !== root.id);
    this.flow.set("libraryRoots", [root, ...rest]);
  }

  private async touch(rootPath: string, fileCount: number): Promise<void> {
    try {
      const touched = await this.deps.api.catalogTouchScan({ rootPath, fileCount });
      if (touched?.root) this.moveRootToFront(touched.root);
    } catch {
      // The stamp is a nicety; the walk itself succeeded.
    }
  }

  async indexWalk(filter: DiscoverFileFilter, resume?: ResumableScan): Promise<void> {
    if (!this.canStart(filter, Boolean(resume))) return;
    this.begin();
    const paths = resume ? resume.rootPaths : this.paths();
    const maxFiles = this.get("maxFiles", 100_000);
    try {
      const reply = await this.deps.api.catalogIndexWalk({
        paths,
        recursive: this.get("recursive", true),
        maxFiles,
        ...filterPayload(filter),
        ...(resume ? { continueScanId: resume.scanId } : {}),
        ...this.junkSwitch(),
      });
      if (reply.cancelled && reply.scanId) await this.keepResumable(reply.scanId, "catalog-index");
      else this.flow.set("resumableScan", null);
      this.flow.setMany({ progress: null, isScanning: false, isCancelling: false });
      for (const path of paths) {
        const counts = reply.filesIndexedByRoot ?? {};
        const key = path in counts ? path : Object.keys(counts).find((k) => normalizeCatalogPath(k) === normalizeCatalogPath(path));
        await this.touch(path, key ? (counts[key] ?? 0) : 0);
      }
      globalThis.dispatchEvent?.(new Event(CATALOG_CHANGED_EVENT));
      let notice: string | null = null;
      if (reply.truncated) notice = `Index hit the ${maxFiles}-file limit after ${reply.filesIndexed} files.`;
      if (!reply.cancelled && notice === null) notice = `Indexed ${reply.filesIndexed} files into the library.`;
      this.flow.setMany({ notice, noticeIsTruncation: Boolean(reply.truncated) });
    } catch (error) {
      this.flow.setMany({ error: userErrorMessage(error, "catalog-index"), isScanning: false, isCancelling: false });
    }
  }

  async scan(filter: DiscoverFileFilter, resume?: ResumableScan): Promise<void> {
    if (!this.canStart(filter, Boolean(resume))) return;
    this.begin();
    const paths = resume ? resume.rootPaths : this.paths();
    const maxFiles = this.get("maxFiles", 100_000);
    const categories = this.categories();
    try {
      const result = await this.deps.api.scanFolder({
        paths,
        recursive: this.get("recursive", true),
        categories,
        maxFiles,
        ...filterPayload(filter),
        ...(resume ? { continueScanId: resume.scanId } : {}),
        ...this.junkSwitch(),
      });
      const cancelled = isCancelledScan(result);
      if (cancelled && result.scanId) await this.keepResumable(result.scanId, "cleanup");
      else this.flow.set("resumableScan", null);
      this.flow.setMany({ progress: null, isScanning: false, isCancelling: false });
      const now = (this.deps.now ?? Date.now)();
      for (const path of paths) {
        const count = (result.files ?? []).filter((file) => isPathUnderRoot(file.path, path)).length;
        const roots = this.roots();
        const id = catalogRootId(path);
        const existing = roots.find((root) => root.id === id);
        const updated: CatalogRoot = existing
          ? { ...existing, rootPath: path, lastSeenAt: now, fileCount: count }
          : { id, label: path, rootPath: path, registeredAt: now, lastSeenAt: now, fileCount: count, lastScanAt: null };
        this.flow.set("libraryRoots", existing ? roots.map((root) => (root.id === id ? updated : root)) : [...roots, updated]);
        await this.touch(path, count);
      }
      globalThis.dispatchEvent?.(new Event(CATALOG_CHANGED_EVENT));
      this.flow.setMany({
        notice: result.truncated
          ? `Scan hit the ${maxFiles}-file limit after ${result.filesScanned} files. Scan smaller folders separately or raise Max files.`
          : null,
        noticeIsTruncation: Boolean(result.truncated),
      });
      if (!cancelled) this.handOver(paths, result, categories);
    } catch (error) {
      this.flow.setMany({ error: userErrorMessage(error, "cleanup-scan"), isScanning: false, isCancelling: false });
    }
  }

  private handOver(paths: string[], result: CatalogScanResult, categories: ScanCategories): void {
    const merge = this.get("mergeScans", false);
    const prior = this.get<CatalogScanResult | null>("scanResult", null);
    const stored = merge && prior ? mergeScanResults(prior, result) : result;
    this.flow.set("scanResult", stored);
    void (async () => {
      try {
        await this.deps.api.catalogIndexScan({ paths, scanResult: stored, merge, includeRename: categories.rename });
        // The cross-drive analysis runs in the background; the catalog's
        // analysis poll follows the job from here.
        const { job } = await this.deps.api.catalogStartAnalyzeDuplicates({});
        this.flow.set("duplicateAnalysis", job);
      } catch (error) {
        console.warn("catalog sync failed", error);
      }
    })();
    this.deps.navigate("/cleanup/cleanup");
  }

  /** "Start discovery": the detector scan when any detector is on, else the index walk. */
  start(filter: DiscoverFileFilter): Promise<void> {
    return anyDetectorOn(this.categories()) ? this.scan(filter) : this.indexWalk(filter);
  }

  async cancel(): Promise<void> {
    if (this.get("isCancelling", false) || !this.get("isScanning", false)) return;
    const current = this.get<ScanProgress | null>("progress", null);
    this.flow.setMany({
      isCancelling: true,
      progress: {
        phase: current?.phase ?? "probe",
        progress: current?.progress ?? 0,
        filesSeen: current?.filesSeen ?? 0,
        message: CANCELLING_MESSAGE,
      },
    });
    try {
      await this.deps.api.cancelScan({ reason: "user requested" });
    } catch (error) {
      this.flow.set("isCancelling", false);
      this.deps.notify?.({
        level: "warning",
        source: "cleanup-scan",
        message: "Could not cancel the scan. It will continue until it finishes on its own.",
        detail: error instanceof Error ? error.message : String(error),
      });
    }
  }

  continueScan(filter: DiscoverFileFilter): Promise<void> {
    const resume = this.get<ResumableScan | null>("resumableScan", null);
    if (!resume) return Promise.resolve();
    this.flow.setMany({ pathsConfigured: true, paths: resume.rootPaths });
    return resume.mode === "catalog-index" ? this.indexWalk(filter, resume) : this.scan(filter, resume);
  }

  dismiss(): void {
    const resume = this.get<ResumableScan | null>("resumableScan", null);
    this.flow.set("resumableScan", null);
    if (resume) this.deps.api.catalogDismissScan({ scanId: resume.scanId }).catch(() => undefined);
  }
}
