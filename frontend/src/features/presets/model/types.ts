// A saved preset belongs to exactly one tool ("operation") and carries only
// that tool's settings; a preset file moves presets between machines.

export type PresetOperation =
  | "audio.convert"
  | "audio.compress"
  | "audio.rip"
  | "audio.metadata"
  | "audio.migrate"
  | "pictures.convert"
  | "pictures.compress"
  | "pictures.optimize-web"
  | "pictures.icons"
  | "video.convert"
  | "video.compress"
  | "video.thumbnails"
  | "video.clip"
  | "video.streams"
  | "cleanup.discover"
  | "cleanup.rename"
  | "cleanup.loudness"
  | "cleanup.metadata"
  | "cleanup.pictures";

export type PresetSettings = Record<string, unknown>;

export interface SavedPreset {
  id: string;
  name: string;
  description: string;
  revision: number;
  operation: PresetOperation;
  settings: PresetSettings;
}

export interface PresetFile {
  kind: "norvo-suite-presets";
  schemaVersion: 1;
  presets: SavedPreset[];
}

export const PRESET_DESCRIPTION = "Custom settings saved in Norvo.";
export const PRESET_FILE_MAX_BYTES = 1_048_576;
