import type { ColumnDef, RowSelectionState } from "@tanstack/react-table";
import { useMemo, useState } from "react";
import { DataTable } from "../../../components/DataTable";
import { PathDisplayProvider, PathLinkText } from "../../../components/PathText";
import { Button } from "../../../components/ui/button";
import { Card, CardHeader, CardPanel, CardTitle } from "../../../components/ui/card";
import type { CatalogScanResult } from "../model/discover";
import { readCatalogSettings } from "../model/settings";
import { TabApplyResult } from "./ApplyResultCard";
import { ApplyErrorCard, useLevelApply } from "./findingShared";
import { levelNoteColumn, levelPathColumn } from "./levelColumns";
import { reduceScanByTrim, secondsText } from "./levelModel";
import type { CatalogReviewApi } from "./reviewApi";
import { journalBaseDirOption, type TrimSilenceFinding } from "./reviewModel";

function trimmableSelection(findings: readonly TrimSilenceFinding[]): RowSelectionState {
  return Object.fromEntries(findings.filter((finding) => finding.shouldTrim).map((finding) => [finding.path, true]));
}

export interface TrimSilenceTabProps {
  findings: TrimSilenceFinding[];
  scanResult: CatalogScanResult | null;
  api: Pick<CatalogReviewApi, "applyTrimSilence" | "catalogMarkApplied" | "revertApplyJournal" | "onEvent">;
  onApplied: (reduced: CatalogScanResult | null) => void;
}

export function TrimSilenceTab({ findings, scanResult, api, onApplied }: TrimSilenceTabProps) {
  const { busy, outcome, error, progress, run } = useLevelApply(api, "trim_silence", onApplied);
  // A new list starts over with every file that should be trimmed chosen.
  const [selectionState, setSelectionState] = useState(() => ({ findings, selection: trimmableSelection(findings) }));
  let selection = selectionState.selection;
  if (selectionState.findings !== findings) {
    selection = trimmableSelection(findings);
    setSelectionState({ findings, selection });
  }
  const selected = findings.filter((finding) => finding.shouldTrim && selection[finding.path]).map((finding) => finding.path);

  const columns = useMemo<ColumnDef<TrimSilenceFinding, unknown>[]>(
    () => [
      levelPathColumn(),
      { id: "leading", header: "Leading", accessorFn: (f) => f.leadingSec ?? -Infinity, cell: ({ row }) => secondsText(row.original.leadingSec) },
      { id: "trailing", header: "Trailing", accessorFn: (f) => f.trailingSec ?? -Infinity, cell: ({ row }) => secondsText(row.original.trailingSec) },
      levelNoteColumn(),
    ],
    [],
  );
  const shownPaths = useMemo(() => findings.map((finding) => finding.path), [findings]);

  const apply = () => {
    if (selected.length === 0) return;
    const settings = readCatalogSettings();
    void run({
      send: () => api.applyTrimSilence({ plan: { paths: selected }, ...journalBaseDirOption(settings) }),
      reduce: (done) => reduceScanByTrim(scanResult, done),
    });
  };

  const result = outcome && <TabApplyResult key="apply-result" outcome={outcome} error={error} api={api} onUndone={() => onApplied(null)} />;
  const errorCard = result ?? (error && <ApplyErrorCard key="apply-error" error={error} />);
  // Shown from an apply's first report on, keeping the last numbers after it ends.
  const progressCard = progress && (
    <Card data-slot="trim-progress">
      <CardHeader>
        <CardTitle>Trimming silence</CardTitle>
      </CardHeader>
      <CardPanel className="grid gap-1 text-sm">
        <span className="tabular-nums">{`${progress.completed}/${progress.total}`}</span>
        {progress.currentPath && <PathLinkText path={progress.currentPath} />}
      </CardPanel>
    </Card>
  );

  if (findings.length === 0) {
    return (
      <div className="grid gap-3" data-slot="trim-silence-tab">
        <p className="text-sm text-muted-foreground">No edge silence found. Enable Detect edge silence in Discover, then scan again.</p>
        {progressCard}
        {errorCard}
      </div>
    );
  }
  return (
    <div className="grid gap-3" data-slot="trim-silence-tab">
      <Card>
        <CardPanel className="flex flex-wrap items-center gap-4 text-sm">
          <p>Cut quiet starts and ends on selected files. Writes a sibling *.trimmed.* file and keeps the original for undo.</p>
          <Button size="sm" disabled={busy || selected.length === 0} onClick={apply}>
            {busy ? "Trimming…" : `Trim selected (${selected.length})`}
          </Button>
        </CardPanel>
      </Card>
      {progressCard}
      {errorCard}
      <PathDisplayProvider paths={shownPaths}>
        <DataTable
          columns={columns}
          data={findings}
          getRowId={(finding) => finding.path}
          enableRowSelection={(row) => row.original.shouldTrim}
          rowSelection={selection}
          onRowSelectionChange={(change) =>
            setSelectionState((state) => ({ ...state, selection: typeof change === "function" ? change(state.selection) : change }))
          }
          enableGlobalFilter
          globalFilterPlaceholder="Search findings…"
          emptyMessage="No edge silence findings."
        />
      </PathDisplayProvider>
    </div>
  );
}
