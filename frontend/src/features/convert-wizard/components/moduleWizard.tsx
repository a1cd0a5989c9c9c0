import { useEffect, useSyncExternalStore, type ReactNode } from "react";
import type { SourceEntry } from "../../../lib/paths";
import { convertButtonLabel, formatCount } from "../../../lib/text";
import { useT, type TranslateFn } from "../../i18n";
import type { RunControls } from "../controller/runControls";
import { useDesktopDropPaths } from "../hooks/useDesktopDropPaths";
import { useTestHandover } from "../hooks/useTestHandover";
import { averageFilesPerSecond, lastStartedWorker, progressValue, workerSlotRows, type WorkerStats } from "../model/progress";
import type { ReviewRow } from "../model/review";
import type { FolderScans } from "../model/sources";
import { convertStepCaption, convertStepIndex, convertStepsForMode, redirectStepForMode, showsStepper, type ConvertMode, type WizardStep } from "../model/steps";
import { ConvertModeToggle, useConvertMode, useRegisterConvertModeSidebarSlot } from "./ConvertModeToggle";
import type { ProgressViewProps } from "./ProgressView";
import type { SourceStepProps } from "./SourceStep";
import type { WizardChrome, WizardNav } from "./WizardFrame";

// What the picture and video wizard screens share around their own panels:
// the mode and its redirects, the steps' chrome, drops and test hand-overs,
// the source step's list and navigation, the count of supported files, and
// the progress step's figures and controls.

/** The state fields every module wizard keeps under these names. */
export interface ModuleWizardState {
  step: WizardStep;
  sourceEntries: SourceEntry[];
  folderScans: FolderScans;
  folderFiles: Record<string, string[]>;
  excluded: string[];
}

/** What a module's convert controller offers the shared screen parts. */
export interface ModuleWizardController<S extends ModuleWizardState> {
  readonly state: S;
  subscribe(listener: () => void): () => void;
  set(patch: Partial<ModuleWizardState> & { outputPath?: string }): void;
  addSources(entries: readonly SourceEntry[]): void;
  receivePaths(paths: readonly string[]): void;
  removeSource(path: string): void;
  setFilesIncluded(paths: readonly string[], included: boolean): void;
  pickSourceFiles(): Promise<void>;
  pickSourceFolder(): Promise<void>;
  inputs(): readonly unknown[];
  isScanning(): boolean;
  /**
   * Lists again the folders whose files a reload lost, then plans again a
   * Review that came back without its rows.
   */
  restoreFolderFiles(): Promise<void>;
  readonly runControls: RunControls;
}

export interface ModuleWizardOptions {
  /** The step to show for the stored one (a restored "confirm", a step the operation skips). */
  shownStep?: (step: WizardStep) => WizardStep;
  /** Whether the mode toggle is offered at all (a one-click operation has no modes). */
  offersModes?: boolean;
}

export interface ModuleWizard<S> {
  s: S;
  t: TranslateFn;
  mode: ConvertMode;
  setMode: (mode: ConvertMode) => void;
  step: WizardStep;
  goTo: (step: WizardStep) => void;
  /** The chrome of the step, to be given its heading and navigation. */
  chrome: WizardChrome;
  supported: number;
  scanning: boolean;
  sourceStepProps: Pick<
    SourceStepProps,
    | "sourceEntries"
    | "sourcePickerNote"
    | "folderScans"
    | "folderDiscoveredFiles"
    | "onPickFiles"
    | "onDropEntries"
    | "onPickFolder"
    | "onRemove"
    | "isSourceFileIncluded"
    | "setSourceFilesIncluded"
  >;
}

export function useModuleWizard<S extends ModuleWizardState>(c: ModuleWizardController<S>, options: ModuleWizardOptions = {}): ModuleWizard<S> {
  const t = useT();
  const s = useSyncExternalStore(
    (listener) => c.subscribe(listener),
    () => c.state,
  );
  const [mode, setModeStored] = useConvertMode();
  const restored = s.step === "confirm" ? "review" : s.step;
  const step = options.shownStep ? options.shownStep(restored) : restored;
  const setMode = (next: ConvertMode) => {
    setModeStored(next);
    const redirected = redirectStepForMode(step, next);
    if (redirected !== step) c.set({ step: redirected });
  };
  const modeToggleShown = options.offersModes !== false && ["setup-source", "setup-output", "review"].includes(step);
  useRegisterConvertModeSidebarSlot({ mode, onChange: setMode }, modeToggleShown);
  useDesktopDropPaths((dropped) => c.addSources(dropped));
  useTestHandover({ importSources: (paths) => c.receivePaths(paths), setOutputPath: (path) => c.set({ outputPath: path }) });
  useMountEffect(() => void c.restoreFolderFiles(), c);

  const excluded = s.excluded;
  return {
    s,
    t,
    mode,
    setMode,
    step,
    goTo: (next) => c.set({ step: next }),
    chrome: {
      steps: convertStepsForMode(mode, t),
      activeIndex: convertStepIndex(step, mode),
      caption: convertStepCaption(step, mode, t),
      showStepper: showsStepper(step, mode),
      heading: { title: "", subtitle: "" },
      startSlot: modeToggleShown ? <ConvertModeToggle mode={mode} onChange={setMode} /> : undefined,
      nav: {},
    },
    supported: c.inputs().length,
    scanning: c.isScanning(),
    sourceStepProps: {
      sourceEntries: s.sourceEntries,
      sourcePickerNote: "",
      folderScans: s.folderScans,
      folderDiscoveredFiles: s.folderFiles,
      onPickFiles: () => void c.pickSourceFiles(),
      onDropEntries: (dropped) => c.addSources(dropped),
      onPickFolder: () => void c.pickSourceFolder(),
      onRemove: (path) => c.removeSource(path),
      isSourceFileIncluded: (path) => !excluded.includes(path),
      setSourceFilesIncluded: (paths, included) => c.setFilesIncluded(paths, included),
    },
  };
}


function useMountEffect(run: () => void, key: unknown): void {
  // Once per controller: the key is the controller itself.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useEffect(run, [key]);
}

/**
 * The source step's navigation: "home" when the module is not the app's
 * only one, and on to the output once a supported file is listed and no
 * folder is still being scanned.
 */
export function sourceStepNav(wizard: Pick<ModuleWizard<unknown>, "t" | "supported" | "scanning" | "goTo">, input: { noun: string; goHome?: () => void }): WizardNav {
  const { t, supported, scanning } = wizard;
  return {
    hint: scanning ? t("convert.hint.scanning", { noun: input.noun }) : supported === 0 ? t("convert.hint.addFile", { noun: input.noun }) : undefined,
    back: input.goHome ? { label: t("common.home"), onClick: input.goHome } : undefined,
    next: {
      label: t("convert.nextOutput"),
      disabled: supported === 0 || scanning,
      busy: scanning,
      busyLabel: t("convert.scanning"),
      blockingMessage: t("convert.scanningFiles"),
      onClick: () => wizard.goTo("setup-output"),
    },
  };
}

export interface OutputStepNavInput {
  /** The nouns of the simple mode's one-click button ("Convert 3 videos"). */
  noun: string;
  nouns: string;
  outputDir: string;
  /** What is wrong with the output settings, shown as the hint; the next step waits until it is mended. */
  problem?: string;
  /** Another reason the next step waits, with no hint of its own (no output chosen). */
  blocked?: boolean;
  preparing: boolean;
  preparingLabel?: string;
  preparingDetail: string;
  /** Plans the batch: a one-click run in simple mode, the Review in advanced mode. */
  prepare: (oneClick: boolean) => void;
}

/**
 * The output step's navigation: back to the sources, and on to the Review
 * (advanced) or the one-click run (simple) once the output settings hold
 * together and a folder is chosen.
 */
export function outputStepNav(wizard: Pick<ModuleWizard<unknown>, "t" | "mode" | "supported" | "goTo">, input: OutputStepNavInput): WizardNav {
  const { t, mode } = wizard;
  const noFolder = input.outputDir.trim() === "";
  const simple = mode === "simple";
  return {
    hint: input.problem ?? (noFolder ? t("convert.hint.folder") : undefined),
    back: { label: t("common.back"), onClick: () => wizard.goTo("setup-source") },
    next: {
      label: simple ? convertButtonLabel(wizard.supported, t, { singular: input.noun, plural: input.nouns }) : t("convert.step.review"),
      disabled: Boolean(input.problem) || input.blocked === true || noFolder || input.preparing,
      busy: input.preparing,
      busyLabel: input.preparingLabel || t("convert.preparing"),
      blockingMessage: t("convert.preparingBatch"),
      blockingDetail: input.preparingDetail,
      onClick: () => input.prepare(simple),
    },
  };
}

/** The line under the source step: how many supported files the sources hold. */
export function SupportedCount({ count, noun, nouns }: { count: number; noun: string; nouns: string }): ReactNode {
  if (count <= 0) return null;
  return (
    <p className="text-xs text-muted-foreground">
      {formatCount(count)} {count === 1 ? noun : nouns}
    </p>
  );
}

export interface RunProgressInput {
  controls: RunControls;
  progressIndex: number;
  total: number;
  workerStats: WorkerStats | null;
  reviewRows: readonly ReviewRow[];
  isProgressPaused: boolean;
  isCancelling: boolean;
}

/** The progress step's figures and controls, the same for every module's run. */
export function runProgressProps(input: RunProgressInput): Omit<ProgressViewProps, "mode" | "lastCompletedRow" | "itemNoun" | "getFormatLabel" | "gradientId" | "encodingTitle" | "heroTitleNoun"> {
  const { controls, progressIndex, total } = input;
  const slotRows = workerSlotRows({ stats: input.workerStats, reviewRows: input.reviewRows, progressIndex, workerCount: controls.workerCount(total), total, paused: input.isProgressPaused });
  return {
    progressIndex,
    reviewReadyCount: total,
    progressValue: progressValue(progressIndex, total),
    activeWorkerRows: slotRows,
    averageFilesPerSecond: averageFilesPerSecond(progressIndex - controls.filesDoneBeforeResume(), controls.elapsedMs()),
    lastStartedWorker: lastStartedWorker(slotRows),
    workerStats: input.workerStats,
    progressPhase: "",
    isProgressPaused: input.isProgressPaused,
    canTogglePlayback: !input.isCancelling,
    onTogglePlayback: () => void controls.togglePause(),
    onCancel: () => void controls.cancel(),
    isCancelling: input.isCancelling,
  };
}
