import { mergeSourceEntries, type SourceEntry } from "../../../lib/paths";
import {
  excludedAfter,
  FlowStateStore,
  folderScanStateFields,
  FolderScanner,
  includedSourceFiles,
  pickOutputFolder,
  pickSourceFiles,
  pickSourceFolder,
  sourceEntry,
  withoutSource,
  type FolderListing,
  type FolderScanPort,
} from "../../convert-wizard";
import { userErrorMessage } from "../../sidecar";
import type { ScannedVideo, VideoScanReply } from "../api/contract.gen";
import type { VideoOperation, VideoSidecarApi } from "../api/videoSidecarApi";
import { videoOutputContainers, videoPickerExtensions } from "../model/formats";
import type { VideoConvertSettings } from "../model/settings";
import { nextVideoTargetId, targetPresetId, type VideoTarget } from "../model/targets";
import { hasHiddenSegment, SCAN_MAX_FILES, targetsForPresets, validActiveTargetId, videoContainerOfPath, visibleVideos } from "./requests";
import { FlowStore } from "../../jobs";
import { deriveVideoState, initialVideoState, VIDEO_FLOW_KEYS, type VideoWizardState } from "./state";

// The first half of the video flow: the sources with their scan, and the
// output targets the cards and the advanced panel edit. The convert
// controller adds the plan, the Review and the run on top.

export interface VideoControllerDeps {
  api: VideoSidecarApi;
  /** The flow "video.convert"; a private one when not given. */
  store?: FlowStore;
  operation: VideoOperation;
  getSettings: () => VideoConvertSettings;
  now?: () => number;
  yieldToIdle?: () => Promise<void>;
  /** Whether the page runs in the desktop app, where samples can be encoded. */
  inDesktopApp?: () => boolean;
  dialogs?: Partial<{ pickSourceFiles: typeof pickSourceFiles; pickSourceFolder: typeof pickSourceFolder; pickOutputFolder: typeof pickOutputFolder }>;
}

/** One folder's answer: the videos found, as the module probed them. */
interface VideoFolderListing extends FolderListing {
  videos: ScannedVideo[];
}

export class VideoSourcesAndTargets {
  protected readonly store: FlowStateStore<VideoWizardState>;
  protected readonly scanner: FolderScanner<VideoFolderListing>;

  constructor(protected readonly deps: VideoControllerDeps) {
    this.store = new FlowStateStore(deps.store ?? new FlowStore(), initialVideoState(deps.getSettings()), VIDEO_FLOW_KEYS, deriveVideoState);
    this.scanner = new FolderScanner(this.scanPort());
  }

  get state(): VideoWizardState {
    return this.store.current;
  }

  subscribe(listener: () => void): () => void {
    return this.store.subscribe(listener);
  }

  set(patch: Partial<VideoWizardState>): void {
    this.store.patch(patch);
  }

  // --- sources ------------------------------------------------------------

  includedFiles(): string[] {
    return includedSourceFiles(this.state, (file) => videoContainerOfPath(file) !== undefined && !hasHiddenSegment(file));
  }

  /** The included inputs as the module probed them; a file not scanned yet goes by its path and extension. */
  inputs(): ScannedVideo[] {
    const seen = new Set<string>();
    const inputs: ScannedVideo[] = [];
    for (const path of this.includedFiles()) {
      if (seen.has(path)) continue;
      seen.add(path);
      inputs.push(this.state.scanned[path] ?? unscanned(path));
    }
    return inputs;
  }

  isScanning(): boolean {
    return Object.values(this.state.folderScans).some((scan) => scan.state === "pending");
  }

  addSources(entries: readonly SourceEntry[]): void {
    this.set({ sourceEntries: mergeSourceEntries(this.state.sourceEntries, entries) });
    void this.scanSources();
  }

  /** Paths from a drop, the file manager or a test: folders are told from files by their extension. */
  receivePaths(paths: readonly string[]): void {
    this.addSources(paths.map((path) => sourceEntry(path, videoContainerOfPath(path) ? "file" : "folder")));
  }

  removeSource(path: string): void {
    this.set(withoutSource(this.state, path));
  }

  setFilesIncluded(paths: readonly string[], included: boolean): void {
    this.set({ excluded: excludedAfter(this.state.excluded, paths, included) });
  }

  /** The container filter: null is every container; choosing all of them stores null again. */
  setContainerFilter(containers: readonly string[] | null): void {
    const all = videoOutputContainers.length;
    const chosen = containers === null ? null : [...new Set(containers)];
    this.set({ containerFilter: chosen && chosen.length === all ? null : chosen });
    void this.scanSources();
  }

  toggleContainer(container: string): void {
    const current = this.state.containerFilter ?? [...videoOutputContainers];
    this.setContainerFilter(current.includes(container) ? current.filter((c) => c !== container) : [...current, container]);
  }

  async pickSourceFiles(): Promise<void> {
    const open = this.deps.dialogs?.pickSourceFiles ?? pickSourceFiles;
    const extensions = videoPickerExtensions.split(",").map((extension) => extension.replace(/^\./, ""));
    await this.pickSources(() => open({ memoryKey: "video.convert.source-files", title: "Select source videos", filters: [{ name: "Video files", extensions }] }));
  }

  async pickSourceFolder(): Promise<void> {
    const open = this.deps.dialogs?.pickSourceFolder ?? pickSourceFolder;
    await this.pickSources(() => open({ memoryKey: "video.convert.source-folder", title: "Select source folder" }), "video-source-folder");
  }

  async pickOutputFolder(): Promise<void> {
    const open = this.deps.dialogs?.pickOutputFolder ?? pickOutputFolder;
    try {
      const folder = await open("video.convert.output-folder");
      if (folder.path) this.set({ outputPath: folder.path });
    } catch (error) {
      this.set({ runtimeError: userErrorMessage(error, "video-output-folder") });
    }
  }

  private async pickSources(open: () => Promise<SourceEntry[]>, tag = "video-source-files"): Promise<void> {
    try {
      const picked = await open();
      if (picked.length > 0) this.addSources(picked);
    } catch (error) {
      this.set({ runtimeError: userErrorMessage(error, tag) });
    }
  }

  /**
   * Lists the videos of each folder source, one folder at a time; a file
   * source is taken as it is. A new container filter or junk-folder setting
   * lists every folder again.
   */
  async scanSources(): Promise<void> {
    await this.scanner.sync();
  }

  /**
   * Lists again the folders whose file lists the page lost with a reload (the
   * folder scans were kept); resolves once they are in.
   */
  async restoreFolderFiles(): Promise<void> {
    if (this.state.step !== "progress") await this.scanner.relistAfterReload();
  }

  private scanPort(): FolderScanPort<VideoFolderListing> {
    const junkSetting = () => this.deps.getSettings().skipJunkDirectories;
    return {
      ...folderScanStateFields(() => this.state, (patch) => this.set(patch)),
      scanKey: () => JSON.stringify([this.state.containerFilter, junkSetting()]),
      matchesNothing: () => this.state.containerFilter !== null && this.state.containerFilter.length === 0,
      folderLister: () => {
        // The choice of this moment holds for the whole round.
        const request: Record<string, unknown> = { recursive: true, maxFiles: SCAN_MAX_FILES };
        if (this.state.containerFilter !== null) request.containers = [...this.state.containerFilter];
        if (!junkSetting()) request.skipJunkDirectories = false;
        return async (folder) => {
          const videos = visibleVideos(await this.deps.api.scanVideos<Partial<VideoScanReply>>({ ...request, paths: [folder] }));
          return { files: videos.map((video) => video.path), count: videos.length, videos };
        };
      },
      taken: (_folder, answer) => {
        const scanned = { ...this.state.scanned };
        for (const video of answer.videos) scanned[video.path] = video;
        this.set({ scanned });
      },
      errorMessage: (error) => userErrorMessage(error, "video-scan"),
      unreachable: { state: "error", count: 0 },
      now: () => this.deps.now?.() ?? Date.now(),
    };
  }

  // --- targets --------------------------------------------------------------

  outputDir(): string {
    return this.state.outputPath.trim();
  }

  activeTarget(): VideoTarget | null {
    return this.state.outputTargets.find((target) => target.id === this.state.activeTargetId) ?? null;
  }

  setOutputTargets(targets: readonly VideoTarget[]): void {
    this.set({ outputTargets: [...targets], activeTargetId: validActiveTargetId(targets, this.state.activeTargetId) });
  }

  setActiveTargetId(id: string | null): void {
    this.set({ activeTargetId: validActiveTargetId(this.state.outputTargets, id) });
  }

  /** The simple cards' choice: several may be chosen at once. */
  setOutputPresets(presetIds: readonly string[]): void {
    const settings = this.deps.getSettings();
    this.setOutputTargets(targetsForPresets(this.state.outputTargets, this.state.activeTargetId, presetIds, initialVideoState(settings).outputTargets[0]!));
  }

  /** The distinct preset ids of the targets, as the simple cards show them. */
  outputPresetIds(): string[] {
    return [...new Set(this.state.outputTargets.map(targetPresetId))];
  }

  outputContainers(): string[] {
    return [...new Set(this.state.outputTargets.map((target) => target.outputContainer))];
  }

  setPreserveStructure(value: boolean): void {
    this.set({ preserveStructure: value });
  }

  setPreviewAtSeconds(seconds: number): void {
    this.set({ previewAtSeconds: Math.max(0, seconds) });
  }

  updateActiveTarget(change: (target: VideoTarget) => VideoTarget): void {
    const id = this.state.activeTargetId;
    this.set({ outputTargets: this.state.outputTargets.map((target) => (target.id === id ? change(target) : target)) });
  }

  duplicateTarget(id: string): void {
    const source = this.state.outputTargets.find((target) => target.id === id);
    if (!source) return;
    const copy = { ...source, id: nextVideoTargetId(this.state.outputTargets), label: `${source.label} copy` };
    this.set({ outputTargets: [...this.state.outputTargets, copy], activeTargetId: copy.id });
  }

  removeTarget(id: string): void {
    if (this.state.outputTargets.length <= 1) return;
    const targets = this.state.outputTargets.filter((target) => target.id !== id);
    const active = this.state.activeTargetId === id ? (targets[0]?.id ?? null) : this.state.activeTargetId;
    this.set({ outputTargets: targets, activeTargetId: validActiveTargetId(targets, active) });
  }
}

function unscanned(path: string): ScannedVideo {
  return { path, container: videoContainerOfPath(path) ?? "", durationSeconds: 0, bytes: 0, videoStreams: [], audioStreams: [], subtitleStreams: [], chapters: [] };
}
