import { useEffect } from "react";
import { Button } from "../../../components/ui/button";
import { Switch } from "../../../components/ui/controls";
import { videoCodecLabel, videoContainerLabel, videoSizePresets } from "../model/formats";
import { changeContainer, offeredCodecs, offeredContainers, restrictTarget, shownContainerAndCodec, withContainerAndCodec, type VideoCapabilities, type VideoConflict, type VideoResizeMode, type VideoTarget } from "../model/targets";

// The advanced Output step: one target profile edited at a time, its
// container and codec limited to what this computer writes.

export interface VideoTargetPanelProps {
  targets: readonly VideoTarget[];
  activeTargetId: string | null;
  setActiveTargetId: (id: string) => void;
  activeTarget: VideoTarget | null;
  updateActiveTarget: (change: (target: VideoTarget) => VideoTarget) => void;
  duplicateTarget: (id: string) => void;
  removeTarget: (id: string) => void;
  capabilities: VideoCapabilities | null;
}

const field = "h-8 rounded-md border bg-background px-2 text-sm";
const RESIZE_MODES: [VideoResizeMode, string][] = [
  ["none", "None"],
  ["fit", "Fit (preserve aspect)"],
  ["fill", "Fill (crop)"],
  ["stretch", "Stretch"],
  ["exact", "Exact"],
  ["percent", "Percent"],
  ["preset", "Preset"],
];

export function qualityBadge(value: unknown): string {
  const n = typeof value === "number" && Number.isFinite(value) ? Math.min(100, Math.max(0, Math.round(value))) : 0;
  return `${n}/100`;
}

function positive(value: number | undefined): boolean {
  return typeof value === "number" && value > 0;
}

export function VideoTargetPanel(props: VideoTargetPanelProps) {
  const target = props.activeTarget;
  const { capabilities, updateActiveTarget } = props;
  // A target this computer cannot write (from a preset or another machine)
  // is moved to what the panel shows, so the run asks for nothing impossible.
  const needsRestriction = target !== null && restrictTarget(target, capabilities) !== target;
  useEffect(() => {
    if (needsRestriction) updateActiveTarget((t) => restrictTarget(t, capabilities));
  }, [needsRestriction, capabilities, updateActiveTarget]);
  if (!target) {
    return (
      <section className="grid gap-1 rounded-lg border p-3 text-sm" aria-label="Output target">
        <h3 className="font-semibold">Output target</h3>
        <p className="text-muted-foreground">Select at least one preset to edit advanced video options.</p>
      </section>
    );
  }
  const caps = props.capabilities;
  const shown = shownContainerAndCodec(target, caps);
  const several = props.targets.length > 1;
  const edit = (change: (t: VideoTarget) => VideoTarget) =>
    props.updateActiveTarget((t) => {
      const next = change(t);
      return withContainerAndCodec(next, next.outputContainer, next.videoCodec.codec);
    });
  const resize = target.resize;
  const sized = resize.mode === "fit" || resize.mode === "fill" || resize.mode === "stretch" || resize.mode === "exact";
  const scaleName = resize.mode === "stretch" ? "Stretch" : "Exact";
  const sizeMissing = !positive(resize.width) || !positive(resize.height);
  const setSize = (key: "width" | "height", text: string) => {
    const value = Number(text);
    edit((t) => ({ ...t, resize: { ...t.resize, [key]: text.trim() === "" || !Number.isFinite(value) ? undefined : value } }));
  };
  return (
    <div className="grid gap-3 text-sm">
      <section className="grid gap-2 rounded-lg border p-3" aria-label="Output target">
        <h3 className="flex items-center gap-2 font-semibold">
          Output target {several && <span className="text-xs text-muted-foreground">{props.targets.length} profiles</span>}
        </h3>
        {several && (
          <label className="grid gap-1">
            <span>Target profile</span>
            <select aria-label="Target profile" className={field} value={props.activeTargetId ?? ""} onChange={(e) => props.setActiveTargetId(e.target.value)}>
              {props.targets.map((t, index) => (
                <option key={t.id} value={t.id}>
                  {t.label || `Target ${index + 1}`}
                </option>
              ))}
            </select>
          </label>
        )}
        <span className="flex gap-2">
          <Button size="xs" variant="outline" onClick={() => props.duplicateTarget(target.id)}>
            Duplicate
          </Button>
          <Button size="xs" variant="outline" disabled={!several} onClick={() => props.removeTarget(target.id)}>
            Remove
          </Button>
        </span>
        {several && <p className="text-xs text-muted-foreground">Edit the selected target only. Other target profiles remain unchanged.</p>}
        <label className="grid gap-1">
          <span>Container</span>
          <select aria-label="Container" className={field} value={shown.container} onChange={(e) => props.updateActiveTarget((t) => changeContainer(t, e.target.value, caps))}>
            {offeredContainers(caps).map((container) => (
              <option key={container} value={container}>
                {videoContainerLabel(container)}
              </option>
            ))}
          </select>
        </label>
        <label className="grid gap-1">
          <span>Video codec</span>
          <select aria-label="Video codec" className={field} value={shown.codec} onChange={(e) => props.updateActiveTarget((t) => withContainerAndCodec(t, shown.container, e.target.value))}>
            {offeredCodecs(shown.container, caps).map((codec) => (
              <option key={codec} value={codec}>
                {videoCodecLabel(codec)}
              </option>
            ))}
          </select>
        </label>
      </section>
      <section className="grid gap-2 rounded-lg border p-3" aria-label="Encoding">
        <h3 className="font-semibold">Encoding</h3>
        <label className="flex items-center gap-2">
          <span>Quality</span>
          <input
            type="range"
            aria-label="Quality"
            min={0}
            max={100}
            step={1}
            value={target.videoCodec.qualityValue}
            onChange={(e) => edit((t) => ({ ...t, videoCodec: { ...t.videoCodec, qualityValue: Number(e.target.value) } }))}
            className="flex-1"
          />
          <input
            type="number"
            aria-label="Quality value"
            className={`${field} w-20`}
            min={0}
            max={100}
            value={target.videoCodec.qualityValue}
            onChange={(e) => {
              const value = Number(e.target.value);
              edit((t) => ({ ...t, videoCodec: { ...t.videoCodec, qualityValue: Number.isFinite(value) ? Math.min(100, Math.max(0, Math.round(value))) : 0 } }));
            }}
          />
          <span className="tabular-nums">{qualityBadge(target.videoCodec.qualityValue)}</span>
        </label>
        <label className="flex items-center gap-2">
          <Switch checked={target.webOptimize} onCheckedChange={(on: boolean) => edit((t) => ({ ...t, webOptimize: on }))} aria-label="Web-optimize MP4 outputs (+faststart)" />
          <span>Web-optimize MP4 outputs (+faststart)</span>
        </label>
      </section>
      <section className="grid gap-2 rounded-lg border p-3" aria-label="Resize">
        <h3 className="font-semibold">Resize</h3>
        <label className="grid gap-1">
          <span>Resize mode</span>
          <select aria-label="Resize mode" className={field} value={resize.mode} onChange={(e) => edit((t) => ({ ...t, resize: { ...t.resize, mode: e.target.value as VideoResizeMode } }))}>
            {RESIZE_MODES.map(([mode, label]) => (
              <option key={mode} value={mode}>
                {label}
              </option>
            ))}
          </select>
        </label>
        {sized && (
          <span className="flex gap-2">
            <label className="grid gap-1">
              <span>Width (px)</span>
              <input aria-label="Width (px)" type="number" className={field} value={resize.width ?? ""} onChange={(e) => setSize("width", e.target.value)} />
            </label>
            <label className="grid gap-1">
              <span>Height (px)</span>
              <input aria-label="Height (px)" type="number" className={field} value={resize.height ?? ""} onChange={(e) => setSize("height", e.target.value)} />
            </label>
          </span>
        )}
        {resize.mode === "fill" && sizeMissing && <p className="text-xs text-destructive">Fill (crop) needs a width and height to crop to.</p>}
        {(resize.mode === "stretch" || resize.mode === "exact") && sizeMissing && <p className="text-xs text-destructive">{scaleName} needs a width and height to scale to.</p>}
        {resize.mode === "percent" && (
          <label className="grid gap-1">
            <span>Percent</span>
            <input
              aria-label="Percent"
              type="number"
              min={1}
              max={1000}
              className={field}
              value={resize.percent ?? 100}
              onChange={(e) => {
                const value = Number(e.target.value);
                edit((t) => ({ ...t, resize: { ...t.resize, percent: e.target.value.trim() === "" || !Number.isFinite(value) ? 100 : Math.min(1000, Math.max(1, value)) } }));
              }}
            />
          </label>
        )}
        {resize.mode === "preset" && (
          <label className="grid gap-1">
            <span>Size preset</span>
            <select aria-label="Size preset" className={field} value={resize.preset ?? "1080p"} onChange={(e) => edit((t) => ({ ...t, resize: { ...t.resize, preset: e.target.value } }))}>
              {videoSizePresets.map(([id, label]) => (
                <option key={id} value={id}>
                  {label}
                </option>
              ))}
            </select>
          </label>
        )}
        {resize.mode === "fill" ? (
          <p className="text-xs text-muted-foreground">Fill always fills the canvas and may enlarge smaller videos.</p>
        ) : resize.mode === "stretch" || resize.mode === "exact" ? (
          <p className="text-xs text-muted-foreground">{scaleName} always scales to the target size (may enlarge or distort).</p>
        ) : (
          <label className="flex items-center gap-2">
            <Switch checked={resize.noUpscale} onCheckedChange={(on: boolean) => edit((t) => ({ ...t, resize: { ...t.resize, noUpscale: on } }))} aria-label="Don't upscale smaller videos" />
            <span>Don&apos;t upscale smaller videos</span>
          </label>
        )}
      </section>
      <section className="grid gap-2 rounded-lg border p-3" aria-label="Output files">
        <h3 className="font-semibold">Output files</h3>
        <label className="grid gap-1">
          <span>Metadata</span>
          <select aria-label="Metadata" className={field} value={target.metadata.mode} onChange={(e) => edit((t) => ({ ...t, metadata: { ...t.metadata, mode: e.target.value } }))}>
            <option value="safe">Safe (strip GPS + device)</option>
            <option value="keep-all">Keep all</option>
            <option value="strip-all">Strip all</option>
          </select>
        </label>
        <label className="grid gap-1">
          <span>If a file already exists</span>
          <select aria-label="If a file already exists" className={field} value={target.conflict} onChange={(e) => edit((t) => ({ ...t, conflict: e.target.value as VideoConflict }))}>
            <option value="rename">Rename (suffix &quot; (n)&quot;)</option>
            <option value="overwrite">Overwrite</option>
            <option value="skip">Skip</option>
          </select>
        </label>
        <label className="grid gap-1">
          <span>Filename template</span>
          <input aria-label="Filename template" className={field} value={target.rename.template} onChange={(e) => edit((t) => ({ ...t, rename: { ...t.rename, template: e.target.value } }))} />
        </label>
      </section>
    </div>
  );
}
