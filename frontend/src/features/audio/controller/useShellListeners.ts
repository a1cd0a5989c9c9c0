import { useEffect } from "react";
import { baseName, type SourceEntry } from "../../../lib/paths";
import { rememberRecentAudioItem } from "../model/recentItems";
import type { AudioConvertController } from "./AudioConvertController";
import { NAMED_PRESET_APPLIED_EVENT, presetOutputFormats } from "./handovers";

/** A named preset applied from the settings takes effect in the wizard while any audio screen is open. */
export function useNamedPresetListener(controller: AudioConvertController): void {
  useEffect(() => {
    const onApplied = (event: Event) => {
      const formats = presetOutputFormats((event as CustomEvent<unknown>).detail);
      if (formats) controller.setOutputFormats(formats);
    };
    window.addEventListener(NAMED_PRESET_APPLIED_EVENT, onApplied);
    return () => window.removeEventListener(NAMED_PRESET_APPLIED_EVENT, onApplied);
  }, [controller]);
}

/** The source a run is remembered by: its first folder, else its first file. */
export function firstSourcePath(entries: unknown): string | undefined {
  if (!Array.isArray(entries)) return undefined;
  const list = entries as SourceEntry[];
  return (list.find((entry) => entry?.kind === "folder") ?? list.find((entry) => entry?.kind === "file"))?.path;
}

/**
 * Remembers the input and output folder of a run once it is under way. The
 * flow changes with every progress frame, so only a change of step, source
 * or output folder writes the list again.
 */
export function useRememberRecentAudioItems(controller: AudioConvertController, now: () => number = Date.now): void {
  useEffect(() => {
    let lastKey = "";
    const check = () => {
      const step = controller.get("step");
      if (step !== "progress" && step !== "results") {
        lastKey = "";
        return;
      }
      const input = firstSourcePath(controller.get("sourceEntries"));
      const outputValue = controller.get("outputPath");
      const output = typeof outputValue === "string" ? outputValue.trim() : "";
      const key = JSON.stringify([step, input ?? "", output]);
      if (key === lastKey) return;
      lastKey = key;
      const at = now();
      if (input) rememberRecentAudioItem({ path: input, label: baseName(input), kind: "convert-input", lastUsedAt: at });
      if (output) rememberRecentAudioItem({ path: output, label: baseName(output), kind: "convert-output", lastUsedAt: at });
    };
    check();
    return controller.subscribeFlow(check);
  }, [controller, now]);
}
