import { mediaElementRefuses, playableMediaUrl, type PlayableMedia } from "../../../platform/localMedia";

// A video element cannot take the host's local-file URL. Short files
// (samples, clips) are read whole into a blob, which the element plays in
// any container it knows. Longer MP4, M4V, MOV and WebM files stream through
// a media source, a window at a time, and MPEG transport streams, which reach the element
// only rewrapped as fragments, always do; any other long file is refused here,
// so the preview moves on to the module's frames instead of holding
// gigabytes in the web process.

/** Files up to this size are read whole for the video element. */
export const WHOLE_READ_LIMIT_BYTES = 64 * 1024 * 1024;

export type StreamFormat = "mp4" | "webm" | "ts";

/** The container a long file streams as, by the extension of the URL's last segment. */
export function streamFormatOf(url: string): StreamFormat | null {
  const name = decodeURIComponent(url.split(/[?#]/)[0]!.split("/").pop() ?? "").toLowerCase();
  const extension = name.includes(".") ? name.slice(name.lastIndexOf(".") + 1) : "";
  if (extension === "mp4" || extension === "m4v" || extension === "mov") return "mp4";
  if (extension === "webm") return "webm";
  if (extension === "ts" || extension === "mts" || extension === "m2ts") return "ts";
  return null;
}

export type VideoRoad = { kind: "whole" } | { kind: "stream"; format: StreamFormat } | { kind: "too-large" };

/** How a file of `size` bytes (null when unknown) reaches the element. */
export function videoRoad(url: string, size: number | null, canStream: boolean, limit = WHOLE_READ_LIMIT_BYTES): VideoRoad {
  const format = streamFormatOf(url);
  if (format === "ts") return canStream && size !== null ? { kind: "stream", format } : { kind: "too-large" };
  if (size !== null && size <= limit) return { kind: "whole" };
  if (format && canStream && size !== null) return { kind: "stream", format };
  return { kind: "too-large" };
}

export class VideoTooLargeError extends Error {
  constructor(readonly sizeBytes: number) {
    super("This video is too large to play in the app.");
    this.name = "VideoTooLargeError";
  }
}

// The total size from a Content-Range header ("bytes a-b/total", or "bytes *" then "/total").
export function totalFromContentRange(header: string | null): number | null {
  if (!header) return null;
  const match = /\/(\d+)\s*$/.exec(header.trim());
  if (!match) return null;
  const total = Number(match[1]);
  return Number.isSafeInteger(total) ? total : null;
}

/** The size of the file behind a ranged URL, read with a one-byte request. */
export async function rangedSize(url: string, signal?: AbortSignal): Promise<number | null> {
  const response = await fetch(url, { headers: { Range: "bytes=0-0" }, signal });
  const fromRange = totalFromContentRange(response.headers.get("Content-Range"));
  // Nothing more of the body is needed.
  void response.body?.cancel().catch(() => {});
  if (fromRange !== null) return fromRange;
  if (response.status === 200) {
    const header = response.headers.get("Content-Length");
    const length = header === null ? NaN : Number(header);
    return Number.isSafeInteger(length) && length >= 0 ? length : null;
  }
  if (!response.ok) throw new Error(`The file could not be read (status ${response.status}).`);
  return null;
}

/** A URL the video element can play for `url`, never reading more than the limit into memory. */
export async function playableVideoUrl(url: string, signal?: AbortSignal, limit = WHOLE_READ_LIMIT_BYTES): Promise<PlayableMedia> {
  if (!mediaElementRefuses(url)) return { url, release: () => {} };
  const size = await rangedSize(url, signal);
  if (size === null || size > limit) throw new VideoTooLargeError(size ?? -1);
  return playableMediaUrl(url, signal);
}
