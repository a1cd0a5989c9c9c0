import { selectionSummary } from "../../../lib/text";
import type { EncodingByFormat, FormatEncodingSettings } from "../../../lib/audioEncoding";
import type { AudioOutputFormat } from "../../../lib/audioFormats";
import type { SourceEntry } from "../../../lib/paths";
import type { WizardFlow } from "../../convert-wizard";
import {
  ALL_SEARCH_FAMILIES,
  DEFAULT_SEARCH_FAMILIES,
  isMidiPath,
  OTHER_INPUT_EXTENSIONS,
  toggleAllExtensions,
  toggleExtension,
  toggleFamily,
  toggleOutputFormat,
} from "../model/inputFormats";
import { nextMidiGain } from "../model/midi";
import type { AudioPresetSource } from "../model/presetAdapter";
import type { AudioFlowKey } from "./flowKeys";

// The audio options of a batch as the flow keeps them: the input families
// and extra extensions a folder scan looks for, the output formats and their
// encodings, the MIDI gain and soundfont, and the values a preset is saved
// from. The convert controller builds on it.

export class AudioFormatChoice {
  constructor(protected readonly flow: WizardFlow<AudioFlowKey>) {}

  toggleSearchFormat(family: string): void {
    this.flow.set({ searchFormats: toggleFamily(this.flow.list<string>("searchFormats"), family) });
  }

  toggleOtherInputExtension(extension: string): void {
    this.flow.set({ otherInputExtensions: toggleExtension(this.flow.list<string>("otherInputExtensions"), extension) });
  }

  toggleAllOtherInputExtensions(): void {
    this.flow.set({ otherInputExtensions: toggleAllExtensions(this.flow.list<string>("otherInputExtensions")) });
  }

  selectDefaultSearchFormats(): void {
    this.flow.set({ searchFormats: [...DEFAULT_SEARCH_FAMILIES], otherInputExtensions: [] });
  }

  selectAllSearchFormats(): void {
    this.flow.set({ searchFormats: [...ALL_SEARCH_FAMILIES], otherInputExtensions: [...OTHER_INPUT_EXTENSIONS] });
  }

  clearSearchFormats(): void {
    this.flow.set({ searchFormats: [], otherInputExtensions: [] });
  }

  /** Norvo mode works with the default families and without MIDI files. */
  enterSimpleMode(): void {
    const entries = this.flow.list<SourceEntry>("sourceEntries");
    const kept = entries.filter((entry) => entry.kind !== "file" || !isMidiPath(entry.path));
    const patch: Partial<Record<AudioFlowKey, unknown>> = { searchFormats: [...DEFAULT_SEARCH_FAMILIES], otherInputExtensions: [] };
    if (kept.length !== entries.length) {
      patch.sourceEntries = kept;
      patch.sourcePickerNote = selectionSummary(kept);
    }
    this.flow.set(patch);
  }

  toggleOutputFormat(format: AudioOutputFormat): void {
    this.flow.set({ outputFormats: toggleOutputFormat(this.flow.list<string>("outputFormats"), format) });
  }

  setOutputFormats(formats: readonly string[]): void {
    this.flow.set({ outputFormats: [...formats] });
  }

  setFormatEncoding(format: string, settings: FormatEncodingSettings): void {
    this.flow.set({ outputEncodingByFormat: { ...this.flow.record<EncodingByFormat>("outputEncodingByFormat"), [format]: settings } });
  }

  selectSoundfont(id: string | null): void {
    this.flow.set({ selectedSoundfontId: id });
  }

  midiGain(): number {
    return this.flow.number("midiGain");
  }

  setMidiGain(value: unknown): void {
    this.flow.set({ midiGain: nextMidiGain(value, this.midiGain()) });
  }

  /** The wizard's values an audio preset is saved from. */
  presetSource(): AudioPresetSource {
    const soundfont = this.flow.get("selectedSoundfontId");
    return {
      outputFormats: this.flow.list<string>("outputFormats"),
      outputQuality: this.flow.number("outputQuality"),
      outputEncodingByFormat: this.flow.record<EncodingByFormat>("outputEncodingByFormat"),
      outputChannelMode: this.flow.text("outputChannelMode") || "source",
      loudnessNormalize: this.flow.text("loudnessNormalize") || "off",
      loudnessTargetLufs: this.flow.number("loudnessTargetLufs"),
      trimSilence: this.flow.text("trimSilence") || "off",
      preserveStructure: this.flow.get("preserveStructure") !== false,
      midiGain: this.midiGain(),
      selectedSoundfontId: typeof soundfont === "string" ? soundfont : null,
      searchFormats: this.flow.list<string>("searchFormats"),
      otherInputExtensions: this.flow.list<string>("otherInputExtensions"),
    };
  }

}
