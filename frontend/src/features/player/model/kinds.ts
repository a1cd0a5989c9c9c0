// Which files the player takes, by extension, and the check that tells an
// MPEG transport stream from the many other files that end in ".ts".

export type PlayerKind = "audio" | "video" | "image";

const AUDIO = ["aac", "aiff", "aif", "flac", "m4a", "mid", "midi", "mp3", "oga", "ogg", "opus", "wav", "wave", "wma"];
const IMAGE = ["avif", "bmp", "gif", "heic", "jpeg", "jpg", "png", "svg", "tif", "tiff", "webp"];
const VIDEO = ["avi", "flv", "m2ts", "m4v", "mkv", "mov", "mp4", "mpeg", "mpg", "ogv", "webm", "wmv"];
/** Extensions that are a video only when the file's first bytes are a transport stream. */
export const TRANSPORT_STREAM_EXTENSIONS: readonly string[] = ["ts", "mts"];

const BY_EXTENSION = new Map<string, PlayerKind>([
  ...AUDIO.map((extension) => [extension, "audio"] as const),
  ...IMAGE.map((extension) => [extension, "image"] as const),
  ...VIDEO.map((extension) => [extension, "video"] as const),
]);

/** Every extension the "Add files" dialog offers. */
export const PLAYER_EXTENSIONS: readonly string[] = [...AUDIO, ...IMAGE, ...VIDEO, ...TRANSPORT_STREAM_EXTENSIONS];

export function extensionOf(path: string): string {
  const name = lastSegment(path).toLowerCase();
  const dot = name.lastIndexOf(".");
  return dot <= 0 ? "" : name.slice(dot + 1);
}

export function lastSegment(path: string): string {
  const parts = path.split(/[\\/]/).filter((part) => part !== "");
  return parts[parts.length - 1] ?? "";
}

export function isTransportStreamExtension(extension: string): boolean {
  return TRANSPORT_STREAM_EXTENSIONS.includes(extension);
}

/** The kind an extension names; "ts" and "mts" name none until their bytes are checked. */
export function kindOfExtension(extension: string): PlayerKind | null {
  return BY_EXTENSION.get(extension) ?? null;
}

/** A stored kind agrees with the path's extension (a transport stream's is checked later). */
export function kindMatchesPath(kind: PlayerKind, path: string): boolean {
  const extension = extensionOf(path);
  if (isTransportStreamExtension(extension)) return kind === "video";
  return kindOfExtension(extension) === kind;
}

/** Plain packets, and those of camcorder and disc files that lead each with a 4-byte timecode. */
export const TRANSPORT_PACKET_SIZES: readonly number[] = [188, 192];
export const TRANSPORT_PROBE_BYTES = 752;
const SYNC_BYTE = 0x47;

/** Two sync bytes one packet apart (188 or 192 bytes), starting within the first packet, in at least two packets' worth of data. */
export function looksLikeTransportStream(bytes: Uint8Array): boolean {
  return TRANSPORT_PACKET_SIZES.some((packet) => {
    if (bytes.length < 2 * packet) return false;
    for (let start = 0; start < packet && start + packet < bytes.length; start++) {
      if (bytes[start] === SYNC_BYTE && bytes[start + packet] === SYNC_BYTE) return true;
    }
    return false;
  });
}

export type FirstBytesReader = (path: string, count: number) => Promise<Uint8Array>;

/** Whether the file is a transport stream; a file that cannot be opened or read is not. */
export async function isTransportStreamFile(path: string, readFirst: FirstBytesReader): Promise<boolean> {
  try {
    return looksLikeTransportStream(await readFirst(path, TRANSPORT_PROBE_BYTES));
  } catch {
    return false;
  }
}

/** The player's kind of a file, reading the first bytes of a ".ts" or ".mts" file. */
export async function playerKindOfFile(path: string, readFirst: FirstBytesReader): Promise<PlayerKind | null> {
  const extension = extensionOf(path);
  if (isTransportStreamExtension(extension)) return (await isTransportStreamFile(path, readFirst)) ? "video" : null;
  return kindOfExtension(extension);
}
