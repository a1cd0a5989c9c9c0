import { localFileUrl, playableMediaUrl, streamingFileUrl } from "../../../platform/localMedia";
import { prepareVideo, StreamUnsupportedError, VideoTooLargeError, type StreamSource } from "../../preview";
import { extensionOf } from "./kinds";

const TRANSPORT_STREAM_FILES = ["ts", "mts", "m2ts"];
const isTransportStreamPath = (path: string) => TRANSPORT_STREAM_FILES.includes(extensionOf(path));
import type { MediaLibraryItem } from "./library";

// Where the active item plays from. Media elements refuse the host's local
// file schemes, so audio and short videos are read whole into memory, and
// long videos stream in ranges through a media source; pictures use the
// asset URL directly.

/** Files up to this size are read whole; longer videos stream. */
export const MEMORY_LIMIT_BYTES = 268_435_456;

export type SourceMode = "stream" | "memory" | "asset";

export type PlaybackSource =
  | { mode: "memory" | "asset"; url: string; release: () => void }
  /** Streamed in ranges, or fed to the media source from a copy in memory. */
  | { mode: "stream" | "memory"; stream: StreamSource; release: () => void }
  | { mode: "unplayable"; reason: string; release: () => void };

export const CANNOT_STREAM_TEXT = "This video is too large to hold in memory and cannot be streamed here. Convert it to MP4 or WebM to play it in the player.";
export const CANNOT_PLAY_TRANSPORT_STREAM_TEXT = "This transport stream holds video or sound the player cannot play. Convert it to MP4 or WebM to play it in the player.";
export const TOO_LARGE_AUDIO_TEXT = "This file is too large to play here. Convert it to a smaller format to play it in the player.";

/** The type of the in-memory copy, by extension. */
export function videoMimeType(path: string): string {
  switch (extensionOf(path)) {
    case "webm":
      return "video/webm";
    case "ogv":
      return "video/ogg";
    case "mkv":
      return "video/x-matroska";
    case "ts":
    case "mts":
    case "m2ts":
      return "video/mp2t";
    default:
      return "video/mp4";
  }
}

const nothing = () => {};

export async function preparePlayback(item: MediaLibraryItem, signal: AbortSignal, sizeOf: (path: string) => Promise<number>): Promise<PlaybackSource> {
  const asset = localFileUrl(item.path) ?? item.src;
  if (item.kind === "image") return { mode: "asset", url: asset, release: nothing };
  if (item.kind === "audio") {
    const size = await sizeOf(item.path).catch(() => null);
    if (size !== null && size > MEMORY_LIMIT_BYTES) return { mode: "unplayable", reason: TOO_LARGE_AUDIO_TEXT, release: nothing };
    try {
      const media = await playableMediaUrl(asset, signal);
      return { mode: "memory", url: media.url, release: media.release };
    } catch (error) {
      if (signal.aborted) throw error;
      return { mode: "asset", url: asset, release: nothing };
    }
  }
  try {
    const prepared = await prepareVideo(asset, signal, {
      limit: MEMORY_LIMIT_BYTES,
      streamUrl: streamingFileUrl(item.path) ?? undefined,
      mimeType: videoMimeType(item.path),
      feedFromMemory: true,
    });
    if (prepared.kind === "stream") return { mode: prepared.fromMemory ? "memory" : "stream", stream: prepared.source, release: nothing };
    const { url, release } = prepared.media;
    return { mode: url === asset ? "asset" : "memory", url, release };
  } catch (error) {
    if (signal.aborted) throw error;
    if (error instanceof StreamUnsupportedError || error instanceof VideoTooLargeError) {
      const reason = isTransportStreamPath(item.path) ? CANNOT_PLAY_TRANSPORT_STREAM_TEXT : CANNOT_STREAM_TEXT;
      return { mode: "unplayable", reason, release: nothing };
    }
    return { mode: "asset", url: asset, release: nothing };
  }
}
