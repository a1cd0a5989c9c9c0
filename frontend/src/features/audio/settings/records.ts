import { localStore, type KeyValueStorage } from "../../../platform/storage";
import { DEFAULT_AUDIO_CD_SETTINGS, loadAudioCdSettings, saveAudioCdSettings, setAudioCdSetting, type AudioCdSettings } from "../model/cdSettings";
import {
  DEFAULT_AUDIO_CONVERT_SETTINGS,
  loadAudioConvertSettings,
  patchAudioConvertSettings,
  saveAudioConvertSettings,
  type AudioConvertSettings,
} from "../model/convertSettings";
import {
  DEFAULT_AUDIO_METADATA_SETTINGS,
  loadAudioMetadataSettings,
  sanitizeAudioMetadataSettings,
  saveAudioMetadataSettings,
  type AudioMetadataSettings,
} from "../model/metadataSettings";
import { NAMED_PRESET_APPLIED_EVENT } from "../controller/handovers";
import { presetSettingsPatch, type SavedConvertPreset } from "./savedPresets";

// The stored records the audio settings panel edits, with the panel's own
// rules: what each card's reset restores and what applying a saved preset
// changes.

export function setConvertSettings(patch: Partial<AudioConvertSettings>, storage: KeyValueStorage = localStore()): AudioConvertSettings {
  const next = patchAudioConvertSettings(loadAudioConvertSettings(storage), patch);
  saveAudioConvertSettings(next, storage);
  return next;
}

export function resetConvertSettings(storage: KeyValueStorage = localStore()): AudioConvertSettings {
  const next = { ...DEFAULT_AUDIO_CONVERT_SETTINGS };
  saveAudioConvertSettings(next, storage);
  return next;
}

/** Sets one metadata field; an empty or over-long text removes it. */
export function setMetadataSetting(patch: Partial<AudioMetadataSettings>, storage: KeyValueStorage = localStore()): AudioMetadataSettings {
  const next = sanitizeAudioMetadataSettings({ ...loadAudioMetadataSettings(storage), ...patch });
  saveAudioMetadataSettings(next, storage);
  return next;
}

/** The metadata defaults; the Discogs token of the CD and DVD settings is emptied too. */
export function resetMetadataCard(storage: KeyValueStorage = localStore()): { metadata: AudioMetadataSettings; cd: AudioCdSettings } {
  const metadata = { ...DEFAULT_AUDIO_METADATA_SETTINGS };
  saveAudioMetadataSettings(metadata, storage);
  const cd = setAudioCdSetting("discogsToken", undefined, storage);
  return { metadata, cd };
}

/** The CD and DVD defaults, keeping a Discogs token that is set. */
export function resetCdCard(storage: KeyValueStorage = localStore()): AudioCdSettings {
  const token = loadAudioCdSettings(storage).discogsToken;
  const next: AudioCdSettings = { ...DEFAULT_AUDIO_CD_SETTINGS };
  if (token) next.discogsToken = token;
  saveAudioCdSettings(next, storage);
  return next;
}

/**
 * Applies a saved preset: its checked settings are merged into the convert
 * settings when any remain, and the convert screen is told the preset's
 * output format either way.
 */
export function applySavedPreset(
  preset: SavedConvertPreset,
  storage: KeyValueStorage = localStore(),
  target: EventTarget = window,
): AudioConvertSettings {
  const patch = presetSettingsPatch(preset.settings);
  const next = Object.keys(patch).length > 0 ? setConvertSettings(patch, storage) : loadAudioConvertSettings(storage);
  target.dispatchEvent(new CustomEvent(NAMED_PRESET_APPLIED_EVENT, { detail: { outputFormat: preset.outputFormat, outputFormats: [preset.outputFormat] } }));
  return next;
}
