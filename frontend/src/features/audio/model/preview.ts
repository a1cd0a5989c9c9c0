import { completeItemEncoding, type FormatEncodingSettings } from "../../../lib/audioEncoding";
import { isMidiPath } from "./inputFormats";
import type { RunContextInput } from "./requests";

// The sample preview converts a few seconds of one file with the settings a
// run would use for it: its own overrides where it has them, else the
// screen's.

export interface PreviewItem {
  inputFile: string;
  outputFormat: string;
  outputFile?: string;
  id?: string;
  outputQuality?: number;
  outputEncoding?: Partial<FormatEncodingSettings>;
  outputChannelMode?: string;
  loudnessNormalize?: string;
  loudnessTargetLufs?: number;
  trimSilence?: string;
}

/** What the module answers for one sample. */
export interface PreviewResult {
  failed?: boolean;
  detail?: string;
  outputFile?: string;
  outputFormat?: string;
  inputFile?: string;
  sizeBytes?: number;
  durationSeconds?: number;
  bitrateKbps?: number;
  sourceBitrateKbps?: number;
  sourceSizeBytes?: number;
  lossless?: boolean;
  rateControl?: string | null;
  audio?: { mimeType: string; base64: string };
}

export const PREVIEW_AUDIO_SECONDS = 3;

export function previewConversionRequest(item: PreviewItem, screen: RunContextInput): Record<string, unknown> {
  const quality = typeof item.outputQuality === "number" && Number.isFinite(item.outputQuality) ? item.outputQuality : screen.outputQuality;
  const sent: Record<string, unknown> = {
    ...item,
    outputQuality: quality,
    outputEncoding: completeItemEncoding(item.outputFormat, item.outputEncoding, screen.outputEncodingByFormat, quality),
    outputChannelMode: item.outputChannelMode ?? screen.outputChannelMode,
    loudnessNormalize: item.loudnessNormalize ?? screen.loudnessNormalize,
    loudnessTargetLufs: item.loudnessTargetLufs ?? screen.loudnessTargetLufs,
    trimSilence: item.trimSilence ?? screen.trimSilence,
  };
  if (screen.midiSettings && isMidiPath(item.inputFile)) sent.midi = { soundfontPath: screen.midiSettings.soundfontPath, gain: screen.midiSettings.gain };
  return { item: sent, includeAudio: true, audioDurationSeconds: PREVIEW_AUDIO_SECONDS };
}
