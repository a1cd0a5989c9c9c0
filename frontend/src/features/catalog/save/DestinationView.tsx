// The destination step: up to eight folders, the archive album, and the
// reviewed plan the save will copy.
import { Button } from "../../../components/ui/button";
import { Card, CardDescription, CardHeader, CardPanel, CardTitle } from "../../../components/ui/card";
import { destinationBlocker, formatSaveSize, hasCoverageGaps, planCoverageSummary, selectedFigures } from "../model/save";
import { count } from "./ManualViews";
import { Muted, NextBar, StepFrame } from "./parts";
import type { SaveFilesController } from "./saveController";
import { TEXT } from "./saveScreen";

function AlbumChoice({ controller }: { controller: SaveFilesController }) {
  const tamsel = controller.tamsel;
  if (!tamsel || tamsel.unavailable) return <Muted>{TEXT.archiveUnavailable}</Muted>;
  if (!controller.archiveConnected) return <Muted>Connect this computer to Tamsel in Protect, Cloud archive, to add an Tamsel album here.</Muted>;
  const albums = tamsel.albums ?? [];
  const chosen = controller.tamselAlbum;
  return (
    <div className="grid gap-2 text-sm">
      <label className="grid gap-1">
        <span className="font-medium">Tamsel album</span>
        <select
          className="h-8 rounded-md border bg-background px-2"
          value={chosen?.id ?? ""}
          onChange={(event) => void controller.selectTamselAlbum(albums.find((entry) => entry.id === event.target.value) ?? null)}
        >
          <option value="">Do not upload to Tamsel</option>
          {chosen && !albums.some((entry) => entry.id === chosen.id) && <option value={chosen.id}>{chosen.title}</option>}
          {albums.map((entry) => (
            <option key={entry.id} value={entry.id}>
              {entry.title}
            </option>
          ))}
        </select>
      </label>
      <Muted>Each file is sent encrypted, checked by Tamsel, and only then counted as saved there. Its date, folder and the name of this source go with it.</Muted>
    </div>
  );
}

export function DestinationView({ controller }: { controller: SaveFilesController }) {
  const plan = controller.plan;
  const targets = controller.targets;
  const inventory = controller.inventory;
  const gaps = hasCoverageGaps(inventory);
  const album = controller.archiveConnected ? controller.tamselAlbum : null;
  const blocker = destinationBlocker({ plan, gaps, acknowledged: controller.acknowledged, targets, album: album !== null });
  const planGaps = plan !== null && (plan.coverage.unreadableCount > 0 || plan.coverage.skippedDirectoryCount > 0 || plan.coverage.filteredFileCount > 0);
  const skipped = plan?.skippedExactCopies;
  // Before the module has answered with a plan, the button counts the review's selection.
  const files = plan?.selectedCount ?? (inventory ? selectedFigures(inventory, controller.categories, controller.excludedPiles).count : 0);
  return (
    <StepFrame step="destination" onBack={() => controller.home()}>
      <Card>
        <CardHeader>
          <CardTitle>Where should we save them?</CardTitle>
          {plan && (
            <CardDescription className="break-all">
              {count(plan.selectedCount)} files · {formatSaveSize(plan.selectedBytes)} from {plan.sourceRoot}
            </CardDescription>
          )}
        </CardHeader>
        <CardPanel className="grid gap-3">
          {skipped && skipped.count > 0 && (
            <Muted>
              {count(skipped.count)} identical copies ({formatSaveSize(skipped.bytes)}) are left out because another file in this source has the same bytes. They stay
              on your device.
            </Muted>
          )}
          {targets.length > 0 && (
            <ul className="grid gap-2">
              {targets.map((target) => (
                <li key={target.directoryIdentity} className="rounded-md border p-3 text-sm" data-slot="save-target">
                  <label className="flex items-start gap-2">
                    <input
                      type="checkbox"
                      className="mt-1"
                      checked={target.selected}
                      onChange={() => void controller.selectDestination(target.directoryIdentity)}
                    />
                    <span className="grid gap-0.5">
                      <span className="font-medium">Save folder</span>
                      <span className="break-all">{target.path}</span>
                      <Muted>
                        {target.availability === "available" ? "Connected" : "Disconnected"} · {formatSaveSize(target.availableBytes)} available
                      </Muted>
                      <Muted>Write access will be checked when you confirm Save</Muted>
                    </span>
                  </label>
                </li>
              ))}
            </ul>
          )}
          <div className="flex flex-wrap gap-2">
            <Button variant="outline" onClick={() => void controller.chooseDestinationFolder(false)}>
              Choose local or external drive
            </Button>
            <Button variant="outline" onClick={() => void controller.chooseDestinationFolder(true)}>
              Choose Synology NAS
            </Button>
          </div>
        </CardPanel>
      </Card>
      <Card>
        <CardHeader>
          <CardTitle>Also keep a copy in Tamsel</CardTitle>
        </CardHeader>
        <CardPanel>
          <AlbumChoice controller={controller} />
        </CardPanel>
      </Card>
      <p className="text-sm">
        Your originals stay untouched. Folder structure is kept. Existing files will not be overwritten.
        {targets.some((target) => target.selected) && " Confirming Save also writes, reads back, and removes a small destination check file."}
      </p>
      {plan && planGaps && <Muted>{planCoverageSummary(plan.coverage)}</Muted>}
      <NextBar
        back={() => controller.back()}
        label={`Save ${count(files)} files`}
        busyLabel="Starting save..."
        busy={controller.screen.busy.has("start")}
        onNext={() => void controller.start()}
        blocker={blocker}
      />
    </StepFrame>
  );
}
