import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Badge } from "../../../components/ui/badge";
import { Button } from "../../../components/ui/button";
import { localFileUrl } from "../../../platform/localMedia";
import { scrubberTime, storyboardTimes } from "../model/compareWindow";
import { createFrameRequester, loadInTurn } from "../model/frameQueue";
import { NativeVideo } from "./NativeVideo";

/** A frame the module process rendered: an image in base64. */
export interface RenderedFrame {
  mimeType: string;
  base64: string;
}

export type ReadVideoFrame = (request: { path: string; atSeconds: number; maxSize: number }) => Promise<RenderedFrame>;

export interface ScrubberMarker {
  id: string;
  label: string;
  atSeconds: number;
  color?: string;
}

export interface ScrubberAction {
  id: string;
  label: string;
  title?: string;
  variant?: "default" | "outline" | "secondary" | "ghost";
  onClick: (seconds: number) => void;
}

export interface VideoFrameScrubberProps {
  inputPath: string;
  durationSeconds: number;
  initialSeconds?: number;
  markers?: ScrubberMarker[];
  actions?: ScrubberAction[];
  disabled?: boolean;
  onTimeChange?: (seconds: number) => void;
  readFrame: ReadVideoFrame;
}

const FRAME_STEP = 1 / 30;
const MAIN_FRAME_SIZE = 480;
const STORYBOARD_FRAME_SIZE = 160;

export function frameDataUrl(frame: RenderedFrame): string {
  return `data:${frame.mimeType};base64,${frame.base64}`;
}

type StoryboardFrame = { state: "loading" } | { state: "ready"; url: string } | { state: "failed" };

/** A position picker over a video: the video itself or module frames, step buttons, markers and a storyboard. */
export function VideoFrameScrubber({ inputPath, durationSeconds, initialSeconds, markers = [], actions = [], disabled = false, onTimeChange, readFrame }: VideoFrameScrubberProps) {
  const duration = Number.isFinite(durationSeconds) && durationSeconds > 0 ? durationSeconds : 0;
  const clamp = useCallback((seconds: number) => Math.min(duration, Math.max(0, Number.isFinite(seconds) ? seconds : 0)), [duration]);
  const [time, setTime] = useState(() => clamp(initialSeconds ?? duration / 4));
  const localUrl = useMemo(() => localFileUrl(inputPath), [inputPath]);
  const [moduleView, setModuleView] = useState(localUrl === null);
  const [frame, setFrame] = useState<string | null>(null);
  const videoRef = useRef<HTMLVideoElement | null>(null);
  const readFrameRef = useRef(readFrame);
  readFrameRef.current = readFrame;
  const onTimeChangeRef = useRef(onTimeChange);
  onTimeChangeRef.current = onTimeChange;

  const frames = useMemo(() => {
    if (!moduleView) return null;
    return createFrameRequester(async (atSeconds) => {
      const answer = await readFrameRef.current({ path: inputPath, atSeconds, maxSize: MAIN_FRAME_SIZE });
      setFrame(frameDataUrl(answer));
    });
  }, [moduleView, inputPath]);
  useEffect(() => () => frames?.dispose(), [frames]);

  // The module view draws the current position; the native view seeks to it.
  useEffect(() => {
    if (frames) frames.request(time);
    const video = videoRef.current;
    if (video && Math.abs(video.currentTime - time) > 0.005) video.currentTime = time;
  }, [frames, time]);

  const moveTo = (seconds: number) => {
    const next = clamp(seconds);
    setTime(next);
    onTimeChangeRef.current?.(next);
  };

  const boardTimes = useMemo(() => storyboardTimes(duration), [duration]);
  const [board, setBoard] = useState<StoryboardFrame[]>([]);
  useEffect(() => {
    let cancelled = false;
    setBoard(boardTimes.map(() => ({ state: "loading" })));
    void loadInTurn(
      boardTimes,
      async (atSeconds, index) => {
        let next: StoryboardFrame;
        try {
          next = { state: "ready", url: frameDataUrl(await readFrameRef.current({ path: inputPath, atSeconds, maxSize: STORYBOARD_FRAME_SIZE })) };
        } catch {
          next = { state: "failed" };
        }
        if (!cancelled) setBoard((current) => current.map((item, i) => (i === index ? next : item)));
      },
      () => cancelled,
    );
    return () => {
      cancelled = true;
    };
  }, [boardTimes, inputPath]);

  const off = disabled || duration <= 0;
  return (
    <div className="grid min-w-0 gap-2" data-slot="video-frame-scrubber">
      <div className="relative min-h-24 overflow-hidden rounded-md bg-black/80">
        {!moduleView && localUrl !== null ? (
          <NativeVideo
            url={localUrl}
            ariaLabel="Video position preview"
            controls={false}
            muted
            videoRef={(element) => {
              videoRef.current = element;
            }}
            onLoadedMetadata={(video) => {
              video.currentTime = time;
            }}
            onError={() => setModuleView(true)}
          />
        ) : frame ? (
          <img src={frame} alt={`Frame at ${scrubberTime(time)}`} className="mx-auto max-h-80" />
        ) : (
          <p className="p-4 text-center text-sm text-white/80">decoding frame…</p>
        )}
        {moduleView && (
          <Badge variant="secondary" size="sm" className="absolute left-2 top-2" title="The webview can't decode this codec, so we're rendering frames via ffmpeg.">
            ffmpeg preview
          </Badge>
        )}
      </div>

      <div className="flex flex-wrap items-center gap-1">
        <Button size="xs" variant="outline" disabled={off} title="Back 1 second" onClick={() => moveTo(time - 1)}>
          ◀ 1s
        </Button>
        <Button size="xs" variant="outline" disabled={off} title="Back ~1 frame (assumes 30fps)" onClick={() => moveTo(time - FRAME_STEP)}>
          ◀ frame
        </Button>
        <div className="relative min-w-32 flex-1">
          <input
            type="range"
            aria-label="Scrub position"
            min={0}
            max={duration}
            step={0.01}
            value={time}
            disabled={off}
            className="w-full"
            onChange={(event) => moveTo(Number(event.target.value))}
          />
          {duration > 0 &&
            markers.map((marker) => (
              <span
                key={marker.id}
                data-slot="scrubber-marker"
                title={`${marker.label}  @  ${scrubberTime(marker.atSeconds)}`}
                className="pointer-events-none absolute top-0 h-full w-0.5"
                style={{ left: `${(clamp(marker.atSeconds) / duration) * 100}%`, backgroundColor: marker.color ?? "currentColor" }}
              />
            ))}
        </div>
        <Button size="xs" variant="outline" disabled={off} title="Forward ~1 frame (assumes 30fps)" onClick={() => moveTo(time + FRAME_STEP)}>
          frame ▶
        </Button>
        <Button size="xs" variant="outline" disabled={off} title="Forward 1 second" onClick={() => moveTo(time + 1)}>
          1s ▶
        </Button>
        <span className="font-mono text-xs tabular-nums" data-slot="scrubber-time">
          {scrubberTime(time)} / {scrubberTime(duration)}
        </span>
        {actions.map((action) => (
          <Button key={action.id} size="xs" variant={action.variant ?? "default"} title={action.title} disabled={disabled} onClick={() => action.onClick(time)}>
            {action.label}
          </Button>
        ))}
      </div>

      {boardTimes.length > 0 && (
        <div className="grid grid-cols-6 gap-1 sm:grid-cols-12" data-slot="storyboard">
          {boardTimes.map((atSeconds, index) => {
            const item = board[index] ?? { state: "loading" };
            return (
              <button
                key={atSeconds}
                type="button"
                aria-label={`Frame at ${scrubberTime(atSeconds)}`}
                title={`Jump to ${scrubberTime(atSeconds)}`}
                disabled={off}
                className="flex aspect-video items-center justify-center overflow-hidden rounded bg-muted text-xs"
                onClick={() => moveTo(atSeconds)}
              >
                {item.state === "ready" ? <img src={item.url} alt="" className="h-full w-full object-cover" /> : item.state === "failed" ? "✕" : "…"}
              </button>
            );
          })}
        </div>
      )}
    </div>
  );
}
