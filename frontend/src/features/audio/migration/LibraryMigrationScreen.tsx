import type { ColumnDef } from "@tanstack/react-table";
import { FolderPlus, Upload, X } from "lucide-react";
import { useEffect, useReducer, type DragEvent } from "react";
import { DataTable } from "../../../components/DataTable";
import { Button } from "../../../components/ui/button";
import { Card, CardDescription, CardHeader, CardPanel } from "../../../components/ui/card";
import { isDesktopApp } from "../../../platform/bridge";
import { onDragDropEvent } from "../../../platform/dragDrop";
import { useTestHandover, WizardFrame, type StepperStep, type WizardChrome } from "../../convert-wizard";
import { PresetControls } from "../../presets";
import { hasDefaultModule } from "../../registry";
import type { LibraryMatch, LibraryMigrationController } from "./libraryMigration";

const STEPS: StepperStep[] = [
  { id: "source", label: "Library export" },
  { id: "review", label: "Match files" },
  { id: "done", label: "Review" },
];
const STEP_INDEX = { import: 0, match: 1, report: 2 } as const;

const MATCH_COLUMNS: ColumnDef<LibraryMatch, unknown>[] = [
  { id: "track", header: "Track", accessorFn: (row) => row.track.name ?? "", size: 220 },
  { id: "artist", header: "Artist", accessorFn: (row) => row.track.artist || "-", size: 160 },
  { id: "match", header: "Match", accessorFn: (row) => row.confidence, size: 100 },
  {
    id: "file",
    header: "File / reason",
    accessorFn: (row) => row.inputFile ?? row.unresolvedReason ?? "Unmatched",
    size: 420,
    cell: ({ getValue }) => <span className="ph-no-capture truncate">{String(getValue())}</span>,
  },
];

function useControllerState(controller: LibraryMigrationController) {
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  useEffect(() => controller.subscribe(rerender), [controller]);
  return controller.get();
}

/**
 * Desktop drops and the test build's import hook: on the first step the
 * paths name the export, on the second they add media folders.
 */
function useDroppedPaths(controller: LibraryMigrationController): void {
  useEffect(() => {
    if (!isDesktopApp()) return;
    const stop = onDragDropEvent((event) => {
      if (event.type === "drop" && event.paths.length > 0 && controller.get().step === "import") controller.dropPaths(event.paths);
    });
    return () => void stop.then((unlisten) => unlisten(), () => {});
  }, [controller]);
  useTestHandover({
    importSources: (paths) => {
      const step = controller.get().step;
      if (step === "import") controller.dropPaths(paths);
      else if (step === "match") paths.forEach((path) => controller.addMediaRoot(path));
    },
  });
}

function ImportStep({ controller }: { controller: LibraryMigrationController }) {
  const state = controller.get();
  const onDrop = (event: DragEvent<HTMLDivElement>) => {
    event.preventDefault();
    // In the desktop app the window's own drop event carries the paths.
    if (isDesktopApp()) return;
    const names = [...event.dataTransfer.files].map((file) => file.name);
    if (names.length > 0) controller.dropPaths(names);
  };
  return (
    <Card>
      <CardPanel className="grid gap-4">
        <div
          data-slot="library-drop-area"
          onDragOver={(event) => event.preventDefault()}
          onDrop={onDrop}
          className="flex flex-col items-center gap-2 rounded-lg border-2 border-dashed p-8 text-center"
        >
          <Upload className="size-6 text-muted-foreground" aria-hidden />
          <p className="font-medium">Drop Library.xml here</p>
          <p className="text-sm text-muted-foreground">iTunes or Music XML library export</p>
          <p className="text-sm text-muted-foreground">Use File → Library → Export Library… to create the XML.</p>
          <Button variant="outline" onClick={() => void controller.chooseExport()}>
            Choose Library.xml
          </Button>
        </div>
        {state.dropNote && (
          <p role="alert" className="text-sm text-destructive">
            {state.dropNote}
          </p>
        )}
        {state.exportPath && (
          <p className="ph-no-capture break-all text-sm" data-slot="library-export-path">
            {state.exportPath}
          </p>
        )}
      </CardPanel>
    </Card>
  );
}

function MatchStep({ controller }: { controller: LibraryMigrationController }) {
  const state = controller.get();
  return (
    <Card>
      <CardHeader>
        <CardDescription>Add one or more folders where your music files live if paths in the export no longer match.</CardDescription>
      </CardHeader>
      <CardPanel className="grid gap-3">
        <div>
          <Button variant="outline" onClick={() => void controller.chooseMediaRoot()}>
            <FolderPlus aria-hidden />
            Add media folder
          </Button>
        </div>
        {state.mediaRoots.length > 0 && (
          <ul className="grid gap-1" data-slot="media-roots">
            {state.mediaRoots.map((root) => (
              <li key={root} className="flex items-center gap-2 text-sm">
                <span className="ph-no-capture flex-1 truncate">{root}</span>
                <Button size="xs" variant="ghost" aria-label={`Remove ${root}`} onClick={() => controller.removeMediaRoot(root)}>
                  <X aria-hidden />
                </Button>
              </li>
            ))}
          </ul>
        )}
      </CardPanel>
    </Card>
  );
}

function Figure({ label, value }: { label: string; value: number }) {
  return (
    <div className="grid gap-1 rounded-lg border p-4" data-figure={label}>
      <span className="text-xs text-muted-foreground">{label}</span>
      <span className="text-2xl font-semibold tabular-nums">{value}</span>
    </div>
  );
}

function ReportStep({ controller }: { controller: LibraryMigrationController }) {
  const state = controller.get();
  const result = state.matchResult;
  return (
    <div className="grid gap-4">
      <div className="grid grid-cols-3 gap-3">
        <Figure label="Matched" value={result?.matchedCount ?? 0} />
        <Figure label="Unmatched" value={result?.unmatchedCount ?? 0} />
        <Figure label="Playlists" value={state.model?.playlists.length ?? 0} />
      </div>
      {state.planResult && (
        <p className="text-sm" data-slot="migration-plan">
          Planned conversions: {state.planResult.plannedCount}. Library-only metadata warnings: {state.planResult.lossSummary.libraryOnlyCount}.
        </p>
      )}
      <DataTable<LibraryMatch>
        columns={MATCH_COLUMNS}
        data={result?.matches ?? []}
        enableGlobalFilter
        emptyMessage="No tracks in export."
        getRowId={(row, index) => `${row.trackId}-${index}`}
      />
    </div>
  );
}

/** The library migration: import the export, match its tracks to files, review and send them to Convert. */
export function LibraryMigrationScreen({ controller, navigate }: { controller: LibraryMigrationController; navigate: (path: string) => void }) {
  const state = useControllerState(controller);
  useDroppedPaths(controller);
  const hasMatchedFile = Boolean(state.matchResult?.matches.some((match) => Boolean(match.inputFile)));
  const chrome: WizardChrome = {
    steps: STEPS,
    activeIndex: STEP_INDEX[state.step],
    caption: `${STEP_INDEX[state.step] + 1} of 3`,
    showStepper: true,
    heading: { title: "" },
    // A saved migration preset holds the output format, which only it changes.
    startSlot: (
      <PresetControls
        operation="audio.migrate"
        settings={{ outputFormat: state.outputFormat }}
        disabled={state.busy}
        onApply={(preset) => {
          if (typeof preset.outputFormat === "string") controller.applyOutputFormat(preset.outputFormat);
        }}
      />
    ),
    nav: {},
  };
  let content;
  if (state.step === "import") {
    chrome.heading = { title: "Pick your library export", subtitle: "Drop a Library.xml export from iTunes or Music." };
    chrome.nav = {
      hint: state.exportPath ? undefined : "Add a Library.xml export to continue.",
      back: hasDefaultModule() ? undefined : { label: "Home", onClick: () => navigate("/") },
      next: {
        label: "Next: Match files",
        disabled: !state.exportPath,
        busy: state.busy,
        busyLabel: "Reading…",
        blockingMessage: "Reading library export",
        blockingDetail: "Loading tracks from Library.xml.",
        onClick: () => void controller.readExport(),
      },
    };
    content = <ImportStep controller={controller} />;
  } else if (state.step === "match") {
    chrome.heading = { title: "Match library files", subtitle: "Choose folders where your music files live." };
    chrome.nav = {
      hint: "Add media folders if the exported paths no longer match.",
      back: { onClick: () => controller.back() },
      next: {
        label: "Next: Review",
        disabled: !state.model,
        busy: state.busy,
        busyLabel: "Matching…",
        blockingMessage: "Matching library tracks",
        blockingDetail: "Comparing the library with files on disk.",
        onClick: () => void controller.match(),
      },
    };
    content = <MatchStep controller={controller} />;
  } else {
    chrome.heading = { title: "Review migration matches", subtitle: "Review the matches before sending them to Convert." };
    chrome.nav = {
      hint: "Review the matches, then send the matched files to Convert.",
      back: { onClick: () => controller.back() },
      next: { label: "Send to Convert", disabled: !hasMatchedFile, onClick: () => controller.sendToConvert() },
    };
    content = <ReportStep controller={controller} />;
  }
  return (
    <div className="h-full" data-slot="library-migration" data-step={state.step}>
      <WizardFrame step={state.step} runtimeError={state.error} hideErrorOnResults={false} chrome={chrome}>
        {content}
      </WizardFrame>
    </div>
  );
}
