import { defaultOutputFolder, mergeSourceEntries, type SourceEntry } from "../../../lib/paths";
import { selectionSummary } from "../../../lib/text";
import { pickOutputFolder, pickSourceFiles, pickSourceFolder } from "../hooks/pathDialogs";
import type { WizardLocalState, WizardOperationHost } from "./host";
import type { WizardFlowPatch } from "./wizardFlow";

// The source list of a flow-kept wizard: files and folders the person
// picked, dropped or was handed by another screen, the files of a folder
// they left out, and the output folder the first sources suggest.

export const PICKER_FAILED_NOTE = "Could not open the system file picker. Try again, or drag files into the window.";

/** Left-out files are compared in one spelling: slashes forward, lower case. */
export function exclusionKey(path: string): string {
  return path.trim().replace(/\\/g, "/").toLowerCase();
}

/** The native dialogs the source and output pickers open. */
export interface SourceDialogs {
  pickSourceFiles: typeof pickSourceFiles;
  pickSourceFolder: typeof pickSourceFolder;
  pickOutputFolder: typeof pickOutputFolder;
}

const DEFAULT_DIALOGS: SourceDialogs = { pickSourceFiles, pickSourceFolder, pickOutputFolder };

export interface SourceListRules {
  /** The entries the module takes of those given, or the note that says why it took none. */
  accept(entries: readonly SourceEntry[]): { kept: SourceEntry[]; refusal?: string };
  /** The output folder used when the sources suggest none. */
  fallbackOutputDir(): string | undefined;
  /** The extensions (without dots) the file picker offers, and the name of that filter. */
  fileFilter(): { name: string; extensions: string[] };
  /** Where the pickers remember their last folders. */
  memoryKeys: { sourceFiles: string; sourceFolder: string; outputFolder: string };
  /** Keeps a chosen output folder as the default of later batches. */
  rememberOutputFolder?(path: string): void;
  /** The note shown after paths arrive from another screen. */
  receivedNote(count: number): string;
  dialogs?: Partial<SourceDialogs>;
}

export class SourceListOperation<K extends string> {
  constructor(
    private readonly host: WizardOperationHost<K, WizardLocalState, unknown>,
    private readonly rules: SourceListRules,
  ) {}

  private get flow() {
    return this.host.flow;
  }

  entries(): SourceEntry[] {
    return this.flow.list<SourceEntry>("sourceEntries");
  }

  add(entries: readonly SourceEntry[]): void {
    const { kept, refusal } = this.rules.accept(entries);
    if (kept.length === 0 && entries.length > 0 && refusal) {
      this.flow.set({ sourcePickerNote: refusal });
      return;
    }
    const merged = mergeSourceEntries(this.entries(), kept);
    const patch: WizardFlowPatch = { sourceEntries: merged, sourcePickerNote: selectionSummary(merged) };
    if (this.flow.text("outputPath").trim() === "") {
      const suggested = defaultOutputFolder(merged) ?? this.rules.fallbackOutputDir();
      if (suggested) {
        patch.outputPath = suggested;
        patch.outputPickerNote = "";
      }
    }
    this.flow.set(patch);
  }

  /** Sources from another screen or a test hook replace or join the list and bring the wizard back to its start. */
  receivePaths(paths: readonly string[], replace: boolean, note?: string): void {
    const entries: SourceEntry[] = paths.map((path) => ({ kind: "file", path, displayName: path.split(/[\\/]/).filter(Boolean).at(-1) ?? path }));
    if (replace) this.flow.set({ sourceEntries: [], folderScans: {}, excludedSourceFilePaths: [] });
    this.add(entries);
    // Leaving the progress step while the module still converts would make
    // the jobs list and the close guard take the run for finished.
    const running = this.flow.text("step") === "progress";
    this.flow.set({ ...(running ? {} : { step: "setup-source" }), sourcePickerNote: note ?? this.rules.receivedNote(entries.length) });
  }

  remove(path: string): void {
    const entries = this.entries();
    const entry = entries.find((candidate) => candidate.path === path);
    if (!entry) return;
    const remaining = entries.filter((candidate) => candidate !== entry);
    const key = exclusionKey(entry.path);
    const excluded = this.flow.list<string>("excludedSourceFilePaths").filter((file) => {
      const fileKey = exclusionKey(file);
      return entry.kind === "folder" ? !fileKey.startsWith(`${key.replace(/\/+$/, "")}/`) : fileKey !== key;
    });
    this.flow.set({ sourceEntries: remaining, excludedSourceFilePaths: excluded, sourcePickerNote: selectionSummary(remaining) });
  }

  clear(): void {
    this.host.setLocal({ folderFiles: {}, liveScan: undefined });
    this.flow.set({ sourceEntries: [], folderScans: {}, excludedSourceFilePaths: [], sourcePickerNote: selectionSummary([]) });
  }

  isIncluded(path: string): boolean {
    const key = exclusionKey(path);
    return !this.flow.list<string>("excludedSourceFilePaths").some((file) => exclusionKey(file) === key);
  }

  setIncluded(paths: readonly string[], included: boolean): void {
    const keys = new Set(paths.map(exclusionKey));
    const current = this.flow.list<string>("excludedSourceFilePaths").filter((file) => !keys.has(exclusionKey(file)));
    this.flow.set({ excludedSourceFilePaths: included ? current : [...current, ...paths] });
  }

  setOutputPath(path: string, note?: string): void {
    const patch: WizardFlowPatch = { outputPath: path };
    if (note !== undefined) patch.outputPickerNote = note;
    this.flow.set(patch);
  }

  async pickFiles(): Promise<void> {
    const filter = this.rules.fileFilter();
    await this.pick(() => this.dialog("pickSourceFiles")({ memoryKey: this.rules.memoryKeys.sourceFiles, filters: [filter] }));
  }

  async pickFolder(): Promise<void> {
    await this.pick(() => this.dialog("pickSourceFolder")({ memoryKey: this.rules.memoryKeys.sourceFolder }));
  }

  /** The chosen output folder also becomes the default for later batches. */
  async pickOutputFolder(): Promise<void> {
    let chosen: { path: string; note: string };
    try {
      chosen = await this.dialog("pickOutputFolder")(this.rules.memoryKeys.outputFolder);
    } catch {
      this.flow.set({ outputPickerNote: PICKER_FAILED_NOTE });
      return;
    }
    if (!chosen.path) return;
    this.setOutputPath(chosen.path, chosen.note);
    this.rules.rememberOutputFolder?.(chosen.path);
  }

  private dialog<N extends keyof SourceDialogs>(name: N): SourceDialogs[N] {
    return this.rules.dialogs?.[name] ?? DEFAULT_DIALOGS[name];
  }

  private async pick(open: () => Promise<SourceEntry[]>): Promise<void> {
    let picked: SourceEntry[];
    try {
      picked = await open();
    } catch {
      this.flow.set({ sourcePickerNote: PICKER_FAILED_NOTE });
      return;
    }
    if (picked.length > 0) this.add(picked);
  }
}
