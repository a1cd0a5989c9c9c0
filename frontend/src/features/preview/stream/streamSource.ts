import type { MediaSegment } from "../model/streamWindow";

/** A long video as a media source takes it: a head appended once, then any of its segments. */
export interface StreamSource {
  /** The type with codecs the media source was asked about and accepts. */
  mimeType: string;
  durationSeconds: number;
  init: Uint8Array<ArrayBuffer>;
  /** Seconds added to the media's own times, so a file whose clock starts late plays from 0. */
  timestampOffset?: number;
  segments: readonly MediaSegment[];
  /** The segments' times are estimates (spread by bytes), so a segment's media may start after its stated start. */
  estimatedTimes?: boolean;
  /** The bytes to append for one segment. */
  load(index: number, signal: AbortSignal): Promise<Uint8Array<ArrayBuffer>>;
}

/** The file cannot stream into the page: a layout this reader does not follow, or codecs the web view refuses. */
export class StreamUnsupportedError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "StreamUnsupportedError";
  }
}

export type TypeSupport = (mimeType: string) => boolean;

export function concatBytes(parts: readonly Uint8Array[]): Uint8Array<ArrayBuffer> {
  const out = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}
