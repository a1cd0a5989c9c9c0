import { localStore, type KeyValueStorage } from "../../../platform/storage";

// The audio convert settings record: conflict policies, the share of the
// processor a run may use, and the default output folder. Each field is
// checked when loaded and falls back on its own, and the record is written
// back whole on every change.

export type AudioConflictPolicy = "prompt" | "overwrite" | "rename" | "skip";
export type AudioSelfConvertPolicy = "prompt" | "rename" | "skip";

export interface AudioConvertSettings {
  dedupeInputs: boolean;
  defaultConflictPolicy: AudioConflictPolicy;
  defaultSelfConvertPolicy: AudioSelfConvertPolicy;
  convertWorkerCpuPercent: number;
  savePlayableValidationFailures: boolean;
  skipJunkDirectories: boolean;
  defaultOutputDir?: string;
}

export const AUDIO_CONVERT_SETTINGS_KEY = "norvo-audio.convert-settings.v1";
const LEGACY_KEY = "norvo-game-audio.convert-settings.v1";

export const DEFAULT_AUDIO_CONVERT_SETTINGS: AudioConvertSettings = {
  dedupeInputs: true,
  defaultConflictPolicy: "prompt",
  defaultSelfConvertPolicy: "prompt",
  convertWorkerCpuPercent: 100,
  savePlayableValidationFailures: true,
  skipJunkDirectories: true,
};

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

export function sanitizeAudioConvertSettings(value: unknown): AudioConvertSettings {
  const input = isRecord(value) ? value : {};
  const settings: AudioConvertSettings = { ...DEFAULT_AUDIO_CONVERT_SETTINGS };
  if (typeof input.dedupeInputs === "boolean") settings.dedupeInputs = input.dedupeInputs;
  if (["prompt", "overwrite", "rename", "skip"].includes(input.defaultConflictPolicy as string)) {
    settings.defaultConflictPolicy = input.defaultConflictPolicy as AudioConflictPolicy;
  }
  if (["prompt", "rename", "skip"].includes(input.defaultSelfConvertPolicy as string)) {
    settings.defaultSelfConvertPolicy = input.defaultSelfConvertPolicy as AudioSelfConvertPolicy;
  }
  if (typeof input.convertWorkerCpuPercent === "number" && Number.isFinite(input.convertWorkerCpuPercent)) {
    settings.convertWorkerCpuPercent = Math.min(100, Math.max(10, Math.round(input.convertWorkerCpuPercent)));
  }
  if (typeof input.savePlayableValidationFailures === "boolean") settings.savePlayableValidationFailures = input.savePlayableValidationFailures;
  if (typeof input.skipJunkDirectories === "boolean") settings.skipJunkDirectories = input.skipJunkDirectories;
  if (typeof input.defaultOutputDir === "string" && input.defaultOutputDir.trim() !== "") {
    settings.defaultOutputDir = input.defaultOutputDir.trim();
  }
  return settings;
}

/** Fills the key once from its legacy twin, which is then removed. */
export function migrateLegacyKey(storage: KeyValueStorage, key: string, legacy: string): void {
  try {
    if (storage.getItem(key) !== null) return;
    const old = storage.getItem(legacy);
    if (old === null) return;
    storage.setItem(key, old);
    storage.removeItem(legacy);
  } catch {
    // Storage that cannot be read has nothing to migrate.
  }
}

export function loadAudioConvertSettings(storage: KeyValueStorage = localStore()): AudioConvertSettings {
  migrateLegacyKey(storage, AUDIO_CONVERT_SETTINGS_KEY, LEGACY_KEY);
  try {
    const text = storage.getItem(AUDIO_CONVERT_SETTINGS_KEY);
    return sanitizeAudioConvertSettings(text === null ? undefined : JSON.parse(text));
  } catch {
    return { ...DEFAULT_AUDIO_CONVERT_SETTINGS };
  }
}

export function saveAudioConvertSettings(settings: AudioConvertSettings, storage: KeyValueStorage = localStore()): void {
  try {
    storage.setItem(AUDIO_CONVERT_SETTINGS_KEY, JSON.stringify(settings));
  } catch (error) {
    console.warn("[audio] could not store the convert settings", error);
  }
}

/** Merges a partial record; an empty default folder changes nothing. */
export function patchAudioConvertSettings(current: AudioConvertSettings, patch: Partial<AudioConvertSettings>): AudioConvertSettings {
  const merged: Record<string, unknown> = { ...current, ...patch };
  if (typeof patch.defaultOutputDir === "string" && patch.defaultOutputDir.trim() === "") merged.defaultOutputDir = current.defaultOutputDir;
  return sanitizeAudioConvertSettings(merged);
}
