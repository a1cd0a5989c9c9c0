import type { WatchPlanEditorProps, WatchPlanSettings } from "../../registry";
import { pictureEncodingOf, withPictureEncoding } from "../../watchdog";
import { PictureOutputPanel, type PictureOutputOptions } from "../components/PictureOutputPanel";
import type { PictureEncoding } from "../model/formats";
import type { PictureResize } from "../model/requests";

// The picture output settings over a watch's own plan, with the panel of the
// picture convert screen.

export function PicturePlanEditor({ plan, onChange }: WatchPlanEditorProps) {
  const chosen = Array.isArray(plan.outputFormats) ? plan.outputFormats.map(String) : [];
  const formats = chosen.length > 0 ? chosen : ["webp"];
  const resize = (plan.resize ?? { mode: "none" }) as PictureResize;
  const metadata = (plan.metadata ?? {}) as Record<string, unknown>;
  const rename = (plan.rename ?? {}) as Record<string, unknown>;
  const mode = metadata.mode === "safe" || metadata.mode === "strip-all" ? metadata.mode : "keep-all";
  const conflict = plan.conflict === "overwrite" || plan.conflict === "skip" || plan.conflict === "ask" ? plan.conflict : "rename";
  const set = (patch: WatchPlanSettings) => onChange({ ...plan, ...patch });
  const options: PictureOutputOptions = {
    outputFormats: formats,
    encodingByFormat: Object.fromEntries(formats.map((format) => [format, pictureEncodingOf(plan, format)])),
    resize,
    autoRotate: plan.autoRotate !== false,
    metadata: mode,
    conflict,
    renameTemplate: typeof rename.template === "string" ? rename.template : "{filename}.{ext}",
  };
  return (
    <PictureOutputPanel
      options={options}
      writableFormats={[]}
      onToggleFormat={(format) => {
        const next = formats.includes(format) ? formats.filter((f) => f !== format) : [...formats, format];
        if (next.length > 0) set({ outputFormats: next, outputFormat: next[0] });
      }}
      onEncoding={(format: string, encoding: PictureEncoding) => onChange(withPictureEncoding(plan, format, encoding))}
      onChange={(patch) => {
        const next: WatchPlanSettings = {};
        if (patch.resize) next.resize = { ...(plan.resize as object), ...patch.resize };
        if (patch.autoRotate !== undefined) next.autoRotate = patch.autoRotate;
        if (patch.metadata) next.metadata = { ...metadata, mode: patch.metadata };
        if (patch.conflict) next.conflict = patch.conflict;
        if (patch.renameTemplate !== undefined) next.rename = { ...rename, template: patch.renameTemplate };
        set(next);
      }}
    />
  );
}
