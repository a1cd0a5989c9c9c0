import type { TranslateFn } from "../../i18n";

// The Icon Maker's data: the platform targets and their option records, the
// plan both module commands take, pad colour rules, the counts of the
// preflight and generation answers, and when "Generate" may run.

export type IconTarget = "windows-ico" | "macos-icns" | "shell-bundle" | "android" | "ios" | "web-favicon" | "web-pwa";

/** The order of a fresh selection and of the request. */
export const ICON_TARGETS: readonly IconTarget[] = ["windows-ico", "macos-icns", "shell-bundle", "android", "ios", "web-favicon", "web-pwa"];
/** The order of the target list and the review chips. */
export const TARGET_DISPLAY_ORDER: readonly IconTarget[] = ["windows-ico", "macos-icns", "android", "ios", "web-favicon", "web-pwa", "shell-bundle"];

export const TARGET_INFO: Record<IconTarget, { labelKey: string; hint: string; hasOptions: boolean }> = {
  "windows-ico": { labelKey: "icons.target.windows", hint: ".ico", hasOptions: false },
  "macos-icns": { labelKey: "icons.target.macos", hint: ".icns", hasOptions: false },
  "shell-bundle": { labelKey: "icons.target.shell", hint: "icons/", hasOptions: true },
  android: { labelKey: "icons.target.android", hint: "mipmap", hasOptions: true },
  ios: { labelKey: "icons.target.ios", hint: "AppIcon.appiconset", hasOptions: true },
  "web-favicon": { labelKey: "icons.target.webFavicon", hint: "", hasOptions: true },
  "web-pwa": { labelKey: "icons.target.webPwa", hint: "", hasOptions: true },
};

export function isIconTarget(value: unknown): value is IconTarget {
  return typeof value === "string" && (ICON_TARGETS as readonly string[]).includes(value);
}

/** A target's label, or the raw id for one this screen does not know. */
export function targetLabel(t: TranslateFn, target: string): string {
  return isIconTarget(target) ? t(TARGET_INFO[target].labelKey) : target;
}

export interface TargetGroup {
  id: "desktop" | "mobile" | "web" | "shell";
  labelKey: string;
  targets: readonly IconTarget[];
}

export const TARGET_GROUPS: readonly TargetGroup[] = [
  { id: "desktop", labelKey: "icons.group.desktop", targets: ["windows-ico", "macos-icns"] },
  { id: "mobile", labelKey: "icons.group.mobile", targets: ["android", "ios"] },
  { id: "web", labelKey: "icons.group.web", targets: ["web-favicon", "web-pwa"] },
  { id: "shell", labelKey: "icons.group.shell", targets: ["shell-bundle"] },
];

export const ANDROID_DENSITIES = ["mdpi", "hdpi", "xhdpi", "xxhdpi", "xxxhdpi"] as const;
export type AndroidDensity = (typeof ANDROID_DENSITIES)[number];

export interface IconOptions {
  windows: { sizes: number[]; pngForLargeSizes: boolean };
  macos: { includeLegacy: boolean };
  shell: { includeBundlePngs: boolean; includeIco: boolean; includeIcns: boolean; includeMsixTiles: boolean };
  android: {
    backgroundColor: string;
    densities: AndroidDensity[];
    includeLauncher: boolean;
    includeForeground: boolean;
    includeRound: boolean;
    includeAdaptiveXml: boolean;
  };
  ios: { includeAppStore: boolean; includeMacCatalyst: boolean; includeFlatShellLayout: boolean };
  webFavicon: { includePngs: boolean; includeIco: boolean; includeAppleTouch: boolean };
  web: { emitManifestSnippet: boolean };
}

export function defaultIconOptions(): IconOptions {
  return {
    windows: { sizes: [16, 20, 24, 32, 40, 48, 64, 96, 128, 256], pngForLargeSizes: true },
    macos: { includeLegacy: false },
    shell: { includeBundlePngs: true, includeIco: true, includeIcns: true, includeMsixTiles: true },
    android: {
      backgroundColor: "#FFFFFF",
      densities: [...ANDROID_DENSITIES],
      includeLauncher: true,
      includeForeground: true,
      includeRound: true,
      includeAdaptiveXml: true,
    },
    ios: { includeAppStore: true, includeMacCatalyst: false, includeFlatShellLayout: false },
    webFavicon: { includePngs: true, includeIco: true, includeAppleTouch: true },
    web: { emitManifestSnippet: true },
  };
}

/** The option records a person can change, with the plan key each fills and the label key of each switch. */
export type EditableRecord = "shell" | "android" | "ios" | "webFavicon" | "web";
export const TARGET_RECORD: Partial<Record<IconTarget, EditableRecord>> = {
  "shell-bundle": "shell",
  android: "android",
  ios: "ios",
  "web-favicon": "webFavicon",
  "web-pwa": "web",
};

/** A switch's label: a locale key, or a file name shown as it is in every language. */
export interface OptionSwitch {
  key: string;
  labelKey?: string;
  fileName?: string;
}

export const OPTION_SWITCHES: Record<EditableRecord, readonly OptionSwitch[]> = {
  shell: [
    { key: "includeBundlePngs", labelKey: "icons.opt.shellBundlePngs" },
    { key: "includeIco", fileName: "icon.ico" },
    { key: "includeIcns", fileName: "icon.icns" },
    { key: "includeMsixTiles", labelKey: "icons.opt.shellMsix" },
  ],
  android: [
    { key: "includeLauncher", fileName: "ic_launcher.png" },
    { key: "includeForeground", labelKey: "icons.opt.androidForeground" },
    { key: "includeRound", fileName: "ic_launcher_round.png" },
    { key: "includeAdaptiveXml", labelKey: "icons.opt.androidXml" },
  ],
  ios: [
    { key: "includeAppStore", labelKey: "icons.opt.iosAppStore" },
    { key: "includeMacCatalyst", labelKey: "icons.opt.iosCatalyst" },
    { key: "includeFlatShellLayout", labelKey: "icons.opt.iosFlat" },
  ],
  webFavicon: [
    { key: "includePngs", labelKey: "icons.opt.faviconPngs" },
    { key: "includeIco", fileName: "favicon.ico" },
    { key: "includeAppleTouch", fileName: "apple-touch-icon.png (180×180)" },
  ],
  web: [{ key: "emitManifestSnippet", labelKey: "icons.opt.pwaManifest" }],
};

export interface IconSetPlan {
  source: { path: string; padToSquareColor: string; allowUpscale: boolean };
  outputDir: string;
  targets: IconTarget[];
  windows: IconOptions["windows"];
  macos: IconOptions["macos"];
  shell: IconOptions["shell"];
  android: IconOptions["android"];
  ios: IconOptions["ios"];
  webFavicon: IconOptions["webFavicon"];
  web: IconOptions["web"];
  color: { iccOut: "keep"; warnOnGamutLoss: true };
  conflict: "rename";
}

export interface PlanInputs {
  sourcePath: string;
  outputDir: string;
  targets: readonly IconTarget[];
  options: IconOptions;
  padColor: string;
  allowUpscale: boolean;
}

export function buildIconPlan(inputs: PlanInputs): IconSetPlan {
  const { options } = inputs;
  return {
    source: { path: inputs.sourcePath, padToSquareColor: inputs.padColor, allowUpscale: inputs.allowUpscale },
    outputDir: inputs.outputDir,
    targets: [...inputs.targets],
    windows: options.windows,
    macos: options.macos,
    shell: options.shell,
    android: options.android,
    ios: options.ios,
    webFavicon: options.webFavicon,
    web: options.web,
    color: { iccOut: "keep", warnOnGamutLoss: true },
    conflict: "rename",
  };
}

/** Two plans are the same when this text is. */
export function planKey(plan: IconSetPlan): string {
  return JSON.stringify(plan);
}

// ---- Source files -------------------------------------------------------

export const SOURCE_EXTENSIONS = ["png", "jpg", "jpeg", "webp", "svg", "tif", "tiff"] as const;

export function isAcceptedSource(path: string): boolean {
  const match = /\.([^./\\]+)$/.exec(path.trim());
  return match !== null && (SOURCE_EXTENSIONS as readonly string[]).includes(match[1]!.toLowerCase());
}

// ---- Pad colour ---------------------------------------------------------

export const TRANSPARENT = "#00000000";

export function isValidPadColor(colour: string): boolean {
  return /^#(?:[0-9a-f]{6}|[0-9a-f]{8})$/i.test(colour);
}

/** The alpha 0..255 of a valid colour (255 without one); an invalid colour counts as transparent. */
export function padAlpha(colour: string): number {
  if (!isValidPadColor(colour)) return 0;
  return colour.length === 9 ? parseInt(colour.slice(7), 16) : 255;
}

/** The RGB part the colour picker shows. */
export function pickerRgb(colour: string): string {
  return (isValidPadColor(colour) ? colour : TRANSPARENT).slice(0, 7);
}

function hexByte(value: number): string {
  return Math.max(0, Math.min(255, Math.round(value))).toString(16).padStart(2, "0");
}

/** A colour picked in the picker keeps the current alpha; an opaque colour stays plain RGB. */
export function colourFromPicker(picked: string, current: string): string {
  const alpha = padAlpha(current);
  return alpha === 255 ? picked : `${picked}${hexByte(alpha)}`;
}

/** The slider sets the alpha over the RGB part. */
export function colourFromOpacity(alpha: number, current: string): string {
  return `${pickerRgb(current)}${hexByte(alpha)}`;
}

export function opacityPercent(colour: string): number {
  return Math.round((100 * padAlpha(colour)) / 255);
}

export function padNote(t: TranslateFn, colour: string): string {
  const valid = isValidPadColor(colour);
  let note = t("icons.pad.note");
  note += padAlpha(colour) === 0 ? t("icons.pad.fullyTransparent") : t("icons.pad.checkerboard");
  if (!valid) note += t("icons.pad.enterHex");
  return note;
}

// ---- Answers ------------------------------------------------------------

export interface SizeReport {
  target: string;
  requestedSizes: number[];
  missingSizes: number[];
}

export interface IconPreflight {
  sourceWidth: number;
  sourceHeight: number;
  targets: SizeReport[];
}

export interface IconOutput {
  target: string;
  path: string;
  files?: string[];
}

export interface IconSetResult {
  outputs: IconOutput[];
  warnings: string[];
  sizeSummary?: SizeReport[];
}

export interface IconProgress {
  phase: string;
  current: number;
  total: number;
  currentTarget?: string;
  detail?: string;
}

export interface SizeCounts {
  requested: number;
  missing: number;
}

export function sizeCounts(reports: readonly SizeReport[] | undefined): SizeCounts {
  let requested = 0;
  let missing = 0;
  for (const report of reports ?? []) {
    requested += report.requestedSizes?.length ?? 0;
    missing += report.missingSizes?.length ?? 0;
  }
  return { requested, missing };
}

/** After a generation: sizes missing, warnings returned, or fewer targets written than selected. */
export function isIncomplete(result: IconSetResult, selected: number): boolean {
  if (sizeCounts(result.sizeSummary).missing > 0) return true;
  if (result.warnings.length > 0) return true;
  return new Set(result.outputs.map((output) => output.target)).size < selected;
}

export function progressPercent(progress: IconProgress | null): number {
  if (!progress || !(progress.total > 0)) return 0;
  return Math.round((100 * progress.current) / progress.total);
}

export function progressLabel(t: TranslateFn, progress: IconProgress): string {
  const phase = progress.phase.replace(/-/g, " ");
  return progress.currentTarget ? `${phase} · ${targetLabel(t, progress.currentTarget)}` : phase;
}

/** Whether a cancelled run's warnings say so, in either spelling. */
export function warnsOfCancel(warnings: readonly string[]): boolean {
  return warnings.some((warning) => /cancell?ed/i.test(warning));
}

// ---- Generate -----------------------------------------------------------

export type IconStatus = "idle" | "running" | "done" | "error";

export interface GenerateInputs {
  sourcePath: string;
  outputDir: string;
  targets: readonly IconTarget[];
  status: IconStatus;
  padColor: string;
  currentPlanKey: string;
  preflight: { answer: IconPreflight; planKey: string } | null;
  preflightBusy: boolean;
  partialAcknowledged: boolean;
}

export function canGenerate(inputs: GenerateInputs): boolean {
  if (inputs.sourcePath === "" || inputs.outputDir.trim() === "" || inputs.targets.length === 0) return false;
  if (inputs.status === "running" || !isValidPadColor(inputs.padColor)) return false;
  if (!inputs.preflight || inputs.preflight.planKey !== inputs.currentPlanKey || inputs.preflightBusy) return false;
  const { requested, missing } = sizeCounts(inputs.preflight.answer.targets);
  if (requested <= missing) return false;
  return missing === 0 || inputs.partialAcknowledged;
}

export function generateLabel(t: TranslateFn, status: IconStatus, targets: readonly IconTarget[]): string {
  if (status === "done") return t("icons.generateAgain");
  if (targets.length === 1) return t("icons.generateOne", { label: targetLabel(t, targets[0]!) });
  return t("icons.generateMany", { count: targets.length });
}
