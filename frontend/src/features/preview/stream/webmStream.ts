import { readCues, readElementHeader, readWebmHead, webmMimeType, webmSegments, WebmFormatError } from "../model/webmIndex";
import type { RangeReader } from "./rangedRead";
import { StreamUnsupportedError, type StreamSource, type TypeSupport } from "./streamSource";

// A WebM file goes into the media source as it stands; its cues say where
// each cluster starts, so only the clusters around the play head are read.

const HEAD_BYTES = 256 * 1024;
const CUES_LIMIT_BYTES = 16 * 1024 * 1024;

/** Opens a WebM file behind `read` as a stream source, or rejects with StreamUnsupportedError. */
export async function openWebmStream(read: RangeReader, size: number, signal: AbortSignal, supports: TypeSupport): Promise<StreamSource> {
  try {
    const first = await read(0, Math.min(size, HEAD_BYTES), signal);
    const head = readWebmHead(first, size);
    const mimeType = webmMimeType(head.codecIds);
    if (!supports(mimeType)) throw new StreamUnsupportedError(`The web view cannot play this WebM (${head.codecIds.join(", ")}).`);
    if (head.cuesOffset === null || head.cuesOffset >= size) throw new StreamUnsupportedError("The WebM file has no cues to seek by.");
    const cuesHeader = readElementHeader(await read(head.cuesOffset, Math.min(size, head.cuesOffset + 16), signal), 0);
    if (!cuesHeader || cuesHeader.size === null || cuesHeader.dataStart + cuesHeader.size > CUES_LIMIT_BYTES) throw new StreamUnsupportedError("The WebM file's cues cannot be read.");
    const cuesEnd = Math.min(size, head.cuesOffset + cuesHeader.dataStart + cuesHeader.size);
    const cues = readCues(await read(head.cuesOffset, cuesEnd, signal), head);
    const lastCue = cues[cues.length - 1];
    const clustersEnd = lastCue && head.cuesOffset > lastCue.position ? head.cuesOffset : head.segmentEnd;
    const durationSeconds = head.durationSeconds ?? lastCue?.seconds ?? 0;
    const segments = webmSegments(cues, { firstCluster: head.initEnd, clustersEnd, durationSeconds });
    if (segments.length === 0) throw new StreamUnsupportedError("The WebM file has no clusters to play.");
    return {
      mimeType,
      durationSeconds,
      init: first.slice(0, head.initEnd),
      segments,
      load: (index, loadSignal) => read(segments[index]!.byteStart, segments[index]!.byteEnd, loadSignal),
    };
  } catch (error) {
    if (error instanceof WebmFormatError) throw new StreamUnsupportedError(error.message);
    throw error;
  }
}
