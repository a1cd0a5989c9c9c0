import { useEffect, useMemo, useReducer, useState } from "react";
import { Alert, AlertAction, AlertDescription, AlertTitle } from "../../../components/ui/alert";
import { Button } from "../../../components/ui/button";
import { Card, CardAction, CardHeader, CardPanel, CardTitle } from "../../../components/ui/card";
import { Progress } from "../../../components/ui/controls";
import { PageHeader } from "../../../components/PageHeader";
import { pushShellNotice } from "../../../lib/notices";
import { cn } from "../../../lib/cn";
import { useFlowStore } from "../../jobs";
import { PresetControls } from "../../presets";
import { catalogLibraryApi, type CatalogRoot } from "../controller/catalogApi";
import { DiscoverRuns, type ResumableScan } from "../controller/discoverRuns";
import {
  anyDetectorOn,
  CANCELLING_PHASE,
  isFilterValid,
  parseMaxFiles,
  scanPhases,
  STARTING_PHASE,
  type DiscoverFileFilter,
  type ScanProgress,
} from "../model/discover";
import { DetectorsCard, FileTypesCard, SourcesCard } from "./DiscoverOptions";

function elapsed(ms: number): string {
  const seconds = Math.max(0, Math.floor(ms / 1000));
  const minutes = Math.floor(seconds / 60);
  return minutes > 0 ? `${minutes}m ${String(seconds % 60).padStart(2, "0")}s` : `${seconds}s`;
}

export function CatalogDiscoverScreen({ navigate }: { navigate: (path: string) => void }) {
  const flow = useFlowStore("cleanup");
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  useEffect(() => flow.subscribeAny(redraw), [flow]);
  const runs = useMemo(
    () => new DiscoverRuns(flow, { api: catalogLibraryApi, navigate, notify: (notice) => pushShellNotice(notice) }),
    [flow, navigate],
  );
  useEffect(() => {
    void runs.open();
  }, [runs]);

  const filter = runs.fileFilter();
  const setFilter = (next: DiscoverFileFilter) => flow.set("fileFilter", next);
  const categories = runs.categories();
  const roots = flow.get<CatalogRoot[]>("libraryRoots", []);
  const paths = flow.get<string[]>("paths", []);
  const scanning = flow.get("isScanning", false);
  const cancelling = flow.get("isCancelling", false);
  const progress = flow.get<ScanProgress | null>("progress", null);
  const error = flow.get<string | null>("error", null);
  const resumable = flow.get<ResumableScan | null>("resumableScan", null);
  const notice = flow.get<string | null>("notice", null);
  const noticeIsTruncation = flow.get("noticeIsTruncation", false);
  const hasResult = flow.get<unknown>("scanResult", null) !== null;
  const detectorsOn = anyDetectorOn(categories);
  const canStart = paths.length > 0 && isFilterValid(filter);
  const busy = scanning || cancelling;

  const [now, setNow] = useState(() => performance.now());
  useEffect(() => {
    if (!scanning) return undefined;
    const timer = setInterval(() => setNow(performance.now()), 250);
    return () => clearInterval(timer);
  }, [scanning]);
  const [maxFilesText, setMaxFilesText] = useState(() => String(flow.get("maxFiles", 100_000)));

  const phase = cancelling ? CANCELLING_PHASE : progress ? (scanPhases[progress.phase] ?? STARTING_PHASE) : STARTING_PHASE;
  const startedAt = flow.get<number | null>("startedAt", null);

  return (
    <div className="grid gap-4" data-slot="catalog-discover">
      <PresetControls
        operation="cleanup.discover"
        settings={runs.presetSettings()}
        onApply={(settings) => {
          runs.applyPreset(settings);
          setMaxFilesText(String(flow.get("maxFiles", 100_000)));
        }}
        disabled={busy}
      />
      {resumable && !busy && (
        <Alert variant="warning">
          <AlertTitle>Interrupted scan available</AlertTitle>
          <AlertDescription>
            {`${resumable.filesSeen} files seen`}
            {resumable.lastDir ? <span className="ph-no-capture">{` · last folder ${resumable.lastDir}`}</span> : null}
            {". Continue from the catalog checkpoint or start fresh."}
          </AlertDescription>
          <AlertAction className="flex gap-2">
            <Button size="sm" variant="proceed" onClick={() => void runs.continueScan(filter)}>
              Continue scan
            </Button>
            <Button size="sm" variant="ghost" onClick={() => runs.dismiss()}>
              Dismiss
            </Button>
          </AlertAction>
        </Alert>
      )}
      <PageHeader
        title="Discover files"
        subtitle="Scan your selected sources to build the Library index and find work for Organize and Protect. Nothing changes on disk."
        actions={
          !scanning && (
            <>
              <Button variant={resumable ? "outline" : "proceed"} disabled={!canStart} onClick={() => void runs.start(filter)}>
                Start discovery
              </Button>
              {detectorsOn && (
                <Button variant="outline" disabled={!canStart} onClick={() => void runs.indexWalk(filter)}>
                  Index library
                </Button>
              )}
            </>
          )
        }
      />
      {notice && noticeIsTruncation && (
        <Alert variant="warning">
          <AlertTitle>Scan truncated</AlertTitle>
          <AlertDescription>{notice}</AlertDescription>
        </Alert>
      )}
      {notice && !noticeIsTruncation && (
        <Alert>
          <AlertDescription>{notice}</AlertDescription>
        </Alert>
      )}
      {(scanning || progress) && (
        <Card>
          <CardHeader>
            <CardTitle>{`Scanning - ${phase.label}`}</CardTitle>
            <CardAction>
              <Button variant="outline" size="sm" disabled={cancelling} onClick={() => void runs.cancel()}>
                {cancelling ? "Cancelling…" : "Cancel"}
              </Button>
            </CardAction>
          </CardHeader>
          <CardPanel className="grid gap-2">
            <div className="grid grid-cols-3 gap-2 text-sm">
              <div>
                <div className="text-xs text-muted-foreground">Files seen</div>
                <div className="font-semibold tabular-nums">{progress ? progress.filesSeen : "-"}</div>
              </div>
              <div>
                <div className="text-xs text-muted-foreground">Progress</div>
                <div className="font-semibold tabular-nums">{`${Math.round((progress?.progress ?? 0) * 100)}%`}</div>
              </div>
              <div>
                <div className="text-xs text-muted-foreground">Elapsed</div>
                <div className="font-semibold tabular-nums">{startedAt === null ? "-" : elapsed(now - startedAt)}</div>
              </div>
            </div>
            <Progress value={Math.round((progress?.progress ?? 0) * 100)} />
            <p className="text-xs text-muted-foreground">{phase.explanation}</p>
            {progress?.message && <p className="truncate font-mono text-xs ph-no-capture">{progress.message}</p>}
          </CardPanel>
        </Card>
      )}
      <div className={cn("grid gap-4", scanning && "pointer-events-none opacity-50")} aria-disabled={scanning}>
        <SourcesCard
          roots={roots}
          selected={paths}
          onToggle={(path) => runs.toggle(path)}
          onSelectOnline={() => runs.selectOnline()}
          onClear={() => runs.clearSelection()}
          onOpenSources={() => navigate("/cleanup/sources")}
        />
        <FileTypesCard filter={filter} onChange={setFilter} />
        <DetectorsCard categories={categories} onChange={(next) => flow.set("categories", next)} />
        <div className="flex flex-wrap items-center gap-4 text-sm">
          <label className="flex items-center gap-2">
            <input type="checkbox" checked={flow.get("recursive", true)} onChange={(event) => flow.set("recursive", event.target.checked)} />
            Recurse subfolders
          </label>
          <label className="flex items-center gap-2">
            Max files
            <input
              type="number"
              min={1}
              max={5_000_000}
              className="h-8 w-32 rounded-md border bg-background px-2"
              value={maxFilesText}
              onChange={(event) => {
                setMaxFilesText(event.target.value);
                flow.set("maxFiles", parseMaxFiles(event.target.value));
              }}
              onBlur={() => setMaxFilesText(String(flow.get("maxFiles", 100_000)))}
            />
          </label>
          {hasResult && (
            <label className="flex items-center gap-2">
              <input type="checkbox" checked={flow.get("mergeScans", false)} onChange={(event) => flow.set("mergeScans", event.target.checked)} />
              Merge with prior scan
            </label>
          )}
        </div>
      </div>
      {error && (
        <Alert variant="error">
          <AlertTitle>Scan failed</AlertTitle>
          <AlertDescription>{error}</AlertDescription>
        </Alert>
      )}
    </div>
  );
}
