import { useEffect, useState } from "react";
import { cn } from "../../../lib/cn";
import { isValidLufs, LOUDNESS_PRESETS, type LoudnessTarget } from "../model/settings";

export interface LoudnessTargetControlsProps {
  target: LoudnessTarget;
  targetLufs: number;
  onTargetChange: (target: LoudnessTarget, presetLufs: number) => void;
  onTargetLufsChange: (lufs: number) => void;
  selectId?: string;
  selectAriaLabel?: string;
  selectClassName?: string;
  size?: "default" | "sm";
}

const OPTIONS: { value: LoudnessTarget; label: string }[] = [
  { value: "streaming", label: "Streaming" },
  { value: "album", label: "Album" },
  { value: "voice", label: "Voice" },
];

/** A loudness profile and its LUFS number; the number keeps its own text while typed. */
export function LoudnessTargetControls({
  target,
  targetLufs,
  onTargetChange,
  onTargetLufsChange,
  selectId,
  selectAriaLabel = "Loudness target",
  selectClassName,
  size = "default",
}: LoudnessTargetControlsProps) {
  const [text, setText] = useState(String(targetLufs));
  useEffect(() => setText(String(targetLufs)), [targetLufs]);
  const height = size === "sm" ? "h-7 text-xs" : "h-8 text-sm";
  return (
    <div className="flex flex-wrap items-center gap-2" data-slot="loudness-target">
      <select
        id={selectId}
        aria-label={selectAriaLabel}
        className={cn("rounded-md border bg-background px-2", height, selectClassName)}
        value={target}
        onChange={(event) => {
          const next = event.target.value as LoudnessTarget;
          onTargetChange(next, LOUDNESS_PRESETS[next]);
        }}
      >
        {OPTIONS.map((option) => (
          <option key={option.value} value={option.value}>
            {option.label}
          </option>
        ))}
      </select>
      <span className="inline-flex items-center gap-1">
        <input
          type="number"
          inputMode="decimal"
          step={0.5}
          min={-70}
          max={-5}
          aria-label="Target loudness in LUFS"
          className={cn("w-24 rounded-md border bg-background px-2", height)}
          value={text}
          onChange={(event) => {
            setText(event.target.value);
            const value = Number(event.target.value);
            if (event.target.value.trim() !== "" && isValidLufs(value)) onTargetLufsChange(value);
          }}
          onBlur={() => {
            const value = Number(text);
            if (text.trim() === "" || !isValidLufs(value)) {
              setText(String(targetLufs));
              return;
            }
            onTargetLufsChange(value);
            setText(String(value));
          }}
        />
        <span className="text-xs text-muted-foreground">LUFS</span>
      </span>
    </div>
  );
}
