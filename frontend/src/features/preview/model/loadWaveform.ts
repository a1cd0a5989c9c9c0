// Decodes an audio file for its waveform with the web view's own decoder.
// Playback never waits for this; a file the decoder cannot read simply gets
// the flat waveform.

import { WaveformCache, waveformPeaks } from "./waveform";

const cache = new WaveformCache();

type DecodingContext = {
  decodeAudioData(data: ArrayBuffer, onSuccess?: (buffer: AudioBuffer) => void, onError?: (error: unknown) => void): Promise<AudioBuffer> | void;
};
type DecodingContextClass = new (channels: number, length: number, sampleRate: number) => DecodingContext;

function decodingContext(): DecodingContext | null {
  const scope = globalThis as unknown as { OfflineAudioContext?: DecodingContextClass; webkitOfflineAudioContext?: DecodingContextClass };
  const Context = scope.OfflineAudioContext ?? scope.webkitOfflineAudioContext;
  return Context ? new Context(1, 1, 44_100) : null;
}

function decode(context: DecodingContext, bytes: ArrayBuffer): Promise<AudioBuffer> {
  // Older engines only offer the callback form and return nothing.
  return new Promise((resolve, reject) => {
    const promise = context.decodeAudioData(bytes, resolve, reject);
    if (promise && typeof promise.then === "function") promise.then(resolve, reject);
  });
}

/** The peaks of the audio at `url`, cached under `key` (the URL the caller was given). */
export async function loadWaveform(key: string, url: string, signal?: AbortSignal): Promise<number[]> {
  const cached = cache.get(key);
  if (cached) return cached;
  const response = await fetch(url, { signal });
  if (!response.ok) throw new Error(`waveform fetch failed with status ${response.status}`);
  const bytes = await response.arrayBuffer();
  const context = decodingContext();
  if (!context) throw new Error("audio decoding is not available");
  const buffer = await decode(context, bytes);
  const channels = Array.from({ length: buffer.numberOfChannels }, (_, index) => buffer.getChannelData(index));
  const peaks = waveformPeaks(channels);
  cache.set(key, peaks);
  return peaks;
}
