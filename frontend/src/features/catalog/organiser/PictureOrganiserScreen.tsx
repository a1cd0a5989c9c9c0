import { Button } from "../../../components/ui/button";
import { Badge } from "../../../components/ui/badge";
import { Card, CardDescription, CardHeader, CardPanel, CardTitle } from "../../../components/ui/card";
import { Input, Progress } from "../../../components/ui/controls";
import { Spinner } from "../../../components/ui/spinner";
import { cn } from "../../../lib/cn";
import { PresetControls, type PresetLibraryClient } from "../../presets";
import { MediaPreview } from "../../preview";
import { pictureOrganiserApi, type CopyLayout, type PictureOrganiserApi } from "./organiserApi";
import { analysisPercent, cardCaption, dateFact, planButtonLabel, sizeFact, whyHere, type OrganiserStage } from "./organiserModel";
import { useOrganiser, type Organiser } from "./useOrganiser";

const STAGES: { id: OrganiserStage; label: string }[] = [
  { id: "analyze", label: "Analyze" },
  { id: "gallery", label: "Gallery" },
  { id: "plan", label: "Copy plan" },
  { id: "results", label: "Results" },
];

function AnalyzeStage({ organiser }: { organiser: Organiser }) {
  const { job, roots, selectedRoots, busy, jobRunning, modelStatus } = organiser;
  const percent = analysisPercent(job);
  return (
    <div className="grid gap-3 md:grid-cols-2">
      <Card>
        <CardHeader>
          <CardTitle>Library roots</CardTitle>
          <CardDescription>Reuses Library registration (online and offline drives).</CardDescription>
        </CardHeader>
        <CardPanel className="grid gap-2">
          {roots.length === 0 ? (
            <p className="text-sm text-muted-foreground">No roots yet. Register folders on the Library tab first.</p>
          ) : (
            roots.map((root) => (
              <label key={root.id} className="flex items-center gap-2 text-sm">
                <input type="checkbox" checked={selectedRoots.includes(root.rootPath)} onChange={() => organiser.toggleRoot(root.rootPath)} />
                <span className="font-medium">{root.label}</span>
                <span className="ph-no-capture truncate text-muted-foreground">{root.rootPath}</span>
                {!root.online && <Badge variant="outline">Offline</Badge>}
              </label>
            ))
          )}
          <div className="flex gap-2">
            <Button variant="proceed" disabled={busy || selectedRoots.length === 0 || jobRunning} onClick={() => void organiser.startAnalysis()}>
              {busy && <Spinner />}
              Start analysis
            </Button>
            {jobRunning && (
              <Button variant="outline" onClick={() => void organiser.cancelAnalysis()}>
                Cancel
              </Button>
            )}
          </div>
        </CardPanel>
      </Card>
      <Card>
        <CardHeader>
          <CardTitle>Model &amp; progress</CardTitle>
          <CardDescription>
            Files never leave this machine. Metadata and smart collections work without a model; embeddings enable semantic search.
          </CardDescription>
        </CardHeader>
        <CardPanel className="grid gap-2 text-sm">
          <div>{`Model: ${modelStatus ? modelStatus.state : "…"}`}</div>
          {modelStatus?.message && <div className="text-muted-foreground">{modelStatus.message}</div>}
          <label className="grid gap-1">
            <span>Offline model pack folder</span>
            <Input name="Model pack path" aria-label="Model pack path" value={organiser.modelPackPath} onChange={(event) => organiser.setModelPackPath(event.target.value)} />
          </label>
          <div>
            <Button variant="outline" disabled={busy} onClick={() => void organiser.installModel()}>
              Install model pack
            </Button>
          </div>
          {job ? (
            <div className="grid gap-1" data-slot="analysis-job">
              <div>{`Job ${job.id} - ${job.status} (${job.phase})`}</div>
              <Progress value={percent} label="Analysis progress" showValue />
              <div className="text-muted-foreground">{job.message}</div>
              <div>{`Analyzed ${job.analyzed} · Reused ${job.reused} · Skipped ${job.skipped} · Failed ${job.failed} · Remaining ${job.remaining}`}</div>
            </div>
          ) : (
            <div className="text-muted-foreground">No analysis job yet.</div>
          )}
        </CardPanel>
      </Card>
    </div>
  );
}

function GalleryStage({ organiser }: { organiser: Organiser }) {
  const { items, total, selected, previewed, busy, collectionId } = organiser;
  const nothingChosen = selected.length === 0;
  return (
    <div className="grid gap-3 lg:grid-cols-[2fr_1fr]">
      <Card>
        <CardHeader>
          <CardTitle>Collections &amp; search</CardTitle>
        </CardHeader>
        <CardPanel className="grid gap-3">
          <div className="flex gap-2">
            <Input
              aria-label="Search filename or describe the picture"
              placeholder="Search filename or describe the picture"
              value={organiser.search}
              onChange={(event) => organiser.setSearch(event.target.value)}
              onKeyDown={(event) => {
                if (event.key === "Enter") organiser.reload();
              }}
            />
            <Button variant="outline" onClick={() => organiser.reload()}>
              Search
            </Button>
          </div>
          {organiser.searchMode && <div className="text-sm text-muted-foreground">{`Search mode: ${organiser.searchMode}`}</div>}
          <div className="flex flex-wrap gap-1" role="group" aria-label="Collections">
            {organiser.collections.map((collection) => (
              <Button
                key={collection.id}
                size="sm"
                variant={collection.id === collectionId ? "default" : "outline"}
                aria-pressed={collection.id === collectionId}
                onClick={() => organiser.setCollectionId(collection.id)}
              >
                {collection.name}
              </Button>
            ))}
          </div>
          <div className="flex flex-wrap gap-2">
            <Button size="sm" variant="outline" disabled={busy || nothingChosen || collectionId === "all"} onClick={() => void organiser.label("positive")}>
              In collection
            </Button>
            <Button size="sm" variant="outline" disabled={busy || nothingChosen || collectionId === "all"} onClick={() => void organiser.label("negative")}>
              Not this
            </Button>
            <Button size="sm" variant="proceed" disabled={nothingChosen} onClick={() => organiser.setStage("plan")}>
              {planButtonLabel(selected.length)}
            </Button>
          </div>
          <div className="text-sm">
            {`${total} picture(s)`}
            {organiser.loading && " · loading…"}
          </div>
          <div className="grid grid-cols-2 gap-2 sm:grid-cols-3 md:grid-cols-4" data-slot="picture-grid">
            {items.map((item) => {
              const isSelected = selected.includes(item.fileId);
              return (
                <button
                  key={item.fileId}
                  type="button"
                  aria-pressed={isSelected}
                  className={cn("grid gap-1 rounded-md border p-2 text-left text-xs", isSelected && "border-primary bg-accent")}
                  onClick={() => organiser.toggleItem(item)}
                >
                  <div className="aspect-square rounded bg-muted" aria-hidden />
                  <span className="ph-no-capture truncate font-medium">{item.name}</span>
                  <span className="text-muted-foreground">{cardCaption(item)}</span>
                </button>
              );
            })}
          </div>
          {items.length < total && (
            <div>
              <Button variant="outline" onClick={() => organiser.loadMore()}>
                Load more
              </Button>
            </div>
          )}
        </CardPanel>
      </Card>
      <Card>
        <CardHeader>
          <CardTitle>Preview</CardTitle>
        </CardHeader>
        <CardPanel className="grid gap-2 text-sm">
          {previewed ? (
            <>
              <MediaPreview key={previewed.path} path={previewed.path} kind="image" compact />
              <dl className="grid grid-cols-[auto_1fr] gap-x-2 gap-y-1">
                <dt>Path</dt>
                <dd className="ph-no-capture break-all">{previewed.path}</dd>
                <dt>Date</dt>
                <dd>{dateFact(previewed)}</dd>
                <dt>Size</dt>
                <dd>{sizeFact(previewed)}</dd>
                <dt>Why here?</dt>
                <dd>{whyHere(previewed)}</dd>
              </dl>
            </>
          ) : (
            <p className="text-muted-foreground">Select a picture to preview.</p>
          )}
        </CardPanel>
      </Card>
    </div>
  );
}

function PlanStage({ organiser }: { organiser: Organiser }) {
  const { copyJob, planItems, busy } = organiser;
  const applyBlocked = busy || !copyJob || copyJob.status === "preflight_failed" || copyJob.status === "running";
  return (
    <Card>
      <CardHeader>
        <CardTitle>Copy plan (non-destructive)</CardTitle>
        <CardDescription>Default layout: {"{year}/{year-month}/{primaryCategory}/{originalName}"}. Never overwrites; never modifies sources.</CardDescription>
      </CardHeader>
      <CardPanel className="grid gap-3 text-sm">
        <div className="grid gap-2 sm:grid-cols-[2fr_1fr]">
          <label className="grid gap-1">
            <span>Destination root folder</span>
            <Input aria-label="Destination root" className="ph-no-capture" value={organiser.destination} onChange={(event) => organiser.setDestination(event.target.value)} />
          </label>
          <label className="grid gap-1">
            <span>Layout</span>
            <select
              aria-label="Layout"
              className="h-9 rounded-md border bg-background px-2"
              value={organiser.layout}
              onChange={(event) => organiser.setLayout(event.target.value as CopyLayout)}
            >
              <option value="primary_category">By primary category</option>
              <option value="collection_folders">By collection folders</option>
            </select>
          </label>
        </div>
        <div className="flex gap-2">
          <Button variant="outline" disabled={busy} onClick={() => void organiser.buildPlan()}>
            Build plan
          </Button>
          <Button variant="proceed" disabled={applyBlocked} onClick={() => void organiser.applyPlan()}>
            Apply copy
          </Button>
        </div>
        {copyJob ? (
          <>
            <div>
              {copyJob.message}
              {copyJob.freeBytes !== undefined && ` · Free space ${copyJob.freeBytes} B · Need ${copyJob.requiredBytes} B`}
            </div>
            <table className="w-full text-left text-xs">
              <thead>
                <tr>
                  <th>Source</th>
                  <th>Destination</th>
                  <th>Collision</th>
                  <th>Reason</th>
                </tr>
              </thead>
              <tbody>
                {planItems.map((item) => (
                  <tr key={item.id}>
                    <td className="ph-no-capture break-all">{item.sourcePath}</td>
                    <td className="ph-no-capture break-all">{item.destinationPath}</td>
                    <td>{item.collision}</td>
                    <td>{item.reason}</td>
                  </tr>
                ))}
              </tbody>
            </table>
            <div className="text-muted-foreground">{`Showing all ${planItems.length} planned copies.`}</div>
          </>
        ) : (
          <p className="text-muted-foreground">Build a plan to preview destinations.</p>
        )}
      </CardPanel>
    </Card>
  );
}

function ResultsStage({ organiser }: { organiser: Organiser }) {
  const { copyJob, busy } = organiser;
  return (
    <Card>
      <CardHeader>
        <CardTitle>Copy results</CardTitle>
      </CardHeader>
      <CardPanel className="grid gap-2 text-sm">
        {copyJob ? (
          <>
            <div>{`Status: ${copyJob.status}`}</div>
            <div>{`Copied ${copyJob.copied} · Skipped ${copyJob.skipped} · Failed ${copyJob.failed}`}</div>
            {copyJob.message && <div className="text-muted-foreground">{copyJob.message}</div>}
            {copyJob.resultsLogPath && <div className="ph-no-capture break-all">{copyJob.resultsLogPath}</div>}
            <div>
              <Button variant="outline" disabled={busy || copyJob.status !== "completed"} onClick={() => void organiser.undoCopy()}>
                Undo verified copies
              </Button>
            </div>
          </>
        ) : (
          <p className="text-muted-foreground">No copy job yet.</p>
        )}
      </CardPanel>
    </Card>
  );
}

export interface PictureOrganiserScreenProps {
  api?: PictureOrganiserApi;
  confirm?: (question: string) => boolean;
  presetClient?: PresetLibraryClient;
}

/** "Organize pictures": analysis, gallery with smart collections, copy plan and results. */
export function PictureOrganiserScreen({ api = pictureOrganiserApi, confirm = (question) => window.confirm(question), presetClient }: PictureOrganiserScreenProps) {
  const organiser = useOrganiser({ api, confirm });
  const { stage, error } = organiser;
  return (
    <div className="grid gap-4" data-slot="picture-organiser">
      <PresetControls
        operation="cleanup.pictures"
        settings={{ layout: organiser.layout }}
        onApply={(settings) => {
          const layout = (settings as { layout?: unknown }).layout;
          if (layout === "primary_category" || layout === "collection_folders") organiser.setLayout(layout);
        }}
        disabled={organiser.busy || organiser.copyJob?.status === "running"}
        client={presetClient}
      />
      <header className="grid gap-1">
        <h1 className="text-2xl font-semibold">Organize pictures</h1>
        <p className="text-sm text-muted-foreground">
          Local analysis and smart collections. Sources stay read-only - only an explicit copy plan writes to a destination you choose.
        </p>
      </header>
      <div role="tablist" aria-label="Picture organizer stages" className="flex gap-1">
        {STAGES.map((entry) => (
          <Button
            key={entry.id}
            role="tab"
            size="sm"
            variant={stage === entry.id ? "default" : "ghost"}
            aria-selected={stage === entry.id}
            onClick={() => organiser.setStage(entry.id)}
          >
            {entry.label}
          </Button>
        ))}
      </div>
      {error && (
        <div role="alert" className="flex items-center justify-between gap-2 rounded-full border border-destructive/40 bg-destructive/10 px-4 py-1 text-sm">
          <span>{error}</span>
          <Button size="xs" variant="ghost" onClick={organiser.dismissError}>
            Dismiss
          </Button>
        </div>
      )}
      {stage === "analyze" && <AnalyzeStage organiser={organiser} />}
      {stage === "gallery" && <GalleryStage organiser={organiser} />}
      {stage === "plan" && <PlanStage organiser={organiser} />}
      {stage === "results" && <ResultsStage organiser={organiser} />}
    </div>
  );
}
