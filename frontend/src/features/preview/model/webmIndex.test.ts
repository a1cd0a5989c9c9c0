import { describe, expect, it } from "vitest";
import { readCues, readElementHeader, readWebmHead, webmMimeType, webmSegments, WebmFormatError } from "./webmIndex";

// A tiny EBML writer: ids as their bytes, sizes as 8-byte variable integers
// (what many muxers write), so positions are easy to follow.
function element(id: number, ...children: Uint8Array[]): Uint8Array {
  const idBytes: number[] = [];
  for (let v = id; v > 0; v = Math.floor(v / 256)) idBytes.unshift(v % 256);
  const body = concat(children);
  const size = [0x01, 0, 0, 0, 0, 0, 0, 0];
  for (let i = 7, v = body.length; i > 0; i--, v = Math.floor(v / 256)) size[i] = v % 256;
  return concat([new Uint8Array(idBytes), new Uint8Array(size), body]);
}
const uint = (id: number, value: number, length = 4) => {
  const bytes = new Uint8Array(length);
  for (let i = length - 1, v = value; i >= 0; i--, v = Math.floor(v / 256)) bytes[i] = v % 256;
  return element(id, bytes);
};
const float64 = (id: number, value: number) => {
  const bytes = new Uint8Array(8);
  new DataView(bytes.buffer).setFloat64(0, value);
  return element(id, bytes);
};
const text = (id: number, value: string) => element(id, new TextEncoder().encode(value));
function concat(parts: Uint8Array[]): Uint8Array {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

const EBML = element(0x1a45dfa3, text(0x4282, "webm"));
const info = element(0x1549a966, uint(0x2ad7b1, 1_000_000), float64(0x4489, 12_000));
const tracks = element(0x1654ae6b, element(0xae, text(0x86, "V_VP8")), element(0xae, text(0x86, "A_VORBIS")));
const cluster = (timecode: number, bytes: number) => element(0x1f43b675, uint(0xe7, timecode), element(0xa3, new Uint8Array(bytes)));
const cuePoint = (ms: number, position: number) => element(0xbb, uint(0xb3, ms), element(0xb7, uint(0xf7, 1, 1), uint(0xf1, position)));

/** A 12-second file of six 2-second clusters with its cues after them, as ffmpeg writes it. */
function file() {
  const seekHeadSize = element(0x114d9b74, element(0x4dbb, uint(0x53ab, 0x1c53bb6b), uint(0x53ac, 0))).length;
  const headLength = seekHeadSize + info.length + tracks.length;
  const clusters = [0, 2000, 4000, 6000, 8000, 10000].map((t) => cluster(t, 1000));
  const clusterPositions = clusters.map((_, i) => headLength + clusters.slice(0, i).reduce((n, c) => n + c.length, 0));
  const cuesPosition = headLength + clusters.reduce((n, c) => n + c.length, 0);
  const seekHead = element(0x114d9b74, element(0x4dbb, uint(0x53ab, 0x1c53bb6b), uint(0x53ac, cuesPosition)));
  const cues = element(0x1c53bb6b, ...[0, 2000, 4000, 6000, 8000, 10000].map((t, i) => cuePoint(t, clusterPositions[i]!)));
  const segment = element(0x18538067, seekHead, info, tracks, ...clusters, cues);
  const bytes = concat([EBML, segment]);
  const segmentDataStart = EBML.length + 12;
  return { bytes, segmentDataStart, clusterPositions: clusterPositions.map((p) => p + segmentDataStart), cuesOffset: segmentDataStart + cuesPosition };
}

describe("the head of a WebM file", () => {
  it("finds the first cluster, the cues, the time scale, the length and the codecs", () => {
    const f = file();
    const head = readWebmHead(f.bytes, f.bytes.length);
    expect(head).toMatchObject({
      initEnd: f.clusterPositions[0],
      segmentDataStart: f.segmentDataStart,
      segmentEnd: f.bytes.length,
      timecodeScale: 1_000_000,
      durationSeconds: 12,
      cuesOffset: f.cuesOffset,
      codecIds: ["V_VP8", "A_VORBIS"],
    });
    expect(webmMimeType(head.codecIds)).toBe('video/webm; codecs="vp8,vorbis"');
  });

  it("reads cue points as times and cluster positions in the file", () => {
    const f = file();
    const head = readWebmHead(f.bytes, f.bytes.length);
    const cues = readCues(f.bytes.subarray(f.cuesOffset), head);
    expect(cues.map((c) => c.seconds)).toEqual([0, 2, 4, 6, 8, 10]);
    expect(cues.map((c) => c.position)).toEqual(f.clusterPositions);
  });

  it("groups clusters into pieces of whole clusters ending where the cues begin", () => {
    const f = file();
    const head = readWebmHead(f.bytes, f.bytes.length);
    const cues = readCues(f.bytes.subarray(f.cuesOffset), head);
    const segments = webmSegments(cues, { firstCluster: head.initEnd, clustersEnd: f.cuesOffset, durationSeconds: 12 }, 4);
    expect(segments.map((s) => [s.startSeconds, s.endSeconds])).toEqual([
      [0, 4],
      [4, 8],
      [8, 12],
    ]);
    expect(segments.map((s) => s.byteStart)).toEqual([f.clusterPositions[0], f.clusterPositions[2], f.clusterPositions[4]]);
    expect(segments[2]!.byteEnd).toBe(f.cuesOffset);
  });

  it("gives clusters before the first cue a piece of their own from the start", () => {
    const segments = webmSegments([{ seconds: 4, position: 5000 }], { firstCluster: 300, clustersEnd: 9000, durationSeconds: 8 });
    expect(segments).toEqual([
      { startSeconds: 0, endSeconds: 4, byteStart: 300, byteEnd: 5000 },
      { startSeconds: 4, endSeconds: 8, byteStart: 5000, byteEnd: 9000 },
    ]);
  });

  it.each([
    ["an MP4's first bytes", new Uint8Array([0, 0, 0, 0x20, 0x66, 0x74, 0x79, 0x70, 0x69, 0x73, 0x6f, 0x6d])],
    ["a head cut before its first cluster", file().bytes.subarray(0, 60)],
  ])("refuses %s with a clear error", (_, bytes) => {
    expect(() => readWebmHead(bytes, 1_000_000)).toThrow(WebmFormatError);
  });

  it("reads an unknown size (all ones) as null and a cut header as missing", () => {
    expect(readElementHeader(new Uint8Array([0x18, 0x53, 0x80, 0x67, 0x01, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff]), 0)).toEqual({ id: 0x18538067, size: null, dataStart: 12 });
    expect(readElementHeader(new Uint8Array([0x1f, 0x43, 0xb6]), 0)).toBeNull();
  });
});
