import { useEffect, useState } from "react";
import { completeItemEncoding, type EncodingByFormat, type FormatEncodingSettings } from "../../../lib/audioEncoding";
import type { ReviewRow } from "../../convert-wizard";
import { AudioSamplePreview, type PreviewApplyScope, type PreviewScopeCounts } from "../../preview";
import type { AudioConvertController } from "../controller/AudioConvertController";
import type { PreviewItem } from "../model/preview";

export interface ReviewSamplePreviewProps {
  controller: AudioConvertController;
  row: ReviewRow;
  formatLabel: string;
  byFormat: EncodingByFormat;
  outputQuality: number;
  onClose: () => void;
}

function itemOf(row: ReviewRow, encoding?: Partial<FormatEncodingSettings>): PreviewItem {
  const item: PreviewItem = { id: row.id, inputFile: row.inputFile, outputFormat: row.outputFormat, outputFile: row.outputFile };
  const chosen = encoding ?? (row.outputEncoding as Partial<FormatEncodingSettings> | undefined);
  if (chosen) item.outputEncoding = chosen;
  return item;
}

/** A Review row's sample dialog over the audio controller's preview and per-file encodings. */
export function ReviewSamplePreview({ controller: c, row: opened, formatLabel, byFormat, outputQuality, onClose }: ReviewSamplePreviewProps) {
  const rows = c.get("reviewRows") as ReviewRow[];
  const row = rows.find((candidate) => candidate.id === opened.id) ?? opened;
  const [scope, setScope] = useState<PreviewApplyScope>("this-file");
  const [counts, setCounts] = useState<PreviewScopeCounts | null>(null);

  useEffect(() => {
    void c.previewItem(itemOf(opened));
    void c.queryPreparedEncodingScope(opened.id).then((answer) => answer && setCounts(answer.counts));
    return () => c.dismissPreview();
  }, [c, opened]);

  const encoding = completeItemEncoding(row.outputFormat, row.outputEncoding as Partial<FormatEncodingSettings> | undefined, byFormat, outputQuality);
  const preview = c.local.preview;
  return (
    <AudioSamplePreview
      open
      onClose={onClose}
      sourcePath={row.inputFile}
      isPreviewing={preview.isPreviewing}
      preview={preview.result}
      error={preview.error}
      outputFormat={row.outputFormat}
      formatLabel={formatLabel}
      encoding={encoding}
      applyScope={scope}
      applyScopeCounts={counts}
      onApplyScopeChange={setScope}
      hasOverride={row.outputEncoding !== undefined}
      onRequestPreviewEncoding={(next) => c.previewItem(itemOf(row, next))}
      onCommitEncoding={(next) => void c.applyPreviewEncoding({ rowId: row.id, scope, encoding: next })}
      onUseSetupDefault={() => {
        void c.applyPreviewEncoding({ rowId: row.id, scope, encoding: null }).then(() => c.previewItem({ ...itemOf(row), outputEncoding: undefined }));
      }}
    />
  );
}
