import { useCallback, useEffect, useRef, useState, type Ref } from "react";
import { Spinner } from "../../../components/ui/spinner";
import { cn } from "../../../lib/cn";
import { attachStream } from "../stream/mseStreamer";
import { prepareVideo, type PreparedVideo } from "../stream/preparedVideo";

export interface NativeVideoProps {
  url: string;
  ariaLabel: string;
  autoPlay?: boolean;
  controls?: boolean;
  loop?: boolean;
  muted?: boolean;
  className?: string;
  videoRef?: Ref<HTMLVideoElement>;
  onError?: () => void;
  onLoadedMetadata?: (video: HTMLVideoElement) => void;
}

function assignRef<T>(ref: Ref<T> | undefined, value: T | null): void {
  if (typeof ref === "function") ref(value);
  else if (ref) (ref as { current: T | null }).current = value;
}

/**
 * A video element on a local file. A short file the element cannot take
 * directly is read for it first; a long one streams through a media source,
 * a window around the play head at a time. A failed read or a file that
 * cannot stream counts as a playback failure, so the caller can fall back
 * to the module's frames.
 */
export function NativeVideo({ url, ariaLabel, autoPlay = false, controls = true, loop, muted, className, videoRef, onError, onLoadedMetadata }: NativeVideoProps) {
  const [prepared, setPrepared] = useState<PreparedVideo | null>(null);
  const [element, setElement] = useState<HTMLVideoElement | null>(null);
  const onErrorRef = useRef(onError);
  onErrorRef.current = onError;
  const outerRef = useRef(videoRef);
  outerRef.current = videoRef;

  useEffect(() => {
    const controller = new AbortController();
    let release = () => {};
    setPrepared(null);
    prepareVideo(url, controller.signal).then(
      (next) => {
        if (next.kind === "url") release = next.media.release;
        if (controller.signal.aborted) {
          release();
          return;
        }
        setPrepared(next);
      },
      () => {
        if (!controller.signal.aborted) onErrorRef.current?.();
      },
    );
    return () => {
      controller.abort();
      release();
    };
  }, [url]);

  useEffect(() => {
    if (!element || prepared?.kind !== "stream") return;
    const stream = attachStream(element, prepared.source, { onError: () => onErrorRef.current?.() });
    return () => stream.detach();
  }, [element, prepared]);

  // The caller's ref follows the element without re-running the stream's effect.
  const setVideo = useCallback((video: HTMLVideoElement | null) => {
    setElement(video);
    assignRef(outerRef.current, video);
  }, []);

  if (prepared === null)
    return (
      <div className="flex items-center gap-2 text-sm text-muted-foreground" data-slot="video-loading">
        <Spinner className="shrink-0" />
        Loading video…
      </div>
    );
  return (
    <video
      ref={setVideo}
      src={prepared.kind === "url" ? prepared.media.url : undefined}
      aria-label={ariaLabel}
      data-video-road={prepared.kind}
      controls={controls}
      autoPlay={autoPlay}
      loop={loop}
      muted={muted}
      playsInline
      preload={autoPlay ? "auto" : "metadata"}
      className={cn("max-h-80 w-full rounded-md bg-black", className)}
      onError={() => onErrorRef.current?.()}
      onLoadedMetadata={(event) => onLoadedMetadata?.(event.currentTarget)}
    />
  );
}
