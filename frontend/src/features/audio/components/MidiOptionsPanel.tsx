import { ChevronDown } from "lucide-react";
import { Card } from "../../../components/ui/card";
import { Collapsible, CollapsiblePanel, CollapsibleTrigger } from "../../../components/ui/controls";
import { Select, SelectItem, SelectPopup, SelectTrigger, SelectValue } from "../../../components/ui/select";
import { MIDI_GAIN_MAX, MIDI_GAIN_MIN, soundfontSizeLabel, type SoundfontEntry } from "../model/midi";

export interface MidiOptionsPanelProps {
  soundfonts: readonly SoundfontEntry[];
  soundfontError: string | null;
  selectedSoundfontId: string | null;
  onSelectSoundfont: (id: string) => void;
  gain: number;
  onGainChange: (gain: number) => void;
  /** Called on each opening, so kits installed since, or a listing that failed, are listed again. */
  onOpen?: () => void;
}

function SoundfontLine({ entry }: { entry: SoundfontEntry }) {
  return (
    <span className="flex min-w-0 items-baseline gap-2">
      <span className="truncate">{entry.name}</span>
      <span className="shrink-0 text-xs text-muted-foreground">
        {entry.source}
        {entry.sizeBytes !== undefined && ` · ${soundfontSizeLabel(entry.sizeBytes)}`}
      </span>
    </span>
  );
}

/** The soundfont kit and synth gain used when MIDI files are rendered before encoding. */
export function MidiOptionsPanel(props: MidiOptionsPanelProps) {
  const chosen = props.soundfonts.find((entry) => entry.id === props.selectedSoundfontId) ?? null;
  return (
    <Card className="p-0">
      <Collapsible
        defaultOpen={false}
        onOpenChange={(open) => {
          if (open) props.onOpen?.();
        }}
      >
        <CollapsibleTrigger className="group flex w-full items-center gap-3 p-4 text-left">
          <span className="grid flex-1">
            <span className="font-semibold">MIDI rendering</span>
            <span className="text-xs text-muted-foreground">Soundfont and gain for .mid files</span>
          </span>
          <ChevronDown className="size-4 transition-transform group-data-[panel-open]:rotate-180" />
        </CollapsibleTrigger>
        <CollapsiblePanel className="grid gap-4 px-4 pb-4">
          <div className="grid gap-1">
            <span
              className="text-sm font-medium"
              title="MIDI files are sheet music, not audio. A soundfont (.sf2) is the instrument kit used to play them - different kits sound different."
            >
              Soundfont kit
            </span>
            {props.soundfontError ? (
              <p role="alert" className="text-sm text-destructive">
                Couldn't list soundfonts: {props.soundfontError}
              </p>
            ) : props.soundfonts.length === 0 ? (
              <p className="text-sm text-muted-foreground">
                No soundfonts found. Install a <code>.sf2</code> kit into the Norvo-Suite soundfonts folder to enable MIDI conversion.
              </p>
            ) : (
              <Select
                value={chosen ? chosen.id : null}
                onValueChange={(value) => {
                  if (typeof value === "string") props.onSelectSoundfont(value);
                }}
              >
                <SelectTrigger aria-label="Soundfont kit" className="ph-no-capture w-full max-w-md">
                  <SelectValue>{() => (chosen ? <SoundfontLine entry={chosen} /> : <span className="text-muted-foreground">Pick a soundfont kit</span>)}</SelectValue>
                </SelectTrigger>
                <SelectPopup>
                  {props.soundfonts.map((entry) => (
                    <SelectItem key={entry.id} value={entry.id}>
                      <SoundfontLine entry={entry} />
                    </SelectItem>
                  ))}
                </SelectPopup>
              </Select>
            )}
          </div>
          <div className="grid gap-1">
            <span className="flex items-center justify-between text-sm">
              <span
                className="font-medium"
                title="Master volume for the synth pass before encoding. 0.5 is a safe default; raise if the render is quiet, lower if it clips."
              >
                Gain
              </span>
              <span className="tabular-nums text-muted-foreground">{props.gain.toFixed(1)}</span>
            </span>
            <input
              type="range"
              aria-label="MIDI gain"
              min={MIDI_GAIN_MIN}
              max={MIDI_GAIN_MAX}
              step={0.1}
              value={props.gain}
              onChange={(e) => props.onGainChange(Number(e.target.value))}
              className="accent-(--primary)"
            />
          </div>
        </CollapsiblePanel>
      </Collapsible>
    </Card>
  );
}
