import type { ColumnDef, RowSelectionState } from "@tanstack/react-table";
import { useMemo, useState } from "react";
import { DataTable } from "../../../components/DataTable";
import { PathDisplayProvider, PathLinkText } from "../../../components/PathText";
import { Button } from "../../../components/ui/button";
import { Card, CardHeader, CardPanel, CardTitle } from "../../../components/ui/card";
import type { CatalogScanResult } from "../model/discover";
import { readCatalogSettings } from "../model/settings";
import { TabApplyResult } from "./ApplyResultCard";
import { ApplyErrorCard, PreviewCell, useRemovalApply } from "./findingShared";
import { JUNK_ACTIONS, junkAutoSelection, percent, prepareJunkApply, reduceScanByJunk, sliderValue, type JunkAction } from "./findingModel";
import type { CatalogReviewApi } from "./reviewApi";
import { binarySize, holdingFolder, journalBaseDirOption, type JunkFinding } from "./reviewModel";

export const JUNK_SLIDER_START = 0.6;

function selectionOf(paths: Set<string>): RowSelectionState {
  return Object.fromEntries([...paths].map((path) => [path, true]));
}

export interface JunkTabProps {
  findings: JunkFinding[];
  scanResult: CatalogScanResult | null;
  api: Pick<CatalogReviewApi, "applyJunk" | "catalogMarkApplied" | "revertApplyJournal">;
  confirm: (message: string) => boolean;
  onApplied: (reduced: CatalogScanResult | null) => void;
}

export function JunkTab({ findings, scanResult, api, confirm, onApplied }: JunkTabProps) {
  const { busy, outcome, error, setError, run } = useRemovalApply(api, onApplied);
  const [threshold, setThreshold] = useState(JUNK_SLIDER_START);
  const [action, setAction] = useState<JunkAction>(() => readCatalogSettings().destructiveAction);
  // The slider and a new list both recompute the selection, replacing manual changes.
  const [selectionState, setSelectionState] = useState(() => ({ findings, threshold, selection: selectionOf(junkAutoSelection(findings, threshold)) }));
  let selection = selectionState.selection;
  if (selectionState.findings !== findings || selectionState.threshold !== threshold) {
    selection = selectionOf(junkAutoSelection(findings, threshold));
    setSelectionState({ findings, threshold, selection });
  }
  const selected = findings.filter((finding) => selection[finding.path]).map((finding) => finding.path);

  const columns = useMemo<ColumnDef<JunkFinding, unknown>[]>(
    () => [
      { id: "preview", header: "Preview", enableSorting: false, cell: ({ row }) => <PreviewCell path={row.original.path} kind={row.original.kind} /> },
      {
        id: "path",
        header: "Path",
        accessorKey: "path",
        cell: ({ row }) => (
          <div className="grid min-w-0">
            <PathLinkText path={row.original.path} />
            {row.original.detail && <span className="text-xs text-muted-foreground">{row.original.detail}</span>}
          </div>
        ),
      },
      { id: "kind", header: "Kind", accessorKey: "kind" },
      { id: "size", header: "Size", accessorKey: "sizeBytes", cell: ({ row }) => binarySize(row.original.sizeBytes) },
      { id: "confidence", header: "Conf.", accessorKey: "confidence", cell: ({ row }) => percent(row.original.confidence) },
      { id: "reasons", header: "Reasons", accessorFn: (finding) => finding.reasons.join(", ") },
    ],
    [],
  );

  const shownPaths = useMemo(() => findings.map((finding) => finding.path), [findings]);

  const apply = () => {
    const settings = readCatalogSettings();
    const prepared = prepareJunkApply(selected, action, holdingFolder(settings));
    if (prepared.refusal) {
      setError(prepared.refusal);
      return;
    }
    if (!prepared.payload || !prepared.confirmations.every((question) => confirm(question))) return;
    void run({
      send: () => api.applyJunk({ ...prepared.payload, ...journalBaseDirOption(settings) }),
      reduce: (applied) => reduceScanByJunk(scanResult, applied),
      markedPaths: prepared.actedPaths,
      context: "cleanup-junk-apply",
    });
  };

  const result = outcome && <TabApplyResult key="apply-result" outcome={outcome} error={error} api={api} onUndone={() => onApplied(null)} />;
  if (findings.length === 0) {
    return (
      <div className="grid gap-3" data-slot="junk-tab">
        <p className="text-sm text-muted-foreground">No junk detected. Nice library.</p>
        {result}
      </div>
    );
  }
  return (
    <div className="grid gap-3" data-slot="junk-tab">
      <Card>
        <CardHeader>
          <CardTitle>Apply junk actions</CardTitle>
        </CardHeader>
        <CardPanel className="flex flex-wrap items-center gap-4 text-sm">
          <label className="flex items-center gap-2">
            Auto-select ≥
            <input
              type="range"
              min={0}
              max={1}
              step={0.05}
              value={threshold}
              aria-label="Auto-select junk confidence"
              disabled={busy}
              onChange={(event) => setThreshold(sliderValue(Number(event.target.value)))}
            />
            <span className="tabular-nums">{percent(threshold)}</span>
          </label>
          <label className="flex items-center gap-2">
            Action:
            <select
              aria-label="Junk action"
              className="h-8 rounded-md border bg-background px-2"
              value={action}
              disabled={busy}
              onChange={(event) => setAction(event.target.value as JunkAction)}
            >
              {JUNK_ACTIONS.map((option) => (
                <option key={option.value} value={option.value}>
                  {option.label}
                </option>
              ))}
            </select>
          </label>
          <Button size="sm" disabled={busy || selected.length === 0} onClick={apply}>
            {`Apply to ${selected.length} file(s)`}
          </Button>
        </CardPanel>
      </Card>
      {result ?? (error && <ApplyErrorCard key="apply-error" error={error} />)}
      {/* Paths read from the folder the rows share, so the file names stay in view. */}
      <PathDisplayProvider paths={shownPaths}>
        <DataTable
          columns={columns}
          data={findings}
          getRowId={(finding) => finding.path}
          enableRowSelection
          rowSelection={selection}
          onRowSelectionChange={(change) =>
            setSelectionState((state) => ({ ...state, selection: typeof change === "function" ? change(state.selection) : change }))
          }
          enableGlobalFilter
          globalFilterPlaceholder="Search junk files…"
          emptyMessage="No junk detected."
        />
      </PathDisplayProvider>
    </div>
  );
}
