import { useState } from "react";
import { PictureOutputPanel, type PictureEncoding, type PictureOutputOptions, type PictureResize } from "../../pictures";
import { VideoTargetPanel, type VideoTarget } from "../../video";
import type { WatchPlan } from "../model/types";
import { duplicateTarget, pictureEncodingOf, withPictureEncoding, withoutTarget } from "./planEdits";

// The picture and video output settings over a watch's own plan, with the
// panels of those modules' convert screens.

interface PlanEditorProps {
  plan: WatchPlan;
  onChange: (plan: WatchPlan) => void;
}

export function PicturePlanEditor({ plan, onChange }: PlanEditorProps) {
  const chosen = Array.isArray(plan.outputFormats) ? plan.outputFormats.map(String) : [];
  const formats = chosen.length > 0 ? chosen : ["webp"];
  const resize = (plan.resize ?? { mode: "none" }) as PictureResize;
  const metadata = (plan.metadata ?? {}) as Record<string, unknown>;
  const rename = (plan.rename ?? {}) as Record<string, unknown>;
  const mode = metadata.mode === "safe" || metadata.mode === "strip-all" ? metadata.mode : "keep-all";
  const conflict = plan.conflict === "overwrite" || plan.conflict === "skip" || plan.conflict === "ask" ? plan.conflict : "rename";
  const set = (patch: WatchPlan) => onChange({ ...plan, ...patch });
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
        const next: WatchPlan = {};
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

export function VideoPlanEditor({ plan, onChange }: PlanEditorProps) {
  const targets = (Array.isArray(plan.targets) ? plan.targets : []) as VideoTarget[];
  const [activeId, setActiveId] = useState<string | null>(null);
  const active = targets.find((target) => target.id === activeId) ?? targets[0] ?? null;
  const setTargets = (next: VideoTarget[]) => onChange({ ...plan, targets: next });
  return (
    <VideoTargetPanel
      targets={targets}
      activeTargetId={active?.id ?? null}
      setActiveTargetId={setActiveId}
      activeTarget={active}
      updateActiveTarget={(change) => {
        if (!active) return;
        setTargets(targets.map((target) => (target.id === active.id ? change(target) : target)));
      }}
      duplicateTarget={(id) => setTargets(duplicateTarget(targets, id, crypto.randomUUID()))}
      removeTarget={(id) => {
        setTargets(withoutTarget(targets, id));
        if (id === activeId) setActiveId(null);
      }}
      capabilities={null}
    />
  );
}
