// The audio output formats shared by the audio screens, the watch folders and
// file-manager requests.

export const AUDIO_OUTPUT_FORMATS = [
  "wav",
  "flac",
  "aiff",
  "mp3",
  "m4a-aac",
  "m4a-alac",
  "ogg-vorbis",
  "ogg-opus",
  "opus",
  "wma",
  "ac3",
  "mp2",
] as const;

export type AudioOutputFormat = (typeof AUDIO_OUTPUT_FORMATS)[number];

const DETAILS: Record<AudioOutputFormat, { label: string; extension: string }> = {
  wav: { label: "WAV", extension: "wav" },
  flac: { label: "FLAC", extension: "flac" },
  aiff: { label: "AIFF", extension: "aiff" },
  mp3: { label: "MP3", extension: "mp3" },
  "m4a-aac": { label: "M4A / AAC", extension: "m4a" },
  "m4a-alac": { label: "M4A / ALAC (Lossless)", extension: "m4a" },
  "ogg-vorbis": { label: "OGG Vorbis", extension: "ogg" },
  "ogg-opus": { label: "OGG Opus", extension: "ogg" },
  opus: { label: "Opus", extension: "opus" },
  wma: { label: "WMA", extension: "wma" },
  ac3: { label: "AC3", extension: "ac3" },
  mp2: { label: "MP2", extension: "mp2" },
};

const ALIASES: Record<string, AudioOutputFormat> = { m4a: "m4a-aac", alac: "m4a-alac", ogg: "ogg-opus" };

export function isAudioOutputFormat(value: unknown): value is AudioOutputFormat {
  return typeof value === "string" && Object.prototype.hasOwnProperty.call(DETAILS, value);
}

export function normalizeAudioOutputFormat(name: string): AudioOutputFormat | undefined {
  const lower = name.toLowerCase();
  if (isAudioOutputFormat(lower)) return lower;
  return ALIASES[lower];
}

export function audioOutputFormatLabel(format: AudioOutputFormat): string {
  return DETAILS[format].label;
}

export function audioOutputExtension(format: AudioOutputFormat): string {
  return DETAILS[format].extension;
}

/** The output file name; formats sharing an extension get a second one so their outputs never collide. */
export function audioOutputFileName(baseName: string, format: AudioOutputFormat): string {
  if (format === "ogg-opus") return `${baseName}.opus.ogg`;
  if (format === "m4a-alac") return `${baseName}.alac.m4a`;
  return `${baseName}.${audioOutputExtension(format)}`;
}
