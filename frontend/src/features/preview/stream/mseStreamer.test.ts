import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { MediaSegment } from "../model/streamWindow";
import { attachStream } from "./mseStreamer";
import type { StreamSource } from "./streamSource";

// The streamer against a media source that behaves as the web view's does
// where it matters here: a source buffer takes one append or removal at a
// time and throws InvalidStateError at a second one while it is updating.

class FakeSourceBuffer extends EventTarget {
  updating = false;
  timestampOffset = 0;
  readonly appends: number[] = [];
  ranges: Array<[number, number]> = [];

  get buffered(): TimeRanges {
    const ranges = this.ranges;
    return { length: ranges.length, start: (i: number) => ranges[i]![0], end: (i: number) => ranges[i]![1] };
  }

  appendBuffer(bytes: Uint8Array) {
    if (this.updating) throw new DOMException("The source buffer is still updating.", "InvalidStateError");
    this.updating = true;
    this.appends.push(bytes.length);
  }

  remove() {
    if (this.updating) throw new DOMException("The source buffer is still updating.", "InvalidStateError");
    this.updating = true;
  }

  /** Ends the append or removal under way, as the web view does once it has taken the bytes. */
  finish(ranges?: Array<[number, number]>) {
    if (ranges) this.ranges = ranges;
    this.updating = false;
    this.dispatchEvent(new Event("updateend"));
  }
}

class FakeMediaSource extends EventTarget {
  static last: FakeMediaSource | null = null;
  readyState = "closed";
  duration = Number.NaN;
  buffer: FakeSourceBuffer | null = null;

  constructor() {
    super();
    FakeMediaSource.last = this;
  }

  addSourceBuffer() {
    this.buffer = new FakeSourceBuffer();
    return this.buffer;
  }

  endOfStream() {
    this.readyState = "ended";
  }

  open() {
    this.readyState = "open";
    this.dispatchEvent(new Event("sourceopen"));
  }
}

function fakeVideo() {
  return Object.assign(new EventTarget(), { currentTime: 0, readyState: 0, seeking: false, src: "", removeAttribute() {}, load() {} });
}

// Two 5-second segments of 1,000 bytes; each reads as 100 bytes of media.
const segments: MediaSegment[] = [
  { startSeconds: 0, endSeconds: 5, byteStart: 0, byteEnd: 1000 },
  { startSeconds: 5, endSeconds: 10, byteStart: 1000, byteEnd: 2000 },
];
const source: StreamSource = {
  mimeType: 'video/mp4; codecs="avc1.42c00d"',
  durationSeconds: 10,
  init: new Uint8Array(12),
  segments,
  load: async () => new Uint8Array(100),
};

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  vi.stubGlobal("MediaSource", FakeMediaSource);
  vi.spyOn(URL, "createObjectURL").mockReturnValue("blob:app://localhost/stream");
  vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => {});
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  FakeMediaSource.last = null;
});

describe("streaming into a media source", () => {
  it.each(["seeking", "timeupdate", "waiting"])("waits for the stream's head to go in before any media when the element fires %s meanwhile", async (event) => {
    const video = fakeVideo();
    const onError = vi.fn();
    const attached = attachStream(video as unknown as HTMLVideoElement, source, { onError });
    const mediaSource = FakeMediaSource.last!;
    mediaSource.open();
    const buffer = mediaSource.buffer!;
    expect(buffer.appends).toEqual([12]);

    // The element moves (a seek asked for as soon as the metadata is known)
    // while the buffer is still busy with the head.
    video.dispatchEvent(new Event(event));
    await settle();
    expect(buffer.appends).toEqual([12]);

    buffer.finish();
    await settle();
    expect(buffer.appends).toEqual([12, 100]);
    buffer.finish([[0, 5]]);
    await settle();
    expect(buffer.appends).toEqual([12, 100, 100]);
    expect(onError).not.toHaveBeenCalled();
    attached.detach();
  });
});
