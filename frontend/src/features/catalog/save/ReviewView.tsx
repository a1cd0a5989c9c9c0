// The review step: what was found, what to leave out, exact copies, the
// layout, and the coverage the user accepts before choosing a destination.
import { useEffect, useState } from "react";
import { Button } from "../../../components/ui/button";
import { Card, CardDescription, CardHeader, CardPanel, CardTitle } from "../../../components/ui/card";
import { Input } from "../../../components/ui/controls";
import {
  cameraHintText,
  coverageText,
  fileCheckFigures,
  formatSaveSize,
  hasCoverageGaps,
  reviewBlocker,
  SAVE_CATEGORIES,
  selectedFigures,
  type SaveInventory,
} from "../model/save";
import { count } from "./ManualViews";
import { Muted, NextBar, StepFrame, Tick } from "./parts";
import type { SaveFilesController } from "./saveController";
import type { ExactCopiesState } from "./saveScreen";

export const REVIEW_PILES: Record<string, { label: string; description: string }> = {
  screenshot: { label: "Screenshots", description: "Pictures of the phone or computer screen, such as a saved map or a chat." },
  whatsapp: { label: "WhatsApp forwards", description: "Photos and videos received in WhatsApp chats, such as IMG-20190101-WA0001.jpg." },
  "tiny-image": { label: "Very small images", description: "Images under 20 KB. These are usually thumbnails or icons, not real photos." },
};

function inventoryName(inventory: Pick<SaveInventory, "label" | "sourceRoot">): string {
  return inventory.label || inventory.sourceRoot.split(/[\\/]/).filter(Boolean).at(-1) || inventory.sourceRoot;
}

function SourceName({ controller, inventory }: { controller: SaveFilesController; inventory: SaveInventory }) {
  const [typed, setTyped] = useState(inventory.label ?? "");
  useEffect(() => setTyped(inventory.label ?? ""), [inventory.id, inventory.label]);
  const hint = cameraHintText(inventory.cameraHints);
  return (
    <label className="grid gap-1 text-sm">
      <span className="font-medium">What should we call this source?</span>
      <Input
        value={typed}
        maxLength={80}
        placeholder="For example: Mom's phone"
        onChange={(event) => setTyped(event.target.value)}
        onBlur={() => void controller.setSourceName(typed)}
        onKeyDown={(event) => {
          if (event.key === "Enter") void controller.setSourceName(typed);
        }}
      />
      {hint && <Muted>{hint}</Muted>}
    </label>
  );
}

function FileCheck({ controller, inventory }: { controller: SaveFilesController; inventory: SaveInventory }) {
  const figures = fileCheckFigures(inventory.enrichment);
  const c = count(figures.checked);
  const t = count(figures.total);
  return (
    <div className="grid gap-1 text-sm" data-slot="save-file-check">
      {figures.state === "checking" && (
        <p>Checking each file for exact copies and the date it was taken. {c} of {t} files checked. You can keep reviewing while this runs.</p>
      )}
      {figures.state === "paused" && (
        <div className="flex flex-wrap items-center gap-2">
          <p>
            Checking stopped before every file was read. {c} of {t} files checked. Exact copies and dates are known only for checked files.
          </p>
          <Button size="sm" variant="outline" onClick={() => void controller.checkFiles()}>
            Continue checking
          </Button>
        </div>
      )}
      {figures.state === "done" && <p>All {t} files checked.</p>}
      {figures.attention > 0 && (
        <p>{count(figures.attention)} files changed or could not be read while being checked. They are still selected. Scan the source again to check them.</p>
      )}
    </div>
  );
}

function ExactCopies({ state, skip }: { state: ExactCopiesState; skip: boolean }) {
  if (state.state === "waiting") return <Muted>Exact copies will show here once every file has been checked.</Muted>;
  if (state.state === "looking") return <Muted>Looking for exact copies...</Muted>;
  if (state.state === "error") return <Muted>Exact copies could not be counted. Saving is not affected.</Muted>;
  const result = state.result;
  if (result.duplicateCount === 0) return <Muted>No exact copies found.</Muted>;
  return (
    <div className="grid gap-1 text-sm" data-slot="save-exact-copies">
      <p>
        {count(result.duplicateCount)} files ({formatSaveSize(result.duplicateBytes)}) are byte-for-byte copies of another file.{" "}
        {skip ? "Copies inside this source are left out; copies in other sources are saved when you save those sources." : "They are all still selected."} Nothing
        is deleted.
      </p>
      <ul>
        {result.bySource.map((source) => (
          <li key={source.sourceLabel}>
            {count(source.duplicateCount)} copies in {source.sourceLabel} ({formatSaveSize(source.duplicateBytes)})
          </li>
        ))}
      </ul>
      {result.samples.slice(0, 3).flatMap((sample, index) =>
        sample.copies.slice(0, 1).map((copy) => (
          <p key={index} className="break-all text-muted-foreground">
            For example, {copy.relativePath} in {copy.sourceLabel} is the same as {sample.keeper.relativePath} in {sample.keeper.sourceLabel}, which is kept as the
            main copy.
          </p>
        )),
      )}
    </div>
  );
}

export function ReviewView({ controller }: { controller: SaveFilesController }) {
  const inventory = controller.inventory;
  if (!inventory) return null;
  const categories = controller.categories;
  const excluded = controller.excludedPiles;
  const layout = controller.layout;
  const acknowledged = controller.acknowledged;
  const selected = selectedFigures(inventory, categories, excluded);
  const gaps = hasCoverageGaps(inventory);
  const blocker = reviewBlocker({ inventory, selectedCount: selected.count, acknowledged, layout });
  const screen = controller.screen;
  const piles = inventory.reviewPile.filter((pile) => pile.count > 0);
  return (
    <StepFrame step="review" onBack={() => controller.home()}>
      <Card>
        <CardHeader>
          <CardTitle>What do you want to save?</CardTitle>
          <CardDescription className="break-all">{inventory.sourceRoot}</CardDescription>
        </CardHeader>
        <CardPanel className="grid gap-4">
          <SourceName controller={controller} inventory={inventory} />
          <div className="grid gap-2 sm:grid-cols-2">
            {SAVE_CATEGORIES.map((category) => {
              const found = inventory.categories.find((entry) => entry.category === category.kind);
              return (
                <Tick
                  key={category.id}
                  checked={categories.includes(category.id)}
                  onChange={() => controller.selectCategory(category.id)}
                  label={category.label}
                  detail={
                    <Muted>
                      {count(found?.count ?? 0)} files · {formatSaveSize(found?.bytes ?? 0)}
                    </Muted>
                  }
                />
              );
            })}
          </div>
          <FileCheck controller={controller} inventory={inventory} />
        </CardPanel>
      </Card>
      {piles.length > 0 && (
        <Card>
          <CardHeader>
            <CardTitle>Files you may not want</CardTitle>
            <CardDescription>
              These are still selected. Untick a group to leave it out of this save. Nothing is deleted from your device.
            </CardDescription>
          </CardHeader>
          <CardPanel className="grid gap-2">
            {piles.map((pile) => {
              const text = REVIEW_PILES[pile.reason] ?? { label: pile.reason, description: "" };
              return (
                <Tick
                  key={`${pile.reason}-${pile.category}`}
                  checked={!excluded.includes(pile.reason)}
                  onChange={() => controller.includeReviewPile(pile.reason)}
                  label={`Save ${text.label.toLowerCase()}`}
                  detail={
                    <>
                      <Muted>{text.description}</Muted>
                      <Muted>
                        {count(pile.count)} files · {formatSaveSize(pile.bytes)}
                      </Muted>
                    </>
                  }
                />
              );
            })}
          </CardPanel>
        </Card>
      )}
      <Card>
        <CardHeader>
          <CardTitle>Exact copies</CardTitle>
        </CardHeader>
        <CardPanel className="grid gap-2">
          <Tick
            checked={controller.skipExactCopies}
            onChange={(checked) => controller.setSkipExactCopies(checked)}
            label="Save one copy of identical files in this source"
            detail={
              <Muted>
                When two or more files here have exactly the same bytes, only one is saved: the one with the shortest folder path. Files that differ in any
                way, such as edited versions, are all saved. Nothing is deleted from your device. The next step shows how many copies are left out.
              </Muted>
            }
          />
          <ExactCopies state={screen.exactCopies} skip={controller.skipExactCopies} />
          {screen.otherInventories.length > 0 && (
            <div className="grid gap-1">
              <p className="text-sm font-medium">Also compare with other sources you scanned:</p>
              {screen.otherInventories.map((other) => (
                <Tick
                  key={other.id}
                  checked={controller.compared.includes(other.id)}
                  onChange={() => controller.compareSource(other.id)}
                  label={inventoryName(other)}
                />
              ))}
            </div>
          )}
        </CardPanel>
      </Card>
      <Card>
        <CardHeader>
          <CardTitle>How should saved files be arranged?</CardTitle>
        </CardHeader>
        <CardPanel className="grid gap-2" role="radiogroup">
          {(
            [
              ["mirror", "Keep the folders they are in now", "Saved files use the same folder names as this source."],
              [
                "year-month",
                "Sort photos and videos by year and month",
                "For example, a photo taken in July 2019 goes to 2019/2019-07. Photos with no date from the camera or file name go to an undated folder. Music and documents keep their folders inside an other folder.",
              ],
            ] as const
          ).map(([value, label, detail]) => (
            <label key={value} className="flex items-start gap-2 rounded-md border p-3 text-sm">
              <input type="radio" name="save-layout" className="mt-1" checked={layout === value} onChange={() => controller.selectLayout(value)} />
              <span className="grid gap-0.5">
                <span className="font-medium">{label}</span>
                <Muted>{detail}</Muted>
              </span>
            </label>
          ))}
        </CardPanel>
      </Card>
      <Card>
        <CardPanel className="grid gap-2 pt-4">
          <div>
            <Button variant="outline" onClick={() => void controller.reviewFolders(0)}>
              Review folders and files
            </Button>
          </div>
          <p className="text-sm" data-slot="save-coverage">
            {coverageText(inventory.coverage)}
          </p>
          {gaps && (
            <div className="grid gap-2">
              <div>
                <Button variant="outline" onClick={() => controller.reviewCoverage()}>
                  Review unreadable areas
                </Button>
              </div>
              <Tick checked={acknowledged} onChange={(checked) => controller.acknowledgeCoverage(checked)} label="Save the selected files with these gaps recorded" />
            </div>
          )}
          <p className="font-medium" data-slot="save-selected">
            {count(selected.count)} files · {formatSaveSize(selected.bytes)} selected
          </p>
        </CardPanel>
      </Card>
      <NextBar back={() => controller.back()} label="Choose destination" onNext={() => void controller.chooseDestinations()} blocker={blocker} />
    </StepFrame>
  );
}
