import { useCallback, useEffect, useMemo, useState } from "react";
import { Badge } from "../../../components/ui/badge";
import { Button } from "../../../components/ui/button";
import { Spinner } from "../../../components/ui/spinner";
import { cn } from "../../../lib/cn";
import { fileNameOfPath } from "../../../lib/mediaKind";
import { releaseChannel } from "../../../lib/releaseChannel";
import { readFirstBytes } from "../../../platform/fs";
import { localFileUrl } from "../../../platform/localMedia";
import { detectPlatformKind } from "../../../platform/platformKind";
import { guidanceForError } from "../model/guidance";
import { loadTextPreview, type TextPreview } from "../model/textPreview";
import { PreviewGuidanceDialog } from "./PreviewGuidanceDialog";

type TextState = { name: "loading" } | { name: "ready"; preview: TextPreview } | { name: "error"; errorText: string };

/** The start of a text file, read with one ranged request. */
export function TextFilePreview({ path, compact = false, ariaLabel, loadingMessage }: { path: string; compact?: boolean; ariaLabel?: string; loadingMessage?: React.ReactNode }) {
  const fileName = fileNameOfPath(path);
  const label = ariaLabel ?? `Preview of ${fileName}`;
  const hasUrl = useMemo(() => localFileUrl(path) !== null, [path]);
  const [state, setState] = useState<TextState>(() => (hasUrl ? { name: "loading" } : { name: "error", errorText: "Cannot read this file in the current environment." }));
  const [attempt, setAttempt] = useState(0);
  const [guidanceOpen, setGuidanceOpen] = useState(false);

  useEffect(() => {
    if (!hasUrl) return;
    let current = true;
    setState({ name: "loading" });
    loadTextPreview(path, (file, count) => readFirstBytes(file, count)).then(
      (preview) => current && setState({ name: "ready", preview }),
      (error: unknown) => {
        if (!current) return;
        setState({ name: "error", errorText: error instanceof Error ? error.message : String(error) });
        setGuidanceOpen(true);
      },
    );
    return () => {
      current = false;
    };
  }, [path, hasUrl, attempt]);

  const retry = useCallback(() => {
    setGuidanceOpen(false);
    setAttempt((n) => n + 1);
  }, []);

  const guidance = state.name === "error" ? guidanceForError(state.errorText, detectPlatformKind(), releaseChannel.appDataNamespace) : null;
  const size = compact ? "text-xs" : "text-sm";
  return (
    <section aria-label={label} data-slot="media-preview" data-preview-state={state.name === "ready" ? "text" : state.name} className="min-w-0">
      {state.name === "loading" && (
        <div className={cn("flex items-center gap-2 text-muted-foreground", size)}>
          <Spinner className="shrink-0" />
          <span>{loadingMessage ?? "Loading text…"}</span>
        </div>
      )}
      {state.name === "ready" && (
        <div className="grid gap-1">
          {state.preview.truncated && (
            <Badge variant="info" size="sm" className="justify-self-start" title="File is larger than the preview limit.">
              first 512 KB
            </Badge>
          )}
          <pre className={cn("ph-no-capture max-h-96 overflow-auto rounded-md border bg-muted/30 p-2 font-mono whitespace-pre-wrap", compact ? "text-[11px]" : "text-xs")}>{state.preview.text}</pre>
        </div>
      )}
      {state.name === "error" && guidance && (
        <div className={cn("flex flex-wrap items-center gap-2", size)}>
          <span className="text-destructive">{guidance.title}</span>
          <Button size="xs" variant="outline" onClick={() => setGuidanceOpen(true)}>
            What to do
          </Button>
          {hasUrl && (
            <Button size="xs" variant="outline" onClick={retry}>
              Retry
            </Button>
          )}
          <PreviewGuidanceDialog open={guidanceOpen} onOpenChange={setGuidanceOpen} guidance={guidance} fileName={fileName} onRetry={guidance.retryable && hasUrl ? retry : undefined} />
        </div>
      )}
    </section>
  );
}
