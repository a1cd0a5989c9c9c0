import type { WatchModule, WatchRecord } from "./types";

// Which file extensions a watch's input formats select.

export const AUDIO_WATCH_FORMATS = ["wav", "aiff", "flac", "mp3", "m4a", "ogg", "wma", "midi"] as const;
/** Every audio input family the module knows, "other" included. */
export const AUDIO_INPUT_FAMILIES = [...AUDIO_WATCH_FORMATS, "other"] as const;

const AUDIO_EXTENSIONS: Record<string, readonly string[]> = {
  wav: [".wav"],
  aiff: [".aiff", ".aif"],
  flac: [".flac"],
  mp3: [".mp3"],
  m4a: [".m4a", ".aac", ".alac"],
  ogg: [".ogg", ".oga", ".opus"],
  wma: [".wma", ".asf"],
  midi: [".midi", ".mid"],
};

export const OTHER_AUDIO_EXTENSIONS = [
  ".aac", ".ape", ".wv", ".tta", ".amr", ".au", ".snd", ".caf", ".ac3", ".mp2", ".mka", ".ra", ".rm", ".mpc", ".spx",
] as const;

export const PICTURE_WATCH_FORMATS = [
  "jpeg", "png", "webp", "avif", "heic", "jxl", "gif", "bmp", "tiff", "tga", "ppm", "exr", "hdr", "dds", "psd", "svg",
  "cr2", "cr3", "nef", "arw", "sr2", "dng", "orf", "rw2", "pef", "raf",
] as const;

const PICTURE_ALIASES: Record<string, string> = {
  jpg: "jpeg", jpe: "jpeg", jfif: "jpeg", heif: "heic", dib: "bmp", tif: "tiff", targa: "tga", pgm: "ppm", pbm: "ppm",
};

export const VIDEO_WATCH_CONTAINERS = ["mp4", "mkv", "webm", "mov", "avi", "flv", "ts", "3gp", "wmv", "ogv", "gif", "webp"] as const;

/** The picture format an extension (without the dot) stands for, undefined when none. */
export function pictureFormatOfExtension(extension: string): string | undefined {
  const bare = extension.replace(/^\./, "").toLowerCase();
  const mapped = PICTURE_ALIASES[bare] ?? bare;
  return (PICTURE_WATCH_FORMATS as readonly string[]).includes(mapped) ? mapped : undefined;
}

/** Every format id a module offers (audio without "other"). */
export function allWatchFormats(module: WatchModule): string[] {
  if (module === "audio") return [...AUDIO_WATCH_FORMATS];
  if (module === "pictures") return [...PICTURE_WATCH_FORMATS];
  return [...VIDEO_WATCH_CONTAINERS];
}

function dotted(extension: string): string {
  const lower = extension.trim().toLowerCase();
  return lower.startsWith(".") ? lower : `.${lower}`;
}

/** The lower-case extensions (with the dot) a watch selects; empty means every file passes. */
export function watchExtensions(watch: Pick<WatchRecord, "module" | "input">): Set<string> {
  const selected = new Set<string>();
  const ids = watch.input.includeFormats.map((id) => id.trim().toLowerCase());
  if (watch.module === "audio") {
    for (const id of ids) {
      if (id === "other") {
        const others = watch.input.otherInputExtensions ?? OTHER_AUDIO_EXTENSIONS;
        for (const extension of others) if (extension.trim() !== "" && extension.trim() !== ".") selected.add(dotted(extension));
      } else {
        for (const extension of AUDIO_EXTENSIONS[id] ?? []) selected.add(extension);
      }
    }
  } else if (watch.module === "pictures") {
    const wanted = new Set(ids);
    for (const id of PICTURE_WATCH_FORMATS) if (wanted.has(id)) selected.add(`.${id}`);
    for (const [alias, id] of Object.entries(PICTURE_ALIASES)) if (wanted.has(id) || wanted.has(alias)) selected.add(`.${alias}`);
  } else {
    for (const id of ids) if ((VIDEO_WATCH_CONTAINERS as readonly string[]).includes(id)) selected.add(`.${id}`);
  }
  return selected;
}

/** The lower-case extension of a path with its dot, "" when it has none. */
export function extensionOf(path: string): string {
  const name = path.replace(/\\/g, "/").split("/").pop() ?? "";
  const dot = name.lastIndexOf(".");
  return dot <= 0 ? "" : name.slice(dot).toLowerCase();
}
