import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { Badge } from "../../../components/ui/badge";
import { Button } from "../../../components/ui/button";
import { Spinner } from "../../../components/ui/spinner";
import { cn } from "../../../lib/cn";
import { fileNameOfPath, isDecodeFirstPath, isMidiPath, mediaKindOfPath, type MediaKind } from "../../../lib/mediaKind";
import { releaseChannel } from "../../../lib/releaseChannel";
import { localFileUrl } from "../../../platform/localMedia";
import { detectPlatformKind } from "../../../platform/platformKind";
import { guidanceForError, type PreviewGuidanceKind } from "../model/guidance";
import { PreviewAudioPlayer } from "./PreviewAudioPlayer";
import { NativeVideo } from "./NativeVideo";
import { TextFilePreview } from "./TextFilePreview";
import { ZoomableImage } from "./ZoomableImage";
import { PreviewGuidanceDialog, type PreviewRemedy } from "./PreviewGuidanceDialog";

/** Decoded media from a module process: the bytes in base64 with their type. */
export interface DecodedPreview {
  mimeType: string;
  base64: string;
}

export type PreviewSidecarFallback = (path: string, signal: AbortSignal) => Promise<DecodedPreview>;

export type PreviewErrorRemedies = Partial<Record<PreviewGuidanceKind, PreviewRemedy>>;

export interface MediaPreviewProps {
  path: string;
  /** "auto" classifies the file by its extension. */
  kind: "auto" | MediaKind;
  sidecarFallback?: PreviewSidecarFallback;
  compact?: boolean;
  ariaLabel?: string;
  autoPlay?: boolean;
  allowSeek?: boolean;
  onStop?: () => void;
  errorRemedies?: PreviewErrorRemedies;
  loadingMessage?: ReactNode;
  /** Images: at fit, the wheel zooms only with Control or Command held (default). */
  requireModifierAtFit?: boolean;
}

export type PreviewPhase =
  | { name: "native" }
  | { name: "loading-fallback" }
  | { name: "fallback"; url: string }
  | { name: "error"; errorText: string | null; fromFallback: boolean };

/** Where a preview starts: a module process first for files the web view handles badly, else the web view. */
export function startingPhase(path: string, hasLocalUrl: boolean, hasFallback: boolean): PreviewPhase {
  if (hasFallback && isDecodeFirstPath(path)) return { name: "loading-fallback" };
  if (hasLocalUrl) return { name: "native" };
  if (hasFallback) return { name: "loading-fallback" };
  return { name: "error", errorText: null, fromFallback: false };
}

function decodedBlob({ mimeType, base64 }: DecodedPreview): Blob {
  const binary = atob(base64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return new Blob([bytes], { type: mimeType || "application/octet-stream" });
}

function errorTextOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "string") return error;
  return "";
}

function isAbort(error: unknown, signal: AbortSignal): boolean {
  return signal.aborted || (error instanceof DOMException && error.name === "AbortError");
}

export function MediaPreview(props: MediaPreviewProps) {
  const kind = props.kind === "auto" ? mediaKindOfPath(props.path) : props.kind;
  const className = props.compact ? "text-xs text-muted-foreground" : "text-sm text-muted-foreground";
  if (kind === "office") return <p className={className}>Word, Excel, and other Office documents are not previewable yet.</p>;
  if (kind === "text") return <TextFilePreview key={props.path} {...props} />;
  if (kind !== "audio" && kind !== "image" && kind !== "video") return <p className={className}>Preview not available for this file type.</p>;
  // A new file starts a new preview from scratch.
  return <DecodedMediaPreview key={props.path} {...props} kind={kind} />;
}

const GENERATED_TOOLTIP: Record<"audio" | "image" | "video", string> = {
  audio: "Generated preview because this format cannot play directly in the app.",
  video: "Generated preview because this format cannot play directly in the app.",
  image: "Generated preview because this format cannot be displayed directly in the app.",
};

function DecodedMediaPreview({
  path,
  kind,
  sidecarFallback,
  compact = false,
  ariaLabel,
  autoPlay = false,
  allowSeek = true,
  onStop,
  errorRemedies,
  loadingMessage,
  requireModifierAtFit = true,
}: MediaPreviewProps & { kind: "audio" | "image" | "video" }) {
  const fileName = fileNameOfPath(path);
  const localUrl = useMemo(() => localFileUrl(path), [path]);
  const hasFallback = sidecarFallback !== undefined;
  // The latest function is used, so a caller that builds it anew on every
  // render does not restart the decode; adding or removing one does.
  const fallbackRef = useRef(sidecarFallback);
  fallbackRef.current = sidecarFallback;

  const [phase, setPhase] = useState<PreviewPhase>(() => startingPhase(path, localUrl !== null, hasFallback));
  const [attempt, setAttempt] = useState(0);
  const [guidanceOpen, setGuidanceOpen] = useState(false);

  const started = useRef({ localUrl, hasFallback });
  useEffect(() => {
    const previous = started.current;
    if (previous.localUrl === localUrl && previous.hasFallback === hasFallback) return;
    started.current = { localUrl, hasFallback };
    setGuidanceOpen(false);
    setPhase(startingPhase(path, localUrl !== null, hasFallback));
  }, [path, localUrl, hasFallback]);

  useEffect(() => {
    if (phase.name !== "loading-fallback") return;
    const fallback = fallbackRef.current;
    if (!fallback) {
      setPhase({ name: "error", errorText: null, fromFallback: false });
      return;
    }
    const controller = new AbortController();
    Promise.resolve()
      .then(() => {
        if (controller.signal.aborted) throw new DOMException("The preview was replaced.", "AbortError");
        return fallback(path, controller.signal);
      })
      .then(
        (decoded) => {
          if (controller.signal.aborted) return;
          try {
            setPhase({ name: "fallback", url: URL.createObjectURL(decodedBlob(decoded)) });
          } catch {
            setPhase({ name: "error", errorText: "The decoded preview could not be read.", fromFallback: true });
          }
        },
        (error: unknown) => {
          if (isAbort(error, controller.signal)) return;
          setPhase({ name: "error", errorText: errorTextOf(error), fromFallback: true });
        },
      );
    return () => controller.abort();
  }, [phase, attempt, path]);

  // The decoded audio lives in memory until the preview moves on.
  useEffect(() => {
    if (phase.name !== "fallback") return;
    const url = phase.url;
    return () => URL.revokeObjectURL(url);
  }, [phase]);

  // Every new error text explains itself.
  useEffect(() => {
    if (phase.name === "error" && phase.errorText !== null) setGuidanceOpen(true);
  }, [phase]);

  const retry = useCallback(() => {
    setGuidanceOpen(false);
    setAttempt((n) => n + 1);
    setPhase({ name: "loading-fallback" });
  }, []);

  const nativeFailed = useCallback(() => {
    setPhase(fallbackRef.current ? { name: "loading-fallback" } : { name: "error", errorText: null, fromFallback: false });
  }, []);
  const fallbackPlaybackFailed = useCallback(() => setPhase({ name: "error", errorText: null, fromFallback: true }), []);

  const label = ariaLabel ?? `Preview of ${fileName}`;
  const guidance = phase.name === "error" && phase.errorText !== null ? guidanceForError(phase.errorText, detectPlatformKind(), releaseChannel.appDataNamespace) : null;

  let body: ReactNode;
  if (phase.name === "native" && localUrl) {
    if (kind === "image") body = <ZoomableImage src={localUrl} alt={fileName} ariaLabel={ariaLabel} requireModifierAtFit={requireModifierAtFit} onError={nativeFailed} />;
    else if (kind === "video") body = <NativeVideo url={localUrl} ariaLabel={label} autoPlay={autoPlay} onError={nativeFailed} />;
    else body = <PreviewAudioPlayer src={localUrl} ariaLabel={label} compact={compact} autoPlay={autoPlay} allowSeek={allowSeek} onStop={onStop} onError={nativeFailed} />;
  } else if (phase.name === "fallback" && kind !== "audio") {
    body = (
      <div className="grid min-w-0 gap-1">
        <ZoomableImage src={phase.url} alt={fileName} ariaLabel={ariaLabel} requireModifierAtFit={requireModifierAtFit} onError={fallbackPlaybackFailed} />
        <Badge variant="info" size={compact ? "sm" : "default"} className="justify-self-start" title={GENERATED_TOOLTIP[kind]}>
          generated preview
        </Badge>
      </div>
    );
  } else if (phase.name === "fallback") {
    const midi = isMidiPath(path);
    body = (
      <div className={cn("flex min-w-0 items-center", compact ? "gap-1.5" : "gap-2")}>
        <div className="min-w-0 flex-1">
          <PreviewAudioPlayer src={phase.url} ariaLabel={label} compact={compact} autoPlay={autoPlay} allowSeek={allowSeek} onStop={onStop} onError={fallbackPlaybackFailed} />
        </div>
        <Badge variant="info" size={compact ? "sm" : "default"} title={midi ? "MIDI was rendered to audio for preview." : GENERATED_TOOLTIP.audio}>
          {midi ? "MIDI preview" : "generated preview"}
        </Badge>
      </div>
    );
  } else if (phase.name === "error") {
    const title = guidance ? guidance.title : phase.fromFallback ? "Preview failed." : "Preview is not available for this file format.";
    body = (
      <div className={cn("flex min-w-0 flex-wrap items-center", compact ? "gap-1.5 text-xs" : "gap-2 text-sm")}>
        <span className="truncate text-destructive">{title}</span>
        {guidance && (
          <Button size="xs" variant="outline" onClick={() => setGuidanceOpen(true)}>
            What to do
          </Button>
        )}
        {phase.fromFallback && (
          <Button size="xs" variant="outline" onClick={retry}>
            Retry
          </Button>
        )}
      </div>
    );
  } else {
    body = (
      <div className={cn("flex min-w-0 items-center", compact ? "gap-1.5 text-xs" : "gap-2 text-sm")}>
        <Spinner className="shrink-0" />
        <div className="min-w-0 flex-1 truncate text-muted-foreground">{loadingMessage ?? "Decoding preview…"}</div>
        {onStop && kind === "audio" && (
          <Button size="xs" variant="outline" onClick={onStop}>
            Stop
          </Button>
        )}
      </div>
    );
  }

  return (
    <section aria-label={label} data-slot="media-preview" data-preview-state={phase.name} className="min-w-0">
      {body}
      {guidance && (
        <PreviewGuidanceDialog
          key={`${guidance.kind}:${attempt}`}
          open={guidanceOpen}
          onOpenChange={setGuidanceOpen}
          guidance={guidance}
          fileName={fileName}
          remedy={errorRemedies?.[guidance.kind]}
          onRetry={hasFallback ? retry : undefined}
        />
      )}
    </section>
  );
}
