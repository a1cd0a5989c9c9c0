import { useStoredSettings } from "../../convert-wizard";
import type { PictureOutputFormat } from "./formats";
import {
  clampLimit,
  DEFAULT_PICTURE_SETTINGS,
  PICTURE_SETTINGS_KEY,
  pictureCpuCount,
  readPictureSettings,
  type ConflictPolicy,
  type PictureConvertSettings,
  type SelfConvertPolicy,
} from "./settings";

/** The picture module's settings record, written back whole on every change. */
export function usePictureSettings() {
  const { settings, update } = useStoredSettings<PictureConvertSettings>(PICTURE_SETTINGS_KEY, readPictureSettings, DEFAULT_PICTURE_SETTINGS);
  const cpuCount = pictureCpuCount(typeof navigator === "undefined" ? undefined : navigator.hardwareConcurrency);
  const limit = (value: number | null) => (value === null ? null : (clampLimit(value) ?? null));
  return {
    settings,
    setMaxConcurrentEncoders: (value: number | null) => update({ maxConcurrentEncoders: limit(value) }),
    setFfmpegThreadsPerEncoder: (value: number | null) => update({ ffmpegThreadsPerEncoder: limit(value) }),
    setDefaultConflict: (value: ConflictPolicy) => update({ defaultConflict: value }),
    setDefaultSelfConvert: (value: SelfConvertPolicy) => update({ defaultSelfConvert: value }),
    setDefaultOutputFormat: (value: PictureOutputFormat) => update({ defaultOutputFormat: value }),
    setSkipJunkDirectories: (value: boolean) => update({ skipJunkDirectories: value }),
    reset: () => update({ ...DEFAULT_PICTURE_SETTINGS }),
    hints: { cpuCount, recommended: cpuCount, recommendedThreadsPerEncoder: 1 },
  };
}
