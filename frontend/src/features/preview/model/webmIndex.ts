import type { MediaSegment } from "./streamWindow";

// A WebM file is appended to the media source as it stands: its head (up to
// the first cluster) once, then whole clusters. Where each cluster starts in
// time and in bytes comes from the file's cues, so a seek reads only the
// clusters it needs. This reads just enough of the EBML structure for that.

const ID = {
  ebml: 0x1a45dfa3,
  segment: 0x18538067,
  seekHead: 0x114d9b74,
  seek: 0x4dbb,
  seekId: 0x53ab,
  seekPosition: 0x53ac,
  info: 0x1549a966,
  timecodeScale: 0x2ad7b1,
  duration: 0x4489,
  tracks: 0x1654ae6b,
  trackEntry: 0xae,
  codecId: 0x86,
  cluster: 0x1f43b675,
  cues: 0x1c53bb6b,
  cuePoint: 0xbb,
  cueTime: 0xb3,
  cueTrackPositions: 0xb7,
  cueClusterPosition: 0xf1,
} as const;

export class WebmFormatError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "WebmFormatError";
  }
}

interface ElementHeader {
  id: number;
  /** Null for an element of unknown size (a live stream's segment or cluster). */
  size: number | null;
  /** Where the element's data starts, relative to the bytes read. */
  dataStart: number;
}

/** One EBML element header at `at`, or null when the bytes end inside it. */
export function readElementHeader(bytes: Uint8Array, at: number): ElementHeader | null {
  const first = bytes[at];
  if (first === undefined) return null;
  let idLength = 1;
  while (idLength <= 4 && !(first & (0x80 >> (idLength - 1)))) idLength++;
  if (idLength > 4) throw new WebmFormatError("The file is not a WebM file the preview can read (bad element id).");
  if (at + idLength >= bytes.length) return null;
  let id = 0;
  for (let i = 0; i < idLength; i++) id = id * 256 + bytes[at + i]!;
  const sizeAt = at + idLength;
  const sizeFirst = bytes[sizeAt]!;
  let sizeLength = 1;
  while (sizeLength <= 8 && !(sizeFirst & (0x80 >> (sizeLength - 1)))) sizeLength++;
  if (sizeLength > 8) throw new WebmFormatError("The file is not a WebM file the preview can read (bad element size).");
  if (sizeAt + sizeLength > bytes.length) return null;
  let size = sizeFirst & (0xff >> sizeLength);
  let allOnes = size === 0xff >> sizeLength;
  for (let i = 1; i < sizeLength; i++) {
    const byte = bytes[sizeAt + i]!;
    size = size * 256 + byte;
    allOnes &&= byte === 0xff;
  }
  return { id, size: allOnes ? null : size, dataStart: sizeAt + sizeLength };
}

function readUnsigned(bytes: Uint8Array, start: number, length: number): number {
  let value = 0;
  for (let i = 0; i < length; i++) value = value * 256 + bytes[start + i]!;
  return value;
}

function readFloat(bytes: Uint8Array, start: number, length: number): number {
  const view = new DataView(bytes.buffer, bytes.byteOffset + start, length);
  if (length === 4) return view.getFloat32(0);
  if (length === 8) return view.getFloat64(0);
  return NaN;
}

/** The children of an element's data in `[start, end)`; stops quietly where the bytes end. */
function* children(bytes: Uint8Array, start: number, end: number): Generator<ElementHeader & { at: number }> {
  let at = start;
  while (at < end) {
    const header = readElementHeader(bytes, at);
    if (!header) return;
    yield { ...header, at };
    if (header.size === null) return;
    at = header.dataStart + header.size;
  }
}

export interface WebmHead {
  /** Bytes `[0, initEnd)` are the head appended before any cluster. */
  initEnd: number;
  /** Where the segment's data starts; cue and seek positions count from here. */
  segmentDataStart: number;
  /** Where the segment ends in the file (the file's end for a segment of unknown size). */
  segmentEnd: number;
  timecodeScale: number;
  durationSeconds: number | null;
  /** Where the cues element starts in the file, when the seek head says. */
  cuesOffset: number | null;
  codecIds: string[];
}

/** Reads the head of a WebM file from its first bytes, which must reach the first cluster. */
export function readWebmHead(bytes: Uint8Array, fileSize: number): WebmHead {
  const ebml = readElementHeader(bytes, 0);
  if (!ebml || ebml.id !== ID.ebml || ebml.size === null) throw new WebmFormatError("The file is not a WebM file.");
  const segment = readElementHeader(bytes, ebml.dataStart + ebml.size);
  if (!segment || segment.id !== ID.segment) throw new WebmFormatError("The WebM file has no segment.");
  const head: WebmHead = {
    initEnd: -1,
    segmentDataStart: segment.dataStart,
    segmentEnd: segment.size === null ? fileSize : Math.min(fileSize, segment.dataStart + segment.size),
    timecodeScale: 1_000_000,
    durationSeconds: null,
    cuesOffset: null,
    codecIds: [],
  };
  let rawDuration: number | null = null;
  for (const element of children(bytes, segment.dataStart, bytes.length)) {
    if (element.id === ID.cluster) {
      head.initEnd = element.at;
      break;
    }
    if (element.size === null || element.dataStart + element.size > bytes.length) continue;
    const end = element.dataStart + element.size;
    if (element.id === ID.seekHead) {
      for (const seek of children(bytes, element.dataStart, end)) {
        if (seek.id !== ID.seek || seek.size === null) continue;
        let target = 0;
        let position: number | null = null;
        for (const field of children(bytes, seek.dataStart, seek.dataStart + seek.size)) {
          if (field.size === null) continue;
          if (field.id === ID.seekId) target = readUnsigned(bytes, field.dataStart, field.size);
          if (field.id === ID.seekPosition) position = readUnsigned(bytes, field.dataStart, field.size);
        }
        if (target === ID.cues && position !== null) head.cuesOffset = segment.dataStart + position;
      }
    } else if (element.id === ID.info) {
      for (const field of children(bytes, element.dataStart, end)) {
        if (field.size === null) continue;
        if (field.id === ID.timecodeScale) head.timecodeScale = readUnsigned(bytes, field.dataStart, field.size);
        if (field.id === ID.duration) rawDuration = readFloat(bytes, field.dataStart, field.size);
      }
    } else if (element.id === ID.tracks) {
      for (const entry of children(bytes, element.dataStart, end)) {
        if (entry.id !== ID.trackEntry || entry.size === null) continue;
        for (const field of children(bytes, entry.dataStart, entry.dataStart + entry.size)) {
          if (field.id === ID.codecId && field.size !== null) head.codecIds.push(new TextDecoder().decode(bytes.subarray(field.dataStart, field.dataStart + field.size)));
        }
      }
    } else if (element.id === ID.cues && head.cuesOffset === null) {
      head.cuesOffset = element.at;
    }
  }
  if (head.initEnd < 0) throw new WebmFormatError("The WebM file's head is too long to preview.");
  if (rawDuration !== null && Number.isFinite(rawDuration)) head.durationSeconds = (rawDuration * head.timecodeScale) / 1e9;
  return head;
}

/** The MIME type with codecs a media source is asked about, from the tracks' codec ids. */
export function webmMimeType(codecIds: readonly string[]): string {
  const names: Record<string, string> = { V_VP8: "vp8", V_VP9: "vp9", V_AV1: "av01.0.08M.08", A_VORBIS: "vorbis", A_OPUS: "opus" };
  const codecs = codecIds.map((id) => names[id] ?? id.toLowerCase());
  return `video/webm; codecs="${codecs.join(",")}"`;
}

export interface CuePoint {
  seconds: number;
  /** Where the cluster starts in the file. */
  position: number;
}

/** The cue points of a cues element read whole into `bytes` (from its header on), ordered by time, one per cluster. */
export function readCues(bytes: Uint8Array, head: Pick<WebmHead, "segmentDataStart" | "timecodeScale">): CuePoint[] {
  const cues = readElementHeader(bytes, 0);
  if (!cues || cues.id !== ID.cues || cues.size === null) throw new WebmFormatError("The WebM file's cues could not be read.");
  const end = Math.min(bytes.length, cues.dataStart + cues.size);
  const points: CuePoint[] = [];
  for (const point of children(bytes, cues.dataStart, end)) {
    if (point.id !== ID.cuePoint || point.size === null) continue;
    let time: number | null = null;
    let position: number | null = null;
    for (const field of children(bytes, point.dataStart, point.dataStart + point.size)) {
      if (field.size === null) continue;
      if (field.id === ID.cueTime) time = readUnsigned(bytes, field.dataStart, field.size);
      if (field.id === ID.cueTrackPositions && position === null) {
        for (const inner of children(bytes, field.dataStart, field.dataStart + field.size)) {
          if (inner.id === ID.cueClusterPosition && inner.size !== null) position = readUnsigned(bytes, inner.dataStart, inner.size);
        }
      }
    }
    if (time !== null && position !== null) points.push({ seconds: (time * head.timecodeScale) / 1e9, position: head.segmentDataStart + position });
  }
  points.sort((a, b) => a.seconds - b.seconds);
  // Several tracks may point at one cluster; the earliest time stands for it.
  return points.filter((point, index) => index === 0 || point.position !== points[index - 1]!.position);
}

export interface ClusterSpan {
  /** Where the first cluster starts (the head's end). */
  firstCluster: number;
  /** Where the last cluster ends: the cues after them, else the segment's end. */
  clustersEnd: number;
  durationSeconds: number;
}

/**
 * Pieces of whole clusters of about `targetSeconds` each: a piece runs from
 * one cue's cluster to the next kept cue's cluster, the last to the clusters'
 * end. Clusters before the first cue belong to a piece of their own from 0 s.
 */
export function webmSegments(cues: readonly CuePoint[], { firstCluster, clustersEnd, durationSeconds }: ClusterSpan, targetSeconds = 2): MediaSegment[] {
  const kept: CuePoint[] = [];
  const from = cues.length > 0 && cues[0]!.position > firstCluster ? [{ seconds: 0, position: firstCluster }, ...cues] : cues;
  for (const cue of from) {
    const previous = kept[kept.length - 1];
    if (cue.position >= clustersEnd || cue.position < firstCluster) continue;
    if (previous && (cue.position <= previous.position || cue.seconds - previous.seconds < targetSeconds)) continue;
    kept.push(cue);
  }
  return kept.map((cue, index) => {
    const next = kept[index + 1];
    return {
      startSeconds: cue.seconds,
      endSeconds: next ? next.seconds : Math.max(durationSeconds, cue.seconds),
      byteStart: cue.position,
      byteEnd: next ? next.position : clustersEnd,
    };
  });
}
