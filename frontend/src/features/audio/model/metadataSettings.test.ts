import { describe, expect, it } from "vitest";

import { memoryStore } from "../../../platform/storage";
import {
  AUDIO_METADATA_SETTINGS_KEY,
  loadAudioMetadataSettings,
  sanitizeAudioMetadataSettings,
  saveAudioMetadataSettings,
} from "./metadataSettings";

describe("metadata editor settings", () => {
  it.each([
    { name: "empty", stored: {}, loaded: { defaultBackupOnInPlaceWrites: false } },
    {
      name: "every field",
      stored: { acoustIdApiKey: "k".repeat(200), musicBrainzUserAgent: "App/1.0 (me@example.org)", defaultBackupOnInPlaceWrites: true },
      loaded: { acoustIdApiKey: "k".repeat(200), musicBrainzUserAgent: "App/1.0 (me@example.org)", defaultBackupOnInPlaceWrites: true },
    },
    { name: "a 201-character key", stored: { acoustIdApiKey: "k".repeat(201) }, loaded: { defaultBackupOnInPlaceWrites: false } },
    { name: "an empty user agent", stored: { musicBrainzUserAgent: "" }, loaded: { defaultBackupOnInPlaceWrites: false } },
    { name: "a 257-character agent", stored: { musicBrainzUserAgent: "a".repeat(257) }, loaded: { defaultBackupOnInPlaceWrites: false } },
    { name: "backup as text", stored: { defaultBackupOnInPlaceWrites: "yes" }, loaded: { defaultBackupOnInPlaceWrites: false } },
    { name: "not an object", stored: ["x"], loaded: { defaultBackupOnInPlaceWrites: false } },
  ])("$name", ({ stored, loaded }) => {
    expect(sanitizeAudioMetadataSettings(stored)).toEqual(loaded);
  });

  it("is filled once from its legacy twin, which is removed", () => {
    const storage = memoryStore({ "norvo-game-audio.metadata-editor-settings.v1": JSON.stringify({ defaultBackupOnInPlaceWrites: true }) });
    expect(loadAudioMetadataSettings(storage)).toEqual({ defaultBackupOnInPlaceWrites: true });
    expect(storage.dump()).toEqual({ [AUDIO_METADATA_SETTINGS_KEY]: JSON.stringify({ defaultBackupOnInPlaceWrites: true }) });
  });

  it("is written whole and read back; unreadable text gives the defaults", () => {
    const storage = memoryStore();
    saveAudioMetadataSettings({ acoustIdApiKey: "key", defaultBackupOnInPlaceWrites: true }, storage);
    expect(loadAudioMetadataSettings(storage)).toEqual({ acoustIdApiKey: "key", defaultBackupOnInPlaceWrites: true });
    expect(loadAudioMetadataSettings(memoryStore({ [AUDIO_METADATA_SETTINGS_KEY]: "{not json" }))).toEqual({
      defaultBackupOnInPlaceWrites: false,
    });
  });
});
