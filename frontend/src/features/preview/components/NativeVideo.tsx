import { useEffect, useRef, useState, type Ref } from "react";
import { Spinner } from "../../../components/ui/spinner";
import { cn } from "../../../lib/cn";
import { playableVideoUrl } from "../model/videoSource";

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

/**
 * A video element on a local file. A file the element cannot take directly
 * is read for it first (short files only); a failed read counts as a
 * playback failure, so the caller can fall back to the module's frames.
 */
export function NativeVideo({ url, ariaLabel, autoPlay = false, controls = true, loop, muted, className, videoRef, onError, onLoadedMetadata }: NativeVideoProps) {
  const [src, setSrc] = useState<string | null>(null);
  const onErrorRef = useRef(onError);
  onErrorRef.current = onError;

  useEffect(() => {
    const controller = new AbortController();
    let release = () => {};
    setSrc(null);
    playableVideoUrl(url, controller.signal).then(
      (media) => {
        if (controller.signal.aborted) {
          media.release();
          return;
        }
        release = media.release;
        setSrc(media.url);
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

  if (src === null)
    return (
      <div className="flex items-center gap-2 text-sm text-muted-foreground" data-slot="video-loading">
        <Spinner className="shrink-0" />
        Loading video…
      </div>
    );
  return (
    <video
      ref={videoRef}
      src={src}
      aria-label={ariaLabel}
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
