import { describe, expect, it } from "vitest";
import { AUDIO_OUTPUT_FORMATS, audioOutputFileName, audioOutputFormatLabel, normalizeAudioOutputFormat } from "./audioFormats";

describe("audio output formats", () => {
  it.each([
    ["OGG", "ogg-opus"],
    ["alac", "m4a-alac"],
    ["M4A", "m4a-aac"],
    ["FLAC", "flac"],
    ["ogg-vorbis", "ogg-vorbis"],
    ["aac", undefined],
    ["", undefined],
  ])("normalizes %j to %j", (name, format) => {
    expect(normalizeAudioOutputFormat(name)).toBe(format);
  });

  it.each([
    ["m4a-aac", "song.m4a"],
    ["m4a-alac", "song.alac.m4a"],
    ["ogg-opus", "song.opus.ogg"],
    ["ogg-vorbis", "song.ogg"],
    ["opus", "song.opus"],
  ] as const)("names the %s output of song %s", (format, name) => {
    expect(audioOutputFileName("song", format)).toBe(name);
  });

  it("keeps the twelve formats in order with their labels", () => {
    expect(AUDIO_OUTPUT_FORMATS.map(audioOutputFormatLabel)).toEqual([
      "WAV",
      "FLAC",
      "AIFF",
      "MP3",
      "M4A / AAC",
      "M4A / ALAC (Lossless)",
      "OGG Vorbis",
      "OGG Opus",
      "Opus",
      "WMA",
      "AC3",
      "MP2",
    ]);
  });
});
