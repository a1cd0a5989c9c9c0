import { Card } from "../../../components/ui/card";
import { Input, Switch } from "../../../components/ui/controls";
import { pictureCatalogColumns, pictureFormatLabel, pictureOutputCatalog, pictureQualitySpecs, type PictureEncoding } from "../model/formats";
import type { PictureConflictPolicy, PictureResize } from "../model/requests";
import { PictureEncodingRows } from "./PictureEncodingRows";

// The advanced output panel of a picture convert: which formats to write,
// how each is encoded, how pictures are resized and turned, and how the
// output files are named and what they keep.

export type PictureMetadataMode = "keep-all" | "strip-all" | "safe";

export interface PictureOutputOptions {
  outputFormats: readonly string[];
  encodingByFormat: Readonly<Record<string, PictureEncoding>>;
  resize: PictureResize;
  autoRotate: boolean;
  metadata: PictureMetadataMode;
  conflict: PictureConflictPolicy;
  renameTemplate: string;
}

export interface PictureOutputPanelProps {
  options: PictureOutputOptions;
  /** The formats this computer writes; every catalogue format while unknown. */
  writableFormats: readonly string[];
  onToggleFormat: (format: string) => void;
  onEncoding: (format: string, encoding: PictureEncoding) => void;
  onChange: (patch: Partial<Omit<PictureOutputOptions, "outputFormats" | "encodingByFormat">>) => void;
  /** The format the inline sample preview shows, whose quality is set there. */
  previewFormat?: string;
}

const field = "h-8 rounded-md border bg-background px-2 text-sm";

const RESIZE_MODES: readonly [string, string][] = [
  ["none", "None"],
  ["fit", "Fit (preserve aspect)"],
  ["fill", "Fill (crop)"],
  ["stretch", "Stretch"],
  ["exact", "Exact"],
  ["percent", "Percent"],
];

/** A typed size in pixels; an empty field clears it. */
function pixels(text: string): number | undefined {
  const value = Math.round(Number(text));
  return text.trim() === "" || !Number.isFinite(value) || value < 1 ? undefined : value;
}

/** A typed percentage, 1..1000; anything unreadable becomes 100. */
export function resizePercent(text: string): number {
  const value = Math.round(Number(text));
  if (text.trim() === "" || !Number.isFinite(value)) return 100;
  return Math.min(1000, Math.max(1, value));
}

function FormatsCard({ options, writableFormats, onToggleFormat }: Pick<PictureOutputPanelProps, "options" | "writableFormats" | "onToggleFormat">) {
  const chosen = options.outputFormats;
  const offered = pictureOutputCatalog.filter((entry) => writableFormats.length === 0 || writableFormats.includes(entry.id));
  return (
    <Card className="grid gap-3 p-4" aria-label="Output formats">
      <div className="flex items-center justify-between">
        <h3 className="text-sm font-medium">Output formats</h3>
        <span className="text-xs text-muted-foreground">{chosen.length} selected</span>
      </div>
      <div className="grid gap-4 sm:grid-cols-3">
        {pictureCatalogColumns.map((column) => (
          <div key={column} className="grid content-start gap-1.5">
            <span className="text-xs font-semibold uppercase text-muted-foreground">{column}</span>
            {offered
              .filter((entry) => entry.column === column)
              .map((entry) => {
                const checked = chosen.includes(entry.id);
                return (
                  <label key={entry.id} className="flex items-start gap-2 text-sm">
                    <input
                      type="checkbox"
                      className="mt-1"
                      checked={checked}
                      // The last chosen format stays: a batch writes at least one.
                      disabled={checked && chosen.length === 1}
                      onChange={() => onToggleFormat(entry.id)}
                    />
                    <span className="grid">
                      <span>
                        {pictureFormatLabel(entry.id)} <span className="text-xs text-muted-foreground">.{entry.extension}</span>
                      </span>
                      <span className="text-xs text-muted-foreground">{entry.purpose}</span>
                    </span>
                  </label>
                );
              })}
          </div>
        ))}
      </div>
    </Card>
  );
}

function ResizeCard({ options, onChange }: Pick<PictureOutputPanelProps, "options" | "onChange">) {
  const { resize } = options;
  const set = (patch: Partial<PictureResize>) => onChange({ resize: { ...resize, ...patch } });
  const sized = resize.mode !== "none" && resize.mode !== "percent";
  return (
    <Card className="grid gap-3 p-4" aria-label="Resize and orientation">
      <h3 className="text-sm font-medium">Resize and orientation</h3>
      <label className="grid gap-1 text-sm">
        <span>Resize mode</span>
        <select aria-label="Resize mode" className={field} value={resize.mode} onChange={(event) => set({ mode: event.target.value })}>
          {RESIZE_MODES.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </select>
      </label>
      {sized && (
        <div className="grid grid-cols-2 gap-3">
          <label className="grid gap-1 text-sm">
            <span>Width (px)</span>
            <Input aria-label="Width (px)" inputMode="numeric" value={resize.width ?? ""} onChange={(event) => set({ width: pixels(event.target.value) })} />
          </label>
          <label className="grid gap-1 text-sm">
            <span>Height (px)</span>
            <Input aria-label="Height (px)" inputMode="numeric" value={resize.height ?? ""} onChange={(event) => set({ height: pixels(event.target.value) })} />
          </label>
        </div>
      )}
      {resize.mode === "percent" && (
        <label className="grid gap-1 text-sm">
          <span>Size (% of original)</span>
          <Input aria-label="Size (% of original)" inputMode="numeric" defaultValue={resize.percent ?? 100} onBlur={(event) => set({ percent: resizePercent(event.target.value) })} />
        </label>
      )}
      {resize.mode === "fill" ? (
        <p className="text-xs text-muted-foreground">Fill always fills the canvas and may enlarge smaller images.</p>
      ) : resize.mode === "stretch" || resize.mode === "exact" ? (
        <p className="text-xs text-muted-foreground">{resize.mode === "stretch" ? "Stretch" : "Exact"} always scales to the target size (may enlarge or distort).</p>
      ) : (
        <label className="flex items-center gap-2 text-sm">
          <Switch aria-label="Don't upscale smaller images" checked={resize.noUpscale ?? true} onCheckedChange={(value) => set({ noUpscale: value })} />
          Don't upscale smaller images
        </label>
      )}
      <label className="flex items-center gap-2 text-sm">
        <Switch aria-label="Auto-rotate using EXIF orientation" checked={options.autoRotate} onCheckedChange={(value) => onChange({ autoRotate: value })} />
        Auto-rotate using EXIF orientation
      </label>
    </Card>
  );
}

function OutputFilesCard({ options, onChange }: Pick<PictureOutputPanelProps, "options" | "onChange">) {
  return (
    <Card className="grid gap-3 p-4" aria-label="Output files">
      <h3 className="text-sm font-medium">Output files</h3>
      <label className="grid gap-1 text-sm">
        <span>Metadata</span>
        <select aria-label="Metadata" className={field} value={options.metadata} onChange={(event) => onChange({ metadata: event.target.value as PictureMetadataMode })}>
          <option value="safe">Safe (strip GPS + device)</option>
          <option value="keep-all">Keep all</option>
          <option value="strip-all">Strip all</option>
        </select>
      </label>
      <label className="grid gap-1 text-sm">
        <span>If a file already exists</span>
        <select
          aria-label="If a file already exists"
          className={field}
          value={options.conflict === "ask" ? "rename" : options.conflict}
          onChange={(event) => onChange({ conflict: event.target.value as PictureConflictPolicy })}
        >
          <option value="rename">Rename (suffix &quot; (n)&quot;)</option>
          <option value="overwrite">Overwrite</option>
          <option value="skip">Skip</option>
        </select>
      </label>
      <label className="grid gap-1 text-sm">
        <span>Filename template</span>
        <Input aria-label="Filename template" className="font-mono" value={options.renameTemplate} onChange={(event) => onChange({ renameTemplate: event.target.value })} />
      </label>
    </Card>
  );
}

export function PictureOutputPanel(props: PictureOutputPanelProps) {
  const { options, previewFormat } = props;
  const encoded = options.outputFormats.filter((format) => pictureQualitySpecs[format]);
  const inPreview = previewFormat !== undefined && encoded.includes(previewFormat);
  const rows = inPreview ? options.outputFormats.filter((format) => format !== previewFormat) : options.outputFormats;
  return (
    <div className="grid gap-4">
      <FormatsCard options={options} writableFormats={props.writableFormats} onToggleFormat={props.onToggleFormat} />
      {encoded.length > 0 && (
        <Card className="grid gap-3 p-4" aria-label="Encoding">
          <h3 className="text-sm font-medium">Encoding</h3>
          {inPreview && <p className="text-xs text-muted-foreground">Quality for the Preview format is in Preview. Other selected formats stay here.</p>}
          {/* With only the previewed format encoded, its quality is all in Preview. */}
          {(!inPreview || encoded.length > 1) && <PictureEncodingRows formats={rows} encodings={options.encodingByFormat} onChange={props.onEncoding} />}
        </Card>
      )}
      <ResizeCard options={options} onChange={props.onChange} />
      <OutputFilesCard options={options} onChange={props.onChange} />
    </div>
  );
}
