import { useEffect, useRef, useState, type ReactNode } from "react";
import { Alert, AlertDescription } from "../../../components/ui/alert";
import { Button } from "../../../components/ui/button";
import { Dialog, DialogDescription, DialogFooter, DialogHeader, DialogPanel, DialogPopup, DialogTitle } from "../../../components/ui/dialog";
import { dimensionsText, encodeTimeText, estimatedSizeText, sampleDataUrl, warningsText, type PictureSampleReply, type PictureSize } from "../model/pictureSample";
import type { PreviewApplyScope, PreviewScopeCounts } from "../model/scope";
import { FIT_VIEW, scaleLabel, type ZoomView } from "../model/zoom";
import type { ReadPictureThumbnail } from "./PicturePreviewProvider";
import { PreviewApplyScopeSelect } from "./PreviewApplyScopeSelect";
import { ZoomableImage } from "./ZoomableImage";

/** The original is drawn by the picture module at this long edge. */
export const ORIGINAL_PREVIEW_SIZE = 1600;

export interface PictureSample {
  sourcePath: string;
  /** The source's size when the scan read it. */
  sourceSize?: PictureSize | null;
  busy: boolean;
  result: PictureSampleReply | null;
  error: string | null;
}

export interface PictureSamplePreviewProps {
  open: boolean;
  onClose: () => void;
  sample: PictureSample | null;
  formatLabel: string;
  readThumbnail: ReadPictureThumbnail;
  /** The quality control of the sample's one format. */
  qualityControl?: ReactNode;
  /** True while a quality change waits for or makes its sample. */
  isPreviewing?: boolean;
  applyScope: PreviewApplyScope;
  applyScopeCounts: PreviewScopeCounts;
  onApplyScopeChange: (scope: PreviewApplyScope) => void;
}

type Original = { path: string; url: string | null; failed: boolean };

function useOriginal(readThumbnail: ReadPictureThumbnail, path: string | null): Original | null {
  const [original, setOriginal] = useState<Original | null>(null);
  const readRef = useRef(readThumbnail);
  readRef.current = readThumbnail;
  useEffect(() => {
    if (!path) return;
    let live = true;
    readRef.current({ path, maxSize: ORIGINAL_PREVIEW_SIZE }).then(
      (reply) => live && setOriginal({ path, url: sampleDataUrl(reply), failed: false }),
      () => live && setOriginal({ path, url: null, failed: true }),
    );
    return () => {
      live = false;
    };
  }, [path]);
  return original?.path === path ? original : null;
}

/**
 * The sample shown: a new one takes the place of the old only once it has
 * loaded (or failed to), so the old stays in view while the new decodes.
 */
function useShownSample(url: string | null): { shown: string | null; pending: string | null; settle: () => void } {
  const [shown, setShown] = useState<string | null>(url);
  const pending = url !== null && url !== shown ? url : null;
  return { shown, pending, settle: () => pending && setShown(pending) };
}

function Detail({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="grid grid-cols-[10rem_1fr] gap-2 text-sm">
      <dt className="text-muted-foreground">{label}</dt>
      <dd className="min-w-0 break-words">{children}</dd>
    </div>
  );
}

/** One picture of a Review row encoded with its settings, beside the original, both zooming as one. */
export function PictureSamplePreview({ open, onClose, sample, formatLabel, readThumbnail, qualityControl, isPreviewing = false, applyScope, applyScopeCounts, onApplyScopeChange }: PictureSamplePreviewProps) {
  const sourcePath = sample?.sourcePath ?? null;
  const original = useOriginal(readThumbnail, open ? sourcePath : null);
  const result = sample?.result ?? null;
  const sampleUrl = result ? sampleDataUrl(result) : null;
  const { shown, pending, settle } = useShownSample(sampleUrl);
  const [view, setView] = useState<ZoomView>(FIT_VIEW);
  // The linked view starts whole each time the dialog opens or shows another source.
  useEffect(() => setView(FIT_VIEW), [open, sourcePath]);

  const busy = sample?.busy === true || isPreviewing;
  const warnings = result ? warningsText(result.warnings) : null;

  let originalPane: ReactNode;
  if (original?.url) originalPane = <ZoomableImage src={original.url} alt="Original" requireModifierAtFit={false} view={view} onViewChange={setView} />;
  else if (original?.failed) originalPane = <p className="text-sm text-destructive">Could not render the original preview.</p>;
  else originalPane = <p className="text-sm text-muted-foreground">Rendering original…</p>;

  let samplePane: ReactNode;
  if (shown) samplePane = <ZoomableImage src={shown} alt={`As ${formatLabel}`} requireModifierAtFit={false} view={view} onViewChange={setView} />;
  else if (sample?.busy) samplePane = <p className="text-sm text-muted-foreground">Encoding preview sample…</p>;
  else if (sample?.error) samplePane = <p className="text-sm text-destructive">{sample.error}</p>;
  else samplePane = <p className="text-sm text-muted-foreground">Pick a file to encode a sample with the quality below.</p>;

  return (
    <Dialog open={open} onOpenChange={(next) => !next && onClose()}>
      <DialogPopup data-preview-layer="" className="sm:max-w-5xl">
        <DialogHeader>
          <DialogTitle>Sample preview</DialogTitle>
          <DialogDescription>
            Original image and a dry-run encode. A successful encode becomes the conversion setting for this output, or for every matching output if you check the scope box.
          </DialogDescription>
        </DialogHeader>
        <DialogPanel className="grid gap-3">
          <section aria-label="Encoding" className="grid gap-2 rounded-md border p-3">
            <h3 className="text-sm font-medium">Encoding</h3>
            {qualityControl}
            <PreviewApplyScopeSelect value={applyScope} counts={applyScopeCounts} formatLabel={formatLabel} onValueChange={onApplyScopeChange} surface="review" disabled={busy} />
            {busy && result && <p className="text-sm text-muted-foreground">Re-encoding sample…</p>}
          </section>
          {sample?.error && (
            <Alert variant="error">
              <AlertDescription className="select-text">{sample.error}</AlertDescription>
            </Alert>
          )}
          <div className="flex flex-wrap items-center gap-2 text-xs text-muted-foreground">
            <span>Scroll to zoom. Drag either image to move both previews.</span>
            <span className="tabular-nums" data-slot="picture-sample-scale">
              {scaleLabel(view.scale)}
            </span>
            <Button size="xs" variant="outline" onClick={() => setView(FIT_VIEW)}>
              Reset view
            </Button>
          </div>
          <div className="grid gap-3 sm:grid-cols-2">
            <section aria-label="Original" className="grid content-start gap-1">
              <h3 className="text-sm font-medium">Original</h3>
              {originalPane}
            </section>
            <section aria-label={`As ${formatLabel}`} className="grid content-start gap-1">
              <h3 className="text-sm font-medium">As {formatLabel}</h3>
              {samplePane}
              {pending && <img src={pending} alt="" hidden data-slot="picture-sample-loading" onLoad={settle} onError={settle} />}
            </section>
          </div>
          {result && (
            <dl className="grid gap-1" data-slot="picture-sample-details">
              <Detail label="Dimensions">{dimensionsText(sample?.sourceSize, result)}</Detail>
              <Detail label="Estimated file size">{estimatedSizeText(result)}</Detail>
              <Detail label="Encode time">{encodeTimeText(result.encodeMs)}</Detail>
              {warnings && <Detail label="Warnings">{warnings}</Detail>}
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
