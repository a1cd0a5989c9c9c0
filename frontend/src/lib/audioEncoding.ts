import type { AudioOutputFormat } from "./audioFormats";

// The audio encoding model: which formats there are, how each is encoded
// (a 1-10 quality scale or a codec value such as a bitrate), which codec
// values are allowed, and the texts that describe or refuse a setting. The
// Output and Review steps, the sample preview, presets and watch folders all
// read the same functions, so a setting means the same thing everywhere.

export type AudioFormatCategory = "lossless" | "general" | "compatibility";

export interface AudioCatalogEntry {
  id: AudioOutputFormat;
  label: string;
  category: AudioFormatCategory;
  extension: string;
  description: string;
}

export const AUDIO_CATEGORY_LABELS: Record<AudioFormatCategory, string> = {
  lossless: "Lossless",
  general: "General",
  compatibility: "Compatibility / legacy",
};

export const audioOutputFormatCatalog: readonly AudioCatalogEntry[] = [
  { id: "wav", label: "WAV", category: "lossless", extension: "wav", description: "Uncompressed masters and DAW handoff." },
  { id: "flac", label: "FLAC", category: "lossless", extension: "flac", description: "Lossless compression. Preserves the original audio exactly while taking less space than WAV." },
  { id: "aiff", label: "AIFF", category: "lossless", extension: "aiff", description: "Lossless interchange for legacy pro workflows." },
  { id: "m4a-alac", label: "M4A Lossless / ALAC", category: "lossless", extension: "m4a", description: "Apple-native lossless library format." },
  { id: "mp3", label: "MP3", category: "general", extension: "mp3", description: "For some car stereos, TVs, receivers, and other devices that don't support OGG Vorbis." },
  { id: "m4a-aac", label: "M4A / AAC", category: "general", extension: "m4a", description: "Widely supported by Apple devices, phones, video software, streaming, and consumer hardware." },
  { id: "ogg-vorbis", label: "OGG Vorbis", category: "general", extension: "ogg", description: "Higher quality at smaller file sizes than MP3. Great support on phones, computers, apps, and games." },
  { id: "ogg-opus", label: "OGG Opus", category: "general", extension: "ogg", description: "Compact OGG files that still sound good." },
  { id: "opus", label: "Opus", category: "general", extension: "opus", description: "More efficient than Vorbis, especially at low bitrates. Great when file size matters." },
  { id: "wma", label: "WMA", category: "compatibility", extension: "wma", description: "Legacy Windows compatibility target." },
  { id: "ac3", label: "AC3", category: "compatibility", extension: "ac3", description: "DVD and home-theater compatibility." },
  { id: "mp2", label: "MP2", category: "compatibility", extension: "mp2", description: "Broadcast and older hardware workflows." },
];

export function catalogLabel(format: string): string {
  return audioOutputFormatCatalog.find((entry) => entry.id === format)?.label ?? format.toUpperCase();
}

export type RateControl = "vbr" | "cbr";
export type EncodingKind = "vbr-cbr" | "vbr-only" | "bitrate" | "compression";
export type EncodingUnit = "kbps" | "q" | "level";

export interface AudioFormatEncodingSpec {
  kind: EncodingKind;
  defaultRateControl: RateControl;
  min: number;
  max: number;
  step: number;
  unit: EncodingUnit;
  defaultValue: number;
}

const SPECS: Partial<Record<string, AudioFormatEncodingSpec>> = {
  mp3: { kind: "vbr-cbr", defaultRateControl: "vbr", min: 32, max: 320, step: 8, unit: "kbps", defaultValue: 128 },
  "m4a-aac": { kind: "vbr-cbr", defaultRateControl: "cbr", min: 32, max: 512, step: 8, unit: "kbps", defaultValue: 256 },
  "ogg-vorbis": { kind: "vbr-only", defaultRateControl: "vbr", min: -1, max: 10, step: 0.1, unit: "q", defaultValue: 4 },
  "ogg-opus": { kind: "bitrate", defaultRateControl: "cbr", min: 16, max: 512, step: 8, unit: "kbps", defaultValue: 64 },
  opus: { kind: "bitrate", defaultRateControl: "cbr", min: 16, max: 512, step: 8, unit: "kbps", defaultValue: 96 },
  wma: { kind: "bitrate", defaultRateControl: "cbr", min: 32, max: 320, step: 8, unit: "kbps", defaultValue: 128 },
  ac3: { kind: "bitrate", defaultRateControl: "cbr", min: 96, max: 640, step: 32, unit: "kbps", defaultValue: 384 },
  mp2: { kind: "bitrate", defaultRateControl: "cbr", min: 32, max: 384, step: 8, unit: "kbps", defaultValue: 192 },
  flac: { kind: "compression", defaultRateControl: "vbr", min: 0, max: 12, step: 1, unit: "level", defaultValue: 5 },
};

export function audioFormatEncodingSpec(format: string): AudioFormatEncodingSpec | undefined {
  return SPECS[format];
}

export type DirectValueConstraint =
  | { type: "range"; min: number; max: number; step: number; unit: EncodingUnit; defaultValue: number }
  | { type: "list"; values: readonly number[]; unit: EncodingUnit; defaultValue: number };

const BITRATE_LISTS: Partial<Record<string, { values: number[]; defaultValue: number }>> = {
  mp3: { values: [32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320], defaultValue: 128 },
  mp2: { values: [32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384], defaultValue: 192 },
  ac3: { values: [96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640], defaultValue: 384 },
  wma: { values: [32, 48, 64, 80, 96, 112, 128, 160, 192, 256, 320], defaultValue: 128 },
};

export function directValueConstraint(format: string, rateControl: RateControl): DirectValueConstraint | undefined {
  const spec = SPECS[format];
  if (!spec) return undefined;
  if (spec.kind === "vbr-cbr" && rateControl === "vbr") {
    if (format === "mp3") return { type: "range", min: 0, max: 9, step: 1, unit: "q", defaultValue: 4 };
    if (format === "m4a-aac") return { type: "range", min: 0.1, max: 10, step: 0.1, unit: "q", defaultValue: 2 };
  }
  const list = BITRATE_LISTS[format];
  if (list) return { type: "list", values: list.values, unit: "kbps", defaultValue: list.defaultValue };
  return { type: "range", min: spec.min, max: spec.max, step: spec.step, unit: spec.unit, defaultValue: spec.defaultValue };
}

export interface FormatEncodingSettings {
  rateControl: RateControl;
  useDirectValue: boolean;
  qualityLevel: number;
  directValue: number;
}

const EPSILON = 0.000001;
const HALF_STEP_FORMATS = new Set(["opus", "ogg-opus", "ogg-vorbis", "m4a-aac"]);

export function qualityStep(format: string): number {
  return HALF_STEP_FORMATS.has(format) ? 0.5 : 1;
}

/** A quality level on the format's 1-10 grid. */
export function clampQualityLevel(format: string, level: number): number {
  const step = qualityStep(format);
  const clamped = Math.min(10, Math.max(1, level));
  return Math.min(10, Math.max(1, Math.round(clamped / step) * step));
}

function roundForStep(value: number, step: number): number {
  return step < 1 ? Math.round(value * 10) / 10 : Math.round(value);
}

export function isAllowedDirectValue(constraint: DirectValueConstraint, value: number): boolean {
  if (!Number.isFinite(value)) return false;
  if (constraint.type === "list") return constraint.values.some((allowed) => Math.abs(allowed - value) <= EPSILON);
  if (value < constraint.min - EPSILON || value > constraint.max + EPSILON) return false;
  const steps = (value - constraint.min) / constraint.step;
  return Math.abs(steps - Math.round(steps)) * constraint.step <= EPSILON;
}

function snapToRange(constraint: Extract<DirectValueConstraint, { type: "range" }>, value: number): number {
  const clamped = Math.min(constraint.max, Math.max(constraint.min, value));
  const grid = constraint.min + Math.round((clamped - constraint.min) / constraint.step) * constraint.step;
  return Math.min(constraint.max, Math.max(constraint.min, roundForStep(grid, constraint.step)));
}

export function nearestAllowedValue(constraint: DirectValueConstraint, value: number): number {
  if (!Number.isFinite(value)) return constraint.defaultValue;
  if (constraint.type === "range") return snapToRange(constraint, value);
  let best = constraint.values[0]!;
  for (const candidate of constraint.values) if (Math.abs(candidate - value) < Math.abs(best - value)) best = candidate;
  return best;
}

export function allowedValues(constraint: DirectValueConstraint): number[] {
  if (constraint.type === "list") return [...constraint.values];
  const values: number[] = [];
  const count = Math.round((constraint.max - constraint.min) / constraint.step);
  for (let k = 0; k <= count; k += 1) {
    const value = roundForStep(constraint.min + k * constraint.step, constraint.step);
    if (value <= constraint.max + EPSILON) values.push(value);
  }
  return values;
}

export function nextAllowedValue(constraint: DirectValueConstraint, current: number, direction: 1 | -1): number {
  const values = allowedValues(constraint);
  if (!Number.isFinite(current)) return direction > 0 ? values[0]! : values[values.length - 1]!;
  if (direction > 0) return values.find((value) => value > current + EPSILON) ?? values[values.length - 1]!;
  for (let index = values.length - 1; index >= 0; index -= 1) if (values[index]! < current - EPSILON) return values[index]!;
  return values[0]!;
}

/** The lowest and highest value a direct-value field can be stepped to. */
export function directValueBounds(constraint: DirectValueConstraint): { min: number; max: number } {
  const values = allowedValues(constraint);
  return { min: values[0]!, max: values[values.length - 1]! };
}

/** How a number field's value came to change. */
export type NumberFieldChangeReason =
  | "input-change"
  | "input-clear"
  | "input-blur"
  | "input-paste"
  | "keyboard"
  | "increment-press"
  | "decrement-press"
  | "wheel"
  | "scrub"
  | "none";

const STEPPING_REASONS: ReadonlySet<NumberFieldChangeReason> = new Set(["keyboard", "increment-press", "decrement-press", "wheel", "scrub"]);

/**
 * The direct value after a number-field change. Typing, pasting and clearing
 * keep what the person entered, even a value the codec refuses, so the
 * validation message can name it once the field is left. Every stepping
 * gesture moves to the next allowed value in its direction instead of the
 * field's plain arithmetic step, which would land between the bitrates of a
 * list or off the grid of a range. A step that the field clamped to its own
 * minimum or maximum (Home, End, or a step past the edge) lands on the
 * lowest or highest allowed value.
 */
export function directValueAfterFieldChange(
  constraint: DirectValueConstraint,
  previous: number,
  proposed: number | null,
  reason: NumberFieldChangeReason,
): number {
  if (!STEPPING_REASONS.has(reason)) return proposed === null ? Number.NaN : proposed;
  if (proposed === null || !Number.isFinite(proposed)) return previous;
  const known = Number.isFinite(previous);
  if (known && Math.abs(proposed - previous) <= EPSILON) return previous;
  const { min, max } = directValueBounds(constraint);
  const fromAbove = known ? previous > proposed : reason === "decrement-press";
  if (proposed <= min + EPSILON && fromAbove) return min;
  if (proposed >= max - EPSILON && !fromAbove) return max;
  return nextAllowedValue(constraint, previous, fromAbove ? -1 : 1);
}

/** Moves a value by Δ: a list steps through its values, a range snaps and adds. */
export function nudgeDirectValue(constraint: DirectValueConstraint, value: number, delta: number): number {
  const start = Number.isFinite(value) ? value : constraint.defaultValue;
  if (delta === 0 || !Number.isFinite(delta)) return start;
  if (constraint.type === "list") {
    let current = start;
    const moves = Math.max(1, Math.round(Math.abs(delta)));
    for (let i = 0; i < moves; i += 1) {
      const next = nextAllowedValue(constraint, current, delta > 0 ? 1 : -1);
      if (Math.abs(next - current) <= EPSILON) break;
      current = next;
    }
    return current;
  }
  return snapToRange(constraint, snapToRange(constraint, start) + delta);
}

export function defaultFormatEncoding(format: string, level = 6): FormatEncodingSettings {
  const spec = SPECS[format];
  if (!spec) return { rateControl: "vbr", useDirectValue: false, qualityLevel: level, directValue: 128 };
  const constraint = directValueConstraint(format, spec.defaultRateControl)!;
  return { rateControl: spec.defaultRateControl, useDirectValue: false, qualityLevel: level, directValue: constraint.defaultValue };
}

export type EncodingByFormat = Readonly<Record<string, Partial<FormatEncodingSettings> | undefined>>;

export function resolveFormatEncoding(format: string, byFormat: EncodingByFormat | undefined, fallbackLevel: number): FormatEncodingSettings {
  const stored = byFormat?.[format];
  if (!stored || typeof stored !== "object") return defaultFormatEncoding(format, fallbackLevel);
  const spec = SPECS[format];
  const level = typeof stored.qualityLevel === "number" && Number.isFinite(stored.qualityLevel)
    ? clampQualityLevel(format, stored.qualityLevel)
    : fallbackLevel;
  const rateControl: RateControl =
    stored.rateControl === "cbr" || stored.rateControl === "vbr" ? stored.rateControl : (spec?.defaultRateControl ?? "vbr");
  const direct = typeof stored.directValue === "number" && Number.isFinite(stored.directValue)
    ? stored.directValue
    : (spec?.defaultValue ?? 128);
  return { rateControl, useDirectValue: Boolean(stored.useDirectValue), qualityLevel: level, directValue: direct };
}

function formatLabelWithRate(format: string, rateControl: RateControl): string {
  const label = catalogLabel(format);
  return SPECS[format]?.kind === "vbr-cbr" ? `${label} ${rateControl.toUpperCase()}` : label;
}

const UNIT_WORDS: Record<EncodingUnit, string> = { kbps: "kbps", level: "compression level", q: "quality" };

function printValue(value: number, step: number): string {
  return step < 1 ? value.toFixed(1) : String(Math.round(value));
}

export function invalidDirectValueMessage(format: string, rateControl: RateControl, value: number | undefined): string {
  const constraint = directValueConstraint(format, rateControl);
  const subject = formatLabelWithRate(format, rateControl);
  if (!constraint) return `Enter a valid ${subject} value.`;
  const unitWord = UNIT_WORDS[constraint.unit];
  if (value === undefined || !Number.isFinite(value)) return `Enter a valid ${subject} ${unitWord}.`;
  if (constraint.type === "list") {
    return `${printValue(value, 1)} is not a valid ${subject} bitrate. Allowed: ${constraint.values.join(", ")} kbps.`;
  }
  const { min, max, step } = constraint;
  const shown = printValue(value, step);
  const range = `Use ${printValue(min, step)} to ${printValue(max, step)}`;
  return step === 1
    ? `${shown} is not a valid ${subject} ${unitWord}. ${range}.`
    : `${shown} is not a valid ${subject} ${unitWord}. ${range} in steps of ${printValue(step, step)}.`;
}

export const INVALID_ENCODINGS_MESSAGE = "Enter a valid bitrate or quality for each selected format.";

/** The Output step's encoding message, or null when every selected format is encodable as set. */
export function validateFormatEncodings(
  formats: readonly string[],
  byFormat: EncodingByFormat | undefined,
  fallbackLevel: number,
  busy = false,
): string | null {
  if (busy) return null;
  for (const format of formats) {
    if (!SPECS[format]) continue;
    const settings = resolveFormatEncoding(format, byFormat, fallbackLevel);
    if (!settings.useDirectValue) continue;
    const constraint = directValueConstraint(format, settings.rateControl);
    if (constraint && !isAllowedDirectValue(constraint, settings.directValue)) return INVALID_ENCODINGS_MESSAGE;
  }
  return null;
}

function printQuality(level: number): string {
  return Number.isInteger(level) ? String(level) : level.toFixed(1);
}

export function directLabel(format: string): string {
  const unit = SPECS[format]?.unit;
  if (unit === "kbps") return "Bitrate";
  if (unit === "level") return "Level";
  return "Value";
}

/** The one-line description of a format's encoding shown in tables and job summaries. */
export function encodingSummary(format: string, settings: FormatEncodingSettings): string {
  const spec = SPECS[format];
  if (!spec) return "--";
  const label = catalogLabel(format);
  if (format === "flac") {
    return settings.useDirectValue ? `${label} | Level ${printValue(settings.directValue, 1)}` : `${label} | Quality ${printQuality(settings.qualityLevel)}/10`;
  }
  const prefix = spec.kind === "vbr-cbr" ? `${settings.rateControl.toUpperCase()} | ` : "";
  if (!settings.useDirectValue) return `${prefix}Quality ${printQuality(settings.qualityLevel)}/10`;
  const constraint = directValueConstraint(format, settings.rateControl);
  const unit = constraint?.unit ?? spec.unit;
  const step = constraint?.type === "range" ? constraint.step : 1;
  const value = printValue(settings.directValue, step);
  if (unit === "kbps") return `${prefix}${value} kbps`;
  if (unit === "level") return `${prefix}Level ${value}`;
  return `${prefix}Value ${value}`;
}

export type ChannelMode = "source" | "stereo" | "mono";
export type LoudnessProfile = "off" | "streaming" | "album" | "voice";
export type TrimSilence = "off" | "edges";

export const CHANNEL_MODE_LABELS: Record<ChannelMode, string> = {
  source: "Match source",
  stereo: "Stereo",
  mono: "Mono (smaller files)",
};

export const LOUDNESS_PROFILE_LABELS: Record<Exclude<LoudnessProfile, "off">, string> = {
  streaming: "Streaming",
  album: "Album",
  voice: "Voice",
};

export const LOUDNESS_TARGETS: Record<Exclude<LoudnessProfile, "off">, number> = { streaming: -14, album: -16, voice: -16 };

export const LOUDNESS_MIN_LUFS = -70;
export const LOUDNESS_MAX_LUFS = -5;

/** A typed target applies while it is inside the range; anything else waits for the field to be left. */
export function liveLoudnessTarget(text: string): number | undefined {
  const value = Number(text);
  if (text.trim() === "" || !Number.isFinite(value)) return undefined;
  return value >= LOUDNESS_MIN_LUFS && value <= LOUDNESS_MAX_LUFS ? value : undefined;
}

/** The target when the field is left: unreadable text keeps the current target, anything else is clamped. */
export function committedLoudnessTarget(text: string, current: number): number {
  const value = Number(text);
  if (text.trim() === "" || !Number.isFinite(value)) return current;
  return Math.min(LOUDNESS_MAX_LUFS, Math.max(LOUDNESS_MIN_LUFS, value));
}

/** The fully resolved encoding of one planned file, as the module receives it. */
export function completeItemEncoding(
  format: string,
  own: Partial<FormatEncodingSettings> | undefined,
  byFormat: EncodingByFormat | undefined,
  fallbackLevel: number,
): FormatEncodingSettings {
  return own ? resolveFormatEncoding(format, { [format]: own }, fallbackLevel) : resolveFormatEncoding(format, byFormat, fallbackLevel);
}
