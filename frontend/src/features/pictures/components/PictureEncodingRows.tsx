import { useState } from "react";
import { Card } from "../../../components/ui/card";
import {
  fixedEncodingNote,
  normalizePictureValue,
  pictureEncodingForFormat,
  pictureFormatLabel,
  pictureQualitySpecs,
  pictureSliderPosition,
  pictureValueFromSlider,
  pictureValueProblem,
  type PictureEncoding,
} from "../model/formats";

// The encoding controls of picture formats: one row per format with a
// quality scale, a slider that always gets better to the right, a field that
// takes any typed value and says why a wrong one is refused, and a lossless
// switch where the format has one.

export interface PictureEncodingRowsProps {
  formats: readonly string[];
  encodings: Readonly<Record<string, PictureEncoding>>;
  onChange: (format: string, encoding: PictureEncoding) => void;
}

function shownValue(format: string, value: number): string {
  return format === "jxl" ? value.toFixed(1) : String(value);
}

/** "<value>[ <suffix>] / <min>-<max>", one decimal for JPEG XL. */
export function encodingBadge(format: string, value: number): string {
  const spec = pictureQualitySpecs[format];
  if (!spec) return "";
  const suffix = spec.valueSuffix ? ` ${spec.valueSuffix}` : "";
  return `${shownValue(format, value)}${suffix} / ${shownValue(format, spec.min)}-${shownValue(format, spec.max)}`;
}

function sliderHelp(format: string): string {
  const spec = pictureQualitySpecs[format]!;
  if (format === "png") return "Level 0 is fastest and usually largest. Drag right for smaller files (slower). PNG pixels stay lossless.";
  if (spec.lowerIsBetter) return `Drag right for higher quality (lower ${spec.valueSuffix || spec.controlLabel.toLowerCase()}).`;
  return "Drag right for higher quality.";
}

function EncodingRow({ format, encoding, onChange }: { format: string; encoding: PictureEncoding; onChange: (encoding: PictureEncoding) => void }) {
  const spec = pictureQualitySpecs[format]!;
  const label = pictureFormatLabel(format);
  // The slider's value while it is dragged, and the field's text while it is edited.
  const [dragged, setDragged] = useState<number | null>(null);
  const [typed, setTyped] = useState<string | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const value = dragged ?? encoding.qualityValue;
  const lossless = encoding.lossless && spec.supportsLossless;
  const commitDrag = () => {
    if (dragged === null) return;
    setDragged(null);
    if (dragged !== encoding.qualityValue || encoding.preset !== "custom") onChange({ preset: "custom", qualityValue: dragged, lossless: false });
  };
  const commitTyped = () => {
    if (typed === null) return;
    const number = typed.trim() === "" ? Number.NaN : Number(typed);
    const refused = pictureValueProblem(format, number);
    setProblem(refused);
    if (refused) return;
    setTyped(null);
    onChange({ preset: "custom", qualityValue: normalizePictureValue(format, number), lossless: false });
  };
  return (
    <div className="grid gap-1.5" data-format={format}>
      <div className="flex items-center justify-between gap-2 text-sm">
        <span className="font-medium">
          {label} <span className="font-normal text-muted-foreground">{spec.controlLabel}</span>
        </span>
        <span className="rounded bg-muted px-1.5 py-0.5 text-xs tabular-nums">{encodingBadge(format, value)}</span>
      </div>
      <div className="flex items-center gap-2 text-xs text-muted-foreground">
        <span>{format === "png" ? "Faster" : "Low"}</span>
        <input
          type="range"
          aria-label={`${label} ${spec.controlLabel}`}
          className="flex-1"
          min={spec.min}
          max={spec.max}
          step={spec.step}
          disabled={lossless}
          value={pictureSliderPosition(format, value)}
          onChange={(event) => setDragged(pictureValueFromSlider(format, Number(event.target.value)))}
          onPointerUp={commitDrag}
          onKeyUp={commitDrag}
          onBlur={commitDrag}
        />
        <span>{format === "png" ? "Smaller" : "High"}</span>
        <input
          type="number"
          aria-label={`${label} ${spec.controlLabel.toLowerCase()} value`}
          className="h-8 w-20 rounded-md border bg-background px-2 text-sm"
          disabled={lossless}
          step={spec.step}
          value={typed ?? shownValue(format, value)}
          onChange={(event) => setTyped(event.target.value)}
          onBlur={commitTyped}
        />
      </div>
      {!lossless && <p className="text-xs text-muted-foreground">{sliderHelp(format)}</p>}
      {problem && (
        <p role="alert" className="text-xs text-destructive">
          {problem}
        </p>
      )}
      {spec.supportsLossless && (
        <label className="flex items-center gap-2 text-sm">
          <input
            type="checkbox"
            checked={lossless}
            onChange={(event) => onChange(event.target.checked ? { ...encoding, preset: "lossless", lossless: true } : { ...encoding, preset: "custom", lossless: false })}
          />
          Lossless
        </label>
      )}
    </div>
  );
}

export function PictureEncodingRows({ formats, encodings, onChange }: PictureEncodingRowsProps) {
  if (formats.length === 0) return <p className="text-sm text-muted-foreground">Select output formats above to configure quality.</p>;
  const withSpec = formats.filter((format) => pictureQualitySpecs[format]);
  const note = fixedEncodingNote(formats);
  return (
    <div className="grid gap-4">
      {withSpec.length === 0 && <p className="text-sm text-muted-foreground">Selected formats have no quality settings.</p>}
      {withSpec.map((format) => (
        <EncodingRow key={format} format={format} encoding={pictureEncodingForFormat(format, encodings)} onChange={(encoding) => onChange(format, encoding)} />
      ))}
      {note && <p className="text-xs text-muted-foreground">{note}</p>}
    </div>
  );
}

/** The formats a compress batch re-encodes: each distinct input format that has a quality scale, in the order first met. */
export function compressEncodingFormats(inputFormats: readonly (string | undefined)[]): string[] {
  const formats: string[] = [];
  for (const format of inputFormats) {
    if (format && pictureQualitySpecs[format] && !formats.includes(format)) formats.push(format);
  }
  return formats;
}

/** The compress operation's encoding card: one row per format of the batch. */
export function PictureCompressEncodingCard({ formats, encodings, onChange }: PictureEncodingRowsProps) {
  return (
    <Card className="grid gap-3 p-4" aria-label="Encoding">
      <div className="grid gap-1">
        <h3 className="text-sm font-medium">Encoding</h3>
        <p className="text-xs text-muted-foreground">
          Files keep their type and pixel size. These controls change compression effort or encoder quality, not resolution. Use Optimize for Web to shrink
          dimensions.
        </p>
      </div>
      {formats.length === 0 ? (
        <p className="text-sm text-muted-foreground">Add images on Files to configure compression for each type in the batch.</p>
      ) : (
        <PictureEncodingRows formats={formats} encodings={encodings} onChange={onChange} />
      )}
    </Card>
  );
}
