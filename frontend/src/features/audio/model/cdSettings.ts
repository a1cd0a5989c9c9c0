import { localStore, type KeyValueStorage } from "../../../platform/storage";
import { migrateLegacyKey } from "./convertSettings";

// The CD and DVD settings record: the Discogs token used for album look-ups,
// cover art and rip defaults. Each field is checked when loaded and falls
// back on its own, and the record is written back whole on every change.

export type PreferredArtSize = "small" | "large" | "original";

export interface AudioCdSettings {
  discogsToken?: string;
  preferredArtSize: PreferredArtSize;
  secureRipMode: boolean;
  defaultFolderTemplate: string;
  defaultFileTemplate: string;
  embedArtByDefault: boolean;
}

export const AUDIO_CD_SETTINGS_KEY = "norvo-audio.cd-settings.v1";
const LEGACY_KEY = "norvo-game-audio.cd-settings.v1";

export const DEFAULT_AUDIO_CD_SETTINGS: AudioCdSettings = {
  preferredArtSize: "large",
  secureRipMode: true,
  defaultFolderTemplate: "{albumArtist}/{album} ({year})",
  defaultFileTemplate: "{trackNumber} - {title}",
  embedArtByDefault: true,
};

const ART_SIZES: readonly string[] = ["small", "large", "original"];
const MAX_TOKEN_LENGTH = 200;
const MAX_TEMPLATE_LENGTH = 512;

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

function textUpTo(value: unknown, max: number): value is string {
  return typeof value === "string" && value.length >= 1 && value.length <= max;
}

export function sanitizeAudioCdSettings(value: unknown): AudioCdSettings {
  const input = isRecord(value) ? value : {};
  const settings: AudioCdSettings = { ...DEFAULT_AUDIO_CD_SETTINGS };
  if (textUpTo(input.discogsToken, MAX_TOKEN_LENGTH)) settings.discogsToken = input.discogsToken;
  if (ART_SIZES.includes(input.preferredArtSize as string)) settings.preferredArtSize = input.preferredArtSize as PreferredArtSize;
  if (typeof input.secureRipMode === "boolean") settings.secureRipMode = input.secureRipMode;
  if (textUpTo(input.defaultFolderTemplate, MAX_TEMPLATE_LENGTH)) settings.defaultFolderTemplate = input.defaultFolderTemplate;
  if (textUpTo(input.defaultFileTemplate, MAX_TEMPLATE_LENGTH)) settings.defaultFileTemplate = input.defaultFileTemplate;
  if (typeof input.embedArtByDefault === "boolean") settings.embedArtByDefault = input.embedArtByDefault;
  return settings;
}

export function loadAudioCdSettings(storage: KeyValueStorage = localStore()): AudioCdSettings {
  migrateLegacyKey(storage, AUDIO_CD_SETTINGS_KEY, LEGACY_KEY);
  try {
    const text = storage.getItem(AUDIO_CD_SETTINGS_KEY);
    return sanitizeAudioCdSettings(text === null ? undefined : JSON.parse(text));
  } catch {
    return { ...DEFAULT_AUDIO_CD_SETTINGS };
  }
}

export function saveAudioCdSettings(settings: AudioCdSettings, storage: KeyValueStorage = localStore()): void {
  try {
    storage.setItem(AUDIO_CD_SETTINGS_KEY, JSON.stringify(settings));
  } catch (error) {
    console.warn("[audio] could not store the CD and DVD settings", error);
  }
}

/**
 * Sets one field and stores the whole record. A value the field does not
 * accept gives that field its default; for the Discogs token (which has
 * none) an empty text removes it.
 */
export function setAudioCdSetting<K extends keyof AudioCdSettings>(
  field: K,
  value: AudioCdSettings[K] | undefined,
  storage: KeyValueStorage = localStore(),
): AudioCdSettings {
  const next = sanitizeAudioCdSettings({ ...loadAudioCdSettings(storage), [field]: value });
  saveAudioCdSettings(next, storage);
  return next;
}

/** Stores the defaults, without a Discogs token. */
export function resetAudioCdSettings(storage: KeyValueStorage = localStore()): AudioCdSettings {
  const next = { ...DEFAULT_AUDIO_CD_SETTINGS };
  saveAudioCdSettings(next, storage);
  return next;
}
