import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { PathLink } from "../../../components/PathText";
import { Alert, AlertDescription } from "../../../components/ui/alert";
import { Button } from "../../../components/ui/button";
import { Dialog, DialogDescription, DialogFooter, DialogHeader, DialogPanel, DialogPopup, DialogTitle } from "../../../components/ui/dialog";
import { formatBytes } from "../../../lib/text";
import { localFileUrl } from "../../../platform/localMedia";
import { NativeVideo } from "./NativeVideo";
import { frameDataUrl, VideoFrameScrubber, type ReadVideoFrame } from "./VideoFrameScrubber";

/** One encoded sample, as the video module answers it. */
export interface VideoSampleVariant {
  id: string;
  label: string;
  status: "completed" | "failed";
  detail?: string;
  outputPath?: string;
  encoder?: string;
  bytes?: number;
  estimatedFullBytes?: number | null;
  width?: number;
  height?: number;
  bitrateKbps?: number;
  encodeMs?: number;
  warnings?: string[];
}

export interface VideoSampleReply {
  inputPath: string;
  atSeconds: number;
  sourceDurationSeconds: number;
  variants: VideoSampleVariant[];
  planWarnings: Array<{ message: string }>;
}

export interface VideoSample {
  sourcePath: string;
  atSeconds: number;
  busy: boolean;
  result: VideoSampleReply | null;
  error: string | null;
}

export interface VideoSamplePreviewProps {
  open: boolean;
  onClose: () => void;
  sample: VideoSample | null;
  /** The source's length when known before a sample answers. */
  durationSeconds?: number;
  readFrame: ReadVideoFrame;
  /** Encodes a new sample from this position. */
  onUpdate: (atSeconds: number) => void;
}

/** The variant shown: the first completed one, else the first. */
export function shownVariant(reply: VideoSampleReply | null): VideoSampleVariant | null {
  if (!reply || reply.variants.length === 0) return null;
  return reply.variants.find((variant) => variant.status === "completed") ?? reply.variants[0]!;
}

export function snippetSizeText(variant: VideoSampleVariant): string | null {
  if (typeof variant.bytes !== "number") return null;
  const full = variant.estimatedFullBytes;
  return typeof full === "number" && full > 0 ? `${formatBytes(variant.bytes)} · ~${formatBytes(full)} full file` : formatBytes(variant.bytes);
}

function useFrame(readFrame: ReadVideoFrame, path: string | null, atSeconds: number): { url: string | null; failed: boolean } {
  const [state, setState] = useState<{ key: string; url: string | null; failed: boolean } | null>(null);
  const key = `${path ?? ""}@${atSeconds}`;
  const readRef = useRef(readFrame);
  readRef.current = readFrame;
  useEffect(() => {
    if (!path) return;
    let cancelled = false;
    readRef.current({ path, atSeconds, maxSize: 480 }).then(
      (frame) => !cancelled && setState({ key, url: frameDataUrl(frame), failed: false }),
      () => !cancelled && setState({ key, url: null, failed: true }),
    );
    return () => {
      cancelled = true;
    };
  }, [key, path, atSeconds]);
  return state?.key === key ? state : { url: null, failed: false };
}

function Detail({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="grid grid-cols-[10rem_1fr] gap-2 text-sm">
      <dt className="text-muted-foreground">{label}</dt>
      <dd className="min-w-0 break-words">{children}</dd>
    </div>
  );
}

/** A few seconds of the source beside the same seconds encoded with the current settings. */
export function VideoSamplePreview({ open, onClose, sample, durationSeconds, readFrame, onUpdate }: VideoSamplePreviewProps) {
  const result = sample?.result ?? null;
  const variant = shownVariant(result);
  // A new sample clears the old answer while it encodes; the scrubber keeps the length it had.
  const knownDuration = useRef(0);
  const reported = result?.sourceDurationSeconds ?? durationSeconds;
  if (typeof reported === "number" && reported > 0) knownDuration.current = reported;
  const duration = knownDuration.current;
  const sourcePath = sample?.sourcePath ?? null;
  const atSeconds = sample?.atSeconds ?? 0;
  const sourceFrame = useFrame(readFrame, sourcePath, atSeconds);
  const sampleFrame = useFrame(readFrame, variant?.status === "completed" ? (variant.outputPath ?? null) : null, 0);
  const sourceUrl = useMemo(() => (sourcePath ? localFileUrl(sourcePath) : null), [sourcePath]);
  const sampleUrl = useMemo(() => (variant?.status === "completed" && variant.outputPath ? localFileUrl(variant.outputPath) : null), [variant]);
  const [sourcePlays, setSourcePlays] = useState(true);
  const [samplePlays, setSamplePlays] = useState(true);
  const [playing, setPlaying] = useState(false);
  const sourceVideo = useRef<HTMLVideoElement | null>(null);
  const sampleVideo = useRef<HTMLVideoElement | null>(null);

  useEffect(() => {
    setSourcePlays(true);
    setSamplePlays(true);
    setPlaying(false);
  }, [sourceUrl, sampleUrl]);

  const clipPlayable = sampleUrl !== null && samplePlays;
  const togglePlayBoth = () => {
    const videos = [sourceVideo.current, sampleVideo.current].filter((v): v is HTMLVideoElement => v !== null);
    if (playing) {
      for (const video of videos) video.pause();
      setPlaying(false);
      return;
    }
    if (sourceVideo.current) sourceVideo.current.currentTime = atSeconds;
    if (sampleVideo.current) sampleVideo.current.currentTime = 0;
    for (const video of videos) void video.play().catch(() => {});
    setPlaying(true);
  };

  let original: ReactNode;
  if (sourceUrl && sourcePlays)
    original = (
      <NativeVideo
        url={sourceUrl}
        ariaLabel="Original clip"
        controls={false}
        videoRef={(element) => {
          sourceVideo.current = element;
        }}
        onLoadedMetadata={(video) => {
          video.currentTime = atSeconds;
        }}
        onError={() => setSourcePlays(false)}
      />
    );
  else if (sourceFrame.url) original = <img src={sourceFrame.url} alt="Original frame" className="max-h-64 w-full object-contain" />;
  else original = <p className="text-sm text-muted-foreground">Rendering original…</p>;

  let processed: ReactNode;
  if (clipPlayable)
    processed = (
      <div className="grid gap-1">
        <NativeVideo
          url={sampleUrl}
          ariaLabel="Sample clip"
          autoPlay
          controls={false}
          videoRef={(element) => {
            sampleVideo.current = element;
          }}
          onError={() => setSamplePlays(false)}
        />
        <p className="text-xs text-muted-foreground">Playback may be remuxed for the in-app player; size and bitrate below are from the real encode.</p>
      </div>
    );
  else if (sampleFrame.url) processed = <img src={sampleFrame.url} alt="Sample frame" className="max-h-64 w-full object-contain" />;
  else if (variant?.status === "failed") processed = <p className="text-sm text-destructive">{variant.detail || "Preview encode failed."}</p>;
  else processed = <p className="text-sm text-muted-foreground">No preview image returned.</p>;

  const busyText = sample?.busy ? (result ? "Updating preview sample…" : "Encoding preview sample…") : null;
  const warnings = variant?.warnings ?? [];
  const planWarnings = result?.planWarnings ?? [];

  return (
    <Dialog open={open} onOpenChange={(next) => !next && onClose()}>
      <DialogPopup data-preview-layer="" className="sm:max-w-4xl">
        <DialogHeader>
          <DialogTitle>Sample preview</DialogTitle>
          <DialogDescription>A short (~4 second) original clip beside an encode with your current settings. Use Play both to hear them in sync.</DialogDescription>
        </DialogHeader>
        <DialogPanel className="grid gap-3">
          {sourcePath && duration > 0 && (
            <VideoFrameScrubber
              key={sourcePath}
              inputPath={sourcePath}
              durationSeconds={duration}
              initialSeconds={atSeconds}
              readFrame={readFrame}
              disabled={sample?.busy === true}
              actions={[{ id: "update", label: sample?.busy ? "Encoding…" : "Update preview", title: "Re-encode the preview at this position", onClick: onUpdate }]}
            />
          )}
          {busyText && <p className="text-sm text-muted-foreground">{busyText}</p>}
          {sample?.error && (
            <Alert variant="error">
              <AlertDescription className="select-text">{sample.error}</AlertDescription>
            </Alert>
          )}
          {clipPlayable && (
            <Button size="sm" variant="outline" className="justify-self-start" onClick={togglePlayBoth}>
              {playing ? "Pause both" : "Play both"}
            </Button>
          )}
          <div className="grid gap-3 sm:grid-cols-2">
            <section aria-label="Original" className="grid content-start gap-1">
              <h3 className="text-sm font-medium">Original</h3>
              {original}
            </section>
            <section aria-label="With your settings" className="grid content-start gap-1">
              <h3 className="text-sm font-medium">
                With your settings{variant ? ` · ${variant.label}` : ""}
              </h3>
              {processed}
            </section>
          </div>
          {variant && (
            <dl className="grid gap-1" data-slot="video-sample-details">
              {snippetSizeText(variant) && <Detail label="Snippet size">{snippetSizeText(variant)}</Detail>}
              {variant.width !== undefined && variant.height !== undefined && <Detail label="Output dimensions">{`${variant.width}×${variant.height}px`}</Detail>}
              {typeof variant.bitrateKbps === "number" && <Detail label="Bitrate">{`${Math.round(variant.bitrateKbps)} kbps`}</Detail>}
              {typeof variant.encodeMs === "number" && <Detail label="Encode time">{`${Math.round(variant.encodeMs)} ms (this sample only)`}</Detail>}
              {variant.encoder && <Detail label="Encoder">{variant.encoder}</Detail>}
              {warnings.length > 0 && <Detail label="Warnings">{warnings.join(" · ")}</Detail>}
              {planWarnings.length > 0 && <Detail label="Plan warnings">{planWarnings.map((w) => w.message).join(" · ")}</Detail>}
              {variant.outputPath && (
                <Detail label="Sample file">
                  <PathLink path={variant.outputPath} />
                </Detail>
              )}
            </dl>
          )}
        </DialogPanel>
        <DialogFooter>
          <Button variant="outline" onClick={onClose}>
            Close
          </Button>
        </DialogFooter>
      </DialogPopup>
    </Dialog>
  );
}
