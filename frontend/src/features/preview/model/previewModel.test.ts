import { describe, expect, it, vi } from "vitest";
import { memoryStore } from "../../../platform/storage";
import { guidanceForError, soundfontFolder } from "./guidance";
import { parsePreviewVolume, PREVIEW_VOLUME_KEY, previewGain, readPreviewVolume, subscribePreviewVolume, writePreviewVolume } from "./volume";
import { FAILED_LEVEL, flatWaveform, WaveformCache, waveformBars, waveformPeaks } from "./waveform";

describe("guidance by error text", () => {
  it.each([
    ["MIDI files need a synthesizer and a soundfont, which this version cannot use yet.", "linux", "soundfont-missing"],
    ["could not open /x/FluidR3_GM.SF2", "linux", "soundfont-missing"],
    // A soundfont problem is named first even when FluidSynth is mentioned too.
    ["fluidsynth: no soundfont loaded", "windows", "soundfont-missing"],
    ["FluidSynth was not found on PATH", "linux", "fluidsynth-missing"],
    ["spawn fluidsynth ENOENT", "windows", "fluidsynth-missing"],
    ["ffmpeg not found in resources", "linux", "tools-missing"],
    ["FFPROBE NOT FOUND", "macos", "tools-missing"],
    ["Not found: /music/gone.flac", "linux", "file-missing"],
    ["ENOENT: no such file or directory", "linux", "file-missing"],
    ["/music is not a file", "linux", "file-missing"],
    ["This file looks binary; text preview skipped.", "linux", "not-text"],
    ["decoder exploded", "linux", "unknown"],
    ["", "other", "unknown"],
  ] as const)("%j on %s is %s", (text, platform, kind) => {
    expect(guidanceForError(text, platform, "Norvo-Suite").kind).toBe(kind);
  });

  it("only a text preview that looks binary cannot be retried, and the last four kinds carry the error as detail", () => {
    const texts = ["soundfont", "fluidsynth", "ffmpeg not found", "no such file", "looks binary", "boom"];
    const read = texts.map((text) => guidanceForError(text, "linux", "Norvo-Suite"));
    expect(read.map((g) => g.retryable)).toEqual([true, true, true, true, false, true]);
    expect(read.map((g) => g.detail)).toEqual([undefined, undefined, "ffmpeg not found", "no such file", "looks binary", "boom"]);
  });

  it("points at the soundfont folder of each platform", () => {
    expect(soundfontFolder("windows", "Norvo-Suite-Beta")).toBe("%APPDATA%\\Norvo-Suite-Beta\\soundfonts");
    expect(soundfontFolder("macos", "Norvo-Suite")).toBe("~/Library/Application Support/Norvo-Suite/soundfonts");
    expect(soundfontFolder("linux", "Norvo-Suite-Beta")).toBe("~/.local/share/norvo-suite-beta/soundfonts");
    const guidance = guidanceForError("no soundfont", "linux", "Norvo-Suite");
    expect(guidance.hint).toBe("Prefer a kit you already have? Drop any .sf2 into ~/.local/share/norvo-suite/soundfonts and press Retry.");
    expect(guidance.summary.split("\n")).toHaveLength(2);
    expect(guidance.steps[0]).toBe('Press "Download & install FluidR3 GM" below.');
  });

  it("tells each platform how to get FluidSynth", () => {
    const linux = guidanceForError("fluidsynth missing", "linux", "Norvo-Suite");
    const mac = guidanceForError("fluidsynth missing", "macos", "Norvo-Suite");
    const windows = guidanceForError("fluidsynth missing", "windows", "Norvo-Suite");
    expect(linux.steps).toEqual([
      "Install the fluidsynth package with your package manager, for example sudo apt install fluidsynth, sudo dnf install fluidsynth, or sudo pacman -S fluidsynth.",
      "Press Retry.",
    ]);
    expect(mac.steps[0]).toBe("Install it with Homebrew: brew install fluid-synth.");
    expect(windows.steps[0]).toBe('Press "Download & install FluidSynth" below.');
    expect(windows.summary).toBe("MIDI preview needs FluidSynth to turn the soundfont into audio.\nNorvo Suite can download the official Windows build from GitHub for you.");
    expect(linux.summary).toBe("MIDI preview needs FluidSynth to turn the soundfont into audio.");
  });

  it("says when no reason was reported", () => {
    expect(guidanceForError("  ", "linux", "Norvo-Suite").summary).toBe("The preview could not be generated for this file, and no reason was reported.");
    expect(guidanceForError("boom", "linux", "Norvo-Suite").summary).toBe("The preview could not be generated for this file.");
  });
});

describe("preview volume", () => {
  it.each([
    [null, 0.6],
    ["", 0.6],
    ["abc", 0.6],
    ["NaN", 0.6],
    ["0", 0],
    ["0.25", 0.25],
    ["1", 1],
    ["1.5", 1],
    ["-2", 0],
  ])("stored %j reads as %s", (stored, volume) => {
    expect(parsePreviewVolume(stored)).toBe(volume);
  });

  it("plays at the cube of the volume", () => {
    expect(previewGain(0.5)).toBe(0.125);
    expect(previewGain(1)).toBe(1);
    expect(previewGain(0)).toBe(0);
    expect(previewGain(2)).toBe(1);
  });

  it("is stored under the shared key and told to every listener", () => {
    const store = memoryStore({ [PREVIEW_VOLUME_KEY]: "abc" });
    expect(readPreviewVolume(store)).toBe(0.6);
    const heard = vi.fn();
    const stop = subscribePreviewVolume(heard);
    writePreviewVolume(0.3, store);
    expect(store.getItem(PREVIEW_VOLUME_KEY)).toBe("0.3");
    expect(readPreviewVolume(store)).toBe(0.3);
    expect(heard).toHaveBeenCalledWith(0.3);
    stop();
    writePreviewVolume(0.9, store);
    expect(heard).toHaveBeenCalledTimes(1);
  });
});

describe("waveform", () => {
  it("mixes channels to mono, takes each block's peak and scales the loudest to 1", () => {
    // Eight samples in four blocks of two; the right channel doubles the left.
    const left = [0.1, -0.2, 0, 0, 0.05, 0.05, -0.4, 0.1];
    const right = left.map((sample) => sample * 2);
    const peaks = waveformPeaks([left, right], 4);
    // Mono peaks 0.3, 0, 0.075, 0.6, then divided by 0.6.
    expect(peaks.map((peak) => Number(peak.toFixed(6)))).toEqual([0.5, 0, 0.125, 1]);
  });

  it("keeps silence and cancelling channels at zero instead of dividing by it", () => {
    const left = [0.5, -0.5, 0.5, -0.5];
    const inverted = left.map((sample) => -sample);
    expect(waveformPeaks([left, inverted], 2)).toEqual([0, 0]);
    expect(waveformPeaks([], 3)).toEqual([0, 0, 0]);
  });

  it("gives a short file one sample per block and empty blocks after it", () => {
    const peaks = waveformPeaks([[0.2, 0.4, 0.1]], 240);
    expect(peaks).toHaveLength(240);
    expect(peaks.slice(0, 4)).toEqual([0.5, 1, 0.25, 0]);
    expect(peaks.slice(3).every((peak) => peak === 0)).toBe(true);
  });

  it("draws centred bars of 2 to 28 units in a lane of 32, clamping odd peaks", () => {
    const bars = waveformBars([0, 1, 0.5, 3, -1, Number.NaN]);
    expect(bars.map((bar) => bar.height)).toEqual([2, 28, 15, 28, 2, 2]);
    expect(bars.map((bar) => bar.y)).toEqual([15, 2, 8.5, 2, 15, 15]);
    expect(bars.map((bar) => bar.x)).toEqual([0, 2.5, 5, 7.5, 10, 12.5]);
    expect(bars.every((bar) => bar.width === 2.5)).toBe(true);
    expect(waveformBars(flatWaveform(FAILED_LEVEL))).toHaveLength(240);
  });

  it("caches 24 waveforms and drops the oldest first", () => {
    const cache = new WaveformCache();
    for (let i = 0; i < 24; i++) cache.set(`blob:${i}`, [i]);
    // Storing an entry again makes it the newest.
    cache.set("blob:0", [0]);
    cache.set("blob:24", [24]);
    expect(cache.size).toBe(24);
    expect(cache.get("blob:1")).toBeUndefined();
    expect(cache.get("blob:0")).toEqual([0]);
    expect(cache.get("blob:24")).toEqual([24]);
  });
});
