import { describe, expect, it } from "vitest";
import { planMp4Segments, type SampleInfo, type TrackSamples } from "./mp4Segments";

// 25 frames a second (timescale 12,800, 512 per frame), a sync frame every
// `gop` frames; 44.1 kHz audio in 1,024-sample frames; video and audio
// interleaved in the file a second at a time, as a muxer writes them.
function interleaved(seconds: number, gop: number): { video: TrackSamples; audio: TrackSamples } {
  const video: SampleInfo[] = [];
  const audio: SampleInfo[] = [];
  let offset = 48;
  for (let second = 0; second < seconds; second++) {
    for (let f = 0; f < 25; f++) {
      const n = second * 25 + f;
      video.push({ dts: n * 512, duration: 512, offset, size: 1000, is_sync: n % gop === 0 });
      offset += 1000;
    }
    const firstAudio = Math.ceil((second * 44_100) / 1024);
    const lastAudio = Math.ceil(((second + 1) * 44_100) / 1024);
    for (let a = firstAudio; a < lastAudio; a++) {
      audio.push({ dts: a * 1024, duration: 1024, offset, size: 100, is_sync: true });
      offset += 100;
    }
  }
  return { video: { id: 1, timescale: 12_800, samples: video }, audio: { id: 2, timescale: 44_100, samples: audio } };
}

describe("pieces of a plain MP4", () => {
  it("starts every piece at a sync frame, about two seconds apart, and covers every sample once", () => {
    const { video, audio } = interleaved(10, 25);
    const segments = planMp4Segments(video, [audio]);
    expect(segments.map((s) => s.startSeconds)).toEqual([0, 2, 4, 6, 8]);
    expect(segments[segments.length - 1]!.endSeconds).toBe(10);
    for (const segment of segments) expect(video.samples[segment.tracks[0]!.first]!.is_sync).toBe(true);
    for (const id of [1, 2]) {
      const ranges = segments.map((s) => s.tracks.find((t) => t.id === id)!);
      const total = id === 1 ? video.samples.length : audio.samples.length;
      expect(ranges[0]!.first).toBe(0);
      expect(ranges[ranges.length - 1]!.last).toBe(total - 1);
      for (let i = 1; i < ranges.length; i++) expect(ranges[i]!.first).toBe(ranges[i - 1]!.last + 1);
    }
  });

  it("reads for each piece the span holding its samples of both tracks, not the file", () => {
    const { video, audio } = interleaved(10, 25);
    const segments = planMp4Segments(video, [audio]);
    const fileEnd = audio.samples[audio.samples.length - 1]!.offset + 100;
    for (const segment of segments) {
      expect(segment.byteEnd - segment.byteStart).toBeLessThan(fileEnd / 3);
      for (const { id, first, last } of segment.tracks) {
        const samples = (id === 1 ? video : audio).samples;
        for (let i = first; i <= last; i++) {
          expect(samples[i]!.offset).toBeGreaterThanOrEqual(segment.byteStart);
          expect(samples[i]!.offset + samples[i]!.size).toBeLessThanOrEqual(segment.byteEnd);
        }
      }
    }
  });

  it("keeps a long group of pictures whole rather than cutting at a frame that needs an earlier one", () => {
    const { video } = interleaved(12, 125);
    expect(planMp4Segments(video, []).map((s) => s.startSeconds)).toEqual([0, 5, 10]);
  });

  it("plans nothing for a track without samples", () => {
    expect(planMp4Segments({ id: 1, timescale: 1000, samples: [] }, [])).toEqual([]);
  });
});
