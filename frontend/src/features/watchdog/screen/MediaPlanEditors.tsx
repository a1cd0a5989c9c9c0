import { useState } from "react";
import { PictureOutputPanel, pictureOutputFormats, type PictureEncoding } from "../../pictures";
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
  const formats = Array.isArray(plan.outputFormats) ? plan.outputFormats.map(String) : [];
  const format = formats[0] ?? "webp";
  const resize = (plan.resize ?? { mode: "none" }) as { mode: string; width?: number; height?: number };
  const metadata = (plan.metadata ?? {}) as Record<string, unknown>;
  const set = (patch: WatchPlan) => onChange({ ...plan, ...patch });
  return (
    <PictureOutputPanel
      formats={pictureOutputFormats}
      format={format}
      onFormat={(next) => set({ outputFormats: [next] })}
      encoding={pictureEncodingOf(plan, format)}
      onEncoding={(encoding: PictureEncoding) => onChange(withPictureEncoding(plan, format, encoding))}
      resize={resize}
      onResize={(next) => set({ resize: { ...(plan.resize as object), ...next } })}
      metadata={typeof metadata.mode === "string" ? metadata.mode : "keep-all"}
      onMetadata={(mode) => set({ metadata: { ...metadata, mode } })}
      showFormat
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
