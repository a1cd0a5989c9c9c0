import { Play, Square } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { Button } from "../../../components/ui/button";
import { fileNameOfPath } from "../../../lib/mediaKind";
import { detectPlatformKind } from "../../../platform/platformKind";
import { isMidiPath, MediaPreview, type PreviewErrorRemedies, type PreviewSidecarFallback } from "../../preview";
import {
  MIDI_DOCK_NOTE,
  MIDI_FIRST_PLAY_TEXT,
  MIDI_RENDERING_TEXT,
  rowPlaybackFallback,
  rowPlaybackRemedies,
  type RowPlaybackClient,
} from "../model/rowPlayback";

export interface RowPlaybackSupport {
  fallback: PreviewSidecarFallback;
  remedies: PreviewErrorRemedies | undefined;
}

/** The decode and the remedies for one screen, made again only when the module client changes. */
export function useRowPlaybackSupport(client: RowPlaybackClient | null): RowPlaybackSupport {
  return useMemo(() => ({ fallback: rowPlaybackFallback(client), remedies: rowPlaybackRemedies(client, detectPlatformKind()) }), [client]);
}

function loadingMessageFor(path: string) {
  if (!isMidiPath(path)) return undefined;
  return (
    <span className="grid">
      <span className="truncate">{MIDI_RENDERING_TEXT}</span>
      <span className="truncate text-xs">{MIDI_FIRST_PLAY_TEXT}</span>
    </span>
  );
}

export function RowPlayButton({ path, playing, onToggle }: { path: string; playing: boolean; onToggle: () => void }) {
  return (
    <Button size="icon-xs" variant={playing ? "secondary" : "ghost"} aria-label={`${playing ? "Stop" : "Play"} ${path}`} title={playing ? "Stop" : "Play"} aria-pressed={playing} onClick={onToggle}>
      {playing ? <Square /> : <Play />}
    </Button>
  );
}

/** Which source the screen's one dock plays; starting another file replaces it. */
export function useSourcePlayback() {
  const [playingPath, setPlayingPath] = useState<string | null>(null);
  return {
    playingPath,
    toggle: (path: string) => setPlayingPath((current) => (current === path ? null : path)),
    stop: () => setPlayingPath(null),
  };
}

/** The sources list's shared player: one per screen, brought into view whenever a file starts. */
export function SourcePlaybackDock({ path, support, onStop }: { path: string; support: RowPlaybackSupport; onStop: () => void }) {
  const dockRef = useRef<HTMLElement>(null);
  useEffect(() => {
    dockRef.current?.scrollIntoView?.({ behavior: "smooth", block: "nearest" });
  }, [path]);
  const midi = isMidiPath(path);
  return (
    <section ref={dockRef} aria-label="Source playback" data-slot="source-playback-dock" className="grid gap-2 rounded-lg border bg-card p-3">
      {!midi && <span className="ph-no-capture truncate text-sm font-medium">{fileNameOfPath(path)}</span>}
      {midi && (
        <div role="note" className="grid gap-0.5 rounded-md border border-info/40 bg-info/10 px-3 py-2 text-sm">
          <span className="font-medium">MIDI playback</span>
          <span className="ph-no-capture truncate">{fileNameOfPath(path)}</span>
          <span className="text-xs text-muted-foreground">{MIDI_DOCK_NOTE}</span>
        </div>
      )}
      <MediaPreview
        key={path}
        path={path}
        kind="audio"
        autoPlay
        sidecarFallback={support.fallback}
        errorRemedies={support.remedies}
        loadingMessage={loadingMessageFor(path)}
        onStop={onStop}
      />
    </section>
  );
}

/** A Review row's play button, which opens into a compact player in the row until it is stopped. */
export function ReviewRowPlayer({ path, expanded, onExpand, onCollapse, support }: { path: string; expanded: boolean; onExpand: () => void; onCollapse: () => void; support: RowPlaybackSupport }) {
  if (!expanded) return <RowPlayButton path={path} playing={false} onToggle={onExpand} />;
  return (
    <MediaPreview
      key={path}
      path={path}
      kind="audio"
      compact
      autoPlay
      sidecarFallback={support.fallback}
      errorRemedies={support.remedies}
      loadingMessage={loadingMessageFor(path)}
      onStop={onCollapse}
    />
  );
}
