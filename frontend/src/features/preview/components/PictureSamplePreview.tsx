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

interface PictureSampleCommon {
  sample: PictureSample | null;
  formatLabel: string;
  readThumbnail: ReadPictureThumbnail;
  /** The quality control of the sample's one format. */
  qualityControl?: ReactNode;
  /** True while a quality change waits for or makes its sample. */
  isPreviewing?: boolean;
  applyScope?: PreviewApplyScope;
  applyScopeCounts?: PreviewScopeCounts;
  /** Without it no "Apply to" chooser is shown. */
  onApplyScopeChange?: (scope: PreviewApplyScope) => void;
}

export interface PictureSampleDialogProps extends PictureSampleCommon {
  variant?: "dialog";
  open: boolean;
  onClose: () => void;
}

export interface PictureSampleInlineProps extends PictureSampleCommon {
  variant: "inline";
  /** The sentence under the heading. */
  copy: string;
  /** Shown in place of the fields and the sample when no file can be previewed. */
  emptyText?: string | null;
  /** The "File" picker. */
  fileField: ReactNode;
  /** The "Format" (or "Type") chooser, when there is a choice. */
  formatField?: ReactNode;
  hasOverride?: boolean;
  onUseSetupDefault?: () => void;
}

export type PictureSamplePreviewProps = PictureSampleDialogProps | PictureSampleInlineProps;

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

/** The two linked pictures, original and sample, with the sample's details. */
function PictureSampleCompare({ sample, formatLabel, readThumbnail, active }: Pick<PictureSampleCommon, "sample" | "formatLabel" | "readThumbnail"> & { active: boolean }) {
  const sourcePath = sample?.sourcePath ?? null;
  const original = useOriginal(readThumbnail, active ? sourcePath : null);
  const result = sample?.result ?? null;
  const sampleUrl = result ? sampleDataUrl(result) : null;
  const { shown, pending, settle } = useShownSample(sampleUrl);
  const [view, setView] = useState<ZoomView>(FIT_VIEW);
  // The linked view starts whole each time the preview opens or shows another source.
  useEffect(() => setView(FIT_VIEW), [active, sourcePath]);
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
    <>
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
    </>
  );
}

function ScopeChooser({ applyScope, applyScopeCounts, onApplyScopeChange, formatLabel, surface, disabled }: PictureSampleCommon & { surface: "setup" | "review"; disabled: boolean }) {
  if (!onApplyScopeChange || !applyScope || !applyScopeCounts) return null;
  return <PreviewApplyScopeSelect value={applyScope} counts={applyScopeCounts} formatLabel={formatLabel} onValueChange={onApplyScopeChange} surface={surface} disabled={disabled} />;
}

/** The sample on the Output step: one chosen file encoded with the current settings, beside the original. */
function PictureSampleInline(props: PictureSampleInlineProps) {
  const { sample, isPreviewing = false, copy, emptyText, fileField, formatField, hasOverride = false, onUseSetupDefault } = props;
  const busy = sample?.busy === true || isPreviewing;
  return (
    <section aria-label="Preview" className="grid gap-3 rounded-md border p-4" data-slot="picture-inline-sample">
      <div className="grid gap-1">
        <h3 className="text-sm font-medium">Preview</h3>
        <p className="text-sm text-muted-foreground">{copy}</p>
      </div>
      {emptyText ? (
        <p className="text-sm text-muted-foreground">{emptyText}</p>
      ) : (
        <>
          <div className="grid gap-3 sm:grid-cols-2">
            <label className="grid gap-1 text-sm">
              <span>File</span>
              {fileField}
            </label>
            {formatField}
          </div>
          <div className="grid gap-2" data-slot="picture-inline-quality">
            <div className="flex items-center justify-between gap-2">
              <h4 className="text-sm font-medium">Preview quality</h4>
              {hasOverride && onUseSetupDefault && (
                <Button size="xs" variant="outline" disabled={busy} onClick={onUseSetupDefault}>
                  Use setup default
                </Button>
              )}
            </div>
            {props.qualityControl}
            <ScopeChooser {...props} surface="setup" disabled={busy} />
            {busy && sample?.result && <p className="text-sm text-muted-foreground">Re-encoding sample…</p>}
          </div>
          <PictureSampleCompare sample={sample} formatLabel={props.formatLabel} readThumbnail={props.readThumbnail} active />
        </>
      )}
    </section>
  );
}

/** One picture encoded with its settings beside the original, both zooming as one: a Review row's dialog, or inline on the Output step. */
export function PictureSamplePreview(props: PictureSamplePreviewProps) {
  if (props.variant === "inline") return <PictureSampleInline {...props} />;
  const { open, onClose, sample, isPreviewing = false } = props;
  const busy = sample?.busy === true || isPreviewing;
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
            {props.qualityControl}
            <ScopeChooser {...props} surface="review" disabled={busy} />
            {busy && sample?.result && <p className="text-sm text-muted-foreground">Re-encoding sample…</p>}
          </section>
          <PictureSampleCompare sample={sample} formatLabel={props.formatLabel} readThumbnail={props.readThumbnail} active={open} />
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
