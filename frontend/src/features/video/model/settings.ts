import { clampLimit, pictureCpuCount, type ConflictPolicy, type SelfConvertPolicy } from "../../pictures/model/settings";
import { isVideoOutputContainer, type VideoOutputContainer } from "./formats";

// The video module's defaults for new conversion sessions, kept in the
// page's local storage.

export const VIDEO_SETTINGS_KEY = "norvo-video.convert-settings.v1";

export interface VideoConvertSettings {
  maxConcurrentEncoders: number | null;
  ffmpegThreadsPerEncoder: number | null;
  defaultConflict: ConflictPolicy;
  defaultSelfConvert: SelfConvertPolicy;
  defaultOutputContainer: VideoOutputContainer;
  skipJunkDirectories: boolean;
}

export const DEFAULT_VIDEO_SETTINGS: VideoConvertSettings = {
  maxConcurrentEncoders: null,
  ffmpegThreadsPerEncoder: null,
  defaultConflict: "rename",
  defaultSelfConvert: "ask",
  defaultOutputContainer: "mp4",
  skipJunkDirectories: true,
};

export function readVideoSettings(text: string | null): VideoConvertSettings {
  const settings = { ...DEFAULT_VIDEO_SETTINGS };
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
  if (isVideoOutputContainer(record.defaultOutputContainer)) settings.defaultOutputContainer = record.defaultOutputContainer;
  if (typeof record.skipJunkDirectories === "boolean") settings.skipJunkDirectories = record.skipJunkDirectories;
  return settings;
}

export const videoCpuCount = pictureCpuCount;

/** Video encoders are heavy: a quarter of the cores, from 1 to 4. */
export function recommendedEncoderCount(cpuCount: number): number {
  return Math.min(4, Math.max(1, Math.ceil(cpuCount / 4)));
}

/** The threads field's value: the setting, else the cores shared by the encoders. */
export function shownThreadsPerEncoder(settings: VideoConvertSettings, cpuCount: number): number {
  const encoders = settings.maxConcurrentEncoders ?? recommendedEncoderCount(cpuCount);
  return settings.ffmpegThreadsPerEncoder ?? Math.max(1, Math.floor(cpuCount / encoders));
}

/** "≤ <encoders × cpu>" while threads are automatic, else encoders × threads. */
export function cpuPressureText(settings: VideoConvertSettings, cpuCount: number): string {
  const encoders = settings.maxConcurrentEncoders ?? recommendedEncoderCount(cpuCount);
  if (settings.ffmpegThreadsPerEncoder === null) return `≤ ${encoders * cpuCount}`;
  return String(encoders * settings.ffmpegThreadsPerEncoder);
}
