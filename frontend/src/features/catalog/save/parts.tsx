// Small pieces every Save files view shares: the step list, a tick box with
// its texts, and the next button with the hint that says why it is off.
import type { ReactNode } from "react";
import { Button } from "../../../components/ui/button";
import { cn } from "../../../lib/cn";
import type { SaveStep } from "./saveScreen";

const STEPS: Array<{ label: string; steps: SaveStep[] }> = [
  { label: "Device", steps: ["source", "inventory"] },
  { label: "Review files", steps: ["review"] },
  { label: "Save to", steps: ["destination"] },
  { label: "Save & check", steps: ["job"] },
];

export function StepFrame({ step, onBack, showSteps = true, children }: { step: SaveStep; onBack: () => void; showSteps?: boolean; children: ReactNode }) {
  return (
    <section className="grid gap-4" aria-label="Save your files" data-slot="save-step">
      <div className="flex flex-wrap items-center justify-between gap-2">
        <Button variant="ghost" size="sm" onClick={onBack}>
          Back to your files
        </Button>
        {showSteps && (
          <ol className="flex flex-wrap gap-3 text-sm" aria-label="Steps">
            {STEPS.map((entry, index) => (
              <li
                key={entry.label}
                aria-current={entry.steps.includes(step) ? "step" : undefined}
                className={cn("text-muted-foreground", entry.steps.includes(step) && "font-semibold text-foreground")}
              >
                {index + 1}. {entry.label}
              </li>
            ))}
          </ol>
        )}
      </div>
      {children}
    </section>
  );
}

export function Tick({
  checked,
  onChange,
  label,
  detail,
  disabled,
}: {
  checked: boolean;
  onChange: (checked: boolean) => void;
  label: ReactNode;
  detail?: ReactNode;
  disabled?: boolean;
}) {
  return (
    <label className="flex items-start gap-2 rounded-md border p-3 text-sm">
      <input type="checkbox" className="mt-1" checked={checked} disabled={disabled} onChange={(event) => onChange(event.target.checked)} />
      <span className="grid gap-0.5">
        <span className="font-medium">{label}</span>
        {detail}
      </span>
    </label>
  );
}

export function NextBar({
  back,
  label,
  onNext,
  blocker,
  busyLabel,
  busy,
}: {
  back?: () => void;
  label: string;
  onNext: () => void;
  blocker: string | null;
  busyLabel?: string;
  busy?: boolean;
}) {
  return (
    <div className="flex flex-wrap items-center justify-between gap-3 border-t pt-3">
      {back ? (
        <Button variant="outline" onClick={back}>
          Back
        </Button>
      ) : (
        <span />
      )}
      <div className="flex items-center gap-3">
        {blocker && (
          <p className="text-sm text-muted-foreground" data-slot="save-blocker">
            {blocker}
          </p>
        )}
        <Button variant="proceed" disabled={blocker !== null || busy} title={blocker ?? undefined} onClick={onNext}>
          {busy && busyLabel ? busyLabel : label}
        </Button>
      </div>
    </div>
  );
}

export function Muted({ children }: { children: ReactNode }) {
  return <p className="text-sm text-muted-foreground">{children}</p>;
}
