import { mediaElementRefuses, playableMediaUrl, type PlayableMedia } from "../../../platform/localMedia";
import { rangedSize, streamFormatOf, VideoTooLargeError, videoRoad, type StreamFormat } from "../model/videoSource";
import { openMp4Stream } from "./mp4Stream";
import { rangeReaderFor, type RangeReader } from "./rangedRead";
import { StreamUnsupportedError, type StreamSource, type TypeSupport } from "./streamSource";
import { openTsStream } from "./tsStream";
import { openWebmStream } from "./webmStream";

export type PreparedVideo = { kind: "url"; media: PlayableMedia } | { kind: "stream"; source: StreamSource; fromMemory?: boolean };

function mediaSourceSupport(): ((mimeType: string) => boolean) | null {
  if (typeof MediaSource === "undefined" || typeof MediaSource.isTypeSupported !== "function") return null;
  return (mimeType) => MediaSource.isTypeSupported(mimeType);
}

export interface PrepareVideoOptions {
  /** Files up to this size are read whole. */
  limit?: number;
  /** Where a long file's ranges are read, when not from `url` itself. */
  streamUrl?: string;
  /** The type given to a whole read's blob, when the container is known from the name. */
  mimeType?: string;
  /** A file read whole goes through a media source when it takes the file, rather than to the element as a blob. */
  feedFromMemory?: boolean;
}

const OPENERS: Record<StreamFormat, (read: RangeReader, size: number, signal: AbortSignal, supports: TypeSupport) => Promise<StreamSource>> = {
  mp4: openMp4Stream,
  webm: openWebmStream,
  ts: openTsStream,
};

async function readWhole(url: string, signal: AbortSignal): Promise<Uint8Array<ArrayBuffer>> {
  const response = await fetch(url, { signal });
  if (!response.ok) throw new Error(`The file could not be read (status ${response.status}).`);
  return new Uint8Array(await response.arrayBuffer());
}

// The element is slow to start on a long blob (a file of a few hundred MiB
// may not start at all); the same bytes fed through a media source start at once.
async function preparedFromMemory(url: string, format: StreamFormat, signal: AbortSignal, supports: TypeSupport, mimeType?: string): Promise<PreparedVideo> {
  const bytes = await readWhole(url, signal);
  const read: RangeReader = async (start, end) => bytes.subarray(start, end).slice();
  try {
    return { kind: "stream", fromMemory: true, source: await OPENERS[format](read, bytes.length, signal, supports) };
  } catch (error) {
    if (!(error instanceof StreamUnsupportedError)) throw error;
    const objectUrl = URL.createObjectURL(new Blob([bytes], mimeType ? { type: mimeType } : {}));
    return { kind: "url", media: { url: objectUrl, release: () => URL.revokeObjectURL(objectUrl) } };
  }
}

/**
 * What the video element plays for `url`: the URL itself when the element
 * takes it, a blob of a short file, or a stream source of a long one. A long
 * file that cannot stream rejects with VideoTooLargeError or the stream's
 * StreamUnsupportedError, which the caller treats as a playback failure.
 */
export async function prepareVideo(url: string, signal: AbortSignal, { limit, streamUrl, mimeType, feedFromMemory = false }: PrepareVideoOptions = {}): Promise<PreparedVideo> {
  if (!mediaElementRefuses(url)) return { kind: "url", media: { url, release: () => {} } };
  const size = await rangedSize(url, signal);
  const supports = mediaSourceSupport();
  const road = videoRoad(url, size, supports !== null, limit);
  if (road.kind === "whole") {
    const format = streamFormatOf(url);
    if (feedFromMemory && format && supports) return preparedFromMemory(url, format, signal, supports, mimeType);
    return { kind: "url", media: await playableMediaUrl(url, signal, mimeType) };
  }
  if (road.kind === "too-large" || size === null || supports === null) throw new VideoTooLargeError(size ?? -1);
  return { kind: "stream", source: await OPENERS[road.format](rangeReaderFor(streamUrl ?? url), size, signal, supports) };
}
