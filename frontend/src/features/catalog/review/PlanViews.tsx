import type { ColumnDef } from "@tanstack/react-table";
import { useMemo } from "react";
import { DataTable } from "../../../components/DataTable";
import { PathText } from "../../../components/PathText";
import { Alert, AlertDescription, AlertTitle } from "../../../components/ui/alert";
import { Button } from "../../../components/ui/button";
import { Card, CardHeader, CardPanel, CardTitle } from "../../../components/ui/card";
import { planSummaryText, stagedCount, stagedSummary, type CatalogPlanRow, type CatalogPlanSummary, type StagedPlan } from "./reviewModel";

export interface CatalogPlanTableProps {
  rows: CatalogPlanRow[];
  summary: CatalogPlanSummary | null;
  loading: boolean;
  error: string | null;
}

export function CatalogPlanTable({ rows, summary, loading, error }: CatalogPlanTableProps) {
  const columns = useMemo<ColumnDef<CatalogPlanRow, unknown>[]>(
    () => [
      { id: "action", header: "Action", accessorFn: (row) => `${row.action} | ${row.kind}` },
      { id: "source", header: "Source", accessorKey: "sourcePath", cell: ({ row }) => <PathText path={row.original.sourcePath} /> },
      {
        id: "destination",
        header: "Destination",
        accessorFn: (row) => row.destinationPath ?? "-",
        cell: ({ row }) => (row.original.destinationPath ? <PathText path={row.original.destinationPath} /> : "-"),
      },
      { id: "risk", header: "Risk", accessorKey: "riskLevel" },
      { id: "undo", header: "Undo", accessorFn: (row) => (row.undoAvailable ? "Yes" : "No") },
      { id: "reason", header: "Reason", accessorKey: "reason" },
    ],
    [],
  );
  const text = summary ? planSummaryText(summary) : null;
  return (
    <div className="grid gap-2" data-slot="catalog-plan">
      <p className="text-sm text-muted-foreground">
        Dry-run plan. Apply runs staged organize moves, match volume, and trim silence. Moves use Settings → Organize templates. Match volume uses Settings loudness
        defaults. Trim writes sibling *.trimmed.* files.
      </p>
      {text && (
        <Card>
          <CardHeader>
            <CardTitle>Plan summary</CardTitle>
          </CardHeader>
          <CardPanel className="grid gap-1 text-sm">
            <div>{text.total}</div>
            {text.byAction && <div className="text-muted-foreground">{text.byAction}</div>}
          </CardPanel>
        </Card>
      )}
      {error && (
        <Alert variant="error">
          <AlertTitle>Plan error</AlertTitle>
          <AlertDescription>{error}</AlertDescription>
        </Alert>
      )}
      {loading ? (
        <p className="text-sm text-muted-foreground">Building plan…</p>
      ) : (
        <DataTable
          columns={columns}
          data={rows}
          getRowId={(row) => row.id}
          emptyMessage="No open inbox items to plan."
          enableGlobalFilter={rows.length > 100}
          globalFilterPlaceholder="Search plan rows…"
        />
      )}
    </div>
  );
}

export interface CatalogReviewActionBarProps {
  staged: StagedPlan;
  planLoading: boolean;
  applying: boolean;
  applyStatus: string | null;
  organizeFolderSet: boolean;
  planOpen: boolean;
  keeperCount: number;
  onRefresh: () => void;
  onTogglePlan: () => void;
  onApply: () => void;
  onOpenSettings: () => void;
  /** Present when the audio module is. */
  onConvertKeepers?: () => void;
}

export function CatalogReviewActionBar(props: CatalogReviewActionBarProps) {
  const count = stagedCount(props.staged);
  let status;
  if (props.planLoading) status = "Building plan…";
  else if (props.applying && props.applyStatus) status = props.applyStatus;
  else if (count === 0 && !props.organizeFolderSet) {
    status = (
      <>
        {"Nothing can be staged yet - "}
        <Button variant="link" size="xs" className="h-auto p-0" onClick={props.onOpenSettings}>
          set an archive folder in Settings → Organize
        </Button>
        {" to give files a destination."}
      </>
    );
  } else status = stagedSummary(props.staged);
  return (
    <div className="sticky bottom-0 flex flex-wrap items-center gap-2 rounded-lg border bg-card p-3 text-sm shadow-sm" data-slot="catalog-action-bar">
      <span className="min-w-0 flex-1" role="status">
        {status}
      </span>
      <Button size="sm" variant="outline" onClick={props.onRefresh}>
        Refresh
      </Button>
      {props.onConvertKeepers && (
        <Button size="sm" variant="outline" disabled={props.keeperCount === 0} onClick={props.onConvertKeepers}>
          {`Convert keepers (${props.keeperCount})`}
        </Button>
      )}
      <Button size="sm" variant="outline" onClick={props.onTogglePlan}>
        {props.planOpen ? "Hide plan" : "Review plan"}
      </Button>
      <Button size="sm" variant="proceed" disabled={props.applying || count === 0} onClick={props.onApply}>
        {`Apply plan (${count})`}
      </Button>
    </div>
  );
}
