import { useState } from "react";
import { Button } from "../../../components/ui/button";
import { Dialog, DialogDescription, DialogFooter, DialogHeader, DialogPanel, DialogPopup, DialogTitle } from "../../../components/ui/dialog";
import type { PreviewGuidance } from "../model/guidance";

/** An action that can mend the cause of a failed preview, such as installing a missing tool. */
export interface PreviewRemedy {
  label: string;
  busyMessage?: string;
  /** Resolves with the message to show, or rejects with the reason it failed. */
  run: () => Promise<string>;
}

export interface PreviewGuidanceDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  guidance: PreviewGuidance;
  fileName: string;
  remedy?: PreviewRemedy;
  onRetry?: () => void;
}

type RemedyState = { state: "idle" } | { state: "running" } | { state: "done"; message: string } | { state: "failed"; error: string };

function reasonOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "string") return error;
  return "The action failed.";
}

export function PreviewGuidanceDialog({ open, onOpenChange, guidance, fileName, remedy, onRetry }: PreviewGuidanceDialogProps) {
  const [remedyState, setRemedyState] = useState<RemedyState>({ state: "idle" });

  const runRemedy = async () => {
    if (!remedy) return;
    setRemedyState({ state: "running" });
    try {
      const message = await remedy.run();
      setRemedyState({ state: "done", message });
    } catch (error) {
      setRemedyState({ state: "failed", error: reasonOf(error) });
    }
  };

  const done = remedyState.state === "done";
  const running = remedyState.state === "running";
  return (
    <Dialog open={open} onOpenChange={(next) => onOpenChange(next)}>
      <DialogPopup showCloseButton={false}>
        <DialogHeader>
          <DialogTitle>{guidance.title}</DialogTitle>
          <DialogDescription className="whitespace-pre-line">{guidance.summary}</DialogDescription>
        </DialogHeader>
        <DialogPanel className="grid gap-3 text-sm">
          {guidance.steps.length > 0 && (
            <ol className="list-decimal space-y-1 pl-5">
              {guidance.steps.map((step) => (
                <li key={step}>{step}</li>
              ))}
            </ol>
          )}
          {guidance.hint && <p className="text-muted-foreground">{guidance.hint}</p>}
          {remedy && (
            <div className="grid gap-1">
              <Button className="justify-self-start" disabled={running || done} onClick={() => void runRemedy()}>
                {running ? (remedy.busyMessage ?? "Working…") : done ? "Installed" : remedy.label}
              </Button>
              {remedyState.state === "done" && remedyState.message && <p>{remedyState.message}</p>}
              {remedyState.state === "failed" && <p className="text-destructive">{remedyState.error}</p>}
            </div>
          )}
          <p className="ph-no-capture text-muted-foreground">File: {fileName}</p>
          {guidance.detail && (
            <details>
              <summary className="cursor-pointer text-muted-foreground">Technical details</summary>
              <pre className="ph-no-capture mt-1 max-h-40 overflow-auto rounded-md bg-muted p-2 text-xs whitespace-pre-wrap">{guidance.detail}</pre>
            </details>
          )}
        </DialogPanel>
        <DialogFooter>
          <Button variant="outline" onClick={() => onOpenChange(false)}>
            Close
          </Button>
          {guidance.retryable && onRetry && (
            <Button
              onClick={() => {
                onOpenChange(false);
                onRetry();
              }}
            >
              {done ? "Play it now" : "Retry"}
            </Button>
          )}
        </DialogFooter>
      </DialogPopup>
    </Dialog>
  );
}
