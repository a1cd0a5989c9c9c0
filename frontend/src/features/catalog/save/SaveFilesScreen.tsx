// The Save files screen: picks the view for the flow's step and journey,
// and shows the screen's messages above it.
import { useEffect, useMemo, useReducer } from "react";
import { Alert, AlertAction, AlertDescription } from "../../../components/ui/alert";
import { Button } from "../../../components/ui/button";
import { openPathDialog } from "../../convert-wizard";
import { useFlowStore } from "../../jobs";
import { catalogSidecarApi } from "../../sidecar";
import { DestinationView } from "./DestinationView";
import { ProgressView, ResultView } from "./JobViews";
import { HomeView, InventoryView, SourceView } from "./ManualViews";
import { RescueView } from "./RescueView";
import { ReviewView } from "./ReviewView";
import { SaveDialogs } from "./SaveDialogs";
import { SaveFilesController } from "./saveController";
import type { SaveFilesDeps } from "./saveScreen";
import { liveConnectionDeps } from "../archive/tamselConnection";

export const liveSaveDeps: SaveFilesDeps = {
  api: catalogSidecarApi,
  chooseFolder: async ({ memoryKey, title }) => {
    const [path] = await openPathDialog({ directory: true, multiple: false, title, memoryKey });
    return path && path.trim() !== "" ? path : null;
  },
  now: () => new Date(),
  archive: liveConnectionDeps,
};

export interface SaveFilesScreenProps {
  /** Leaves for the catalog's other tools. */
  onClose: () => void;
  /** Opens a saved folder in the catalog. */
  onBrowse: (folder: string) => void;
  deps?: SaveFilesDeps;
}

function CurrentView({ controller, onClose, onBrowse }: { controller: SaveFilesController; onClose: () => void; onBrowse: (folder: string) => void }) {
  const step = controller.step;
  if (step !== "home" && controller.journey === "rescue") return <RescueView controller={controller} onBrowse={onBrowse} />;
  const job = controller.job;
  if (step === "job" && job) {
    return job.status === "completed" || job.status === "attention" ? (
      <ResultView controller={controller} job={job} />
    ) : (
      <ProgressView controller={controller} job={job} />
    );
  }
  if (step === "destination") return <DestinationView controller={controller} />;
  if (step === "source") return <SourceView controller={controller} />;
  if (step === "inventory" && controller.inventory) return <InventoryView controller={controller} />;
  if (step === "review" && controller.inventory) return <ReviewView controller={controller} />;
  return <HomeView controller={controller} onClose={onClose} />;
}

export function SaveFilesScreen({ onClose, onBrowse, deps = liveSaveDeps }: SaveFilesScreenProps) {
  const flow = useFlowStore("cleanup");
  const controller = useMemo(() => new SaveFilesController(flow, deps), [flow, deps]);
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    const offFlow = flow.subscribeAny(redraw);
    const offScreen = controller.subscribe(redraw);
    const detach = controller.attach();
    return () => {
      offFlow();
      offScreen();
      detach();
    };
  }, [flow, controller]);
  const screen = controller.screen;
  const message = screen.actionError ?? screen.notice;
  return (
    <div className="grid gap-3" data-slot="save-files">
      {screen.connectionError && (
        <Alert variant="error">
          <AlertDescription>{screen.connectionError}</AlertDescription>
          <AlertAction>
            <Button size="sm" variant="outline" onClick={() => controller.retryConnection()}>
              Retry connection
            </Button>
          </AlertAction>
        </Alert>
      )}
      {message && (
        <Alert variant="warning">
          <AlertDescription data-slot="save-message">{message}</AlertDescription>
          <AlertAction>
            <Button size="sm" variant="ghost" onClick={() => controller.dismissNotice()}>
              Dismiss
            </Button>
          </AlertAction>
        </Alert>
      )}
      <CurrentView controller={controller} onClose={onClose} onBrowse={onBrowse} />
      <SaveDialogs controller={controller} />
    </div>
  );
}
