import type { ExplorerConvertModule, ExplorerOutputEntry } from "./types";

// The outputs the file-manager menu offers, in the menu's order. The host
// accepts exactly these ids, so a request naming anything else never got
// past the intake; the front end checks again all the same.

const entries = (module: ExplorerConvertModule, kind: string, outputs: ReadonlyArray<readonly [string, string]>): ExplorerOutputEntry[] =>
  outputs.map(([id, label]) => ({ id, label, kind, module }));

export const EXPLORER_OUTPUT_CATALOG: readonly ExplorerOutputEntry[] = [
  ...entries("audio", "audio-format", [
    ["ogg-vorbis", "OGG Vorbis"],
    ["mp3", "MP3"],
    ["flac", "FLAC"],
    ["opus", "Opus"],
    ["m4a-aac", "M4A / AAC"],
    ["wav", "WAV"],
    ["aiff", "AIFF"],
    ["m4a-alac", "M4A / ALAC (Lossless)"],
    ["ogg-opus", "OGG Opus"],
    ["wma", "WMA"],
    ["ac3", "AC3"],
    ["mp2", "MP2"],
  ]),
  ...entries("pictures", "image-format", [
    ["jpeg", "JPEG"],
    ["png", "PNG"],
    ["webp", "WebP"],
    ["avif", "AVIF"],
    ["heic", "HEIC/HEIF"],
    ["jxl", "JPEG XL"],
    ["gif", "GIF"],
    ["bmp", "BMP"],
    ["tiff", "TIFF"],
    ["tga", "TGA"],
    ["ppm", "PPM"],
    ["exr", "OpenEXR"],
    ["hdr", "HDR"],
    ["dds", "DDS"],
  ]),
  ...entries("video", "video-container", [
    ["mp4", "MP4"],
    ["mkv", "MKV"],
    ["webm", "WebM"],
    ["mov", "MOV"],
    ["avi", "AVI"],
    ["flv", "FLV"],
    ["ts", "TS"],
    ["3gp", "3GP"],
    ["wmv", "WMV"],
    ["ogv", "OGV"],
    ["gif", "GIF (animated)"],
    ["webp", "WebP (animated)"],
  ]),
];

export const EXPLORER_CONVERT_MODULES: readonly ExplorerConvertModule[] = ["audio", "pictures", "video"];

export function isExplorerConvertModule(value: unknown): value is ExplorerConvertModule {
  return typeof value === "string" && (EXPLORER_CONVERT_MODULES as readonly string[]).includes(value);
}

export function explorerOutputEntry(module: ExplorerConvertModule, id: string): ExplorerOutputEntry | undefined {
  return EXPLORER_OUTPUT_CATALOG.find((entry) => entry.module === module && entry.id === id);
}

const MODULE_EXTENSIONS: Readonly<Record<ExplorerConvertModule, ReadonlySet<string>>> = {
  audio: new Set("wav aiff aif flac mp3 m4a aac alac ogg oga opus wma asf midi mid ape wv tta amr au snd caf ac3 mp2 ra rm mpc spx".split(" ")),
  pictures: new Set(
    "jpg jpeg jpe jfif png webp avif heic heif jxl gif bmp dib tif tiff tga targa ppm pgm pbm exr hdr dds psd svg cr2 cr3 nef arw sr2 dng orf rw2 pef raf".split(" "),
  ),
  video: new Set("mp4 m4v mkv mka webm mov qt avi flv m2ts mts 3gp 3g2 wmv asf ogv".split(" ")),
};

// Extensions that more than one module reads, settled the way the menu
// offers them: animated pictures stay pictures, Matroska and M4V audio go to
// video, and the AAC family to audio. A ".ts" file is as often source code as
// a transport stream, so nothing claims it.
const FIXED: ReadonlyMap<string, readonly ExplorerConvertModule[]> = new Map<string, readonly ExplorerConvertModule[]>([
  ["", []],
  ["ts", []],
  ["gif", ["pictures"]],
  ["webp", ["pictures"]],
  ["mka", ["video"]],
  ["m4v", ["video"]],
  ["aac", ["audio"]],
  ["m4a", ["audio"]],
  ["alac", ["audio"]],
]);

/** The modules that take files with this extension (lower-cased, no leading dot), in the order audio, pictures, video. */
export function modulesForExtension(extension: string): ExplorerConvertModule[] {
  const key = extension.toLowerCase();
  const fixed = FIXED.get(key);
  if (fixed) return [...fixed];
  return EXPLORER_CONVERT_MODULES.filter((module) => MODULE_EXTENSIONS[module].has(key));
}

/** The path's last segment, with "/" and "\" both taken as separators. */
export function lastSegment(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] ?? "";
}

/** The text after the last "." of the last segment; none for a leading or trailing dot. */
export function extensionOf(path: string): string {
  const name = lastSegment(path);
  const dot = name.lastIndexOf(".");
  if (dot <= 0 || dot === name.length - 1) return "";
  return name.slice(dot + 1);
}
