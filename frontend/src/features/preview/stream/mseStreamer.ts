import { DEFAULT_STREAM_WINDOW, isBuffered, planWindow, segmentsWithin, type StreamWindow, type TimeRange } from "../model/streamWindow";
import type { StreamSource } from "./streamSource";

// Feeds a video element from a stream source through Media Source
// Extensions: the segments inside the window around the play head are read
// and appended, those outside it removed. One pump runs at a time; a seek
// cancels the read in flight and plans again from the new position.

export interface AttachedStream {
  detach(): void;
}

export interface AttachOptions {
  window?: StreamWindow;
  /** A failure that ends streaming (the element's own errors arrive on the element). */
  onError?: (error: unknown) => void;
}

/** Gaps shorter than this are left to the element. */
const MIN_GAP_SECONDS = 0.25;

function isAbort(error: unknown): boolean {
  return error instanceof DOMException && error.name === "AbortError";
}

function rangesOf(buffered: TimeRanges): TimeRange[] {
  const out: TimeRange[] = [];
  for (let i = 0; i < buffered.length; i++) out.push([buffered.start(i), buffered.end(i)]);
  return out;
}

function settled(buffer: SourceBuffer): Promise<void> {
  return new Promise((resolve, reject) => {
    const done = () => {
      buffer.removeEventListener("error", failed);
      resolve();
    };
    const failed = () => {
      buffer.removeEventListener("updateend", done);
      reject(new Error("The video data could not be added."));
    };
    buffer.addEventListener("updateend", done, { once: true });
    buffer.addEventListener("error", failed, { once: true });
  });
}

/** Plays `source` in `video`. The element's source is replaced; detaching frees the media source. */
export function attachStream(video: HTMLVideoElement, source: StreamSource, { window = DEFAULT_STREAM_WINDOW, onError }: AttachOptions = {}): AttachedStream {
  const mediaSource = new MediaSource();
  const url = URL.createObjectURL(mediaSource);
  const appended = new Set<number>();
  // Set once the stream's head is in: until then there is nothing to pump
  // into, since the buffer refuses a second append while the head's is
  // still under way (a seek or a time update in that moment would start a
  // pump whose append throws and ends the stream).
  let buffer: SourceBuffer | null = null;
  let closed = false;
  let pumping = false;
  let again = false;
  let reading: AbortController | null = null;

  const append = async (target: SourceBuffer, bytes: Uint8Array<ArrayBuffer>) => {
    try {
      target.appendBuffer(bytes);
    } catch (error) {
      if (!(error instanceof DOMException && error.name === "QuotaExceededError")) throw error;
      // The element's own limit is below the window: keep only what lies ahead and try once more.
      const behind = video.currentTime - 1;
      if (behind > 0) {
        target.remove(0, behind);
        await settled(target);
      }
      target.appendBuffer(bytes);
    }
    await settled(target);
  };

  const remove = async (range: TimeRange) => {
    buffer!.remove(range[0], range[1]);
    await settled(buffer!);
    for (const index of segmentsWithin(source.segments, range)) appended.delete(index);
  };

  const finishIfComplete = () => {
    const last = source.segments[source.segments.length - 1];
    if (!last || mediaSource.readyState !== "open" || buffer!.updating) return;
    if (isBuffered(rangesOf(buffer!.buffered), last) || appended.has(source.segments.length - 1)) mediaSource.endOfStream();
  };

  // Where segment times are estimates, the media of the segment under the
  // play head may start some way after it: move on to it rather than wait.
  // (A gap of a few hundredths, as sound often leaves at the start, the
  // element steps over itself; moving the play head then would stall it.)
  const skipGap = () => {
    if (!source.estimatedTimes || !buffer || video.seeking || video.readyState >= HTMLMediaElement.HAVE_FUTURE_DATA) return;
    const now = video.currentTime;
    const ranges = rangesOf(buffer.buffered);
    if (ranges.some(([start, end]) => start <= now && now < end)) return;
    const ahead = ranges.find(([start]) => start > now + MIN_GAP_SECONDS && start - now <= window.aheadSeconds);
    if (ahead) video.currentTime = ahead[0];
  };

  const pump = async () => {
    if (pumping) {
      again = true;
      return;
    }
    pumping = true;
    try {
      do {
        again = false;
        while (!closed && buffer) {
          const plan = planWindow(source.segments, rangesOf(buffer.buffered), video.currentTime, window, appended);
          for (const range of plan.remove) await remove(range);
          if (plan.fetch === null) {
            finishIfComplete();
            break;
          }
          reading = new AbortController();
          let bytes: Uint8Array<ArrayBuffer>;
          try {
            bytes = await source.load(plan.fetch, reading.signal);
          } catch (error) {
            // A seek cancelled the read: plan again from where the play head is now.
            if (isAbort(error) && !closed) continue;
            throw error;
          } finally {
            reading = null;
          }
          if (closed) return;
          // A piece may hold nothing to show yet (its pictures wait for the next one).
          if (bytes.length > 0) await append(buffer, bytes);
          appended.add(plan.fetch);
          skipGap();
        }
      } while (again && !closed);
    } catch (error) {
      if (!closed && !isAbort(error)) onError?.(error);
    } finally {
      pumping = false;
    }
  };

  const onSeeking = () => {
    appended.clear();
    reading?.abort();
    void pump();
  };
  const onProgressNeeded = () => void pump();
  const onWaiting = () => {
    skipGap();
    void pump();
  };

  mediaSource.addEventListener(
    "sourceopen",
    () => {
      if (closed) return;
      let created: SourceBuffer;
      try {
        mediaSource.duration = source.durationSeconds;
        created = mediaSource.addSourceBuffer(source.mimeType);
        if (source.timestampOffset) created.timestampOffset = source.timestampOffset;
      } catch (error) {
        onError?.(error);
        return;
      }
      void append(created, source.init).then(
        () => {
          buffer = created;
          return pump();
        },
        (error: unknown) => {
          if (!closed) onError?.(error);
        },
      );
    },
    { once: true },
  );
  video.addEventListener("seeking", onSeeking);
  video.addEventListener("timeupdate", onProgressNeeded);
  video.addEventListener("waiting", onWaiting);
  video.src = url;

  return {
    detach() {
      closed = true;
      reading?.abort();
      video.removeEventListener("seeking", onSeeking);
      video.removeEventListener("timeupdate", onProgressNeeded);
      video.removeEventListener("waiting", onWaiting);
      video.removeAttribute("src");
      video.load();
      URL.revokeObjectURL(url);
    },
  };
}
