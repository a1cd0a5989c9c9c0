import { Play, Square } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type PointerEvent, type SyntheticEvent } from "react";
import { Button } from "../../../components/ui/button";
import { cn } from "../../../lib/cn";
import { playableMediaUrl } from "../../../platform/localMedia";
import { loadWaveform } from "../model/loadWaveform";
import { previewGain, readPreviewVolume, subscribePreviewVolume, writePreviewVolume } from "../model/volume";
import { FAILED_LEVEL, flatWaveform, LANE_HEIGHT, LANE_WIDTH, LOADING_LEVEL, waveformBars } from "../model/waveform";

export interface PreviewAudioPlayerProps {
  src: string;
  ariaLabel?: string;
  compact?: boolean;
  autoPlay?: boolean;
  showVolume?: boolean;
  allowSeek?: boolean;
  onStop?: () => void;
  onError?: (error: unknown) => void;
}

/** Seconds as "m:ss"; minutes are not wrapped into hours. */
export function formatClock(seconds: number): string {
  const whole = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, "0")}`;
}

type WaveformState = { state: "loading" | "ready" | "failed"; peaks: number[] };

const SEEK_STEP_SECONDS = 5;

function useLatest<T>(value: T) {
  const ref = useRef(value);
  ref.current = value;
  return ref;
}

export function PreviewAudioPlayer({
  src,
  ariaLabel,
  compact = false,
  autoPlay = false,
  showVolume = true,
  allowSeek = true,
  onStop,
  onError,
}: PreviewAudioPlayerProps) {
  const audioRef = useRef<HTMLAudioElement>(null);
  const laneRef = useRef<HTMLDivElement>(null);
  const autoStarted = useRef(false);
  const dragging = useRef(false);
  const onErrorRef = useLatest(onError);
  const [playable, setPlayable] = useState<string | null>(null);
  const [current, setCurrent] = useState(0);
  const [duration, setDuration] = useState(0);
  const [playing, setPlaying] = useState(false);
  const [volume, setVolume] = useState(() => readPreviewVolume());
  const [waveform, setWaveform] = useState<WaveformState>({ state: "loading", peaks: flatWaveform(LOADING_LEVEL) });

  // A local-file URL is turned into one the audio element accepts; a failed
  // read counts as a playback failure, so a preview can fall back.
  useEffect(() => {
    const controller = new AbortController();
    let release = () => {};
    autoStarted.current = false;
    setPlayable(null);
    setCurrent(0);
    setDuration(0);
    setPlaying(false);
    playableMediaUrl(src, controller.signal).then(
      (media) => {
        if (controller.signal.aborted) {
          media.release();
          return;
        }
        release = media.release;
        setPlayable(media.url);
      },
      (error: unknown) => {
        if (!controller.signal.aborted) onErrorRef.current?.(error);
      },
    );
    return () => {
      controller.abort();
      release();
    };
  }, [src, onErrorRef]);

  useEffect(() => {
    if (!playable) {
      setWaveform({ state: "loading", peaks: flatWaveform(LOADING_LEVEL) });
      return;
    }
    const controller = new AbortController();
    loadWaveform(src, playable, controller.signal).then(
      (peaks) => {
        if (!controller.signal.aborted) setWaveform({ state: "ready", peaks });
      },
      () => {
        if (!controller.signal.aborted) setWaveform({ state: "failed", peaks: flatWaveform(FAILED_LEVEL) });
      },
    );
    return () => controller.abort();
  }, [src, playable]);

  useEffect(() => subscribePreviewVolume(setVolume), []);
  useEffect(() => {
    if (audioRef.current) audioRef.current.volume = previewGain(volume);
  }, [volume, playable]);

  // The time events come a few times a second; the play head follows every
  // frame while sound plays so it does not jump.
  useEffect(() => {
    if (!playing || typeof requestAnimationFrame !== "function") return;
    let frame = 0;
    const tick = () => {
      const audio = audioRef.current;
      if (audio) setCurrent(audio.currentTime);
      frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, [playing]);

  const bars = useMemo(() => waveformBars(waveform.peaks), [waveform.peaks]);

  const play = () => {
    void audioRef.current?.play()?.catch(() => {
      // A refused start (no user gesture yet, or a source that failed) leaves
      // the player paused; a real source failure arrives as an error event.
    });
  };

  const stop = () => {
    const audio = audioRef.current;
    if (audio) {
      audio.pause();
      try {
        audio.currentTime = 0;
      } catch {
        // An element without metadata refuses a position; it is at 0 anyway.
      }
    }
    setCurrent(0);
    onStop?.();
  };

  const seekToFraction = (fraction: number) => {
    const audio = audioRef.current;
    if (!audio || !(duration > 0)) return;
    const seconds = Math.min(1, Math.max(0, fraction)) * duration;
    audio.currentTime = seconds;
    setCurrent(seconds);
  };

  const fractionAt = (clientX: number) => {
    const rect = laneRef.current?.getBoundingClientRect();
    return rect && rect.width > 0 ? (clientX - rect.left) / rect.width : 0;
  };

  const swallow = (event: SyntheticEvent) => {
    event.preventDefault();
    event.stopPropagation();
  };

  const onLanePointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (!allowSeek) return swallow(event);
    if (event.button !== 0) return;
    dragging.current = true;
    event.currentTarget.setPointerCapture?.(event.pointerId);
    seekToFraction(fractionAt(event.clientX));
  };
  const onLanePointerMove = (event: PointerEvent<HTMLDivElement>) => {
    if (allowSeek && dragging.current) seekToFraction(fractionAt(event.clientX));
  };
  const onLanePointerUp = (event: PointerEvent<HTMLDivElement>) => {
    dragging.current = false;
    event.currentTarget.releasePointerCapture?.(event.pointerId);
  };
  const onLaneKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (!allowSeek || !(duration > 0)) return;
    const offsets: Record<string, number> = { ArrowLeft: -SEEK_STEP_SECONDS, ArrowDown: -SEEK_STEP_SECONDS, ArrowRight: SEEK_STEP_SECONDS, ArrowUp: SEEK_STEP_SECONDS };
    if (event.key === "Home") seekToFraction(0);
    else if (event.key === "End") seekToFraction(1);
    else if (event.key in offsets) seekToFraction((current + offsets[event.key]!) / duration);
    else return;
    event.preventDefault();
  };

  const reportError = () => {
    const audio = audioRef.current;
    // Only a failure of the source this player set counts; an element that
    // was emptied on purpose also raises an error.
    if (!audio || !playable || audio.getAttribute("src") !== playable) return;
    onErrorRef.current?.(audio.error ?? new Error("The audio could not be played."));
  };

  const progress = duration > 0 ? Math.min(1, current / duration) : 0;
  const positionText = `${formatClock(current)} of ${formatClock(duration)}`;
  const laneA11y = allowSeek
    ? { role: "slider", tabIndex: 0, "aria-valuetext": positionText, "aria-orientation": "horizontal" as const }
    : { role: "progressbar", "aria-valuetext": positionText };

  return (
    <div
      role="group"
      aria-label={ariaLabel}
      data-slot="preview-audio-player"
      data-playing={playing || undefined}
      className={cn("flex min-w-0 items-center", compact ? "gap-1.5" : "gap-3 rounded-lg border bg-card p-2")}
    >
      <audio
        ref={audioRef}
        src={playable ?? undefined}
        preload="auto"
        onCanPlay={() => {
          if (autoPlay && !autoStarted.current) {
            autoStarted.current = true;
            play();
          }
        }}
        onLoadedMetadata={(event) => setDuration(Number.isFinite(event.currentTarget.duration) ? event.currentTarget.duration : 0)}
        onDurationChange={(event) => setDuration(Number.isFinite(event.currentTarget.duration) ? event.currentTarget.duration : 0)}
        onTimeUpdate={(event) => setCurrent(event.currentTarget.currentTime)}
        onPlay={() => setPlaying(true)}
        onPause={() => setPlaying(false)}
        onEnded={() => setPlaying(false)}
        onError={reportError}
        className="hidden"
      />
      {/* The compact form keeps only the icon so a table row leaves the lane room. */}
      <Button
        size={compact ? "icon-xs" : "sm"}
        variant={playing ? "secondary" : "outline"}
        disabled={!playable}
        aria-label={compact ? (playing ? "Stop" : "Play") : undefined}
        title={compact ? (playing ? "Stop" : "Play") : undefined}
        onClick={playing ? stop : play}
      >
        {playing ? <Square /> : <Play />}
        {!compact && (playing ? "Stop" : "Play")}
      </Button>
      <div
        ref={laneRef}
        aria-label="Playback position"
        aria-valuemin={0}
        aria-valuemax={Math.round(duration)}
        aria-valuenow={Math.round(current)}
        {...laneA11y}
        data-waveform={waveform.state}
        onPointerDown={onLanePointerDown}
        onPointerMove={onLanePointerMove}
        onPointerUp={onLanePointerUp}
        onPointerCancel={onLanePointerUp}
        onClick={allowSeek ? undefined : swallow}
        onKeyDown={onLaneKeyDown}
        className={cn(
          "relative min-w-16 flex-1 touch-none overflow-hidden rounded-md bg-muted/60 outline-none focus-visible:ring-2 focus-visible:ring-ring",
          compact ? "h-5" : "h-8",
          allowSeek && "cursor-pointer",
        )}
      >
        <svg viewBox={`0 0 ${LANE_WIDTH} ${LANE_HEIGHT}`} preserveAspectRatio="none" aria-hidden="true" className="absolute inset-0 size-full text-muted-foreground/60">
          {bars.map((bar, index) => (
            <rect key={index} x={bar.x} y={bar.y} width={bar.width} height={bar.height} fill="currentColor" />
          ))}
        </svg>
        <div aria-hidden="true" className="absolute inset-y-0 left-0 bg-primary/25" style={{ width: `${progress * 100}%` }} />
        <div aria-hidden="true" className="absolute inset-y-0 w-0.5 bg-primary" style={{ left: `${progress * 100}%` }} />
      </div>
      <span className="shrink-0 text-xs text-muted-foreground tabular-nums">{formatClock(current)}</span>
      {showVolume && !compact && (
        <input
          type="range"
          aria-label="Preview volume"
          min={0}
          max={100}
          step={1}
          value={Math.round(volume * 100)}
          onChange={(event) => writePreviewVolume(Number(event.target.value) / 100)}
          className="w-20 shrink-0 accent-(--primary)"
        />
      )}
    </div>
  );
}
