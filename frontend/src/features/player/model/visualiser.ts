// The visualiser's geometry, in the units of an 864 by 320 drawing area.

export const VIS_WIDTH = 864;
export const VIS_HEIGHT = 320;
export const ANALYSER_SETTINGS = { fftSize: 4096, smoothingTimeConstant: 0.72, minDecibels: -90, maxDecibels: -15 } as const;
export const FRAME_INTERVAL_MS = 30;

export const BAR_COUNT = 72;
const LOW_HZ = 35;
const TOP_HZ = 18_000;
const MAX_BAR = 192;
export const BAR_BASE_Y = 232;
const BAR_FALL_PER_SECOND = 170;
const PEAK_FALL_PER_SECOND = 38;
const PEAK_GAP = 4;
const PEAK_SHOWN_ABOVE = 3;
const MAX_TIME_STEP = 0.1;

/** Band k covers 35·(F/35)^(k/72) to 35·(F/35)^((k+1)/72) Hz, F = min(18 kHz, Nyquist). */
export function bandEdgesHz(sampleRate: number): number[] {
  const top = Math.min(TOP_HZ, sampleRate / 2);
  return Array.from({ length: BAR_COUNT + 1 }, (_, k) => LOW_HZ * (top / LOW_HZ) ** (k / BAR_COUNT));
}

/** Each bar's target height: the largest bin of its band, (v/255)^1.5 of the full height. */
export function barTargets(bins: ArrayLike<number>, sampleRate: number): number[] {
  const edges = bandEdgesHz(sampleRate);
  const hzPerBin = sampleRate / 2 / Math.max(1, bins.length);
  const targets: number[] = [];
  for (let k = 0; k < BAR_COUNT; k++) {
    const first = Math.min(bins.length - 1, Math.floor(edges[k]! / hzPerBin));
    const last = Math.min(bins.length - 1, Math.max(first, Math.ceil(edges[k + 1]! / hzPerBin) - 1));
    let largest = 0;
    for (let i = first; i <= last; i++) largest = Math.max(largest, bins[i] ?? 0);
    targets.push((largest / 255) ** 1.5 * MAX_BAR);
  }
  return targets;
}

export interface BarState {
  heights: number[];
  peaks: number[];
}

export function idleBars(): BarState {
  return { heights: new Array<number>(BAR_COUNT).fill(0), peaks: new Array<number>(BAR_COUNT).fill(0) };
}

/** Bars rise at once and fall at most 170 units a second; peaks sit 4 above and decay at 38 a second. */
export function stepBars(previous: BarState, targets: readonly number[], elapsedSeconds: number): BarState {
  const dt = Math.min(MAX_TIME_STEP, Math.max(0, elapsedSeconds));
  const heights = targets.map((target, k) => Math.max(target, (previous.heights[k] ?? 0) - BAR_FALL_PER_SECOND * dt));
  const peaks = heights.map((height, k) => Math.max(height + PEAK_GAP, (previous.peaks[k] ?? 0) - PEAK_FALL_PER_SECOND * dt));
  return { heights, peaks };
}

export function barX(k: number): number {
  return 12 * k + 2;
}

export const BAR_WIDTH = 8;

export function peakShown(peak: number): boolean {
  return peak > PEAK_SHOWN_ABOVE;
}

export const WAVEFORM_POINTS = 432;

/** 432 points from the time-domain bytes; without data, the idle line across the full width. */
export function waveformPoints(samples: ArrayLike<number> | null): Array<[number, number]> {
  if (!samples || samples.length === 0) return [[0, 160], [VIS_WIDTH, 160]];
  const points: Array<[number, number]> = [];
  for (let i = 0; i < WAVEFORM_POINTS; i++) {
    const sample = samples[Math.floor((i * samples.length) / WAVEFORM_POINTS)] ?? 128;
    points.push([2 * i, 160 - (112 * (sample - 128)) / 128]);
  }
  return points;
}
