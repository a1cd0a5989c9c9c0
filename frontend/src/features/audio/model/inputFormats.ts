import { AUDIO_OUTPUT_FORMATS, normalizeAudioOutputFormat, type AudioOutputFormat } from "../../../lib/audioFormats";

// The audio module's input families, the additional extensions, and the
// payload a scan or plan request carries for a choice of them.

export const AUDIO_INPUT_FAMILIES = [
  { id: "wav", label: "WAV", extensions: [".wav"] },
  { id: "aiff", label: "AIFF", extensions: [".aiff", ".aif"] },
  { id: "flac", label: "FLAC", extensions: [".flac"] },
  { id: "mp3", label: "MP3", extensions: [".mp3"] },
  { id: "m4a", label: "M4A / AAC / ALAC", extensions: [".m4a", ".aac", ".alac"] },
  { id: "ogg", label: "OGG / Opus", extensions: [".ogg", ".oga", ".opus"] },
  { id: "wma", label: "WMA", extensions: [".wma", ".asf"] },
  { id: "midi", label: "MIDI", extensions: [".midi", ".mid"] },
] as const;

export type AudioInputFamily = (typeof AUDIO_INPUT_FAMILIES)[number]["id"] | "other";

export const OTHER_INPUT_EXTENSIONS = [
  ".aac", ".ape", ".wv", ".tta", ".amr", ".au", ".snd", ".caf", ".ac3", ".mp2", ".mka", ".ra", ".rm", ".mpc", ".spx",
] as const;

export const OTHER_EXTENSION_MENU: readonly { extension: string; label: string }[] = [
  { extension: ".ape", label: "Monkey's Audio (.ape)" },
  { extension: ".wv", label: "WavPack (.wv)" },
  { extension: ".tta", label: "True Audio (.tta)" },
  { extension: ".amr", label: "AMR (.amr)" },
  { extension: ".au", label: "AU (.au)" },
  { extension: ".snd", label: "SND (.snd)" },
  { extension: ".caf", label: "Core Audio (.caf)" },
  { extension: ".ac3", label: "Dolby Digital (.ac3)" },
  { extension: ".mp2", label: "MP2 (.mp2)" },
  { extension: ".mka", label: "Matroska audio (.mka)" },
  { extension: ".ra", label: "RealAudio (.ra)" },
  { extension: ".rm", label: "RealMedia (.rm)" },
  { extension: ".mpc", label: "Musepack (.mpc)" },
  { extension: ".spx", label: "Speex (.spx)" },
];

const FAMILY_ORDER: readonly string[] = AUDIO_INPUT_FAMILIES.map((family) => family.id);
export const DEFAULT_SEARCH_FAMILIES: readonly string[] = FAMILY_ORDER.filter((id) => id !== "midi");
export const ALL_SEARCH_FAMILIES: readonly string[] = FAMILY_ORDER;

export function familyLabel(id: string): string {
  return AUDIO_INPUT_FAMILIES.find((family) => family.id === id)?.label ?? id;
}

/**
 * A stored family list: only known families (the additional-formats family
 * included), in table order; an empty one becomes every family.
 */
export function sanitizeSearchFamilies(value: unknown): string[] {
  const list = Array.isArray(value) ? value.filter((item): item is string => typeof item === "string") : [];
  const known = [...FAMILY_ORDER, "other"].filter((id) => list.includes(id));
  return known.length > 0 ? known : [...ALL_SEARCH_FAMILIES];
}

/** Stored extensions as texts, lower-cased, each once. */
export function sanitizeOtherExtensions(value: unknown): string[] {
  const list = Array.isArray(value) ? value.filter((item): item is string => typeof item === "string") : [];
  return [...new Set(list.map((item) => item.toLowerCase()))];
}

/**
 * The choice a screen opens with. Older choices kept the additional formats
 * as a family of their own; it now lives in the extension list, and a stored
 * "other" without any extension meant all of them.
 */
export function repairStoredSearchChoice(families: unknown, extensions: unknown): { searchFormats: string[]; otherInputExtensions: string[] } {
  const stored = sanitizeSearchFamilies(families);
  let otherInputExtensions = sanitizeOtherExtensions(extensions);
  if (stored.includes("other") && otherInputExtensions.length === 0) otherInputExtensions = [...OTHER_INPUT_EXTENSIONS];
  return { searchFormats: stored.filter((family) => family !== "other"), otherInputExtensions };
}

export function toggleFamily(families: readonly string[], id: string): string[] {
  if (id === "other") return [...families];
  if (families.includes(id)) return families.filter((family) => family !== id);
  return FAMILY_ORDER.filter((family) => family === id || families.includes(family));
}

export function toggleExtension(extensions: readonly string[], extension: string): string[] {
  const lower = extension.toLowerCase();
  if (extensions.some((item) => item.toLowerCase() === lower)) return extensions.filter((item) => item.toLowerCase() !== lower);
  return [...extensions, lower];
}

export function toggleAllExtensions(extensions: readonly string[]): string[] {
  return allExtensionsChosen(extensions) ? [] : [...OTHER_INPUT_EXTENSIONS];
}

export function allExtensionsChosen(extensions: readonly string[]): boolean {
  const chosen = new Set(extensions.map((extension) => extension.toLowerCase()));
  return OTHER_INPUT_EXTENSIONS.every((extension) => chosen.has(extension));
}

export interface ScanPayload {
  inputFormats: string[];
  otherInputExtensions?: string[];
}

export function scanPayload(families: readonly string[], extensions: readonly string[]): ScanPayload {
  if (extensions.length === 0) return { inputFormats: [...families] };
  const payload: ScanPayload = { inputFormats: [...families, "other"] };
  if (!allExtensionsChosen(extensions)) payload.otherInputExtensions = [...extensions];
  return payload;
}

export function acceptedFormatsText(families: readonly string[], extensions: readonly string[]): string {
  if (families.length === 0 && extensions.length === 0) return "Select at least one input format below.";
  const labels = families.map(familyLabel);
  if (extensions.length > 0) {
    labels.push(
      allExtensionsChosen(extensions) ? "Additional audio formats" : `Additional audio formats (${extensions.length})`,
    );
  }
  return `Formats: ${labels.join(", ")}`;
}

export function pickerExtensions(families: readonly string[], extensions: readonly string[]): string[] {
  const all = AUDIO_INPUT_FAMILIES.filter((family) => families.includes(family.id)).flatMap((family) => [...family.extensions]);
  const lower = [...all, ...extensions].map((extension) => extension.toLowerCase());
  return [...new Set(lower)];
}

export function isMidiPath(path: string): boolean {
  return /\.(mid|midi)$/i.test(path);
}

/** A stored output list: known formats only, in table order; an empty one becomes OGG Vorbis. */
export function sanitizeOutputFormats(value: unknown): AudioOutputFormat[] {
  const list = Array.isArray(value) ? value : [];
  const wanted = new Set<AudioOutputFormat>();
  for (const item of list) {
    if (typeof item !== "string") continue;
    const format = normalizeAudioOutputFormat(item);
    if (format) wanted.add(format);
  }
  const ordered = AUDIO_OUTPUT_FORMATS.filter((format) => wanted.has(format));
  return ordered.length > 0 ? ordered : ["ogg-vorbis"];
}

export function toggleOutputFormat(formats: readonly string[], format: AudioOutputFormat): AudioOutputFormat[] {
  const set = new Set(formats);
  if (set.has(format)) set.delete(format);
  else set.add(format);
  return AUDIO_OUTPUT_FORMATS.filter((candidate) => set.has(candidate));
}

const COMPRESS_BY_FAMILY: Record<string, AudioOutputFormat[]> = {
  wav: ["wav"],
  aiff: ["aiff"],
  flac: ["flac"],
  mp3: ["mp3"],
  m4a: ["m4a-aac", "m4a-alac"],
  ogg: ["ogg-vorbis", "opus"],
  wma: ["wma"],
  other: ["ac3", "mp2"],
};

/** The formats a compress run writes: each input family's own formats, or MP3 when none applies. */
export function compressOutputFormats(families: readonly string[], extensions: readonly string[]): AudioOutputFormat[] {
  const out: AudioOutputFormat[] = [];
  const add = (format: AudioOutputFormat) => {
    if (!out.includes(format)) out.push(format);
  };
  for (const family of families) for (const format of COMPRESS_BY_FAMILY[family] ?? []) add(format);
  const lower = extensions.map((extension) => extension.toLowerCase());
  if (lower.includes(".ac3")) add("ac3");
  if (lower.includes(".mp2")) add("mp2");
  return out.length > 0 ? out : ["mp3"];
}

const OWN_FORMAT_BY_EXTENSION: Record<string, AudioOutputFormat> = {
  ac3: "ac3",
  mp2: "mp2",
  wav: "wav",
  aiff: "aiff",
  aif: "aiff",
  flac: "flac",
  mp3: "mp3",
  m4a: "m4a-aac",
  aac: "m4a-aac",
  ogg: "ogg-vorbis",
  opus: "ogg-vorbis",
  wma: "wma",
};

export function ownOutputFormat(path: string): AudioOutputFormat | undefined {
  const match = /\.([^./\\]+)$/.exec(path);
  return match ? OWN_FORMAT_BY_EXTENSION[match[1]!.toLowerCase()] : undefined;
}
