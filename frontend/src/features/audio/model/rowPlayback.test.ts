import { describe, expect, it, vi } from "vitest";
import { DESKTOP_APP_REQUIRED_MESSAGE } from "../../sidecar";
import { rowPlaybackFallback, rowPlaybackRemedies, type RowPlaybackClient } from "./rowPlayback";

function client(overrides: Partial<Record<keyof RowPlaybackClient, (payload?: unknown) => Promise<unknown>>> = {}) {
  const fail = () => Promise.reject(new Error("unexpected call"));
  return {
    readAudioPreview: vi.fn(overrides.readAudioPreview ?? fail),
    downloadAndInstallSoundfont: vi.fn(overrides.downloadAndInstallSoundfont ?? fail),
    downloadAndInstallFluidsynth: vi.fn(overrides.downloadAndInstallFluidsynth ?? fail),
  } as unknown as RowPlaybackClient & Record<keyof RowPlaybackClient, ReturnType<typeof vi.fn>>;
}

const signal = () => new AbortController().signal;

describe("row playback decode", () => {
  it("asks the audio module for the file and hands back its audio", async () => {
    const module = client({ readAudioPreview: async () => ({ mimeType: "audio/wav", base64: "UklGRg==" }) });
    await expect(rowPlaybackFallback(module)("/music/a.flac", signal())).resolves.toEqual({ mimeType: "audio/wav", base64: "UklGRg==" });
    expect(module.readAudioPreview).toHaveBeenCalledWith({ path: "/music/a.flac" });
  });

  it("fails with the desktop-only wording without a module process", async () => {
    await expect(rowPlaybackFallback(null)("/music/a.flac", signal())).rejects.toThrow(DESKTOP_APP_REQUIRED_MESSAGE);
  });

  it("passes the module's reason on, worded for the user, and refuses an answer without audio", async () => {
    const refusing = client({ readAudioPreview: () => Promise.reject(new Error("MIDI files need a synthesizer and a soundfont, which this version cannot use yet.")) });
    await expect(rowPlaybackFallback(refusing)("/m/a.mid", signal())).rejects.toThrow("MIDI files need a synthesizer and a soundfont");
    const crashed = client({ readAudioPreview: () => Promise.reject(new Error('Sidecar command "read_audio_preview" timed out after 60000ms')) });
    await expect(rowPlaybackFallback(crashed)("/m/a.flac", signal())).rejects.toThrow("That step took too long. Try again, or use fewer or smaller files.");
    const empty = client({ readAudioPreview: async () => ({ mimeType: "audio/wav" }) });
    await expect(rowPlaybackFallback(empty)("/m/a.flac", signal())).rejects.toThrow("The audio module returned no playable preview.");
  });

  it("gives up waiting as soon as the preview is cancelled", async () => {
    const module = client({ readAudioPreview: () => new Promise(() => {}) });
    const controller = new AbortController();
    const pending = rowPlaybackFallback(module)("/m/a.flac", controller.signal);
    controller.abort();
    await expect(pending).rejects.toMatchObject({ name: "AbortError" });
  });
});

describe("row playback remedies", () => {
  it("offers nothing without a module process", () => {
    expect(rowPlaybackRemedies(null, "windows")).toBeUndefined();
  });

  it("offers the FluidSynth download on Windows only", () => {
    expect(Object.keys(rowPlaybackRemedies(client(), "linux")!)).toEqual(["soundfont-missing"]);
    expect(Object.keys(rowPlaybackRemedies(client(), "macos")!)).toEqual(["soundfont-missing"]);
    expect(Object.keys(rowPlaybackRemedies(client(), "windows")!).sort()).toEqual(["fluidsynth-missing", "soundfont-missing"]);
  });

  it("installs the FluidR3 GM kit and shows the module's message, or its refusal", async () => {
    const module = client({ downloadAndInstallSoundfont: async () => ({ ok: true, message: "Installed FluidR3 GM." }) });
    const remedy = rowPlaybackRemedies(module, "linux")!["soundfont-missing"]!;
    expect(remedy.label).toBe("Download & install FluidR3 GM (~140 MB)");
    expect(remedy.busyMessage).toBe("Downloading from GitHub Releases… this can take a minute.");
    await expect(remedy.run()).resolves.toBe("Installed FluidR3 GM.");
    expect(module.downloadAndInstallSoundfont).toHaveBeenCalledWith({ catalogId: "fluidr3-gm" });

    const refusing = client({ downloadAndInstallSoundfont: () => Promise.reject(new Error("Downloads are not available in this version.")) });
    await expect(rowPlaybackRemedies(refusing, "linux")!["soundfont-missing"]!.run()).rejects.toThrow("Downloads are not available in this version.");
  });

  it("installs FluidSynth on Windows with an empty request", async () => {
    const module = client({ downloadAndInstallFluidsynth: async () => ({ message: "FluidSynth installed." }) });
    const remedy = rowPlaybackRemedies(module, "windows")!["fluidsynth-missing"]!;
    expect(remedy.label).toBe("Download & install FluidSynth (~5 MB)");
    expect(remedy.busyMessage).toBe("Downloading FluidSynth from GitHub Releases…");
    await expect(remedy.run()).resolves.toBe("FluidSynth installed.");
    expect(module.downloadAndInstallFluidsynth).toHaveBeenCalledWith({});
  });
});
