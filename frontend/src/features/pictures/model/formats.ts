// The picture formats and how each output format's encoding is chosen,
// checked, summarised and shown on a slider.

import type { OutputFormatCard } from "../../convert-wizard";

export const pictureOutputFormats = [
  "jpeg", "png", "webp", "avif", "heic", "jxl", "gif", "bmp", "tiff", "tga", "ppm", "exr", "hdr", "dds", "psd", "svg",
] as const;
export type PictureOutputFormat = (typeof pictureOutputFormats)[number];

export const rawPictureFormats = ["cr2", "cr3", "nef", "arw", "sr2", "dng", "orf", "rw2", "pef", "raf"] as const;

const LABELS: Record<string, string> = {
  jpeg: "JPEG", png: "PNG", webp: "WebP", avif: "AVIF", heic: "HEIC/HEIF", jxl: "JPEG XL", gif: "GIF", bmp: "BMP",
  tiff: "TIFF", tga: "TGA", ppm: "PPM", exr: "OpenEXR", hdr: "HDR", dds: "DDS", psd: "PSD", svg: "SVG",
};

export function pictureFormatLabel(id: string): string {
  return LABELS[id] ?? id.toUpperCase();
}

export const pictureSearchFormats: readonly string[] = [...pictureOutputFormats, ...rawPictureFormats];

export const pictureExtensionFormats: Readonly<Record<string, string>> = {
  jpg: "jpeg", jpeg: "jpeg", jpe: "jpeg", jfif: "jpeg", png: "png", webp: "webp", avif: "avif", heic: "heic", heif: "heic",
  jxl: "jxl", gif: "gif", bmp: "bmp", dib: "bmp", tif: "tiff", tiff: "tiff", tga: "tga", targa: "tga", ppm: "ppm", pgm: "ppm",
  pbm: "ppm", exr: "exr", hdr: "hdr", dds: "dds", psd: "psd", svg: "svg",
  ...Object.fromEntries(rawPictureFormats.map((raw) => [raw, raw])),
};

export type PictureCatalogColumn = "Common and web" | "Photography and print" | "Specialist";

export interface PictureCatalogEntry {
  id: string;
  column: PictureCatalogColumn;
  extension: string;
  purpose: string;
}

/** The formats the advanced output panel offers, in its three columns (PSD and SVG are valid ids without a row). */
export const pictureOutputCatalog: readonly PictureCatalogEntry[] = [
  { id: "jpeg", column: "Common and web", extension: "jpg", purpose: "Photos and sharing" },
  { id: "png", column: "Common and web", extension: "png", purpose: "Graphics and transparency" },
  { id: "webp", column: "Common and web", extension: "webp", purpose: "Modern web images" },
  { id: "avif", column: "Common and web", extension: "avif", purpose: "Smallest web images" },
  { id: "gif", column: "Common and web", extension: "gif", purpose: "Simple animation" },
  { id: "heic", column: "Photography and print", extension: "heic", purpose: "Apple photos" },
  { id: "tiff", column: "Photography and print", extension: "tiff", purpose: "Editing, print, and archival" },
  { id: "jxl", column: "Photography and print", extension: "jxl", purpose: "High-quality archival" },
  { id: "exr", column: "Specialist", extension: "exr", purpose: "HDR compositing" },
  { id: "hdr", column: "Specialist", extension: "hdr", purpose: "HDR imaging" },
  { id: "dds", column: "Specialist", extension: "dds", purpose: "Game textures" },
  { id: "tga", column: "Specialist", extension: "tga", purpose: "Graphics pipelines" },
  { id: "bmp", column: "Specialist", extension: "bmp", purpose: "Basic bitmap compatibility" },
  { id: "ppm", column: "Specialist", extension: "ppm", purpose: "Raw pixel data" },
];

export const pictureCatalogColumns: readonly PictureCatalogColumn[] = ["Common and web", "Photography and print", "Specialist"];

/** One simple-mode card per format; the card's title is the format's own label. */
function formatCard(format: PictureOutputFormat, subtitle: string, recommended = false): OutputFormatCard {
  const label = pictureFormatLabel(format);
  return { id: format, meta: label, title: label, subtitle, formats: [format], ...(recommended ? { recommended } : {}) };
}

/** The simple mode's output cards: each picks exactly one format. */
export const pictureFormatCards: readonly OutputFormatCard[] = [
  formatCard("jpeg", "Photos and maximum compatibility.", true),
  formatCard("png", "Screenshots, graphics, and transparency."),
  formatCard("webp", "Great quality with smaller files."),
  formatCard("avif", "Very small files with modern compression."),
  formatCard("tiff", "Editing, print, and archival."),
  formatCard("heic", "Efficient photos for Apple devices."),
];

/**
 * The cards this computer can honour. An empty list of writable formats means
 * the module has not said yet, and every card stays, as in the advanced panel.
 */
export function offeredPictureFormatCards(writableFormats: readonly string[]): OutputFormatCard[] {
  if (writableFormats.length === 0) return [...pictureFormatCards];
  return pictureFormatCards.filter((card) => card.formats.every((format) => writableFormats.includes(format)));
}

export const pictureExtensionList = Object.keys(pictureExtensionFormats).map((ext) => `.${ext}`).join(",");

export interface PictureEncoding {
  preset: "high" | "custom" | "lossless";
  qualityValue: number;
  lossless: boolean;
}

export interface PictureQualitySpec {
  kind: "qscale" | "compression" | "quality" | "crf" | "distance";
  min: number;
  max: number;
  step: number;
  defaultValue: number;
  lowerIsBetter: boolean;
  supportsLossless: boolean;
  controlLabel: string;
  valueSuffix: string;
}

export const pictureQualitySpecs: Readonly<Record<string, PictureQualitySpec>> = {
  jpeg: { kind: "qscale", min: 2, max: 31, step: 1, defaultValue: 6, lowerIsBetter: true, supportsLossless: false, controlLabel: "Quality (q:v)", valueSuffix: "q:v" },
  png: { kind: "compression", min: 0, max: 9, step: 1, defaultValue: 6, lowerIsBetter: false, supportsLossless: false, controlLabel: "Compression", valueSuffix: "level" },
  webp: { kind: "quality", min: 0, max: 100, step: 1, defaultValue: 85, lowerIsBetter: false, supportsLossless: true, controlLabel: "Quality", valueSuffix: "" },
  avif: { kind: "crf", min: 0, max: 63, step: 1, defaultValue: 9, lowerIsBetter: true, supportsLossless: true, controlLabel: "CRF", valueSuffix: "crf" },
  heic: { kind: "crf", min: 0, max: 51, step: 1, defaultValue: 8, lowerIsBetter: true, supportsLossless: true, controlLabel: "CRF", valueSuffix: "crf" },
  jxl: { kind: "distance", min: 0, max: 15, step: 0.1, defaultValue: 2.3, lowerIsBetter: true, supportsLossless: true, controlLabel: "Distance", valueSuffix: "" },
};

export const GENERIC_PICTURE_ENCODING: PictureEncoding = { preset: "high", qualityValue: 85, lossless: false };

export function defaultPictureEncoding(format: string): PictureEncoding {
  const spec = pictureQualitySpecs[format];
  return spec ? { preset: "high", qualityValue: spec.defaultValue, lossless: false } : { ...GENERIC_PICTURE_ENCODING };
}

export function normalizePictureValue(format: string, value: number): number {
  const spec = pictureQualitySpecs[format];
  if (!spec) return Number.isFinite(value) ? Math.round(value) : 85;
  if (!Number.isFinite(value)) return spec.defaultValue;
  const clamped = Math.min(spec.max, Math.max(spec.min, value));
  if (spec.step === 1) return Math.round(clamped);
  const snapped = spec.min + Math.round((clamped - spec.min) / spec.step) * spec.step;
  return Math.round(snapped * 10) / 10;
}

export function normalizePictureEncoding(format: string, encoding: PictureEncoding): PictureEncoding {
  const spec = pictureQualitySpecs[format];
  const lossless = Boolean(encoding.lossless && spec?.supportsLossless);
  return { preset: lossless ? "lossless" : encoding.preset, qualityValue: normalizePictureValue(format, encoding.qualityValue), lossless };
}

export function pictureEncodingForFormat(format: string, byFormat: Readonly<Record<string, PictureEncoding>>): PictureEncoding {
  const stored = byFormat[format];
  return stored ? normalizePictureEncoding(format, stored) : defaultPictureEncoding(format);
}

const EPSILON = 0.000001;

/** Why a typed value is refused, or null when it is valid. */
export function pictureValueProblem(format: string, value: number): string | null {
  const spec = pictureQualitySpecs[format];
  if (!spec) return "This format has no quality settings.";
  const name = `${pictureFormatLabel(format)} ${spec.controlLabel.toLowerCase()}`;
  if (!Number.isFinite(value)) return `Enter a valid ${name}.`;
  const inRange = value >= spec.min - EPSILON && value <= spec.max + EPSILON;
  const steps = (value - spec.min) / spec.step;
  const onStep = spec.step === 1 ? Number.isInteger(value) : Math.abs(steps - Math.round(steps)) * spec.step <= EPSILON;
  if (inRange && onStep) return null;
  return spec.step === 1
    ? `${name} must be an integer from ${spec.min} to ${spec.max}.`
    : `${name} must be ${spec.min} to ${spec.max} in steps of ${spec.step}.`;
}

export function pictureEncodingSummary(format: string, encoding: PictureEncoding): string {
  const spec = pictureQualitySpecs[format];
  if (encoding.lossless && spec?.supportsLossless) return "Lossless";
  if (!spec) return "Fixed encoding";
  const value = normalizePictureValue(format, encoding.qualityValue);
  const shown = format === "jxl" ? value.toFixed(1) : String(value);
  switch (spec.kind) {
    case "qscale":
      return `Quality (q:v ${shown})`;
    case "compression":
      return `Compression ${shown}`;
    case "quality":
      return `Quality ${shown}`;
    case "crf":
      return `Quality (CRF ${shown})`;
    case "distance":
      return `Quality (distance ${shown})`;
  }
}

/** What a Review row says about its encoding: the row's own quality, else its format's. */
export function pictureRowEncodingSummary(row: { outputFormat: string; outputEncoding?: unknown }, byFormat: Readonly<Record<string, PictureEncoding>>): string {
  const own = isPictureEncoding(row.outputEncoding) ? row.outputEncoding : undefined;
  return pictureEncodingSummary(row.outputFormat, own ?? pictureEncodingForFormat(row.outputFormat, byFormat));
}

function isPictureEncoding(value: unknown): value is PictureEncoding {
  return typeof value === "object" && value !== null && typeof (value as PictureEncoding).qualityValue === "number";
}

/** Sliders run so that right is always better. */
export function pictureSliderPosition(format: string, value: number): number {
  const spec = pictureQualitySpecs[format];
  if (!spec || !spec.lowerIsBetter) return value;
  const position = spec.max + spec.min - value;
  return format === "jxl" ? Math.round(position * 10) / 10 : position;
}

export function pictureValueFromSlider(format: string, position: number): number {
  const spec = pictureQualitySpecs[format];
  if (!spec || !spec.lowerIsBetter) return normalizePictureValue(format, position);
  return normalizePictureValue(format, spec.max + spec.min - position);
}

export function fixedEncodingNote(formats: readonly string[]): string | null {
  const fixed = formats.filter((format) => !pictureQualitySpecs[format]).map(pictureFormatLabel);
  if (fixed.length === 0) return null;
  if (fixed.length === 1) return `${fixed[0]} uses fixed encoding (no quality control).`;
  if (fixed.length === 2) return `${fixed[0]} and ${fixed[1]} use fixed encoding (no quality control).`;
  return `${fixed.slice(0, -1).join(", ")}, and ${fixed[fixed.length - 1]} use fixed encoding (no quality control).`;
}
