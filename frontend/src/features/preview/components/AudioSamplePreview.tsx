import { useEffect, useRef, useState } from "react";
import { Alert, AlertDescription } from "../../../components/ui/alert";
import { Badge } from "../../../components/ui/badge";
import { Button } from "../../../components/ui/button";
import { Dialog, DialogDescription, DialogFooter, DialogHeader, DialogPanel, DialogPopup, DialogTitle } from "../../../components/ui/dialog";
import { audioFormatEncodingSpec, type FormatEncodingSettings } from "../../../lib/audioEncoding";
import { fileNameOfPath, isMidiPath } from "../../../lib/mediaKind";
import { useLatestWinsPreviewRequest } from "../model/latestWins";
import { bitrateCaption, encodingForSlider, qualityBadge, qualityScale, sizeCaption, sliderValue } from "../model/sampleCaptions";
import type { PreviewApplyScope, PreviewScopeCounts } from "../model/scope";
import { MediaPreview, type DecodedPreview, type PreviewErrorRemedies, type PreviewSidecarFallback } from "./MediaPreview";
import { PreviewApplyScopeSelect } from "./PreviewApplyScopeSelect";
import { PreviewAudioPlayer } from "./PreviewAudioPlayer";

/** One encoded sample as the audio module describes it. */
export interface AudioSample {
  failed?: boolean;
  detail?: string;
  outputFile?: string;
  outputFormat?: string;
  sizeBytes?: number;
  bitrateKbps?: number;
  sourceBitrateKbps?: number;
  sourceSizeBytes?: number;
  lossless?: boolean;
  rateControl?: string | null;
  audio?: DecodedPreview;
}

export interface AudioSamplePreviewProps {
  open: boolean;
  onClose: () => void;
  sourcePath: string;
  isPreviewing: boolean;
  preview: AudioSample | null;
  error: string | null;
  outputFormat: string;
  formatLabel: string;
  encoding: FormatEncodingSettings;
  applyScope: PreviewApplyScope;
  applyScopeCounts: PreviewScopeCounts | null;
  onApplyScopeChange: (scope: PreviewApplyScope) => void;
  hasOverride: boolean;
  onEncodingChange?: (encoding: FormatEncodingSettings) => void;
  onRequestPreviewEncoding: (encoding: FormatEncodingSettings) => Promise<AudioSample | undefined>;
  onCommitEncoding: (encoding: FormatEncodingSettings) => void;
  onUseSetupDefault: () => void;
  /** The module's decode of the source, for files the web view cannot play. */
  sourceFallback?: PreviewSidecarFallback;
  errorRemedies?: PreviewErrorRemedies;
}

/** The sample's audio as an object URL, revoked when the sample changes or the view goes. */
function useSampleUrl(audio: DecodedPreview | undefined): string | null {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    if (!audio) {
      setUrl(null);
      return;
    }
    const binary = atob(audio.base64);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    const next = URL.createObjectURL(new Blob([bytes], { type: audio.mimeType || "audio/wav" }));
    setUrl(next);
    return () => URL.revokeObjectURL(next);
  }, [audio]);
  return url;
}

function sourceLoadingMessage(path: string) {
  if (isMidiPath(path)) {
    return (
      <span>
        Rendering MIDI with FluidSynth…
        <br />
        First play can take a minute while the soundfont loads.
      </span>
    );
  }
  return "Decoding source for preview…";
}

/** The Review row's sample dialog: one file encoded with the current settings beside its original. */
export function AudioSamplePreview(props: AudioSamplePreviewProps) {
  const { open, onClose, sourcePath, isPreviewing, preview, error, outputFormat, formatLabel, encoding } = props;
  const { enqueue, cancelQueued, isQueuedPreviewing } = useLatestWinsPreviewRequest<FormatEncodingSettings>(
    async (next) => {
      const result = await props.onRequestPreviewEncoding(next);
      return Boolean(result) && result?.failed !== true;
    },
    (next) => props.onCommitEncoding(next),
  );
  const scale = qualityScale(outputFormat);
  const [draft, setDraft] = useState(() => sliderValue(outputFormat, encoding));
  const dragging = useRef(false);
  useEffect(() => {
    if (!dragging.current) setDraft(sliderValue(outputFormat, encoding));
  }, [outputFormat, encoding]);

  const busy = isPreviewing || isQueuedPreviewing;
  const sampleUrl = useSampleUrl(preview?.failed ? undefined : preview?.audio);
  const hasSpec = audioFormatEncodingSpec(outputFormat) !== undefined;

  const commit = (value: number) => {
    dragging.current = false;
    const next = encodingForSlider(outputFormat, value, encoding);
    props.onEncodingChange?.(next);
    enqueue(next);
  };

  const close = () => {
    cancelQueued();
    onClose();
  };

  const sourceTitle = "Source";
  const sampleTitle = "After encode (sample)";
  const failed = preview?.failed === true;
  return (
    <Dialog open={open} onOpenChange={(next) => !next && close()}>
      <DialogPopup data-preview-layer="" className="sm:max-w-2xl">
        <DialogHeader>
          <DialogTitle>Sample preview</DialogTitle>
          <DialogDescription>Original file and encoded sample with your current settings, aligned for comparison.</DialogDescription>
        </DialogHeader>
        <DialogPanel className="grid gap-3">
          {hasSpec && (
            <div className="grid gap-2 rounded-md border p-2">
              <div className="flex flex-wrap items-center gap-2">
                <span className="text-sm font-medium">Preview quality</span>
                <Badge variant="secondary">{qualityBadge(outputFormat, draft)}</Badge>
                <Button
                  size="xs"
                  variant="outline"
                  className="ml-auto"
                  disabled={!props.hasOverride || busy}
                  onClick={() => {
                    cancelQueued();
                    props.onUseSetupDefault();
                  }}
                >
                  Use setup default
                </Button>
              </div>
              <input
                type="range"
                aria-label="Preview audio quality"
                min={scale.min}
                max={scale.max}
                step={scale.step}
                value={draft}
                className="w-full accent-(--primary)"
                onChange={(event) => {
                  dragging.current = true;
                  setDraft(Number(event.target.value));
                }}
                onPointerUp={(event) => commit(Number(event.currentTarget.value))}
                onKeyUp={(event) => commit(Number(event.currentTarget.value))}
              />
              {props.applyScopeCounts && (
                <PreviewApplyScopeSelect value={props.applyScope} counts={props.applyScopeCounts} formatLabel={formatLabel} onValueChange={props.onApplyScopeChange} surface="review" disabled={busy} />
              )}
              {busy && <p className="text-xs text-muted-foreground">Re-encoding sample at this quality…</p>}
            </div>
          )}
          {error && (
            <Alert variant="error">
              <AlertDescription>{error}</AlertDescription>
            </Alert>
          )}
          {failed && preview?.detail && (
            <Alert variant="error">
              <AlertDescription>{preview.detail}</AlertDescription>
            </Alert>
          )}
          {preview?.outputFile && (
            <p className="ph-no-capture truncate text-xs text-muted-foreground" title={preview.outputFile}>
              Sample file: {preview.outputFile}
            </p>
          )}
          <div className="grid gap-3 sm:grid-cols-2">
            <section aria-label={sourceTitle} className="grid min-w-0 content-start gap-1 rounded-md border p-2">
              <h4 className="text-sm font-medium">{sourceTitle}</h4>
              <p className="text-xs text-muted-foreground" data-slot="source-caption">
                {bitrateCaption({ bitrateKbps: preview?.sourceBitrateKbps })} · {sizeCaption(preview?.sourceSizeBytes)}
              </p>
              {sourcePath ? (
                <MediaPreview
                  path={sourcePath}
                  kind="audio"
                  compact
                  allowSeek={false}
                  ariaLabel={`Preview of ${fileNameOfPath(sourcePath)}`}
                  sidecarFallback={props.sourceFallback}
                  errorRemedies={props.errorRemedies}
                  loadingMessage={sourceLoadingMessage(sourcePath)}
                />
              ) : (
                <p className="text-xs text-muted-foreground">Choose a file to play the original.</p>
              )}
            </section>
            <section aria-label={sampleTitle} className="grid min-w-0 content-start gap-1 rounded-md border p-2">
              <h4 className="text-sm font-medium">{sampleTitle}</h4>
              <p className="text-xs text-muted-foreground" data-slot="sample-caption">
                {busy ? "Re-encoding…" : `${bitrateCaption({ bitrateKbps: preview?.bitrateKbps, lossless: preview?.lossless, rateControl: preview?.rateControl, codec: preview?.outputFormat })} · ${sizeCaption(preview?.sizeBytes)}`}
              </p>
              {sampleUrl ? (
                <PreviewAudioPlayer src={sampleUrl} ariaLabel="Encoded sample" compact allowSeek={false} />
              ) : busy ? (
                <p className="text-xs text-muted-foreground">Encoding processed sample…</p>
              ) : failed ? (
                <p className="text-xs text-destructive">No inline audio preview because the sample conversion failed: {preview?.detail ?? ""}</p>
              ) : (
                <p className="text-xs text-muted-foreground">No inline audio preview was returned for this sample.</p>
              )}
            </section>
          </div>
        </DialogPanel>
        <DialogFooter>
          <Button variant="outline" onClick={close}>
            Close
          </Button>
        </DialogFooter>
      </DialogPopup>
    </Dialog>
  );
}
