import { moduleCpuCount, readModuleSettings, type SharedConvertSettings } from "../../convert-wizard";
import { pictureOutputFormats, type PictureOutputFormat } from "./formats";

// The picture module's defaults for new conversion sessions, kept in the
// page's local storage.

export const PICTURE_SETTINGS_KEY = "norvo-pictures.convert-settings.v1";

export type { ConflictPolicy, SelfConvertPolicy } from "../../convert-wizard";
export { clampLimit } from "../../convert-wizard";

export interface PictureConvertSettings extends SharedConvertSettings {
  defaultOutputFormat: PictureOutputFormat;
}

export const DEFAULT_PICTURE_SETTINGS: PictureConvertSettings = {
  maxConcurrentEncoders: null,
  ffmpegThreadsPerEncoder: null,
  defaultConflict: "rename",
  defaultSelfConvert: "ask",
  defaultOutputFormat: "jpeg",
  skipJunkDirectories: true,
};

export function readPictureSettings(text: string | null): PictureConvertSettings {
  return readModuleSettings(text, DEFAULT_PICTURE_SETTINGS, (record, settings) => {
    if ((pictureOutputFormats as readonly string[]).includes(record.defaultOutputFormat as string)) {
      settings.defaultOutputFormat = record.defaultOutputFormat as PictureOutputFormat;
    }
  });
}

export const pictureCpuCount = moduleCpuCount;
