import type { FormatEncodingSettings, ChannelMode, EncodingByFormat } from "../../../lib/audioEncoding";
import type { WatchPlanEditorProps, WatchPlanSettings } from "../../registry";
import { SwitchRow } from "../../watchdog";
import { AudioOutputPanel } from "../components/AudioOutputPanel";

// The audio output settings over a watch's own plan.

export function AudioPlanEditor({ plan, onChange }: WatchPlanEditorProps) {
  const formats = Array.isArray(plan.outputFormats) ? plan.outputFormats.map(String) : [];
  const encodings = (plan.outputEncodingByFormat ?? {}) as EncodingByFormat;
  const set = (patch: WatchPlanSettings) => onChange({ ...plan, ...patch });
  const dedupe = plan.dedupeInputs !== false;
  return (
    <div className="grid gap-4">
      <AudioOutputPanel
        outputFormats={formats}
        onToggleFormat={(format) => {
          const next = formats.includes(format) ? formats.filter((f) => f !== format) : [...formats, format];
          if (next.length > 0) set({ outputFormats: next });
        }}
        encodingByFormat={encodings}
        outputQuality={typeof plan.outputQuality === "number" ? plan.outputQuality : 6}
        onEncodingChange={(format: string, settings: FormatEncodingSettings) => set({ outputEncodingByFormat: { ...encodings, [format]: settings } })}
        channelMode={(plan.outputChannelMode as ChannelMode | undefined) ?? "source"}
        onChannelModeChange={(mode) => set({ outputChannelMode: mode })}
        loudness={typeof plan.loudnessNormalize === "string" ? plan.loudnessNormalize : "off"}
        loudnessTarget={typeof plan.loudnessTargetLufs === "number" ? plan.loudnessTargetLufs : -14}
        onLoudnessChange={(profile, target) => set({ loudnessNormalize: profile, loudnessTargetLufs: target })}
        trimSilence={typeof plan.trimSilence === "string" ? plan.trimSilence : "off"}
        onTrimSilenceChange={(value) => set({ trimSilence: value })}
      />
      <SwitchRow
        label="Skip same-name sibling formats"
        checked={dedupe}
        onChange={(on) => set({ dedupeInputs: on })}
        help={
          dedupe
            ? "When files in the same folder share a name across formats, the watch converts only one of them (lossless wins) and skips the rest. Matching names do not guarantee matching audio."
            : "The watch converts every file, including same-name files in other formats."
        }
      />
    </div>
  );
}
