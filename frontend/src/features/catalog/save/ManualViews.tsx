// The Save files home and the first manual steps: choosing a source and
// watching its scan.
import { useState } from "react";
import { useBlockingThrobberWhile } from "../../../components/BlockingThrobber";
import { Button } from "../../../components/ui/button";
import { Card, CardDescription, CardHeader, CardPanel, CardTitle } from "../../../components/ui/card";
import { NextBar, Muted, StepFrame, Tick } from "./parts";
import type { SaveFilesController } from "./saveController";

export const count = (n: number): string => n.toLocaleString("en-US");

const STATUS_WORDS: Record<string, string> = { running: "Running", paused: "Paused", attention: "Needs attention", completed: "Completed" };

export function HomeView({ controller, onClose }: { controller: SaveFilesController; onClose: () => void }) {
  const [reviewFirst, setReviewFirst] = useState(false);
  const screen = controller.screen;
  const source = controller.source;
  const destination = controller.rememberedDestination;
  const inventory = controller.inventory;
  const unfinished = screen.jobs.filter((job) => job.status !== "completed").slice(0, 8);
  const inventoryInJobs = inventory !== null && screen.jobs.some((job) => job.plan.inventoryId === inventory.id);
  const loading = controller.inventoryUnknown || (!screen.jobsLoaded && screen.connectionError === null);
  const starting = screen.busy.has("startRescue");
  return (
    <section className="grid gap-4" data-slot="save-home">
      <header className="grid gap-1">
        <h1 className="text-2xl font-semibold">Save files</h1>
        <Muted>Find photos, videos, music and documents. Save a checked copy, ready to search.</Muted>
      </header>
      <Card>
        <CardPanel className="grid gap-3 pt-4">
          <div className="flex flex-wrap items-center justify-between gap-2">
            <div className="grid gap-0.5">
              <span className="text-sm font-medium">From</span>
              <span className="text-sm break-all">{source || "Choose a drive, folder or connected Synology share."}</span>
            </div>
            <Button variant="outline" onClick={() => void controller.chooseRescueSource()}>
              {source ? "Change source" : "Choose source"}
            </Button>
          </div>
          <div className="flex flex-wrap items-center justify-between gap-2">
            <div className="grid gap-0.5">
              <span className="text-sm font-medium">Save to</span>
              <span className="text-sm break-all">{destination || "Not set. We will ask before copying."}</span>
            </div>
            <Button variant="outline" onClick={() => void controller.chooseRescueDestination()}>
              {destination ? "Change" : "Choose destination"}
            </Button>
          </div>
          <Tick
            checked={reviewFirst}
            onChange={setReviewFirst}
            label="Review file types and save options before copying"
            detail={
              <Muted>
                {reviewFirst ? "Scan first, then choose what to save." : "All four file types are included. After scanning, saving starts when a destination is available."}
              </Muted>
            }
          />
          <Muted>Your originals stay untouched.</Muted>
          {loading && <Muted>Checking your previous scan...</Muted>}
          <div>
            <Button variant="proceed" disabled={source.trim() === "" || starting} onClick={() => void controller.startRescue(reviewFirst)}>
              {starting ? "Starting..." : reviewFirst ? "Find files to review" : "Find and save files"}
            </Button>
          </div>
        </CardPanel>
      </Card>
      {(unfinished.length > 0 || (inventory && !inventoryInJobs)) && (
        <Card>
          <CardHeader>
            <CardTitle>Continue saving</CardTitle>
          </CardHeader>
          <CardPanel>
            <ul className="grid gap-2">
              {unfinished.map((job) => (
                <li key={job.id} className="flex flex-wrap items-center justify-between gap-2 text-sm" data-slot="save-unfinished-job">
                  <span>
                    <span className="block break-all font-medium">{job.plan.sourceRoot}</span>
                    {count(job.verifiedFiles)} of {count(job.plan.selectedCount)} files checked. {STATUS_WORDS[job.status] ?? job.status}.
                  </span>
                  <Button size="sm" variant="outline" onClick={() => void controller.resume({ jobId: job.id })}>
                    View save
                  </Button>
                </li>
              ))}
              {inventory && !inventoryInJobs && (
                <li className="flex flex-wrap items-center justify-between gap-2 text-sm">
                  <span>
                    <span className="block break-all font-medium">{inventory.label || inventory.sourceRoot}</span>
                    {count(inventory.filesSeen)} files inventoried.{" "}
                    {inventory.status === "running" ? "Scan running." : inventory.status === "complete" ? "Ready for review." : "Scan incomplete."}
                  </span>
                  <Button
                    size="sm"
                    variant="outline"
                    onClick={() => void controller.resume({ inventoryId: inventory.id, running: inventory.status === "running" })}
                  >
                    {inventory.status === "running" ? "View scan" : "Review inventory"}
                  </Button>
                </li>
              )}
            </ul>
          </CardPanel>
        </Card>
      )}
      <div>
        <Button variant="ghost" onClick={onClose}>
          Advanced Catalog tools
        </Button>
      </div>
    </section>
  );
}

export function SourceView({ controller }: { controller: SaveFilesController }) {
  const source = controller.source;
  const blocker = controller.inventoryUnknown
    ? "Checking your previous scan. Please wait before starting another."
    : controller.inventoryRunning
      ? "A scan is already running. Return to your files to view or cancel it."
      : source.trim() === ""
        ? "Choose a source folder to continue."
        : null;
  const pickTitle = "Use Choose a drive or folder to pick a source on this path.";
  return (
    <StepFrame step="source" onBack={() => controller.home()}>
      <Card>
        <CardHeader>
          <CardTitle>Where are your files?</CardTitle>
          <CardDescription>Choose a device or folder to look through.</CardDescription>
        </CardHeader>
        <CardPanel className="grid gap-3">
          {source ? (
            <ul>
              <li className="flex items-center justify-between gap-2 rounded-md border p-3 text-sm" data-slot="save-source-entry">
                <span className="break-all">{source}</span>
                <Button size="sm" variant="outline" disabled title={pickTitle}>
                  Selected
                </Button>
              </li>
            </ul>
          ) : (
            <Muted>Looking for connected sources...</Muted>
          )}
          <div className="flex flex-wrap gap-2">
            <Button variant="outline" onClick={() => void controller.chooseFolder(false)}>
              Choose a drive or folder
            </Button>
            <Button variant="outline" onClick={() => void controller.chooseFolder(true)}>
              Choose Synology NAS
            </Button>
          </div>
          <Muted>For Synology, open your connected share in the folder picker. For a phone, first export its files to a folder on this computer.</Muted>
        </CardPanel>
      </Card>
      <NextBar
        label="Find media & documents"
        onNext={() => void controller.scan()}
        blocker={blocker}
        busy={controller.screen.busy.has("scan")}
      />
      {blocker === null && <Muted>Looking for files does not change them.</Muted>}
    </StepFrame>
  );
}

export function InventoryView({ controller }: { controller: SaveFilesController }) {
  const inventory = controller.inventory;
  const scanning = inventory?.status === "running";
  const stopping = controller.screen.busy.has("cancelScan");
  const found = count(inventory?.filesSeen ?? 0);
  useBlockingThrobberWhile(scanning, {
    message: stopping ? "Stopping scan..." : "Finding media and documents",
    detail: `${found} files found. Your originals stay untouched.`,
    actionLabel: "Cancel scan",
    actionDisabled: stopping,
    onAction: () => void controller.cancelScan(),
  });
  return (
    <StepFrame step="inventory" onBack={() => controller.home()}>
      <Card>
        <CardHeader>
          <CardTitle>Looking for your files</CardTitle>
          <CardDescription className="break-all">{controller.source}</CardDescription>
        </CardHeader>
        <CardPanel className="grid gap-2">
          <p className="text-lg font-medium">{found} files found so far</p>
          <Muted>Looking for media and documents. Counts update as inventory batches are saved.</Muted>
          <Muted>These counts are provisional until the scan finishes.</Muted>
          <div>
            <Button variant="outline" disabled={stopping || !scanning} onClick={() => void controller.cancelScan()}>
              {stopping ? "Stopping scan..." : "Cancel scan"}
            </Button>
          </div>
        </CardPanel>
      </Card>
    </StepFrame>
  );
}
