// Loop tags as the audio module reports them, turned into a range in seconds.

export interface LoopRange {
  startSeconds: number;
  endSeconds: number;
}

export interface LoopTagProbe {
  sourceHasLoopTags?: unknown;
  loopStart?: unknown;
  loopLength?: unknown;
  sampleRateHz?: unknown;
}

function finite(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

/** The tagged range, or null unless the tags are present and make a range of positive length. */
export function loopRangeOf(probe: LoopTagProbe | null | undefined): LoopRange | null {
  if (!probe || probe.sourceHasLoopTags !== true) return null;
  const { loopStart, loopLength, sampleRateHz } = probe;
  if (!finite(loopStart) || !finite(loopLength) || !finite(sampleRateHz)) return null;
  if (loopStart < 0 || loopLength <= 0 || sampleRateHz <= 0) return null;
  return { startSeconds: loopStart / sampleRateHz, endSeconds: (loopStart + loopLength) / sampleRateHz };
}
