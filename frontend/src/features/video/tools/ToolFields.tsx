import type { ReactNode } from "react";
import { Button } from "../../../components/ui/button";
import { openPathDialog, useRememberedFolder } from "../../convert-wizard";
import { videoPickerExtensions } from "../model/formats";
import type { VideoProbeState } from "./useVideoProbe";

// The fields every video tool shares: its input file, its remembered output
// folder, the probe's state, and the run button with its busy text.

export const inputField = "h-8 rounded-md border bg-background px-2 text-sm";

export function PathField(props: { label: string; value: string; onChange: (value: string) => void; onBrowse: () => void }) {
  return (
    <div className="grid gap-1 text-sm">
      <span>{props.label}</span>
      <span className="flex gap-2">
        <input aria-label={props.label} className={`${inputField} flex-1`} value={props.value} onChange={(e) => props.onChange(e.target.value)} />
        <Button size="sm" variant="outline" onClick={props.onBrowse}>
          Browse
        </Button>
      </span>
    </div>
  );
}

export function InputVideoField({ memoryKey, value, onChange }: { memoryKey: string; value: string; onChange: (value: string) => void }) {
  const browse = async () => {
    const extensions = videoPickerExtensions.split(",").map((ext) => ext.replace(/^\./, ""));
    const [path] = await openPathDialog({ memoryKey, title: "Input video", filters: [{ name: "Video files", extensions }] }).catch(() => []);
    if (path) onChange(path);
  };
  return <PathField label="Input video" value={value} onChange={onChange} onBrowse={() => void browse()} />;
}

export function useToolOutputFolder(memoryKey: string): [string, (folder: string) => void, () => void] {
  const [folder, setFolder] = useRememberedFolder(memoryKey);
  const browse = async () => {
    const [path] = await openPathDialog({ memoryKey, title: "Output folder", directory: true }).catch(() => []);
    if (path) setFolder(path);
  };
  return [folder, setFolder, () => void browse()];
}

export function OutputFolderField({ folder, setFolder, browse }: { folder: string; setFolder: (folder: string) => void; browse: () => void }) {
  return <PathField label="Output folder" value={folder} onChange={setFolder} onBrowse={browse} />;
}

export function NumberInput(props: { label: string; value: string; onChange: (text: string) => void; step?: number }) {
  return (
    <label className="grid gap-1 text-sm">
      <span>{props.label}</span>
      <input aria-label={props.label} type="number" step={props.step} className={inputField} value={props.value} onChange={(e) => props.onChange(e.target.value)} />
    </label>
  );
}

// The status line is always there, empty when there is nothing to say, so
// "Probing…" coming and going does not move the fields and the run button
// under a pointer on its way to them.
export function ProbeStatus({ probe }: { probe: VideoProbeState }) {
  const tone = probe.error ? "select-text text-destructive" : "text-muted-foreground";
  return (
    <p role="status" aria-label="Probe status" className={`min-h-4 text-xs ${tone}`}>
      {probe.probing ? "Probing…" : (probe.error ?? "")}
    </p>
  );
}

export function RunButton(props: { label: string; busyLabel: string; busy: boolean; disabled: boolean; onClick: () => void }) {
  return (
    <Button className="justify-self-start" disabled={props.busy || props.disabled} onClick={props.onClick}>
      {props.busy ? props.busyLabel : props.label}
    </Button>
  );
}

export function ToolError({ error }: { error: string | null }): ReactNode {
  return error ? <p className="select-text text-sm text-destructive">{error}</p> : null;
}

/** A stand-in for the frame scrubber: a cursor over the probed duration and the scrubber's actions. */
export function FrameCursor(props: { duration: number; cursor: number; onCursor: (value: number) => void; children: ReactNode }) {
  return (
    <div className="grid gap-1 text-sm">
      <input
        type="range"
        aria-label="Cursor"
        min={0}
        max={props.duration}
        step={0.01}
        value={Math.min(props.cursor, props.duration)}
        onChange={(e) => props.onCursor(Number(e.target.value))}
      />
      <span className="flex gap-2">{props.children}</span>
    </div>
  );
}
