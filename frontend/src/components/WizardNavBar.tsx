import { useEffect, useId, useState, type ReactNode } from "react";
import { cn } from "../lib/cn";
import { useBlockingThrobberWhile } from "./BlockingThrobber";
import { Button } from "./ui/button";
import { Spinner } from "./ui/spinner";

export interface WizardBack {
  label?: string;
  disabled?: boolean;
  onClick: () => void;
}

export interface WizardNext {
  label: string;
  disabled?: boolean;
  busy?: boolean;
  busyLabel?: string;
  onClick: () => void;
  blockingMessage?: string;
  blockingDetail?: string;
  blockingProgress?: number;
  blockingActionLabel?: string;
  blockingOnAction?: () => void;
}

export interface WizardNavBarProps {
  back?: WizardBack;
  next?: WizardNext;
  hint?: string;
  startSlot?: ReactNode;
  centerSlot?: ReactNode;
  middleSlot?: ReactNode;
}

const BLOCKED_HINT = "Finish this step before continuing.";

/** The overlay message for a busy forward action: its busy label without a trailing ellipsis. */
export function busyOverlayMessage(next: Pick<WizardNext, "blockingMessage" | "busyLabel">): string {
  if (next.blockingMessage) return next.blockingMessage;
  if (next.busyLabel) {
    const trimmed = next.busyLabel.replace(/(…|\.\.\.)$/, "");
    return trimmed || next.busyLabel;
  }
  return "Working";
}

export function WizardNavBar({ back, next, hint, startSlot, centerSlot, middleSlot }: WizardNavBarProps) {
  const hintId = useId();
  const busy = Boolean(next?.busy);
  const blocked = Boolean(next?.disabled) && !busy;
  const shownHint = busy ? undefined : (hint ?? (blocked ? BLOCKED_HINT : undefined));
  const [flashes, setFlashes] = useState(0);

  // A new hint or a change of the blocked state starts the attention count afresh.
  useEffect(() => setFlashes(0), [shownHint, blocked]);

  useBlockingThrobberWhile(busy, {
    message: next ? busyOverlayMessage(next) : undefined,
    detail: next?.blockingDetail,
    progress: next?.blockingProgress,
    actionLabel: next?.blockingActionLabel,
    onAction: next?.blockingOnAction,
  });

  if (!back && !next && !startSlot && !centerSlot && !middleSlot) return null;

  return (
    <nav data-slot="wizard-nav-bar" className="flex items-center gap-3 border-t bg-glass-strong px-4 py-3">
      {back && (
        <Button variant="outline" disabled={back.disabled} onClick={back.onClick}>
          {back.label ?? "Back"}
        </Button>
      )}
      {startSlot}
      <div className="flex flex-1 items-center justify-center gap-3">
        {centerSlot}
        <p
          id={hintId}
          role="status"
          data-flash={flashes > 0 ? flashes : undefined}
          key={flashes}
          className={cn("text-sm text-muted-foreground", flashes > 0 && "animate-pulse text-warning")}
        >
          {shownHint}
        </p>
        {middleSlot}
      </div>
      {next && (
        <Button
          variant="proceed"
          aria-disabled={blocked || busy || undefined}
          aria-describedby={hintId}
          aria-busy={busy || undefined}
          className={cn((blocked || busy) && "cursor-not-allowed opacity-60")}
          onClick={() => {
            if (busy) return;
            if (blocked) {
              setFlashes((count) => count + 1);
              return;
            }
            next.onClick();
          }}
        >
          {busy && <Spinner />}
          {busy ? (next.busyLabel ?? "Working…") : next.label}
        </Button>
      )}
    </nav>
  );
}
