import { describe, expect, it } from "vitest";
import { memoryStore } from "../../../platform/storage";
import {
  AUDIO_CD_SETTINGS_KEY,
  DEFAULT_AUDIO_CD_SETTINGS,
  loadAudioCdSettings,
  resetAudioCdSettings,
  sanitizeAudioCdSettings,
  setAudioCdSetting,
} from "./cdSettings";

const LEGACY = "norvo-game-audio.cd-settings.v1";
const stored = (storage: ReturnType<typeof memoryStore>) => JSON.parse(storage.dump()[AUDIO_CD_SETTINGS_KEY]!) as unknown;

describe("CD and DVD settings", () => {
  it("copies the legacy record once, removes it, and never lets it replace a current one", () => {
    const legacy = JSON.stringify({ preferredArtSize: "original", discogsToken: "abc" });
    const storage = memoryStore({ [LEGACY]: legacy });
    expect(loadAudioCdSettings(storage)).toEqual({ ...DEFAULT_AUDIO_CD_SETTINGS, preferredArtSize: "original", discogsToken: "abc" });
    expect(storage.dump()).toEqual({ [AUDIO_CD_SETTINGS_KEY]: legacy });

    const both = memoryStore({ [AUDIO_CD_SETTINGS_KEY]: JSON.stringify({ secureRipMode: false }), [LEGACY]: legacy });
    expect(loadAudioCdSettings(both)).toEqual({ ...DEFAULT_AUDIO_CD_SETTINGS, secureRipMode: false });
    expect(both.dump()[LEGACY]).toBe(legacy);
  });

  it.each([
    ["a 200-character token is kept", { discogsToken: "k".repeat(200) }, { discogsToken: "k".repeat(200) }],
    ["a 201-character token is dropped", { discogsToken: "k".repeat(201) }, {}],
    ["an empty token is dropped", { discogsToken: "" }, {}],
    ["an unknown art size", { preferredArtSize: "huge" }, {}],
    ["each art size", { preferredArtSize: "small" }, { preferredArtSize: "small" }],
    ["a switch stored as text", { secureRipMode: "no", embedArtByDefault: "yes" }, {}],
    ["switches turned off", { secureRipMode: false, embedArtByDefault: false }, { secureRipMode: false, embedArtByDefault: false }],
    ["a 512-character folder template", { defaultFolderTemplate: "f".repeat(512) }, { defaultFolderTemplate: "f".repeat(512) }],
    ["a 513-character file template and an empty folder one", { defaultFileTemplate: "f".repeat(513), defaultFolderTemplate: "" }, {}],
    ["templates of the user", { defaultFolderTemplate: "{artist}", defaultFileTemplate: "{track}" }, { defaultFolderTemplate: "{artist}", defaultFileTemplate: "{track}" }],
    ["a broken field next to good ones", { discogsToken: 7, preferredArtSize: "original", secureRipMode: false }, { preferredArtSize: "original", secureRipMode: false }],
  ])("checks each field on its own: %s", (_case, input, kept) => {
    expect(sanitizeAudioCdSettings(input)).toEqual({ ...DEFAULT_AUDIO_CD_SETTINGS, ...kept });
  });

  it.each([["not JSON", "{oops"], ["a list", "[1,2]"], ["null", "null"]])("starts from the defaults when the stored value is %s", (_case, text) => {
    expect(loadAudioCdSettings(memoryStore({ [AUDIO_CD_SETTINGS_KEY]: text }))).toEqual(DEFAULT_AUDIO_CD_SETTINGS);
  });

  it("writes the whole record on every change, and reset stores the defaults without a token", () => {
    const storage = memoryStore({ [AUDIO_CD_SETTINGS_KEY]: JSON.stringify({ embedArtByDefault: false }) });
    setAudioCdSetting("discogsToken", "token-1", storage);
    expect(stored(storage)).toEqual({ ...DEFAULT_AUDIO_CD_SETTINGS, embedArtByDefault: false, discogsToken: "token-1" });

    expect(setAudioCdSetting("defaultFileTemplate", "", storage).defaultFileTemplate).toBe("{trackNumber} - {title}");
    expect(setAudioCdSetting("discogsToken", "", storage)).not.toHaveProperty("discogsToken");
    expect(stored(storage)).not.toHaveProperty("discogsToken");

    setAudioCdSetting("discogsToken", "token-2", storage);
    setAudioCdSetting("preferredArtSize", "small", storage);
    expect(resetAudioCdSettings(storage)).toEqual(DEFAULT_AUDIO_CD_SETTINGS);
    expect(stored(storage)).toEqual(DEFAULT_AUDIO_CD_SETTINGS);
  });
});
