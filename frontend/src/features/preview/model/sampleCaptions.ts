import { clampQualityLevel, directValueConstraint, nearestAllowedValue, qualityStep, type FormatEncodingSettings } from "../../../lib/audioEncoding";

// The lines under the source and sample players, and the quality slider's
// scale for each format.

export interface BitrateFacts {
  bitrateKbps?: number;
  lossless?: boolean;
  rateControl?: string | null;
  codec?: string;
}

export function bitrateCaption({ bitrateKbps, lossless, rateControl, codec }: BitrateFacts): string {
  const known = typeof bitrateKbps === "number" && Number.isFinite(bitrateKbps) && bitrateKbps > 0;
  const k = known ? Math.round(bitrateKbps) : 0;
  if (lossless) return known ? `${k} kbps avg · lossless` : "Lossless";
  if (!known) return codec ? `${codec} · unknown bitrate` : "-";
  if (rateControl === "vbr") return `${k} kbps avg · VBR`;
  if (rateControl === "cbr") return `${k} kbps · CBR`;
  return `${k} kbps`;
}

export function sizeCaption(bytes: number | undefined): string {
  if (typeof bytes !== "number" || !Number.isFinite(bytes) || bytes < 0) return "-";
  if (bytes < 1024) return `${Math.round(bytes)} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

export interface QualityScale {
  min: number;
  max: number;
  step: number;
  /** The slider moves the encoder's own value (Vorbis quality) rather than the 1-10 level. */
  direct: boolean;
}

export function qualityScale(format: string): QualityScale {
  if (format === "ogg-vorbis") return { min: -1, max: 10, step: 0.1, direct: true };
  return { min: 1, max: 10, step: qualityStep(format), direct: false };
}

/** Where the slider stands for an encoding. */
export function sliderValue(format: string, encoding: FormatEncodingSettings): number {
  const scale = qualityScale(format);
  // Vorbis quality and the 1-10 level share a scale, so a level stands where its number is.
  if (scale.direct && encoding.useDirectValue) return encoding.directValue;
  return encoding.qualityLevel;
}

/** The encoding a released slider commits: Vorbis snaps to its direct grid, the others to their quality grid. */
export function encodingForSlider(format: string, value: number, current: FormatEncodingSettings): FormatEncodingSettings {
  if (qualityScale(format).direct) {
    const constraint = directValueConstraint(format, "vbr");
    const direct = constraint ? nearestAllowedValue(constraint, value) : value;
    return { ...current, rateControl: "vbr", useDirectValue: true, directValue: direct };
  }
  return { ...current, useDirectValue: false, qualityLevel: clampQualityLevel(format, value) };
}

/** The "n/10" badge beside "Preview quality". */
export function qualityBadge(format: string, value: number): string {
  const scale = qualityScale(format);
  const shown = scale.step < 1 ? Number(value.toFixed(1)) : Math.round(value);
  return `${shown}/10`;
}
