// The rescue journey in one view: scanning, preparing, saving and what
// needs the person's attention, phase by phase.
import { Button } from "../../../components/ui/button";
import { Card, CardPanel } from "../../../components/ui/card";
import { Collapsible, CollapsiblePanel, CollapsibleTrigger, Progress } from "../../../components/ui/controls";
import { formatSaveSize, saveResultFigures, SAVE_CATEGORIES, selectedFigures, usableRescueDestination, type SaveTransfer } from "../model/save";
import { count } from "./ManualViews";
import { Muted } from "./parts";
import type { SaveFilesController } from "./saveController";

function savingHeading(job: SaveTransfer | null): string {
  if (job?.status === "completed") return "Your files are saved and checked.";
  if (job?.status === "attention") return "Some files need attention.";
  if (job?.status === "paused") return "Saving paused.";
  return "Saving and checking your files";
}

const HEADINGS = {
  attention: "One thing needs your attention",
  destination: "Where should we save your files?",
  preparing: "Preparing your collection",
  scanning: "Finding the important stuff",
} as const;

function SavingPart({ controller, job, onBrowse }: { controller: SaveFilesController; job: SaveTransfer; onBrowse: (path: string) => void }) {
  const figures = saveResultFigures(job);
  const stuck = job.status === "attention" || job.status === "paused";
  const pausing = controller.screen.pausing && job.status === "running";
  const folder = job.plan.destinations.find((destination) => destination.kind !== "tamsel");
  const summary =
    job.status === "completed" ? "Nothing else needs your attention" : figures.failed > 0 || job.status === "attention" ? "Some files still need your attention" : "Saving still in progress";
  const coverage = job.plan.coverage;
  return (
    <div className="grid gap-3">
      <div className="grid grid-cols-2 gap-2">
        <p>
          <span className="block text-2xl font-semibold">{count(figures.verified)}</span> files saved and checked
        </p>
        <p>
          <span className="block text-2xl font-semibold">{formatSaveSize(job.verifiedBytes)}</span> saved
        </p>
      </div>
      {job.status === "running" && (
        <>
          <Progress value={figures.percent} label="Files copied and verified" />
          <Muted>
            {job.totalCopies > 0 && job.verifiedCopies >= job.totalCopies
              ? "Making your collection searchable in Catalog..."
              : `Copying and verifying ${count(figures.selected)} files. You can leave this screen.`}
          </Muted>
          <div>
            <Button variant="outline" disabled={pausing} onClick={() => void controller.pause()}>
              {pausing ? "Finishing current file..." : "Pause saving"}
            </Button>
          </div>
        </>
      )}
      {job.status === "completed" && <p className="text-sm">Copies verified. Collection added to searchable Catalog.</p>}
      {stuck && (
        <div className="grid gap-2">
          <p className="text-sm" data-slot="rescue-stuck">
            {job.error || `${count(figures.failed)} copies failed. ${count(figures.pending)} still to finish.`}
          </p>
          <div className="flex flex-wrap gap-2">
            <Button variant="outline" onClick={() => void controller.retryFailed()}>
              Review files needing attention
            </Button>
            <Button variant="proceed" onClick={() => void controller.continueJob(job.id)}>
              Continue saving
            </Button>
          </div>
        </div>
      )}
      <Collapsible>
        <CollapsibleTrigger className="text-sm font-medium underline-offset-2 hover:underline">{summary}</CollapsibleTrigger>
        <CollapsiblePanel className="grid gap-2 pt-2 text-sm">
          <p>
            {count(coverage.skippedDirectoryCount)} app, system or development folders excluded. {count(coverage.filteredFileCount)} other file types left out.{" "}
            {count(coverage.unreadableCount)} paths could not be read. {count(figures.failed)} copies failed.
          </p>
          <div>
            <Button size="sm" variant="outline" onClick={() => controller.reviewCoverage()}>
              Show unreadable paths
            </Button>
          </div>
        </CollapsiblePanel>
      </Collapsible>
      <div className="flex flex-wrap gap-2">
        {job.status === "completed" && folder && (
          <Button variant="proceed" onClick={() => onBrowse(folder.rootPath)}>
            Browse saved files
          </Button>
        )}
        <Button variant="outline" onClick={() => controller.home()}>
          Start another save
        </Button>
      </div>
    </div>
  );
}

export function RescueView({ controller, onBrowse }: { controller: SaveFilesController; onBrowse: (path: string) => void }) {
  const phase = controller.phase;
  const job = controller.job;
  const inventory = controller.inventory;
  const destination = usableRescueDestination(controller.rememberedDestination);
  const saveTo = job ? job.plan.destinations.map((entry) => entry.rootPath).join(" · ") : destination || "Choose a destination after scanning";
  const heading = phase === "saving" ? savingHeading(job) : HEADINGS[phase];
  const stopping = controller.screen.busy.has("cancelScan");
  const found = inventory ? selectedFigures(inventory, SAVE_CATEGORIES.map((category) => category.id), []).count : 0;
  return (
    <section className="grid gap-4" data-slot="save-rescue">
      <div>
        <Button variant="ghost" size="sm" onClick={() => controller.home()}>
          Back to Save files
        </Button>
      </div>
      <p className="text-xs font-semibold tracking-wider text-muted-foreground">SAVE YOUR FILES</p>
      <h1 className="text-2xl font-semibold">{heading}</h1>
      <dl className="grid gap-1 text-sm">
        <div>
          <dt className="inline font-medium">From </dt>
          <dd className="inline break-all">{controller.source}</dd>
        </div>
        <div>
          <dt className="inline font-medium">Save to </dt>
          <dd className="inline break-all">{saveTo}</dd>
        </div>
      </dl>
      <Card>
        <CardPanel className="grid gap-3 pt-4">
          {phase === "saving" && job && <SavingPart controller={controller} job={job} onBrowse={onBrowse} />}
          {phase === "scanning" && (
            <>
              <Progress value={null} label="Finding media and documents" />
              <p className="text-sm">{count(inventory?.filesSeen ?? 0)} files found. Scanning your folders...</p>
              <div>
                <Button variant="outline" disabled={stopping || inventory?.status !== "running"} onClick={() => void controller.cancelScan()}>
                  {stopping ? "Stopping scan..." : "Stop scan"}
                </Button>
              </div>
              <ul className="grid grid-cols-2 gap-2 text-sm sm:grid-cols-4">
                {SAVE_CATEGORIES.map((category) => (
                  <li key={category.id}>
                    <span className="block text-lg font-semibold">{count(inventory?.categories.find((entry) => entry.category === category.kind)?.count ?? 0)}</span>
                    {category.label}
                  </li>
                ))}
              </ul>
            </>
          )}
          {phase === "preparing" && (
            <>
              <Progress value={null} label="Preparing saved collection" />
              <Muted>Checking the save location and starting your copies...</Muted>
            </>
          )}
          {(phase === "attention" || phase === "destination") && (
            <>
              {phase === "destination" && (
                <Muted>Choose a different drive, backup folder or connected Synology share. This location will be remembered for future saves.</Muted>
              )}
              {controller.rescueError && (
                <p className="text-sm" role="status" data-slot="rescue-error">
                  {controller.rescueError}
                </p>
              )}
              <div className="flex flex-wrap gap-2">
                {(inventory?.coverage.unreadableCount ?? 0) > 0 && (
                  <Button variant="outline" onClick={() => controller.reviewCoverage()}>
                    Show unreadable paths
                  </Button>
                )}
                {destination ? (
                  <Button variant="proceed" onClick={() => void controller.saveRescue(true)}>
                    Save and check {count(found)} files
                  </Button>
                ) : (
                  <Button variant="proceed" onClick={() => void controller.changeRescueDestination(true)}>
                    Choose save folder
                  </Button>
                )}
                <Button variant="outline" onClick={() => void controller.changeRescueDestination(false)}>
                  Change destination
                </Button>
                <Button variant="ghost" onClick={() => void controller.chooseAnotherSource()}>
                  Choose another source
                </Button>
              </div>
            </>
          )}
        </CardPanel>
      </Card>
    </section>
  );
}
