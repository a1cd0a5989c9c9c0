import {
  buildIconPlan,
  defaultIconOptions,
  ICON_TARGETS,
  isAcceptedSource,
  isIconTarget,
  planKey,
  TRANSPARENT,
  warnsOfCancel,
  type EditableRecord,
  type IconOptions,
  type IconPreflight,
  type IconProgress,
  type IconSetPlan,
  type IconSetResult,
  type IconStatus,
  type IconTarget,
} from "./model";

// The Icon Maker's own state, outside any conversion flow: the source, the
// options, the serialised preflight tied to the plan it checked, and one
// generation at a time.

export type IconStep = "source" | "options" | "review";

/** A sentence of this screen (a locale key) or one that came back from the module. */
export type IconMessage = { key: string } | { text: string };

export interface IconMakerState {
  step: IconStep;
  sourcePath: string;
  outputDir: string;
  targets: IconTarget[];
  options: IconOptions;
  padColor: string;
  allowUpscale: boolean;
  status: IconStatus;
  progress: IconProgress | null;
  fileError: IconMessage | null;
  generationError: IconMessage | null;
  result: IconSetResult | null;
  preflight: { answer: IconPreflight; planKey: string } | null;
  preflightError: string | null;
  preflightBusy: boolean;
  partialAcknowledged: boolean;
  thumbnail: string | null;
}

export interface IconMakerApi {
  previewIconSet<T = unknown>(payload: unknown): Promise<T>;
  makeIconSet<T = unknown>(payload: unknown): Promise<T>;
  cancelIconSet<T = unknown>(payload?: unknown): Promise<T>;
  readThumbnail<T = unknown>(payload: { path: string; maxSize: number }): Promise<T>;
  onPictureEvent(event: string, handler: (payload: unknown) => void): () => void;
}

export interface IconMakerDeps {
  api: IconMakerApi;
  /** The remembered output folder of an earlier visit. */
  initialOutputDir?: string;
  rememberOutputDir?: (folder: string) => void;
  /** The sentence a person reads for a failure, logged under the tag. */
  describeError: (error: unknown, tag: string) => string;
  preflightDelayMs?: number;
}

export const PREFLIGHT_DELAY_MS = 150;

export interface IconPresetSettings {
  targets: IconTarget[];
  shellOpts: IconOptions["shell"];
  androidOpts: IconOptions["android"];
  iosOpts: IconOptions["ios"];
  webFaviconOpts: IconOptions["webFavicon"];
  webPwaOpts: IconOptions["web"];
  allowUpscale: boolean;
  padColor: string;
}

/** A record from a preset over the defaults, keeping only values of the default's type. */
function mergeRecord<T extends object>(base: T, given: unknown): T {
  if (!given || typeof given !== "object" || Array.isArray(given)) return base;
  const out: Record<string, unknown> = { ...(base as unknown as Record<string, unknown>) };
  for (const [key, value] of Object.entries(given as Record<string, unknown>)) {
    const current = (base as unknown as Record<string, unknown>)[key];
    if (current === undefined) continue;
    if (Array.isArray(current) ? Array.isArray(value) : typeof value === typeof current) out[key] = value;
  }
  return out as T;
}

export class IconMakerController {
  private state: IconMakerState;
  private readonly listeners = new Set<() => void>();
  private readonly deps: IconMakerDeps;
  private preflightTimer: ReturnType<typeof setTimeout> | null = null;
  private preflightQueue: Promise<void> = Promise.resolve();
  private preflightSeq = 0;
  private scheduledKey: string | null = null;
  private generating = false;

  constructor(deps: IconMakerDeps) {
    this.deps = deps;
    this.state = {
      step: "source",
      sourcePath: "",
      outputDir: deps.initialOutputDir ?? "",
      targets: [...ICON_TARGETS],
      options: defaultIconOptions(),
      padColor: TRANSPARENT,
      allowUpscale: false,
      status: "idle",
      progress: null,
      fileError: null,
      generationError: null,
      result: null,
      preflight: null,
      preflightError: null,
      preflightBusy: false,
      partialAcknowledged: false,
      thumbnail: null,
    };
  }

  // ---- Store ------------------------------------------------------------

  getState = (): IconMakerState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private set(patch: Partial<IconMakerState>): void {
    this.state = { ...this.state, ...patch };
    for (const listener of this.listeners) listener();
  }

  /** Listens for the module's progress while the screen is shown. */
  attach(): () => void {
    const stop = this.deps.api.onPictureEvent("icon-progress", (payload) => {
      if (this.state.status !== "running" || !payload || typeof payload !== "object") return;
      const p = payload as Partial<IconProgress>;
      if (typeof p.phase !== "string") return;
      this.set({
        progress: {
          phase: p.phase,
          current: Number(p.current) || 0,
          total: Number(p.total) || 0,
          currentTarget: typeof p.currentTarget === "string" ? p.currentTarget : undefined,
          detail: typeof p.detail === "string" ? p.detail : undefined,
        },
      });
    });
    return () => {
      stop();
      if (this.preflightTimer) clearTimeout(this.preflightTimer);
      this.preflightTimer = null;
    };
  }

  plan(): IconSetPlan {
    const s = this.state;
    return buildIconPlan({
      sourcePath: s.sourcePath,
      outputDir: s.outputDir,
      targets: s.targets,
      options: s.options,
      padColor: s.padColor,
      allowUpscale: s.allowUpscale,
    });
  }

  // ---- Source -----------------------------------------------------------

  chooseSource(path: string): void {
    if (path.trim() === "") return;
    const changed = path !== this.state.sourcePath;
    this.set({
      sourcePath: path,
      fileError: null,
      generationError: null,
      result: null,
      status: "idle",
      progress: null,
      step: "options",
      ...(changed ? { thumbnail: null } : {}),
    });
    if (changed) this.loadThumbnail(path);
    this.planChanged();
  }

  /** Desktop drops count only on the source step and while nothing is generating. */
  dropPaths(paths: readonly string[]): void {
    if (this.state.step !== "source" || this.state.status === "running") return;
    const first = paths.find(isAcceptedSource);
    if (first) this.chooseSource(first);
    else this.set({ fileError: { key: "icons.error.dropUnsupported" } });
  }

  /** The browser's file input: a file there has a path only inside the desktop app. */
  chooseFromFileInput(paths: readonly (string | undefined)[]): void {
    const first = paths[0];
    if (first) this.chooseSource(first);
    else if (paths.length > 0) this.set({ fileError: { key: "icons.error.desktopOnly" } });
  }

  private loadThumbnail(path: string): void {
    this.deps.api.readThumbnail<{ mimeType?: string; base64?: string }>({ path, maxSize: 256 }).then(
      (answer) => {
        if (this.state.sourcePath !== path || !answer?.base64) return;
        this.set({ thumbnail: `data:${answer.mimeType ?? "image/png"};base64,${answer.base64}` });
      },
      () => {},
    );
  }

  // ---- Options ----------------------------------------------------------

  setOutputDir(folder: string): void {
    this.set({ outputDir: folder });
    if (folder.trim() !== "") this.deps.rememberOutputDir?.(folder);
    this.planChanged();
  }

  toggleTarget(target: IconTarget, on: boolean): void {
    const has = this.state.targets.includes(target);
    if (has === on) return;
    this.selectTargets(on ? [...this.state.targets, target] : this.state.targets.filter((t) => t !== target));
  }

  selectTargets(targets: readonly IconTarget[]): void {
    this.set({ targets: [...new Set(targets)] });
    this.planChanged();
  }

  setOption<R extends EditableRecord>(record: R, patch: Partial<IconOptions[R]>): void {
    this.set({ options: { ...this.state.options, [record]: { ...this.state.options[record], ...patch } } });
    this.planChanged();
  }

  setPadColor(colour: string): void {
    this.set({ padColor: colour });
    this.planChanged();
  }

  setAllowUpscale(allow: boolean): void {
    this.set({ allowUpscale: allow });
    this.planChanged();
  }

  setPartialAcknowledged(on: boolean): void {
    this.set({ partialAcknowledged: on });
  }

  presetSettings(): IconPresetSettings {
    const { options } = this.state;
    return {
      targets: [...this.state.targets],
      shellOpts: options.shell,
      androidOpts: options.android,
      iosOpts: options.ios,
      webFaviconOpts: options.webFavicon,
      webPwaOpts: options.web,
      allowUpscale: this.state.allowUpscale,
      padColor: this.state.padColor,
    };
  }

  applyPreset(settings: Record<string, unknown>): void {
    const defaults = defaultIconOptions();
    const targets = Array.isArray(settings.targets) ? settings.targets.filter(isIconTarget) : this.state.targets;
    this.set({
      targets: [...new Set(targets)],
      options: {
        ...this.state.options,
        shell: mergeRecord(defaults.shell, settings.shellOpts),
        android: mergeRecord(defaults.android, settings.androidOpts),
        ios: mergeRecord(defaults.ios, settings.iosOpts),
        webFavicon: mergeRecord(defaults.webFavicon, settings.webFaviconOpts),
        web: mergeRecord(defaults.web, settings.webPwaOpts),
      },
      allowUpscale: typeof settings.allowUpscale === "boolean" ? settings.allowUpscale : this.state.allowUpscale,
      padColor: typeof settings.padColor === "string" ? settings.padColor : this.state.padColor,
    });
    this.planChanged();
  }

  // ---- Steps ------------------------------------------------------------

  goTo(step: IconStep): void {
    if (step === this.state.step) return;
    if (this.state.step === "review" && this.state.status === "running") return;
    const patch: Partial<IconMakerState> = { step };
    if (step === "source") patch.fileError = null;
    if (step === "review" || step === "options") {
      patch.generationError = null;
      patch.result = null;
      if (this.state.status === "done" || this.state.status === "error") {
        patch.status = "idle";
        patch.progress = null;
      }
    }
    if (this.state.step === "source") patch.fileError = null;
    this.set(patch);
  }

  // ---- Preflight --------------------------------------------------------

  private planChanged(): void {
    const plan = this.plan();
    const key = planKey(plan);
    if (key === this.scheduledKey) return;
    this.scheduledKey = key;
    const seq = ++this.preflightSeq;
    if (this.preflightTimer) clearTimeout(this.preflightTimer);
    this.preflightTimer = null;
    const hasSource = this.state.sourcePath !== "";
    this.set({ preflight: null, preflightError: null, partialAcknowledged: false, preflightBusy: hasSource });
    if (!hasSource) return;
    this.preflightTimer = setTimeout(() => {
      this.preflightTimer = null;
      this.preflightQueue = this.preflightQueue.then(() => this.runPreflight(plan, key, seq));
    }, this.deps.preflightDelayMs ?? PREFLIGHT_DELAY_MS);
  }

  private async runPreflight(plan: IconSetPlan, key: string, seq: number): Promise<void> {
    if (seq !== this.preflightSeq) return;
    try {
      const answer = await this.deps.api.previewIconSet<IconPreflight>({ plan });
      if (seq !== this.preflightSeq) return;
      const targets = Array.isArray(answer?.targets) ? answer.targets : [];
      this.set({ preflight: { answer: { ...answer, targets }, planKey: key }, preflightBusy: false });
    } catch (error) {
      if (seq !== this.preflightSeq) return;
      this.set({ preflightError: this.deps.describeError(error, "pictures-icons-preflight"), preflightBusy: false });
    }
  }

  // ---- Generation -------------------------------------------------------

  async generate(): Promise<void> {
    if (this.generating) return;
    this.generating = true;
    this.set({ status: "running", generationError: null, fileError: null, progress: null, result: null });
    try {
      const answer = await this.deps.api.makeIconSet<IconSetResult>({ plan: this.plan() });
      const result: IconSetResult = {
        outputs: Array.isArray(answer?.outputs) ? answer.outputs : [],
        warnings: Array.isArray(answer?.warnings) ? answer.warnings.filter((w): w is string => typeof w === "string") : [],
        ...(Array.isArray(answer?.sizeSummary) ? { sizeSummary: answer.sizeSummary } : {}),
      };
      if (result.outputs.length === 0) {
        const key = warnsOfCancel(result.warnings) ? "icons.error.cancelled" : "icons.error.noAssets";
        this.set({ result, status: "error", generationError: { key } });
      } else {
        this.set({ result, status: "done" });
      }
    } catch (error) {
      this.set({ status: "error", generationError: { text: this.deps.describeError(error, "pictures-icons") } });
    } finally {
      this.generating = false;
    }
  }

  cancel(): void {
    this.deps.api.cancelIconSet({ reason: "user-cancel" }).catch(() => {});
  }
}
