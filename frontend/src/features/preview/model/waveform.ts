// The waveform drawn behind a preview player's position lane: the decoded
// sound reduced to a fixed number of peaks, and the bars those peaks become.

export const WAVEFORM_BLOCKS = 240;
export const WAVEFORM_CACHE_LIMIT = 24;
export const LANE_HEIGHT = 32;
export const BAR_WIDTH = 2.5;
export const BAR_PITCH = 2.5;
export const LANE_WIDTH = WAVEFORM_BLOCKS * BAR_PITCH;
export const LOADING_LEVEL = 0.08;
export const FAILED_LEVEL = 0.12;

/**
 * Mixes the channels to mono, cuts the samples into equal blocks and takes
 * each block's peak magnitude, scaled so the loudest block is 1.
 */
export function waveformPeaks(channels: readonly ArrayLike<number>[], blocks = WAVEFORM_BLOCKS): number[] {
  const length = channels.reduce((shortest, channel) => Math.min(shortest, channel.length), channels.length > 0 ? Infinity : 0);
  const blockLength = Math.max(1, Math.floor(length / blocks));
  const peaks: number[] = [];
  for (let block = 0; block < blocks; block++) {
    const start = block * blockLength;
    const end = Math.min(length, start + blockLength);
    let peak = 0;
    for (let i = start; i < end; i++) {
      let sum = 0;
      for (const channel of channels) sum += channel[i]!;
      const magnitude = Math.abs(sum / channels.length);
      if (magnitude > peak) peak = magnitude;
    }
    peaks.push(peak);
  }
  const loudest = Math.max(0, ...peaks);
  return loudest > 0 ? peaks.map((peak) => peak / loudest) : peaks;
}

export function flatWaveform(level: number, blocks = WAVEFORM_BLOCKS): number[] {
  return new Array<number>(blocks).fill(level);
}

export interface WaveformBar {
  x: number;
  y: number;
  width: number;
  height: number;
}

export function waveformBars(peaks: readonly number[]): WaveformBar[] {
  return peaks.map((peak, index) => {
    const level = Number.isFinite(peak) ? Math.min(1, Math.max(0, peak)) : 0;
    const height = 2 + level * 26;
    return { x: index * BAR_PITCH, y: (LANE_HEIGHT - height) / 2, width: BAR_WIDTH, height };
  });
}

/** Peaks by URL; the oldest entry goes when a new one would pass the limit. */
export class WaveformCache {
  private readonly entries = new Map<string, number[]>();

  constructor(private readonly limit = WAVEFORM_CACHE_LIMIT) {}

  get(url: string): number[] | undefined {
    return this.entries.get(url);
  }

  set(url: string, peaks: number[]): void {
    this.entries.delete(url);
    this.entries.set(url, peaks);
    while (this.entries.size > this.limit) {
      const oldest = this.entries.keys().next().value as string;
      this.entries.delete(oldest);
    }
  }

  get size(): number {
    return this.entries.size;
  }

  keys(): string[] {
    return [...this.entries.keys()];
  }
}
