import { Alert, AlertDescription, AlertTitle } from "../../../components/ui/alert";
import { Button } from "../../../components/ui/button";
import type { VideoPreviewState } from "../controller/state";

// What the sample preview of a Review row shows until the preview dialog
// takes over: the sample being encoded, its answer per variant, or why it
// failed.

export function VideoPreviewCard({ preview, onDismiss }: { preview: VideoPreviewState; onDismiss: () => void }) {
  const title = `Sample of ${preview.target.label} from ${preview.atSeconds.toFixed(2)}s`;
  return (
    <Alert variant={preview.error ? "error" : "default"} aria-label="Sample preview">
      <AlertTitle>{title}</AlertTitle>
      <AlertDescription className="grid gap-1 text-sm">
        {preview.busy && <span>Encoding a sample…</span>}
        {preview.error && <span className="select-text">{preview.error}</span>}
        {preview.result?.variants.map((variant) => (
          <span key={variant.id}>
            {variant.label}: {variant.status === "completed" ? `${variant.encoder ?? ""} ${variant.bitrateKbps ? `${Math.round(variant.bitrateKbps)} kb/s` : ""}`.trim() : (variant.detail ?? "failed")}
          </span>
        ))}
        {preview.result?.planWarnings.map((warning) => (
          <span key={`${warning.code}-${warning.message}`} className="text-xs text-muted-foreground">
            {warning.message}
          </span>
        ))}
        <Button size="xs" variant="ghost" className="justify-self-start" onClick={onDismiss}>
          Close preview
        </Button>
      </AlertDescription>
    </Alert>
  );
}
