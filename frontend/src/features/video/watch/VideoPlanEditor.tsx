import { useState } from "react";
import type { WatchPlanEditorProps } from "../../registry";
import { duplicateTarget, withoutTarget } from "../../watchdog";
import { VideoTargetPanel } from "../components/VideoTargetPanel";
import type { VideoTarget } from "../model/targets";

// The video targets of a watch's own plan, with the target editor of the
// video convert screen.

export function VideoPlanEditor({ plan, onChange }: WatchPlanEditorProps) {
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
