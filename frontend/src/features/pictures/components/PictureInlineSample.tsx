import { useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { scopeChooserHidden, offeredScopes, type PreviewApplyScope } from "../../preview";
import {
  createDebouncedSample,
  createLatestWinsQueue,
  inlinePreviewFile,
  inlinePreviewFormat,
  pictureInlineCopy,
  pictureInlineEmptyText,
  PictureSamplePreview,
  PreviewFilePicker,
} from "../../preview";
import type { PictureEncodingOverrides } from "../controller/encodingOverrides";
import type { PicturePreviewRunner } from "../controller/preview";
import type { PictureWizardState } from "../controller/state";
import { defaultPictureEncoding, pictureEncodingForFormat, pictureFormatLabel, pictureQualitySpecs } from "../model/formats";
import { pictureFormatOfPath } from "../model/requests";
import { PictureEncodingRows } from "./PictureEncodingRows";

// The sample on the Output step: one included file encoded with the current
// settings as one of the chosen formats (or, when compressing, in its own
// type), beside the original, at the quality that file will be written
// with. Quality set here is the format's, or, through "Apply to", that of
// single files. Nothing is written: the module encodes the sample in memory.

export interface PictureInlineSampleProps {
  runner: PicturePreviewRunner;
  /** The qualities of single files, and the format's own. */
  overrides: PictureEncodingOverrides;
  state: PictureWizardState;
  /** The included picture files, in the order the sources list them. */
  files: readonly string[];
  compress: boolean;
  /** The formats the sample can show: the chosen output formats, or the input types when compressing. */
  formats: readonly string[];
  /** The chosen format, kept by the screen so the output panel can leave its quality to this preview. */
  format: string | null;
  onFormatChange: (format: string) => void;
}

/** What a new sample depends on: a change of any of these asks for one. */
function sampleKey(state: PictureWizardState, file: string, format: string, quality: unknown): string {
  return JSON.stringify([file, format, quality, state.resize, state.metadata, state.autoRotate]);
}

export function PictureInlineSample({ runner, overrides, state, files, compress, formats, format: chosenFormat, onFormatChange }: PictureInlineSampleProps) {
  const session = useSyncExternalStore(runner.subscribe, () => runner.session);
  useSyncExternalStore(overrides.subscribe, () => overrides.version);
  // A quality set here is the format's unless "Apply to" says otherwise.
  const [chosenScope, setScope] = useState<PreviewApplyScope>("all");
  const [chosenFile, setChosenFile] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const format = inlinePreviewFormat(formats, chosenFormat);
  const file = inlinePreviewFile(files, chosenFile, compress ? { type: format, typeOf: pictureFormatOfPath } : {});

  const scheduler = useMemo(() => {
    // The runner keeps only its newest answer; the queue keeps one request
    // in flight and lets the newest waiting one replace the others.
    const queue = createLatestWinsQueue<{ file: string; format: string }>({
      request: ({ file: path, format: type }) => runner.openInline(path, type),
      onCommitted: () => {},
      onBusyChange: setBusy,
    });
    const debounced = createDebouncedSample<{ file: string; format: string }>({ request: (value) => queue.enqueue(value) });
    return { queue, debounced };
  }, [runner]);

  const counts = file && format ? overrides.setupCounts(file, format) : null;
  // Without a choice to make, the quality reaches every file of the format.
  const scope: PreviewApplyScope = !counts || scopeChooserHidden(counts) ? "all" : offeredScopes(counts).includes(chosenScope) ? chosenScope : "this-file";
  const quality = file && format ? overrides.resolveOutputPreviewEncoding(file, format) : null;
  const ownQuality = file && format ? overrides.hasOverride(file, format) : false;
  const formatChanged = format !== null && JSON.stringify(pictureEncodingForFormat(format, state.encodingByFormat)) !== JSON.stringify(defaultPictureEncoding(format));
  const key = file && format ? sampleKey(state, file, format, quality) : null;
  useEffect(() => {
    if (key && file && format) scheduler.debounced.change(key, { file, format });
  }, [scheduler, key, file, format]);

  // Leaving the Output step forgets the sample.
  useEffect(
    () => () => {
      scheduler.debounced.cancel();
      scheduler.queue.cancelQueued();
      runner.dismiss();
    },
    [scheduler, runner],
  );

  const label = format ? pictureFormatLabel(format) : "";
  const scoped = counts !== null && !scopeChooserHidden(counts);
  const copy = pictureInlineCopy({ operation: compress ? "compress" : "convert", formatCount: formats.length, formatLabel: format ? label : null, scoped });
  const useSetupDefault = () => {
    if (!file || !format) return;
    scheduler.queue.cancelQueued();
    // A file's own quality goes the way "Apply to" says; without one, the
    // format goes back to its default.
    overrides.applyOutputPreviewEncoding({ inputFile: file, outputFormat: format, scope: ownQuality ? scope : "all", encoding: undefined });
  };
  const emptyText = files.length === 0 || !file ? pictureInlineEmptyText(state.sourceEntries.length > 0) : null;
  const shown = session && file && format && session.sourcePath === file && session.outputFormat === format ? session : null;
  const typeWord = compress ? "Type" : "Format";

  const formatField =
    formats.length > 1 ? (
      <label className="grid gap-1 text-sm">
        <span>{typeWord}</span>
        <select aria-label={compress ? "Preview type" : "Preview format"} className="h-8 rounded-md border bg-background px-2 text-sm" value={format ?? ""} onChange={(event) => onFormatChange(event.target.value)}>
          {formats.map((entry) => (
            <option key={entry} value={entry}>
              {pictureFormatLabel(entry)}
            </option>
          ))}
        </select>
      </label>
    ) : null;

  return (
    <div
      // A held slider asks for nothing; letting go asks once the settings rest.
      onPointerDownCapture={(event) => (event.target as HTMLElement).matches?.("input[type='range']") && scheduler.debounced.setDragging(true)}
      onPointerUpCapture={() => scheduler.debounced.setDragging(false)}
      onPointerCancelCapture={() => scheduler.debounced.setDragging(false)}
    >
      <PictureSamplePreview
        variant="inline"
        copy={copy}
        emptyText={emptyText}
        sample={shown}
        formatLabel={label}
        readThumbnail={runner.readThumbnail}
        isPreviewing={busy}
        fileField={<PreviewFilePicker id="picture-preview-file" files={files} value={file} onValueChange={setChosenFile} />}
        formatField={formatField}
        hasOverride={ownQuality || formatChanged}
        onUseSetupDefault={useSetupDefault}
        applyScope={scope}
        applyScopeCounts={counts ?? undefined}
        onApplyScopeChange={setScope}
        qualityControl={
          format && quality && pictureQualitySpecs[format] ? (
            <PictureEncodingRows
              formats={[format]}
              encodings={{ [format]: quality }}
              onChange={(_format, encoding) => file && overrides.applyOutputPreviewEncoding({ inputFile: file, outputFormat: format, scope, encoding })}
            />
          ) : null
        }
      />
    </div>
  );
}
