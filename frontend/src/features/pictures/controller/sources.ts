import { mergeSourceEntries, type SourceEntry } from "../../../lib/paths";
import {
  excludedAfter,
  flowGeneration,
  FlowStateStore,
  folderScanStateFields,
  FolderScanner,
  includedSourceFiles,
  pickOutputFolder,
  pickSourceFiles,
  pickSourceFolder,
  sourceEntry,
  withoutSource,
  yieldToIdle,
  type FolderScanPort,
} from "../../convert-wizard";
import { moduleLockQueue, userErrorMessage, type ModuleLockQueue } from "../../sidecar";
import type { ScanImagesReply } from "../api/contract.gen";
import type { PictureOperation } from "../api/pictureSidecarApi";
import { defaultPictureEncoding, type PictureEncoding } from "../model/formats";
import { pictureFormatOfPath, pictureInputs, webOutputFolder } from "../model/requests";
import { FlowStore } from "../../jobs";
import { derivePictureState, initialPictureState, PICTURE_FLOW_KEYS, type PictureControllerDeps, type PictureWizardState } from "./state";

/**
 * The sources and output of a picture batch: files and scanned folders, the
 * included inputs, the output folder (Optimize for Web's beside the sources),
 * the format and its encodings. The convert controller builds on it.
 */
export class PictureSources {
  protected readonly store: FlowStateStore<PictureWizardState>;
  private readonly generationCounter: { value: number };
  protected readonly now: () => number;
  protected readonly pause: () => Promise<void>;
  protected readonly lockQueue: ModuleLockQueue;
  protected lastWebFolder = "";
  private readonly scanner: FolderScanner;

  constructor(protected readonly deps: PictureControllerDeps) {
    const flow = deps.store ?? new FlowStore();
    this.store = new FlowStateStore(flow, initialPictureState(deps.getSettings()), PICTURE_FLOW_KEYS, derivePictureState);
    this.generationCounter = flowGeneration(flow);
    this.scanner = new FolderScanner(this.scanPort());
    this.now = deps.now ?? Date.now;
    this.pause = deps.yieldToIdle ?? yieldToIdle;
    this.lockQueue = deps.lockQueue ?? moduleLockQueue;
  }

  /**
   * Moves on with every plan, run and Start over of any screen over this
   * flow; an answer for an older generation changes nothing.
   */
  protected get generation(): number {
    return this.generationCounter.value;
  }

  protected set generation(value: number) {
    this.generationCounter.value = value;
  }

  get operation(): PictureOperation {
    return this.deps.operation;
  }

  get state(): PictureWizardState {
    return this.store.current;
  }

  subscribe(listener: () => void): () => void {
    return this.store.subscribe(listener);
  }

  set(patch: Partial<PictureWizardState>): void {
    this.store.patch(patch);
  }

  // --- sources ------------------------------------------------------------

  /** Every included picture file of the sources, folders' files in their scan order. */
  includedFiles(): string[] {
    return includedSourceFiles(this.state, (file) => pictureFormatOfPath(file) !== undefined);
  }

  inputs(): string[] {
    return pictureInputs(this.includedFiles(), this.operation, this.outputDir());
  }

  isScanning(): boolean {
    return Object.values(this.state.folderScans).some((scan) => scan.state === "pending");
  }

  addSources(entries: readonly SourceEntry[]): void {
    const merged = mergeSourceEntries(this.state.sourceEntries, entries);
    this.set({ sourceEntries: merged });
    this.fillWebFolder();
    void this.scanFolders();
  }

  /** Paths from a drop, the file manager or a test: folders are told from files by their extension. */
  receivePaths(paths: readonly string[]): void {
    this.addSources(paths.map((path) => sourceEntry(path, pictureFormatOfPath(path) ? "file" : "folder")));
  }

  removeSource(path: string): void {
    this.set(withoutSource(this.state, path));
    this.fillWebFolder();
  }

  setFilesIncluded(paths: readonly string[], included: boolean): void {
    this.set({ excluded: excludedAfter(this.state.excluded, paths, included) });
  }

  async pickSourceFiles(): Promise<void> {
    const open = this.deps.dialogs?.pickSourceFiles ?? pickSourceFiles;
    await this.pickSources(() => open());
  }

  async pickSourceFolder(): Promise<void> {
    const open = this.deps.dialogs?.pickSourceFolder ?? pickSourceFolder;
    await this.pickSources(() => open());
  }

  async pickOutputFolder(): Promise<void> {
    const open = this.deps.dialogs?.pickOutputFolder ?? pickOutputFolder;
    try {
      const folder = await open("pictures.output-folder");
      if (folder.path) this.set({ outputPath: folder.path });
    } catch (error) {
      this.set({ runtimeError: userErrorMessage(error, "picture-output-folder") });
    }
  }

  private async pickSources(open: () => Promise<SourceEntry[]>): Promise<void> {
    try {
      const picked = await open();
      if (picked.length > 0) this.addSources(picked);
    } catch (error) {
      this.set({ runtimeError: userErrorMessage(error, "picture-source") });
    }
  }

  /**
   * Lists again the folders whose file lists the page lost with a reload (the
   * folder scans were kept); resolves once they are in.
   */
  async restoreFolderFiles(): Promise<void> {
    if (this.state.step !== "progress") await this.scanner.relistAfterReload();
  }

  /** Lists the pictures of every folder source not scanned yet; a file source is taken as it is. */
  async scanFolders(): Promise<void> {
    await this.scanner.sync();
  }

  private scanPort(): FolderScanPort {
    return {
      ...folderScanStateFields(() => this.state, (patch) => this.set(patch)),
      // A folder is listed once; every picture format is looked for.
      scanKey: () => "",
      matchesNothing: () => false,
      folderLister: () => async (folder) => {
        const answer = await this.deps.api.scanImages<Partial<ScanImagesReply>>({ paths: [folder], recursive: true, skipJunkDirectories: this.deps.getSettings().skipJunkDirectories });
        const files = (Array.isArray(answer?.files) ? answer.files : []).map((file) => file.path).filter((path): path is string => typeof path === "string");
        return { files, count: files.length };
      },
      errorMessage: (error) => userErrorMessage(error, "picture-scan"),
      unreachable: { state: "error", count: 0 },
      now: () => this.now(),
    };
  }

  // --- output ---------------------------------------------------------------

  /** The folder outputs go to. */
  outputDir(): string {
    return this.state.outputPath.trim();
  }

  /**
   * Optimize for Web writes into an "optimized" folder beside its sources; the
   * folder follows the sources until the person types a folder of their own.
   */
  protected fillWebFolder(): void {
    if (this.operation !== "optimize-web") return;
    const current = this.state.outputPath.trim();
    if (current !== "" && current !== this.lastWebFolder) return;
    const folder = webOutputFolder(this.state.sourceEntries) ?? "";
    this.lastWebFolder = folder;
    this.set({ outputPath: folder });
  }

  /** The chosen formats, each once in the order given; an empty choice is refused, as a batch needs one format. */
  setOutputFormats(formats: readonly string[]): void {
    const chosen = [...new Set(formats.filter((format) => typeof format === "string" && format !== ""))];
    if (chosen.length > 0) this.set({ outputFormats: chosen });
  }

  /** Ticks or unticks one format; the last chosen format stays. */
  toggleOutputFormat(format: string): void {
    const current = this.state.outputFormats;
    this.setOutputFormats(current.includes(format) ? current.filter((chosen) => chosen !== format) : [...current, format]);
  }

  setEncoding(format: string, encoding: PictureEncoding): void {
    this.set({ encodingByFormat: { ...this.state.encodingByFormat, [format]: encoding } });
  }

  encodingFor(format: string): PictureEncoding {
    return this.state.encodingByFormat[format] ?? defaultPictureEncoding(format);
  }
}
