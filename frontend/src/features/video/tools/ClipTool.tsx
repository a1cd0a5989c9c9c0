import { useState } from "react";
import { userErrorMessage } from "../../sidecar";
import type { VideoClipReply } from "../api/contract.gen";
import type { VideoSidecarApi } from "../api/videoSidecarApi";
import { clipPayload, clipRangeText, DEFAULT_CLIP_FIELDS, readNumberField, setClipIn, setClipOut, type ClipFormat } from "../model/tools";
import { FrameCursor, InputVideoField, inputField, NumberInput, OutputFolderField, ProbeStatus, RunButton, ToolError, useToolOutputFolder } from "./ToolFields";
import { useVideoProbe } from "./useVideoProbe";

const FORMATS: [ClipFormat, string][] = [
  ["gif", "Animated GIF"],
  ["webp", "Animated WebP"],
  ["avif", "Animated AVIF"],
];

export function ClipTool({ api }: { api: VideoSidecarApi }) {
  const [input, setInput] = useState("");
  const [folder, setFolder, browse] = useToolOutputFolder("video.tools.clip.output-folder");
  const [format, setFormat] = useState<ClipFormat>(DEFAULT_CLIP_FIELDS.format);
  const [start, setStart] = useState(String(DEFAULT_CLIP_FIELDS.start));
  const [end, setEnd] = useState(String(DEFAULT_CLIP_FIELDS.end));
  const [width, setWidth] = useState(String(DEFAULT_CLIP_FIELDS.width));
  const [fps, setFps] = useState(String(DEFAULT_CLIP_FIELDS.fps));
  const [cursor, setCursor] = useState(0);
  const [busy, setBusy] = useState(false);
  const [output, setOutput] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const probe = useVideoProbe(api, input);
  const duration = probe.probe?.durationSeconds ?? 0;
  const range = { start: readNumberField(start, 0), end: readNumberField(end, 0) };
  const setRange = (next: { start: number; end: number }) => {
    setStart(String(next.start));
    setEnd(String(next.end));
  };
  const run = async () => {
    setOutput(null);
    setError(null);
    setBusy(true);
    try {
      const fields = { format, ...range, width: readNumberField(width, 320), fps: readNumberField(fps, 15) };
      const answer = await api.makeClipExport<VideoClipReply>(clipPayload(input.trim(), folder.trim(), fields));
      setOutput(answer.output.path);
    } catch (failure) {
      setError(userErrorMessage(failure, "video-tools"));
    } finally {
      setBusy(false);
    }
  };
  return (
    <section className="grid gap-3" aria-label="Clip / GIF">
      <InputVideoField memoryKey="video.tools.clip.input-file" value={input} onChange={setInput} />
      <ProbeStatus probe={probe} />
      <OutputFolderField folder={folder} setFolder={setFolder} browse={browse} />
      <label className="grid gap-1 text-sm">
        <span>Format</span>
        <select aria-label="Format" className={inputField} value={format} onChange={(e) => setFormat(e.target.value as ClipFormat)}>
          {FORMATS.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </select>
      </label>
      <NumberInput label="Start (s)" step={0.1} value={start} onChange={setStart} />
      <NumberInput label="End (s)" step={0.1} value={end} onChange={setEnd} />
      <NumberInput label="Width" value={width} onChange={setWidth} />
      <NumberInput label="FPS" value={fps} onChange={setFps} />
      {probe.probe && (
        <FrameCursor duration={duration} cursor={cursor} onCursor={setCursor}>
          <button type="button" className="text-sm underline" title="Use cursor as clip start" onClick={() => setRange(setClipIn(range, cursor, duration))}>
            Set IN
          </button>
          <button type="button" className="text-sm underline" title="Use cursor as clip end" onClick={() => setRange(setClipOut(range, cursor, duration))}>
            Set OUT
          </button>
        </FrameCursor>
      )}
      {probe.probe && <p className="text-xs text-muted-foreground">{clipRangeText(range.start, range.end)}</p>}
      <RunButton label="Export clip" busyLabel="Exporting..." busy={busy} disabled={input.trim() === "" || folder.trim() === ""} onClick={() => void run()} />
      <ToolError error={error} />
      {output && (
        <p className="text-sm">
          Wrote:{" "}
          <a href={`file://${output}`} className="select-text underline">
            {output}
          </a>
        </p>
      )}
    </section>
  );
}
