import { pictureFormatLabel, pictureQualitySpecs, pictureValueProblem, type PictureEncoding } from "../model/formats";

// The advanced output options of a picture batch: one output format, its
// quality, a resize and what metadata is kept.

export interface PictureOutputPanelProps {
  formats: readonly string[];
  format: string;
  onFormat: (format: string) => void;
  encoding: PictureEncoding;
  onEncoding: (encoding: PictureEncoding) => void;
  resize: { mode: string; width?: number; height?: number };
  onResize: (resize: { mode: string; width?: number; height?: number; noUpscale?: boolean }) => void;
  metadata: string;
  onMetadata: (metadata: "keep-all" | "strip-all" | "safe") => void;
  showFormat: boolean;
}

const select = "h-8 rounded-md border bg-background px-2 text-sm";

export function PictureOutputPanel(props: PictureOutputPanelProps) {
  const spec = pictureQualitySpecs[props.format];
  const problem = spec && !props.encoding.lossless ? pictureValueProblem(props.format, props.encoding.qualityValue) : null;
  const edge = props.resize.mode === "fit" ? (props.resize.width ?? 1920) : 0;
  return (
    <div className="grid gap-3 rounded-lg border p-3 text-sm">
      {props.showFormat && (
        <label className="grid gap-1">
          <span>Output format</span>
          <select aria-label="Output format" className={select} value={props.format} onChange={(event) => props.onFormat(event.target.value)}>
            {props.formats.map((format) => (
              <option key={format} value={format}>
                {pictureFormatLabel(format)}
              </option>
            ))}
          </select>
        </label>
      )}
      {spec && (
        <label className="grid gap-1">
          <span>{spec.controlLabel}</span>
          <input
            aria-label="Quality"
            type="number"
            className={select}
            value={props.encoding.qualityValue}
            onChange={(event) => props.onEncoding({ ...props.encoding, preset: "custom", qualityValue: Number(event.target.value) })}
          />
          {problem && <span className="text-xs text-destructive">{problem}</span>}
        </label>
      )}
      <label className="grid gap-1">
        <span>Longest side</span>
        <select
          aria-label="Longest side"
          className={select}
          value={String(edge)}
          onChange={(event) => {
            const value = Number(event.target.value);
            props.onResize(value > 0 ? { mode: "fit", width: value, height: value, noUpscale: true } : { mode: "none" });
          }}
        >
          {[0, 3840, 2560, 1920, 1280, 800].map((value) => (
            <option key={value} value={value}>
              {value === 0 ? "Keep size" : `${value} px`}
            </option>
          ))}
        </select>
      </label>
      <label className="grid gap-1">
        <span>Metadata</span>
        <select aria-label="Metadata" className={select} value={props.metadata} onChange={(event) => props.onMetadata(event.target.value as "keep-all" | "strip-all" | "safe")}>
          <option value="safe">Remove location and camera identity</option>
          <option value="keep-all">Keep everything</option>
          <option value="strip-all">Remove everything</option>
        </select>
      </label>
    </div>
  );
}
