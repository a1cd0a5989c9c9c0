import { pictureOutputFormats, type PictureOutputFormat } from "./formats";

// The picture module's defaults for new conversion sessions, kept in the
// page's local storage.

export const PICTURE_SETTINGS_KEY = "norvo-pictures.convert-settings.v1";

export type ConflictPolicy = "ask" | "rename" | "overwrite" | "skip";
export type SelfConvertPolicy = "ask" | "rename" | "skip";

export interface PictureConvertSettings {
  maxConcurrentEncoders: number | null;
  ffmpegThreadsPerEncoder: number | null;
  defaultConflict: ConflictPolicy;
  defaultSelfConvert: SelfConvertPolicy;
  defaultOutputFormat: PictureOutputFormat;
  skipJunkDirectories: boolean;
}

export const DEFAULT_PICTURE_SETTINGS: PictureConvertSettings = {
  maxConcurrentEncoders: null,
  ffmpegThreadsPerEncoder: null,
  defaultConflict: "rename",
  defaultSelfConvert: "ask",
  defaultOutputFormat: "jpeg",
  skipJunkDirectories: true,
};

/** A worker limit: null stays automatic; a finite number is rounded and clamped to 1..64; anything else is refused (undefined). */
export function clampLimit(value: unknown): number | null | undefined {
  if (value === null) return null;
  if (typeof value !== "number" || !Number.isFinite(value)) return undefined;
  return Math.min(64, Math.max(1, Math.round(value)));
}

export function readPictureSettings(text: string | null): PictureConvertSettings {
  const settings = { ...DEFAULT_PICTURE_SETTINGS };
  if (!text) return settings;
  let stored: unknown;
  try {
    stored = JSON.parse(text);
  } catch {
    return settings;
  }
  if (!stored || typeof stored !== "object" || Array.isArray(stored)) return settings;
  const record = stored as Record<string, unknown>;
  for (const key of ["maxConcurrentEncoders", "ffmpegThreadsPerEncoder"] as const) {
    const limit = clampLimit(record[key]);
    if (limit !== undefined) settings[key] = limit;
  }
  if (["ask", "rename", "overwrite", "skip"].includes(record.defaultConflict as string)) {
    settings.defaultConflict = record.defaultConflict as ConflictPolicy;
  }
  if (["ask", "rename", "skip"].includes(record.defaultSelfConvert as string)) {
    settings.defaultSelfConvert = record.defaultSelfConvert as SelfConvertPolicy;
  }
  if ((pictureOutputFormats as readonly string[]).includes(record.defaultOutputFormat as string)) {
    settings.defaultOutputFormat = record.defaultOutputFormat as PictureOutputFormat;
  }
  if (typeof record.skipJunkDirectories === "boolean") settings.skipJunkDirectories = record.skipJunkDirectories;
  return settings;
}

export function pictureCpuCount(hardwareConcurrency: unknown): number {
  return typeof hardwareConcurrency === "number" && hardwareConcurrency > 0 ? hardwareConcurrency : 4;
}
