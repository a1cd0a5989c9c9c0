import type { ColumnDef } from "@tanstack/react-table";
import type { ReactNode } from "react";
import { DataTable } from "../../../components/DataTable";
import { PathText } from "../../../components/PathText";
import { Alert, AlertDescription, AlertTitle } from "../../../components/ui/alert";
import { Badge } from "../../../components/ui/badge";
import { Button } from "../../../components/ui/button";
import { Card, CardDescription, CardHeader, CardTitle } from "../../../components/ui/card";
import { formatCount } from "../../../lib/text";
import { conflictLabel, conflictOrder, decisionOrder, emptyReviewText, reviewOutputCount, type ReviewRow } from "../model/review";

export interface ReviewTableOptions {
  onPreview?: (row: ReviewRow) => void;
  previewBusy?: boolean;
  encodingSummary?: (row: ReviewRow) => string;
  formatLabel?: (format: string) => string;
  decisionLabel?: (decision: string) => string;
  onResolve?: (rowId: string, decision: "rename" | "overwrite" | "skip") => void;
  /** Plays a row's source in place; offered where the view has no sample preview. */
  playSlot?: (row: ReviewRow) => ReactNode;
}

const DECISION_TEXT: Record<string, string> = { skip: "Skipped", overwrite: "Overwrite", rename: "Renamed" };

export function reviewColumns(rows: readonly ReviewRow[], options: ReviewTableOptions): ColumnDef<ReviewRow, unknown>[] {
  const firstOfRun = new Set<string>();
  rows.forEach((row, index) => {
    if (index === 0 || rows[index - 1]!.inputFile !== row.inputFile) firstOfRun.add(row.id);
  });
  const columns: ColumnDef<ReviewRow, unknown>[] = [
    {
      id: "input",
      header: "Input file",
      accessorFn: (row) => row.inputFile,
      size: 220,
      minSize: 96,
      maxSize: 2400,
      cell: ({ row }) =>
        firstOfRun.has(row.original.id) ? <PathText path={row.original.inputFile} /> : null,
    },
  ];
  if (options.onPreview) {
    columns.push({
      id: "preview",
      header: "Preview",
      size: 96,
      minSize: 72,
      maxSize: 200,
      enableSorting: false,
      cell: ({ row }) => (
        <Button size="xs" variant="outline" disabled={options.previewBusy || row.original.decision === "skip"} onClick={() => options.onPreview?.(row.original)}>
          Preview
        </Button>
      ),
    });
  } else if (options.playSlot) {
    const playSlot = options.playSlot;
    columns.push({
      id: "preview",
      header: "Preview",
      size: 180,
      minSize: 96,
      maxSize: 480,
      enableSorting: false,
      // One player per source: rows of the same input after the first leave it out, as they do the path.
      cell: ({ row }) => (firstOfRun.has(row.original.id) ? playSlot(row.original) : null),
    });
  }
  columns.push({
    id: "output",
    header: "Output file",
    accessorFn: (row) => row.outputFile,
    size: 280,
    minSize: 96,
    maxSize: 2400,
    cell: ({ row }) => (
      <span className="flex min-w-0 items-center gap-2">
        <Badge variant="outline">{row.original.outputFormat.toUpperCase()}</Badge>
        <PathText path={row.original.outputFile} />
      </span>
    ),
  });
  if (options.encodingSummary) {
    const summary = options.encodingSummary;
    columns.push({
      id: "encoding",
      header: "Encoding",
      accessorFn: (row) => summary(row),
      size: 168,
      minSize: 112,
      maxSize: 320,
      cell: ({ getValue }) => (getValue() as string) || "--",
    });
  }
  columns.push({
    id: "status",
    header: "Status",
    accessorFn: (row) => row.decision,
    size: 150,
    minSize: 96,
    maxSize: 280,
    sortingFn: (a, b) =>
      decisionOrder(a.original.decision) - decisionOrder(b.original.decision) || conflictOrder(a.original.conflictKind) - conflictOrder(b.original.conflictKind),
    cell: ({ row }) => {
      const { decision, conflictKind } = row.original;
      if (decision === "pending") return <Badge variant="warning">{conflictLabel(conflictKind)}</Badge>;
      const text = options.decisionLabel ? options.decisionLabel(decision) : (DECISION_TEXT[decision] ?? conflictLabel(conflictKind));
      return <Badge variant={decision === "skip" ? "secondary" : "success"}>{text}</Badge>;
    },
  });
  if (options.onResolve && rows.some((row) => row.decision === "pending")) {
    const resolve = options.onResolve;
    columns.push({
      id: "action",
      header: "Action",
      size: 200,
      minSize: 120,
      maxSize: 360,
      enableSorting: false,
      cell: ({ row }) =>
        row.original.decision === "pending" ? (
          <span className="flex gap-1">
            {row.original.conflictKind === "existing-output" && (
              <Button size="xs" variant="outline" onClick={() => resolve(row.original.id, "overwrite")}>
                Overwrite
              </Button>
            )}
            <Button size="xs" variant="outline" onClick={() => resolve(row.original.id, "rename")}>
              Rename
            </Button>
            <Button size="xs" variant="outline" onClick={() => resolve(row.original.id, "skip")}>
              Skip
            </Button>
          </span>
        ) : null,
    });
  }
  return columns;
}

export interface ReviewStepProps {
  reviewRows: readonly ReviewRow[];
  pendingRowsCount: number;
  outputFormatsCount: number;
  plannedOutputCount: number;
  reviewWorkerCount: number;
  sourceEntryCount: number;
  searchFormatsCount: number;
  isPreparingBatch: boolean;
  isLoadingReviewRows: boolean;
  reviewRowsLoadProgress?: { loaded: number; total: number };
  tableOptions: ReviewTableOptions;
  topSlot?: ReactNode;
  dialogSlot?: ReactNode;
  emptyBannerTitle?: string;
  listDescription?: string;
}

function SummaryTile({ label, value, hint }: { label: string; value: number; hint: string }) {
  return (
    <div className="grid gap-0.5 rounded-lg border p-3" title={hint}>
      <span className="text-xs text-muted-foreground">{label}</span>
      <span className="text-xl font-semibold tabular-nums" aria-label={`${label}: ${value}`}>
        {formatCount(value)}
      </span>
    </div>
  );
}

export function ReviewStep(props: ReviewStepProps) {
  const load = props.reviewRowsLoadProgress;
  const outputs = reviewOutputCount({ plannedOutputCount: props.plannedOutputCount, loadTotal: load?.total ?? 0, rowCount: props.reviewRows.length });
  const empty = !props.isPreparingBatch && !props.isLoadingReviewRows && outputs === 0;
  if (empty) {
    const reason = props.sourceEntryCount === 0 ? "no-sources" : props.searchFormatsCount === 0 ? "no-formats" : "no-match";
    return (
      <div className="grid gap-4">
        {props.topSlot}
        <Alert variant="warning">
          <AlertTitle>{props.emptyBannerTitle ?? "No matching files found"}</AlertTitle>
          <AlertDescription>{emptyReviewText(reason)}</AlertDescription>
        </Alert>
        {props.dialogSlot}
      </div>
    );
  }
  const description =
    props.isLoadingReviewRows && load
      ? `Loading file list… (${formatCount(load.loaded)} / ${formatCount(load.total)})`
      : (props.listDescription ?? "Check source paths and destination names before you start.");
  const rows = props.reviewRows as ReviewRow[];
  return (
    <div className="grid gap-4">
      {props.topSlot}
      <section aria-label="Batch summary" className="grid grid-cols-2 gap-2 md:grid-cols-4">
        <SummaryTile label="Output files" value={outputs} hint="One output per source file and selected format" />
        <SummaryTile label="Conflicts" value={props.pendingRowsCount} hint="Existing files or names that match their source" />
        <SummaryTile label="Output formats" value={props.outputFormatsCount} hint="Each selected format writes its own file" />
        <SummaryTile label="Parallel workers" value={props.reviewWorkerCount} hint="Files converting at the same time during the run" />
      </section>
      {/* Without min-w-0 a wide table would stretch the page instead of scrolling in its own box. */}
      <Card className="min-w-0">
        <CardHeader>
          <CardTitle>Output file list</CardTitle>
          <CardDescription>{description}</CardDescription>
        </CardHeader>
        <div className="px-4 pb-4">
          <DataTable
            columns={reviewColumns(rows, props.tableOptions)}
            data={rows}
            getRowId={(row) => row.id}
            enableGlobalFilter={!props.isLoadingReviewRows && rows.length > 100}
            globalFilterPlaceholder="Search files…"
            virtualizationThreshold={50}
            emptyMessage={props.isLoadingReviewRows ? "Loading file list…" : rows.length === 0 && outputs > 0 ? "No output files listed yet." : "No matching files were found for the current sources and search filter."}
          />
        </div>
      </Card>
      {props.dialogSlot}
    </div>
  );
}
