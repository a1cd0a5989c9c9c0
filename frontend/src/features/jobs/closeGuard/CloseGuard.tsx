import { useCallback, useEffect, useRef, useState, useSyncExternalStore, type MouseEvent } from "react";
import { Button } from "../../../components/ui/button";
import {
  AlertDialog,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogPopup,
  AlertDialogTitle,
} from "../../../components/ui/dialog";
import { Spinner } from "../../../components/ui/spinner";
import { runCloseSteps } from "../../../lib/closeSteps";
import { formatCount } from "../../../lib/text";
import { isDesktopApp } from "../../../platform/bridge";
import { appWindow } from "../../../platform/window";
import { interceptCloseRequests } from "../../desktop";
import { shutdownAllSidecarClients, type AudioSidecarHost } from "../../sidecar";
import type { ModuleManifest } from "../../registry";
import { buildJobSummaryRows, unfinishedJobs, type JobFlowStores } from "../rows";
import { CloseGuardController, type CloseGuardState } from "./closeGuardModel";

const jobsNoun = (n: number): string => `${formatCount(n)} ${n === 1 ? "job" : "jobs"}`;

function titleOf(state: CloseGuardState, productName: string): string {
  switch (state.phase) {
    case "review":
      return state.jobs.length === 0 ? "The jobs have finished" : `Close with ${formatCount(state.jobs.length)} unfinished ${state.jobs.length === 1 ? "job" : "jobs"}?`;
    case "closing":
      return `Closing ${productName}`;
    case "error":
      return `Could not close ${productName}`;
    default:
      return "";
  }
}

function descriptionOf(state: CloseGuardState, productName: string): string {
  switch (state.phase) {
    case "review":
      return state.jobs.length === 0
        ? `You can close ${productName} or keep it open.`
        : "Closing interrupts the jobs below. Keep the app open to preserve their progress.";
    case "closing":
      return "Stopping background processes.";
    case "error":
      return state.message;
    default:
      return "";
  }
}

/** The review, closing and error states of the close guard. */
export function CloseGuardDialog({ controller, productName }: { controller: CloseGuardController; productName: string }) {
  const subscribe = useCallback((listener: () => void) => controller.subscribe(listener), [controller]);
  const state = useSyncExternalStore(subscribe, () => controller.state, () => controller.state);
  const keepOpenRef = useRef<HTMLButtonElement | null>(null);
  const changed = state.phase === "review" && state.updated && state.jobs.length > 0;

  // A refreshed list must be read again before it can be confirmed, so the
  // focus leaves the confirm button.
  useEffect(() => {
    if (state.phase === "review" && state.updated) keepOpenRef.current?.focus();
  }, [state]);

  const confirm = (event: MouseEvent) => {
    // The second click of a double click must not confirm a list that the
    // first click has just replaced.
    if (event.detail > 1) return;
    controller.confirm(state);
  };

  return (
    <AlertDialog
      open={state.phase !== "idle"}
      onOpenChange={(open) => {
        if (!open) controller.dismiss();
      }}
    >
      <AlertDialogPopup initialFocus={keepOpenRef} data-slot="close-guard" data-phase={state.phase}>
        <AlertDialogHeader>
          <AlertDialogTitle>{titleOf(state, productName)}</AlertDialogTitle>
          <AlertDialogDescription>{descriptionOf(state, productName)}</AlertDialogDescription>
          {changed && (
            <p role="status" className="text-sm font-medium text-warning">
              The job list changed. Review it before closing.
            </p>
          )}
        </AlertDialogHeader>
        {state.phase === "review" && state.jobs.length > 0 && (
          <ul aria-label="Unfinished jobs" className="mx-5 mb-3 grid max-h-[40vh] gap-2 overflow-y-auto rounded-md border p-2 text-sm">
            {state.jobs.map((job) => (
              <li key={job.id} className="grid">
                <span className="font-medium">
                  {job.moduleName} · {job.title}
                </span>
                <span className="text-muted-foreground">{job.detail}</span>
              </li>
            ))}
          </ul>
        )}
        {state.phase === "closing" && (
          <div className="flex justify-center pb-5">
            <Spinner />
          </div>
        )}
        {state.phase === "review" && (
          <AlertDialogFooter>
            <Button ref={keepOpenRef} variant="outline" onClick={() => controller.dismiss()}>
              Keep app open
            </Button>
            <Button variant={state.jobs.length === 0 ? "default" : "destructive"} onClick={confirm}>
              {state.jobs.length === 0 ? "Close app" : `Close and interrupt ${jobsNoun(state.jobs.length)}`}
            </Button>
          </AlertDialogFooter>
        )}
        {state.phase === "error" && (
          <AlertDialogFooter>
            <Button ref={keepOpenRef} onClick={confirm}>
              Try closing again
            </Button>
          </AlertDialogFooter>
        )}
      </AlertDialogPopup>
    </AlertDialog>
  );
}

export interface CloseGuardProps {
  stores: JobFlowStores;
  audioHost: AudioSidecarHost | null;
  /** Every module of the suite profile, switched on or not: a switched-off module may still run a job. */
  modules: readonly ModuleManifest[];
  productName: string;
}

/** Intercepts every close of the main window and stops the module processes before it goes. */
export function CloseGuard({ stores, audioHost, modules, productName }: CloseGuardProps) {
  const [controller] = useState(
    () =>
      new CloseGuardController({
        collectUnfinished: () => unfinishedJobs(buildJobSummaryRows(stores, modules)),
        shutdownAudioHost: () => audioHost?.shutdown() ?? Promise.resolve(),
        shutdownSidecarClients: shutdownAllSidecarClients,
        destroyWindow: () => appWindow.destroy(),
        stopConnections: runCloseSteps,
      }),
  );
  useEffect(() => (isDesktopApp() ? interceptCloseRequests(() => controller.requestClose()) : undefined), [controller]);
  return <CloseGuardDialog controller={controller} productName={productName} />;
}
