// What kind of viewer a local file needs, judged by its name alone, and which
// files are better decoded by a module process than tried in the web view.

export type MediaKind = "audio" | "video" | "image" | "text" | "office";

const KINDS: Record<MediaKind, readonly string[]> = {
  audio: ["mp3", "m4a", "aac", "alac", "ogg", "oga", "opus", "wav", "wave", "flac", "wma", "aiff", "aif", "mid", "midi"],
  video: ["mp4", "m4v", "mov", "webm", "mkv", "avi", "wmv", "flv", "mpg", "mpeg", "ts", "mts", "m2ts", "ogv"],
  image: ["jpg", "jpeg", "png", "gif", "webp", "avif", "apng", "bmp", "ico", "svg", "tif", "tiff", "heic", "heif", "raw", "cr2", "nef", "arw", "dng"],
  text: [
    "txt", "text", "md", "markdown", "mdx", "rst", "log", "csv", "tsv", "json", "jsonc", "json5", "xml", "html", "htm", "css", "scss", "less",
    "js", "jsx", "mjs", "cjs", "ts", "tsx", "mts", "cts", "py", "rb", "go", "rs", "java", "kt", "c", "h", "cpp", "hpp", "cs", "php", "swift",
    "sh", "bash", "zsh", "bat", "cmd", "ps1", "sql", "yml", "yaml", "toml", "ini", "cfg", "conf", "env", "gitignore", "dockerignore",
    "editorconfig", "properties", "plist", "svgz", "srt", "vtt", "ass", "lrc", "nfo", "cue", "m3u", "m3u8", "url", "desktop",
  ],
  office: ["doc", "docx", "docm", "dot", "dotx", "xls", "xlsx", "xlsm", "xlsb", "xlt", "xltx", "ppt", "pptx", "pptm", "odt", "ods", "odp", "rtf"],
};

// "ts" and "mts" are listed under video and text alike; video comes first, so
// a transport stream is never shown as source code.
const KIND_ORDER: readonly MediaKind[] = ["audio", "video", "image", "text", "office"];

const BY_EXTENSION = new Map<string, MediaKind>();
for (const kind of KIND_ORDER) {
  for (const extension of KINDS[kind]) if (!BY_EXTENSION.has(extension)) BY_EXTENSION.set(extension, kind);
}

const TEXT_FILE_NAMES = new Set(["readme", "license", "licence", "changelog", "makefile", "dockerfile", "gemfile", "procfile"]);

export const decodeFirstExtensions: readonly string[] = [
  "aiff", "aif", "wma", "mid", "midi", "flac", "alac", "mkv", "avi", "wmv", "flv", "mpg", "mpeg", "ts", "mts", "m2ts",
  "heic", "heif", "tif", "tiff", "raw", "cr2", "nef", "arw", "dng",
];
const DECODE_FIRST = new Set(decodeFirstExtensions);

function lastSegment(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] ?? "";
}

/** The lower-cased extension of the last path segment; empty without one or for a name that is only a leading dot and text. */
export function pathExtension(path: string): string {
  const name = lastSegment(path).toLowerCase();
  const dot = name.lastIndexOf(".");
  return dot <= 0 ? "" : name.slice(dot + 1);
}

export function mediaKindOfPath(path: string): MediaKind | null {
  const extension = pathExtension(path);
  const kind = extension ? BY_EXTENSION.get(extension) : undefined;
  if (kind) return kind;
  // Names like README or Makefile are text whatever unknown suffix they carry.
  const name = lastSegment(path).toLowerCase();
  const stem = extension ? name.slice(0, name.length - extension.length - 1) : name;
  return TEXT_FILE_NAMES.has(stem) ? "text" : null;
}

/** Files the web view is unlikely to play or show; a module process decodes them straight away when it can. */
export function isDecodeFirstPath(path: string): boolean {
  const name = lastSegment(path).toLowerCase();
  if (/\.alac\.[^.]+$/.test(name)) return true;
  const extension = pathExtension(path);
  return extension !== "" && DECODE_FIRST.has(extension);
}

export function isMidiPath(path: string): boolean {
  const extension = pathExtension(path);
  return extension === "mid" || extension === "midi";
}

export function fileNameOfPath(path: string): string {
  return lastSegment(path) || path;
}
