import { useState } from "react";
import { Badge } from "../../../components/ui/badge";
import { Button } from "../../../components/ui/button";
import { Card } from "../../../components/ui/card";
import { Switch } from "../../../components/ui/controls";
import { NumberField } from "../../../components/ui/number-field";
import {
  AUDIO_CATEGORY_LABELS,
  audioFormatEncodingSpec,
  audioOutputFormatCatalog,
  catalogLabel,
  CHANNEL_MODE_LABELS,
  committedLoudnessTarget,
  directLabel,
  directValueAfterFieldChange,
  directValueBounds,
  directValueConstraint,
  invalidDirectValueMessage,
  isAllowedDirectValue,
  liveLoudnessTarget,
  LOUDNESS_PROFILE_LABELS,
  LOUDNESS_TARGETS,
  nudgeDirectValue,
  qualityStep,
  resolveFormatEncoding,
  type AudioFormatCategory,
  type ChannelMode,
  type EncodingByFormat,
  type FormatEncodingSettings,
  type RateControl,
} from "../../../lib/audioEncoding";
import type { AudioOutputFormat } from "../../../lib/audioFormats";
import { MidiOptionsPanel, type MidiOptionsPanelProps } from "./MidiOptionsPanel";

function EncodingRow({ format, settings, onChange }: { format: string; settings: FormatEncodingSettings; onChange: (next: FormatEncodingSettings) => void }) {
  const spec = audioFormatEncodingSpec(format)!;
  const label = catalogLabel(format);
  const direct = directLabel(format);
  const constraint = directValueConstraint(format, settings.rateControl)!;
  const [touched, setTouched] = useState(false);
  const invalid = touched && settings.useDirectValue && !isAllowedDirectValue(constraint, settings.directValue);
  const fractional = constraint.type === "range" && constraint.step < 1;
  const suffix = constraint.unit === "kbps" ? "kbps" : constraint.unit === "level" ? "level" : spec.kind === "vbr-cbr" ? "VBR q" : "quality";
  const controlLabel = `${label} ${direct.toLowerCase()}`;
  const bounds = directValueBounds(constraint);
  const setDirect = (value: number) => onChange({ ...settings, directValue: value });
  return (
    <div className="grid gap-1 rounded-md border p-2">
      <div className="flex flex-wrap items-center gap-2 text-sm">
        <span className="w-36 font-medium">{label}</span>
        <div role="group" aria-label={`${label} value mode`} className="inline-flex rounded-md border p-0.5">
          {(["Quality", direct] as const).map((name, index) => {
            const useDirect = index === 1;
            return (
              <Button
                key={name}
                size="xs"
                variant={settings.useDirectValue === useDirect ? "secondary" : "ghost"}
                aria-pressed={settings.useDirectValue === useDirect}
                onClick={() => {
                  const value = useDirect && !isAllowedDirectValue(constraint, settings.directValue) ? constraint.defaultValue : settings.directValue;
                  onChange({ ...settings, useDirectValue: useDirect, directValue: value });
                }}
              >
                {name}
              </Button>
            );
          })}
        </div>
        {spec.kind === "vbr-cbr" && (
          <select
            aria-label={`${label} rate control`}
            className="h-7 rounded-md border bg-background px-2 text-xs"
            value={settings.rateControl}
            onChange={(e) => {
              const rate = e.target.value as RateControl;
              const value = directValueConstraint(format, rate)!.defaultValue;
              onChange({ ...settings, rateControl: rate, directValue: value });
            }}
          >
            <option value="vbr">VBR</option>
            <option value="cbr">CBR</option>
          </select>
        )}
        {settings.useDirectValue ? (
          <span className="flex items-center gap-1">
            <NumberField
              label={controlLabel}
              value={Number.isFinite(settings.directValue) ? settings.directValue : null}
              min={bounds.min}
              max={bounds.max}
              step={constraint.type === "range" ? constraint.step : 1}
              fractionDigits={fractional ? 1 : 0}
              invalid={invalid}
              onValueChange={(value, details) =>
                onChange({ ...settings, directValue: directValueAfterFieldChange(constraint, settings.directValue, value, details.reason) })
              }
              onBlur={() => setTouched(true)}
              scrubLabel={<span className="text-xs text-muted-foreground">{suffix}</span>}
            />
            {fractional && (
              <span role="group" aria-label={`${controlLabel} fine-tune`} className="flex gap-0.5">
                {[-1, -constraint.step, constraint.step, 1].map((delta) => {
                  const next = nudgeDirectValue(constraint, settings.directValue, delta);
                  const size = Math.abs(delta);
                  return (
                    <Button
                      key={delta}
                      size="xs"
                      variant="ghost"
                      title={`${delta < 0 ? "-" : "+"}${size}`}
                      aria-label={`${delta < 0 ? "Decrease" : "Increase"} ${controlLabel} by ${size}`}
                      disabled={Math.abs(next - settings.directValue) < 0.000001}
                      onClick={() => setDirect(next)}
                    >
                      {delta < 0 ? "-" : "+"}
                      {size}
                    </Button>
                  );
                })}
              </span>
            )}
          </span>
        ) : (
          <label className="flex flex-1 items-center gap-2">
            <input
              type="range"
              aria-label={`${label} quality`}
              min={1}
              max={10}
              step={qualityStep(format)}
              value={settings.qualityLevel}
              onChange={(e) => onChange({ ...settings, qualityLevel: Number(e.target.value) })}
              className="flex-1 accent-(--primary)"
            />
            <span className="w-12 text-xs tabular-nums">
              {Number.isInteger(settings.qualityLevel) ? settings.qualityLevel : settings.qualityLevel.toFixed(1)}/10
            </span>
          </label>
        )}
      </div>
      {invalid && <p className="text-xs text-destructive">{invalidDirectValueMessage(format, settings.rateControl, settings.directValue)}</p>}
    </div>
  );
}

export interface AudioOutputPanelProps {
  outputFormats: readonly string[];
  onToggleFormat: (format: AudioOutputFormat) => void;
  encodingByFormat: EncodingByFormat;
  outputQuality: number;
  onEncodingChange: (format: string, settings: FormatEncodingSettings) => void;
  channelMode: ChannelMode;
  onChannelModeChange: (mode: ChannelMode) => void;
  loudness: string;
  loudnessTarget: number;
  onLoudnessChange: (profile: string, target: number) => void;
  trimSilence: string;
  onTrimSilenceChange: (value: string) => void;
  /** The MIDI rendering options, given only while MIDI inputs may be converted. */
  midi?: MidiOptionsPanelProps;
}

export function AudioOutputPanel(props: AudioOutputPanelProps) {
  const categories: AudioFormatCategory[] = ["lossless", "general", "compatibility"];
  const withSpec = props.outputFormats.filter((format) => audioFormatEncodingSpec(format));
  const [lastProfile, setLastProfile] = useState(props.loudness === "off" ? "streaming" : props.loudness);
  const [targetText, setTargetText] = useState(String(props.loudnessTarget));
  return (
    <div className="grid gap-4">
      <Card className="grid gap-3 p-4">
        <div className="flex items-center gap-2">
          <h2 className="font-semibold">Output formats</h2>
          {props.outputFormats.length > 0 && <Badge variant="secondary">{props.outputFormats.length} selected</Badge>}
        </div>
        <div className="grid gap-4 sm:grid-cols-3">
          {categories.map((category) => (
            <fieldset key={category} className="grid content-start gap-1">
              <legend className="mb-1 text-xs font-semibold text-muted-foreground">{AUDIO_CATEGORY_LABELS[category]}</legend>
              {audioOutputFormatCatalog
                .filter((entry) => entry.category === category)
                .map((entry) => (
                  <label key={entry.id} className="flex items-center gap-2 text-sm" title={entry.description}>
                    <input
                      type="checkbox"
                      aria-label={entry.label}
                      className="size-4 accent-(--primary)"
                      checked={props.outputFormats.includes(entry.id)}
                      onChange={() => props.onToggleFormat(entry.id)}
                    />
                    <span>{entry.label}</span>
                    <span className="text-xs text-muted-foreground">.{entry.extension}</span>
                  </label>
                ))}
            </fieldset>
          ))}
        </div>
      </Card>
      <Card className="grid gap-3 p-4">
        <h2 className="font-semibold">Encoding</h2>
        <div className="grid gap-1">
          <span
            className="text-sm font-medium"
            title="One row per selected format. Quality is Norvo's 1-10 scale (half steps on Opus, Vorbis, and AAC). Bitrate types a codec kbps value; formats that use a quality number or compression level say Value or Level instead. Stepper buttons move only to allowed bitrates or quality numbers. Fractional quality values (Vorbis, AAC VBR) also have larger plus and minus buttons for whole numbers and smaller ones for 0.1. Typed values that the codec does not allow fail validation when you leave the field. Formats that support both VBR and CBR show a mode selector."
          >
            Quality
          </span>
          {withSpec.length === 0 ? (
            <p className="text-sm text-muted-foreground">
              {props.outputFormats.length === 0 ? "Select output formats below to configure quality." : "Selected formats are lossless PCM - no quality settings apply."}
            </p>
          ) : (
            withSpec.map((format) => (
              <EncodingRow
                key={format}
                format={format}
                settings={resolveFormatEncoding(format, props.encodingByFormat, props.outputQuality)}
                onChange={(settings) => props.onEncodingChange(format, settings)}
              />
            ))
          )}
        </div>
        <div className="grid gap-1">
          <span
            className="text-sm font-medium"
            title="Match source keeps each file's layout (including surround). Stereo caps multichannel down to two; mono inputs stay mono. Mono mixes everything to one channel - often the smallest option for MP3, OGG, and M4A."
          >
            Channels
          </span>
          <div role="radiogroup" aria-label="Channels" className="flex gap-3 text-sm">
            {(Object.keys(CHANNEL_MODE_LABELS) as ChannelMode[]).map((mode) => (
              <label key={mode} className="flex items-center gap-1">
                <input type="radio" name="channels" checked={props.channelMode === mode} onChange={() => props.onChannelModeChange(mode)} />
                {CHANNEL_MODE_LABELS[mode]}
              </label>
            ))}
          </div>
        </div>
        <div className="grid gap-2">
          <label className="flex items-center gap-2 text-sm" title="Re-encodes to a target loudness (EBU R128).">
            <Switch
              aria-label="Make levels consistent"
              checked={props.loudness !== "off"}
              onCheckedChange={(on) => {
                const profile = on ? lastProfile : "off";
                const target = on ? LOUDNESS_TARGETS[lastProfile as keyof typeof LOUDNESS_TARGETS] : props.loudnessTarget;
                setTargetText(String(target));
                props.onLoudnessChange(profile, target);
              }}
            />
            Make levels consistent
          </label>
          {props.loudness !== "off" && (
            <div className="flex items-center gap-2 pl-11 text-sm">
              <select
                aria-label="Loudness profile"
                className="h-8 rounded-md border bg-background px-2"
                value={props.loudness}
                onChange={(e) => {
                  const profile = e.target.value as keyof typeof LOUDNESS_TARGETS;
                  setLastProfile(profile);
                  setTargetText(String(LOUDNESS_TARGETS[profile]));
                  props.onLoudnessChange(profile, LOUDNESS_TARGETS[profile]);
                }}
              >
                {Object.entries(LOUDNESS_PROFILE_LABELS).map(([value, label]) => (
                  <option key={value} value={value}>
                    {label}
                  </option>
                ))}
              </select>
              <input
                aria-label="Target loudness in LUFS"
                className="h-8 w-20 rounded-md border bg-background px-2"
                inputMode="decimal"
                value={targetText}
                onChange={(e) => {
                  setTargetText(e.target.value);
                  const live = liveLoudnessTarget(e.target.value);
                  if (live !== undefined) props.onLoudnessChange(props.loudness, live);
                }}
                onBlur={() => {
                  const committed = committedLoudnessTarget(targetText, props.loudnessTarget);
                  setTargetText(String(committed));
                  props.onLoudnessChange(props.loudness, committed);
                }}
              />
              <span className="text-xs text-muted-foreground">LUFS</span>
            </div>
          )}
          <label className="flex items-center gap-2 text-sm" title="Removes leading and trailing silence only. Re-encodes audio.">
            <Switch aria-label="Cut quiet starts and ends" checked={props.trimSilence === "edges"} onCheckedChange={(on) => props.onTrimSilenceChange(on ? "edges" : "off")} />
            Cut quiet starts and ends
          </label>
        </div>
      </Card>
      {props.midi && <MidiOptionsPanel {...props.midi} />}
    </div>
  );
}
