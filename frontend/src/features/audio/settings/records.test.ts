import { describe, expect, it } from "vitest";
import { memoryStore } from "../../../platform/storage";
import { NAMED_PRESET_APPLIED_EVENT } from "../controller/handovers";
import { AUDIO_CD_SETTINGS_KEY, DEFAULT_AUDIO_CD_SETTINGS, loadAudioCdSettings } from "../model/cdSettings";
import { AUDIO_CONVERT_SETTINGS_KEY, DEFAULT_AUDIO_CONVERT_SETTINGS, loadAudioConvertSettings } from "../model/convertSettings";
import { AUDIO_METADATA_SETTINGS_KEY, loadAudioMetadataSettings } from "../model/metadataSettings";
import { applySavedPreset, resetCdCard, resetMetadataCard } from "./records";
import { presetSettingsToSave, type SavedConvertPreset } from "./savedPresets";

function preset(settings: Record<string, unknown>, outputFormat = "flac"): SavedConvertPreset {
  return { id: "preset-1", name: "Archive", outputFormat, settings, updatedAt: "2025-03-01T10:00:00.000Z" };
}

function applyAndListen(settings: Record<string, unknown>, stored: Record<string, unknown> = DEFAULT_AUDIO_CONVERT_SETTINGS as never) {
  const storage = memoryStore({ [AUDIO_CONVERT_SETTINGS_KEY]: JSON.stringify(stored) });
  const target = new EventTarget();
  const details: unknown[] = [];
  target.addEventListener(NAMED_PRESET_APPLIED_EVENT, (event) => details.push((event as CustomEvent).detail));
  const before = storage.dump();
  const result = applySavedPreset(preset(settings), storage, target);
  return { result, stored: loadAudioConvertSettings(storage), details, unchanged: JSON.stringify(storage.dump()) === JSON.stringify(before) };
}

describe("applying a saved preset", () => {
  it.each([
    { name: "a CPU share of 4", settings: { convertWorkerCpuPercent: 4 }, expected: { convertWorkerCpuPercent: 10 } },
    { name: "a CPU share of 250", settings: { convertWorkerCpuPercent: 250 }, expected: { convertWorkerCpuPercent: 100 } },
    { name: "a CPU share of 57.5", settings: { convertWorkerCpuPercent: 57.5 }, expected: { convertWorkerCpuPercent: 58 } },
    { name: "a CPU share as text", settings: { convertWorkerCpuPercent: "50" }, expected: {} },
    { name: "the conflict policies", settings: { defaultConflictPolicy: "skip", defaultSelfConvertPolicy: "rename" }, expected: { defaultConflictPolicy: "skip", defaultSelfConvertPolicy: "rename" } },
    { name: "a self-convert policy only conflicts know", settings: { defaultSelfConvertPolicy: "overwrite" }, expected: {} },
    { name: "an unknown conflict policy", settings: { defaultConflictPolicy: "always" }, expected: {} },
    { name: "the three switches", settings: { dedupeInputs: false, savePlayableValidationFailures: false, skipJunkDirectories: false }, expected: { dedupeInputs: false, savePlayableValidationFailures: false, skipJunkDirectories: false } },
    { name: "a switch as text", settings: { dedupeInputs: "no" }, expected: {} },
    { name: "a save folder with spaces around", settings: { defaultOutputDir: "  /music/out  " }, expected: { defaultOutputDir: "/music/out" } },
    { name: "a blank save folder", settings: { defaultOutputDir: "   " }, expected: {} },
  ])("$name", ({ settings, expected }) => {
    const { stored, details } = applyAndListen(settings);
    expect(stored).toEqual({ ...DEFAULT_AUDIO_CONVERT_SETTINGS, ...expected });
    expect(details).toEqual([{ outputFormat: "flac", outputFormats: ["flac"] }]);
  });

  it("changes no setting for a preset of unknown fields but still sends its output format", () => {
    const custom = { ...DEFAULT_AUDIO_CONVERT_SETTINGS, convertWorkerCpuPercent: 35, defaultOutputDir: "/keep" };
    const { stored, details, unchanged } = applyAndListen({ bitrate: 320, theme: "dark" }, custom);
    expect(unchanged).toBe(true);
    expect(stored).toEqual(custom);
    expect(details).toEqual([{ outputFormat: "flac", outputFormats: ["flac"] }]);
  });

  it("saves the settings a preset keeps, with the save folder only when set", () => {
    expect(presetSettingsToSave({ ...DEFAULT_AUDIO_CONVERT_SETTINGS, defaultOutputDir: "/out", skipJunkDirectories: false })).toEqual({
      dedupeInputs: true,
      savePlayableValidationFailures: true,
      defaultConflictPolicy: "prompt",
      defaultSelfConvertPolicy: "prompt",
      convertWorkerCpuPercent: 100,
      defaultOutputDir: "/out",
    });
    expect(presetSettingsToSave(DEFAULT_AUDIO_CONVERT_SETTINGS)).not.toHaveProperty("defaultOutputDir");
  });
});

describe("card resets", () => {
  const storedCd = { ...DEFAULT_AUDIO_CD_SETTINGS, discogsToken: "secret-token", secureRipMode: false, preferredArtSize: "small" };

  it("restores the metadata defaults and empties the Discogs token, keeping the other CD settings", () => {
    const storage = memoryStore({
      [AUDIO_METADATA_SETTINGS_KEY]: JSON.stringify({ acoustIdApiKey: "key", musicBrainzUserAgent: "App/1 (a@b.c)", defaultBackupOnInPlaceWrites: true }),
      [AUDIO_CD_SETTINGS_KEY]: JSON.stringify(storedCd),
    });
    const { metadata, cd } = resetMetadataCard(storage);
    expect(metadata).toEqual({ defaultBackupOnInPlaceWrites: false });
    expect(loadAudioMetadataSettings(storage)).toEqual({ defaultBackupOnInPlaceWrites: false });
    expect(loadAudioCdSettings(storage)).toEqual({ ...DEFAULT_AUDIO_CD_SETTINGS, secureRipMode: false, preferredArtSize: "small" });
    expect(cd).toEqual(loadAudioCdSettings(storage));
  });

  it.each([
    { name: "keeps a Discogs token", token: "secret-token", expected: { ...DEFAULT_AUDIO_CD_SETTINGS, discogsToken: "secret-token" } },
    { name: "without a token stores the plain defaults", token: undefined, expected: DEFAULT_AUDIO_CD_SETTINGS },
  ])("restores the CD defaults and $name", ({ token, expected }) => {
    const storage = memoryStore({ [AUDIO_CD_SETTINGS_KEY]: JSON.stringify({ ...storedCd, discogsToken: token }) });
    expect(resetCdCard(storage)).toEqual(expected);
    expect(loadAudioCdSettings(storage)).toEqual(expected);
  });
});
