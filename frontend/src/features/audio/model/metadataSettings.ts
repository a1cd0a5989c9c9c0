import { localStore, type KeyValueStorage } from "../../../platform/storage";
import { migrateLegacyKey } from "./convertSettings";

// The metadata editor's settings record: the backup default for in-place
// writes and the optional credentials of the online lookups. Each field is
// checked on load and falls back on its own; the record is written whole.

export interface AudioMetadataSettings {
  acoustIdApiKey?: string;
  musicBrainzUserAgent?: string;
  defaultBackupOnInPlaceWrites: boolean;
}

export const AUDIO_METADATA_SETTINGS_KEY = "norvo-audio.metadata-editor-settings.v1";
const LEGACY_KEY = "norvo-game-audio.metadata-editor-settings.v1";

export const DEFAULT_AUDIO_METADATA_SETTINGS: AudioMetadataSettings = { defaultBackupOnInPlaceWrites: false };

function textWithin(value: unknown, max: number): string | undefined {
  return typeof value === "string" && value.length >= 1 && value.length <= max ? value : undefined;
}

export function sanitizeAudioMetadataSettings(value: unknown): AudioMetadataSettings {
  const input = value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  const settings: AudioMetadataSettings = { ...DEFAULT_AUDIO_METADATA_SETTINGS };
  const key = textWithin(input.acoustIdApiKey, 200);
  if (key !== undefined) settings.acoustIdApiKey = key;
  const agent = textWithin(input.musicBrainzUserAgent, 256);
  if (agent !== undefined) settings.musicBrainzUserAgent = agent;
  if (typeof input.defaultBackupOnInPlaceWrites === "boolean") settings.defaultBackupOnInPlaceWrites = input.defaultBackupOnInPlaceWrites;
  return settings;
}

export function loadAudioMetadataSettings(storage: KeyValueStorage = localStore()): AudioMetadataSettings {
  migrateLegacyKey(storage, AUDIO_METADATA_SETTINGS_KEY, LEGACY_KEY);
  try {
    const text = storage.getItem(AUDIO_METADATA_SETTINGS_KEY);
    return sanitizeAudioMetadataSettings(text === null ? undefined : JSON.parse(text));
  } catch {
    return { ...DEFAULT_AUDIO_METADATA_SETTINGS };
  }
}

export function saveAudioMetadataSettings(settings: AudioMetadataSettings, storage: KeyValueStorage = localStore()): void {
  try {
    storage.setItem(AUDIO_METADATA_SETTINGS_KEY, JSON.stringify(sanitizeAudioMetadataSettings(settings)));
  } catch (error) {
    // The record holds a key: only the failure is logged, never the value.
    console.warn("[audio] could not store the metadata settings", error instanceof Error ? error.name : "error");
  }
}
