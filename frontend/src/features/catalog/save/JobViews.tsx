// A save job of the manual journey: its progress while it runs or is
// paused, and its result once it completed or needs attention.
import { Button } from "../../../components/ui/button";
import { Card, CardDescription, CardHeader, CardPanel, CardTitle } from "../../../components/ui/card";
import { Progress } from "../../../components/ui/controls";
import { openFolderInNative } from "../../../lib/nativeOpen";
import { planCoverageSummary, saveResultFigures, type SaveTransfer } from "../model/save";
import { count } from "./ManualViews";
import { Muted, StepFrame } from "./parts";
import type { SaveFilesController } from "./saveController";

function DestinationList({ job }: { job: SaveTransfer }) {
  return (
    <ul className="grid gap-2">
      {job.plan.destinations.slice(0, 8).map((destination) => (
        <li key={destination.id} className="rounded-md border p-3 text-sm">
          {destination.kind === "tamsel" ? (
            <>
              <p className="font-medium">Tamsel album: {destination.label || "Tamsel"}</p>
              <Muted>Counted only after Tamsel confirms each size and checksum.</Muted>
            </>
          ) : (
            <>
              <p className="font-medium break-all">{destination.rootPath}</p>
              <Muted>Copies are checked by SHA-256 readback.</Muted>
            </>
          )}
        </li>
      ))}
    </ul>
  );
}

export function ProgressView({ controller, job }: { controller: SaveFilesController; job: SaveTransfer }) {
  const figures = saveResultFigures(job);
  const pausing = controller.screen.pausing && job.status === "running";
  const title = job.status === "running" ? (pausing ? "Pausing your save" : "Saving your files") : "Save paused";
  const detail = pausing
    ? "Finishing and checking the current file before pausing."
    : job.error || `${count(job.verifiedCopies)} of ${count(job.totalCopies)} destination copies checked.`;
  const checked = `${count(figures.verified)} / ${count(figures.selected)}`;
  return (
    <StepFrame step="job" onBack={() => controller.home()}>
      <Card>
        <CardHeader>
          <CardTitle>{title}</CardTitle>
          <CardDescription className="break-all">{job.plan.sourceRoot}</CardDescription>
        </CardHeader>
        <CardPanel className="grid gap-3">
          <p className="text-sm" data-slot="save-progress-detail">
            {detail}
          </p>
          <Muted>Every saved file is read back and compared with its source. A file only counts as finished after verification.</Muted>
          <Progress value={figures.percent} label="Files copied and checked across selected destinations" />
          <p className="text-sm">{figures.percent}% copied and checked</p>
          <div className="grid grid-cols-2 gap-2 text-sm">
            <p>
              <span className="block text-lg font-semibold">{checked}</span> files copied
            </p>
            <p>
              <span className="block text-lg font-semibold">{checked}</span> files checked across selected destinations
            </p>
          </div>
          <DestinationList job={job} />
          <Muted>You can leave this screen and come back. Your originals stay untouched.</Muted>
          <div className="flex flex-wrap gap-2">
            {job.status === "running" && (
              <Button variant="outline" disabled={pausing} onClick={() => void controller.pause()}>
                Pause
              </Button>
            )}
            {job.status === "paused" && (
              <Button variant="proceed" onClick={() => void controller.resume({ jobId: job.id })}>
                Resume save
              </Button>
            )}
            {job.status === "running" && (
              <Button variant="ghost" disabled={pausing} onClick={() => controller.reviewCancellation()}>
                Stop saving
              </Button>
            )}
          </div>
        </CardPanel>
      </Card>
    </StepFrame>
  );
}

export function ResultView({ controller, job }: { controller: SaveFilesController; job: SaveTransfer }) {
  const figures = saveResultFigures(job);
  const firstFolder = job.plan.destinations.find((destination) => destination.kind !== "tamsel");
  const gaps = job.plan.coverage.unreadableCount > 0;
  return (
    <StepFrame step="job" showSteps={false} onBack={() => controller.home()}>
      <Card>
        <CardHeader>
          <CardTitle>{figures.allSaved ? "Your selected files are saved." : "Some files still need attention."}</CardTitle>
        </CardHeader>
        <CardPanel className="grid gap-3">
          <p className="text-lg font-semibold" data-slot="save-result-figures">
            {count(figures.verified)} of {count(figures.selected)} files copied and checked
          </p>
          <p className="text-sm break-all">{job.error || job.plan.destinations.map((destination) => destination.label).join(" · ")}</p>
          <div className="flex flex-wrap gap-2">
            {figures.verified > 0 && firstFolder && (
              <Button variant="outline" onClick={() => void openFolderInNative(firstFolder.rootPath)}>
                Open saved files
              </Button>
            )}
          </div>
          {(figures.failed > 0 || figures.pending > 0) && (
            <div className="flex flex-wrap items-center gap-2 text-sm">
              <span data-slot="save-result-unfinished">
                {count(figures.failed)} failed · {count(figures.pending)} pending
              </span>
              <Button size="sm" variant="outline" onClick={() => void controller.retryFailed()}>
                Review unfinished files
              </Button>
            </div>
          )}
        </CardPanel>
      </Card>
      <Card>
        <CardHeader>
          <CardTitle>Before retiring this device</CardTitle>
          <CardDescription>{planCoverageSummary(job.plan.coverage)}</CardDescription>
        </CardHeader>
        <CardPanel>
          <ul className="list-disc pl-5 text-sm">
            <li>This confirms selected-file copies only. It does not confirm complete device coverage.</li>
            <li>Physical independence of destinations and a recovery test have not been established. Keep the original device.</li>
            <li>Verification records describe the last check. Recheck stored copies before relying on them.</li>
          </ul>
        </CardPanel>
      </Card>
      <div className="flex flex-wrap gap-2">
        <Button variant="outline" onClick={() => controller.addCopy()}>
          Add another copy
        </Button>
        {gaps && (
          <Button variant="ghost" onClick={() => controller.reviewCoverage()}>
            Review coverage gaps
          </Button>
        )}
      </div>
    </StepFrame>
  );
}
