import { useState } from "react";
import { userErrorMessage } from "../../sidecar";
import type { VideoThumbnailsReply } from "../api/contract.gen";
import type { VideoSidecarApi } from "../api/videoSidecarApi";
import { DEFAULT_THUMBNAIL_FIELDS, readNumberField, setFrameAtCursor, thumbnailsPayload, twoDecimals, type ThumbnailMode } from "../model/tools";
import { FrameCursor, InputVideoField, inputField, NumberInput, OutputFolderField, ProbeStatus, RunButton, ToolError, useToolOutputFolder } from "./ToolFields";
import { useVideoProbe } from "./useVideoProbe";

const MODES: [ThumbnailMode, string][] = [
  ["single", "Single frame"],
  ["sprite-sheet", "Sprite sheet"],
  ["storyboard", "Storyboard (N frames)"],
  ["best-frame", "Best frame"],
  ["per-chapter", "Per chapter"],
];

export function ThumbnailsTool({ api }: { api: VideoSidecarApi }) {
  const [input, setInput] = useState("");
  const [folder, setFolder, browse] = useToolOutputFolder("video.tools.thumbnails.output-folder");
  const [mode, setMode] = useState<ThumbnailMode>(DEFAULT_THUMBNAIL_FIELDS.mode);
  const [width, setWidth] = useState(String(DEFAULT_THUMBNAIL_FIELDS.width));
  const [count, setCount] = useState(String(DEFAULT_THUMBNAIL_FIELDS.count));
  const [singleAtSeconds, setSingleAtSeconds] = useState(DEFAULT_THUMBNAIL_FIELDS.singleAtSeconds);
  const [cursor, setCursor] = useState(0);
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<VideoThumbnailsReply | null>(null);
  const [error, setError] = useState<string | null>(null);
  const probe = useVideoProbe(api, input);
  const duration = probe.probe?.durationSeconds ?? 0;
  const run = async () => {
    setResult(null);
    setError(null);
    setBusy(true);
    try {
      const fields = { mode, width: readNumberField(width, 320), count: readNumberField(count, 9), singleAtSeconds };
      setResult(await api.extractThumbnails<VideoThumbnailsReply>(thumbnailsPayload(input.trim(), folder.trim(), fields)));
    } catch (failure) {
      setError(userErrorMessage(failure, "video-tools"));
    } finally {
      setBusy(false);
    }
  };
  return (
    <section className="grid gap-3" aria-label="Thumbnails">
      <InputVideoField memoryKey="video.tools.thumbnails.input-file" value={input} onChange={setInput} />
      <ProbeStatus probe={probe} />
      <OutputFolderField folder={folder} setFolder={setFolder} browse={browse} />
      <label className="grid gap-1 text-sm">
        <span>Mode</span>
        <select aria-label="Mode" className={inputField} value={mode} onChange={(e) => setMode(e.target.value as ThumbnailMode)}>
          {MODES.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </select>
      </label>
      <NumberInput label="Width" value={width} onChange={setWidth} />
      <NumberInput label="Count (storyboard / sprite)" value={count} onChange={setCount} />
      {mode === "single" && probe.probe && (
        <FrameCursor duration={duration} cursor={cursor} onCursor={setCursor}>
          <button type="button" className="text-sm underline" title="Use the current scrubber position as the thumbnail timestamp" onClick={() => setSingleAtSeconds(setFrameAtCursor(cursor, duration))}>
            Set frame at cursor
          </button>
        </FrameCursor>
      )}
      {mode === "single" && <p className="text-xs text-muted-foreground">Single-frame mode will extract from {twoDecimals(singleAtSeconds)}s.</p>}
      <RunButton label="Extract thumbnails" busyLabel="Extracting..." busy={busy} disabled={input.trim() === "" || folder.trim() === ""} onClick={() => void run()} />
      <ToolError error={error} />
      {result && (
        <div className="grid gap-1 text-sm">
          <span>Wrote {result.outputs.length} file(s):</span>
          {result.outputs.map((output) => (
            <a key={output.path} href={`file://${output.path}`} className="select-text underline">
              {output.path}
            </a>
          ))}
          {result.warnings.length > 0 && (
            <ul aria-label="Thumbnail warnings" className="list-disc pl-4 text-xs">
              {result.warnings.map((warning) => (
                <li key={warning}>{warning}</li>
              ))}
            </ul>
          )}
        </div>
      )}
    </section>
  );
}
