import { mediaElementRefuses, playableMediaUrl, type PlayableMedia } from "../../../platform/localMedia";
import { rangedSize, VideoTooLargeError, videoRoad } from "../model/videoSource";
import { openMp4Stream } from "./mp4Stream";
import { rangeReaderFor } from "./rangedRead";
import type { StreamSource } from "./streamSource";
import { openTsStream } from "./tsStream";
import { openWebmStream } from "./webmStream";

export type PreparedVideo = { kind: "url"; media: PlayableMedia } | { kind: "stream"; source: StreamSource };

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
}

/**
 * What the video element plays for `url`: the URL itself when the element
 * takes it, a blob of a short file, or a stream source of a long one. A long
 * file that cannot stream rejects with VideoTooLargeError or the stream's
 * StreamUnsupportedError, which the caller treats as a playback failure.
 */
export async function prepareVideo(url: string, signal: AbortSignal, { limit, streamUrl, mimeType }: PrepareVideoOptions = {}): Promise<PreparedVideo> {
  if (!mediaElementRefuses(url)) return { kind: "url", media: { url, release: () => {} } };
  const size = await rangedSize(url, signal);
  const supports = mediaSourceSupport();
  const road = videoRoad(url, size, supports !== null, limit);
  if (road.kind === "whole") return { kind: "url", media: await playableMediaUrl(url, signal, mimeType) };
  if (road.kind === "too-large" || size === null || supports === null) throw new VideoTooLargeError(size ?? -1);
  const open = road.format === "mp4" ? openMp4Stream : road.format === "ts" ? openTsStream : openWebmStream;
  return { kind: "stream", source: await open(rangeReaderFor(streamUrl ?? url), size, signal, supports) };
}
