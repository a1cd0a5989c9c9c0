import { moduleCpuCount, readModuleSettings, type SharedConvertSettings } from "../../convert-wizard";
import { isVideoOutputContainer, type VideoOutputContainer } from "./formats";

// The video module's defaults for new conversion sessions, kept in the
// page's local storage.

export const VIDEO_SETTINGS_KEY = "norvo-video.convert-settings.v1";

export interface VideoConvertSettings extends SharedConvertSettings {
  defaultOutputContainer: VideoOutputContainer;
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
  return readModuleSettings(text, DEFAULT_VIDEO_SETTINGS, (record, settings) => {
    if (isVideoOutputContainer(record.defaultOutputContainer)) settings.defaultOutputContainer = record.defaultOutputContainer;
  });
}

export const videoCpuCount = moduleCpuCount;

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
