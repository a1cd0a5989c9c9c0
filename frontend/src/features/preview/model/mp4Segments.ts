import type { MediaSegment } from "./streamWindow";

// A plain MP4 keeps every sample's place in its movie header. Cutting the
// lead track at its sync samples gives pieces that decode on their own; the
// other tracks' samples of the same time join each piece, and the bytes a
// piece needs are the span that holds all of them (interleaved files keep
// that span close to the piece's share of the file).

/** What the plan needs of one sample of a track, in the track's own time scale. */
export interface SampleInfo {
  dts: number;
  duration: number;
  offset: number;
  size: number;
  is_sync: boolean;
}

export interface TrackSamples {
  id: number;
  timescale: number;
  samples: readonly SampleInfo[];
}

/** A piece of the movie: its time and bytes, and for each track the samples (first and last, inclusive) it carries. */
export interface Mp4Segment extends MediaSegment {
  tracks: Array<{ id: number; first: number; last: number }>;
}

/** The first sample of `samples` whose time is at or after `seconds` (samples.length when none). */
function firstSampleAtOrAfter(track: TrackSamples, seconds: number): number {
  const target = seconds * track.timescale;
  let low = 0;
  let high = track.samples.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (track.samples[middle]!.dts < target) low = middle + 1;
    else high = middle;
  }
  return low;
}

/**
 * Cuts the movie into pieces of about `targetSeconds`, each starting at a
 * sync sample of the lead track (the first track given, the video), so any
 * piece can be the first after a seek.
 */
export function planMp4Segments(lead: TrackSamples, others: readonly TrackSamples[], targetSeconds = 2): Mp4Segment[] {
  const samples = lead.samples;
  if (samples.length === 0) return [];
  const firstDts = samples[0]!.dts;
  const secondsOf = (dts: number) => (dts - firstDts) / lead.timescale;

  // Lead cut points: sync samples at least `targetSeconds` apart.
  const cuts: number[] = [0];
  for (let index = 1; index < samples.length; index++) {
    const sample = samples[index]!;
    if (sample.is_sync && secondsOf(sample.dts) - secondsOf(samples[cuts[cuts.length - 1]!]!.dts) >= targetSeconds) cuts.push(index);
  }
  const last = samples[samples.length - 1]!;
  const endSeconds = secondsOf(last.dts + last.duration);

  const otherFirsts = others.map((track) => track.samples.length > 0 ? track.samples[0]!.dts / track.timescale : 0);
  const segments: Mp4Segment[] = [];
  for (let c = 0; c < cuts.length; c++) {
    const first = cuts[c]!;
    const next = c + 1 < cuts.length ? cuts[c + 1]! : samples.length;
    const startSeconds = secondsOf(samples[first]!.dts);
    const stopSeconds = next < samples.length ? secondsOf(samples[next]!.dts) : endSeconds;
    const tracks = [{ id: lead.id, first, last: next - 1 }];
    let byteStart = Infinity;
    let byteEnd = 0;
    const cover = (sample: SampleInfo) => {
      byteStart = Math.min(byteStart, sample.offset);
      byteEnd = Math.max(byteEnd, sample.offset + sample.size);
    };
    for (let index = first; index < next; index++) cover(samples[index]!);
    others.forEach((track, t) => {
      // The first piece takes everything before it too, the last everything after.
      const from = c === 0 ? 0 : firstSampleAtOrAfter(track, otherFirsts[t]! + startSeconds);
      const to = next < samples.length ? firstSampleAtOrAfter(track, otherFirsts[t]! + stopSeconds) : track.samples.length;
      if (to <= from) return;
      tracks.push({ id: track.id, first: from, last: to - 1 });
      for (let index = from; index < to; index++) cover(track.samples[index]!);
    });
    segments.push({ startSeconds, endSeconds: stopSeconds, byteStart, byteEnd, tracks });
  }
  return segments;
}
