// Which parts of a long video the page holds: a window of segments around the
// play head. Behind it, buffered media is removed; ahead of it, fetching stops
// once the window's seconds or bytes are reached. Pure, so a table of cases
// can pin the plan without a media element.

/** One independently appendable piece of a video: its time span and the bytes it is read from. */
export interface MediaSegment {
  startSeconds: number;
  endSeconds: number;
  /** First byte of the file this segment needs. */
  byteStart: number;
  /** One past the last byte this segment needs. */
  byteEnd: number;
}

export interface StreamWindow {
  /** Media kept behind the play head, in seconds. */
  behindSeconds: number;
  /** Media fetched ahead of the play head, in seconds. */
  aheadSeconds: number;
  /** Bytes fetched ahead of the play head at most (the segment under the play head always counts as allowed). */
  aheadBytes: number;
}

// About 25 s of media at a time: enough to play through a slow read, little enough to keep the web process small.
export const DEFAULT_STREAM_WINDOW: StreamWindow = { behindSeconds: 5, aheadSeconds: 20, aheadBytes: 32 * 1024 * 1024 };

export type TimeRange = readonly [start: number, end: number];

export interface WindowPlan {
  /** The segment to fetch and append next, or null when the window is full. */
  fetch: number | null;
  /** Buffered spans to remove because they lie outside the window. */
  remove: TimeRange[];
}

/** The index of the segment that holds `seconds`: the last one starting at or before it (0 before the first). */
export function segmentAt(segments: readonly MediaSegment[], seconds: number): number {
  let low = 0;
  let high = segments.length - 1;
  let found = 0;
  while (low <= high) {
    const middle = (low + high) >> 1;
    if (segments[middle]!.startSeconds <= seconds) {
      found = middle;
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return found;
}

/** Whether the buffered ranges hold the segment; its midpoint stands for it, since tracks never end exactly together. */
export function isBuffered(buffered: readonly TimeRange[], segment: MediaSegment): boolean {
  const middle = (segment.startSeconds + segment.endSeconds) / 2;
  return buffered.some(([start, end]) => start <= middle && middle < end);
}

/**
 * What to do next for a play head at `playhead`: the buffered spans outside
 * the window to remove, and the first segment inside it that is neither
 * buffered nor already appended since the last seek (`appended`, so a
 * segment that yields no media is not fetched again and again).
 */
export function planWindow(
  segments: readonly MediaSegment[],
  buffered: readonly TimeRange[],
  playhead: number,
  window: StreamWindow,
  appended: ReadonlySet<number> = new Set(),
): WindowPlan {
  if (segments.length === 0) return { fetch: null, remove: [] };
  const current = segmentAt(segments, playhead);
  const keepFrom = Math.min(segments[current]!.startSeconds, playhead - window.behindSeconds);
  const aheadUntil = playhead + window.aheadSeconds;

  let fetch: number | null = null;
  let bytes = 0;
  let keepUntil = segments[current]!.endSeconds;
  for (let index = current; index < segments.length; index++) {
    const segment = segments[index]!;
    if (index > current && segment.startSeconds >= aheadUntil) break;
    bytes += segment.byteEnd - segment.byteStart;
    // The segment under the play head and the one after it are always
    // allowed, so playback can move on even when one segment is large.
    if (index > current + 1 && bytes > window.aheadBytes) break;
    keepUntil = segment.endSeconds;
    if (fetch === null && !appended.has(index) && !isBuffered(buffered, segment)) fetch = index;
  }

  const remove: TimeRange[] = [];
  for (const [start, end] of buffered) {
    if (start < keepFrom) remove.push([start, Math.min(end, keepFrom)]);
    if (end > keepUntil) remove.push([Math.max(start, keepUntil), end]);
  }
  return { fetch, remove: remove.filter(([start, end]) => end - start > 1e-3) };
}

/** The segments a removal takes out of the buffer, so they count as not appended any more. */
export function segmentsWithin(segments: readonly MediaSegment[], range: TimeRange): number[] {
  const out: number[] = [];
  for (let index = 0; index < segments.length; index++) {
    const segment = segments[index]!;
    const middle = (segment.startSeconds + segment.endSeconds) / 2;
    if (range[0] <= middle && middle < range[1]) out.push(index);
  }
  return out;
}
