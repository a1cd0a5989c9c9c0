import { useStoredSettings } from "../../convert-wizard";
import { clampLimit, type ConflictPolicy, type SelfConvertPolicy } from "../../pictures/model/settings";
import type { VideoOutputContainer } from "./formats";
import { DEFAULT_VIDEO_SETTINGS, readVideoSettings, recommendedEncoderCount, VIDEO_SETTINGS_KEY, videoCpuCount, type VideoConvertSettings } from "./settings";

/** The video module's settings record, written back whole on every change. */
export function useVideoSettings() {
  const { settings, update } = useStoredSettings<VideoConvertSettings>(VIDEO_SETTINGS_KEY, readVideoSettings, DEFAULT_VIDEO_SETTINGS);
  const cpuCount = videoCpuCount(typeof navigator === "undefined" ? undefined : navigator.hardwareConcurrency);
  const limit = (value: number | null) => (value === null ? null : (clampLimit(value) ?? null));
  return {
    settings,
    setMaxConcurrentEncoders: (value: number | null) => update({ maxConcurrentEncoders: limit(value) }),
    setFfmpegThreadsPerEncoder: (value: number | null) => update({ ffmpegThreadsPerEncoder: limit(value) }),
    setDefaultConflict: (value: ConflictPolicy) => update({ defaultConflict: value }),
    setDefaultSelfConvert: (value: SelfConvertPolicy) => update({ defaultSelfConvert: value }),
    setDefaultOutputContainer: (value: VideoOutputContainer) => update({ defaultOutputContainer: value }),
    setSkipJunkDirectories: (value: boolean) => update({ skipJunkDirectories: value }),
    reset: () => update({ ...DEFAULT_VIDEO_SETTINGS }),
    hints: { cpuCount, recommended: recommendedEncoderCount(cpuCount) },
  };
}
