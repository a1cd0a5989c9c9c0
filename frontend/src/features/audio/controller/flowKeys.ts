import { WIZARD_FLOW_DEFAULTS } from "../../convert-wizard";
import { DEFAULT_SEARCH_FAMILIES } from "../model/inputFormats";

// The keys of the flow "audio.convert" this screen uses, with their
// defaults: the wizard's own keys and the audio options beside them.

export const AUDIO_FLOW_DEFAULTS = {
  ...WIZARD_FLOW_DEFAULTS,
  searchFormats: [...DEFAULT_SEARCH_FAMILIES],
  otherInputExtensions: [],
  outputFormats: ["ogg-vorbis"],
  outputChannelMode: "source",
  loudnessNormalize: "off",
  loudnessTargetLufs: -14,
  trimSilence: "off",
  outputQuality: 6,
  outputEncodingByFormat: {},
  midiGain: 0.5,
  selectedSoundfontId: null,
} as const;

export type AudioFlowKey = keyof typeof AUDIO_FLOW_DEFAULTS;

export { PAUSE_RESET } from "../../convert-wizard";
