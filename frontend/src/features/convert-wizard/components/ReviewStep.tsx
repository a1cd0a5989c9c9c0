import type { ColumnDef } from "@tanstack/react-table";
import { useMemo, type ReactNode } from "react";
import { DataTable } from "../../../components/DataTable";
import { PathDisplayProvider, PathText } from "../../../components/PathText";
import { Alert, AlertDescription, AlertTitle } from "../../../components/ui/alert";
import { Badge } from "../../../components/ui/badge";
import { Button } from "../../../components/ui/button";
import { Card, CardDescription, CardHeader, CardTitle } from "../../../components/ui/card";
import { formatCount } from "../../../lib/text";
import {
  conflictLabel,
  conflictOrder,
  DECISION_LABELS,
  decisionOrder,
  emptyReviewText,
  reviewOutputCount,
  samplePaths,
  type Decision,
  type ReviewRow,
} from "../model/review";

export interface ReviewTableOptions {
  onPreview?: (row: ReviewRow) => void;
  previewBusy?: boolean;
  /** Drawn in the Preview column on the first row of each input, in place of the Preview button. */
  renderPreview?: (row: ReviewRow) => ReactNode;
  encodingSummary?: (row: ReviewRow) => string;
  formatLabel?: (format: string) => string;
  decisionLabel?: (decision: string) => string;
  /** Offers the table of pending conflicts with a button per answer. */
  onResolve?: (rowId: string, decision: ConflictAnswer) => void;
  /** The heading of that table's conflict column. */
  conflictHeader?: string;
}

export type ConflictAnswer = "rename" | "overwrite" | "skip";

/** The ids of the rows that begin a run of rows with the same input, in the given order. */
function firstRowsOfInputs(rows: readonly ReviewRow[]): Set<string> {
  const first = new Set<string>();
  rows.forEach((row, index) => {
    if (index === 0 || rows[index - 1]!.inputFile !== row.inputFile) first.add(row.id);
  });
  return first;
}

const inputColumn = (firstOfRun?: Set<string>): ColumnDef<ReviewRow, unknown> => ({
  id: "input",
  header: "Input file",
  accessorFn: (row) => row.inputFile,
  size: 220,
  minSize: 96,
  maxSize: 2400,
  cell: ({ row }) => (!firstOfRun || firstOfRun.has(row.original.id) ? <PathText path={row.original.inputFile} /> : null),
});

export function reviewColumns(rows: readonly ReviewRow[], options: ReviewTableOptions): ColumnDef<ReviewRow, unknown>[] {
  const firstOfRun = firstRowsOfInputs(rows);
  const columns: ColumnDef<ReviewRow, unknown>[] = [inputColumn(firstOfRun)];
  if (options.onPreview || options.renderPreview) {
    const { onPreview, renderPreview } = options;
    columns.push({
      id: "preview",
      header: "Preview",
      size: 96,
      minSize: 72,
      maxSize: 200,
      accessorFn: (row) => (row.decision === "skip" ? 1 : 0),
      // A sample preview, where the view has one, is the richer offer; the
      // caller's renderer (an inline player, say) stands in only without it.
      cell: ({ row }) =>
        onPreview ? (
          <Button size="xs" variant="outline" disabled={options.previewBusy || row.original.decision === "skip"} onClick={() => onPreview(row.original)}>
            Preview
          </Button>
        ) : firstOfRun.has(row.original.id) ? (
          renderPreview?.(row.original)
        ) : null,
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
      // A row whose output is new replaces nothing, whatever its decision says.
      if (decision === "overwrite" && conflictKind === "none") return <Badge variant="success">{conflictLabel(conflictKind)}</Badge>;
      const text = options.decisionLabel ? options.decisionLabel(decision) : (DECISION_LABELS[decision as Decision] ?? conflictLabel(conflictKind));
      return <Badge variant={decision === "skip" ? "secondary" : "success"}>{text}</Badge>;
    },
  });
  return columns;
}

const byConflict = (a: { original: ReviewRow }, b: { original: ReviewRow }) => conflictOrder(a.original.conflictKind) - conflictOrder(b.original.conflictKind);

/** The columns of the table in which each pending conflict is answered on its own. */
export function conflictColumns(onResolve: (rowId: string, decision: ConflictAnswer) => void, conflictHeader = "What needs attention"): ColumnDef<ReviewRow, unknown>[] {
  return [
    inputColumn(),
    {
      id: "output",
      header: "Output file",
      accessorFn: (row) => row.outputFile,
      size: 280,
      minSize: 96,
      maxSize: 2400,
      cell: ({ row }) => <PathText path={row.original.outputFile} />,
    },
    {
      id: "conflict",
      header: conflictHeader,
      accessorFn: (row) => row.conflictKind,
      size: 160,
      minSize: 96,
      maxSize: 320,
      sortingFn: byConflict,
      cell: ({ row }) => <Badge variant="warning">{conflictLabel(row.original.conflictKind)}</Badge>,
    },
    {
      id: "action",
      header: "Action",
      accessorFn: (row) => row.conflictKind,
      size: 200,
      minSize: 120,
      maxSize: 360,
      sortingFn: byConflict,
      cell: ({ row }) => (
        <span className="flex gap-1">
          {row.original.conflictKind === "existing-output" && (
            <Button size="xs" variant="outline" onClick={() => onResolve(row.original.id, "overwrite")}>
              Overwrite
            </Button>
          )}
          <Button size="xs" variant="outline" onClick={() => onResolve(row.original.id, "rename")}>
            Rename
          </Button>
          <Button size="xs" variant="outline" onClick={() => onResolve(row.original.id, "skip")}>
            Skip
          </Button>
        </span>
      ),
    },
  ];
}

/** Lists longer than this offer a search box. */
const REVIEW_SEARCH_THRESHOLD = 100;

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
  const onResolve = props.tableOptions.onResolve;
  const pending = onResolve ? rows.filter((row) => row.decision === "pending") : [];
  return (
    <div className="grid gap-4">
      {props.topSlot}
      <section aria-label="Batch summary" className="grid grid-cols-2 gap-2 md:grid-cols-4">
        <SummaryTile label="Output files" value={outputs} hint="One output per source file and selected format" />
        <SummaryTile label="Conflicts" value={props.pendingRowsCount} hint="Existing files or names that match their source" />
        <SummaryTile label="Output formats" value={props.outputFormatsCount} hint="Each selected format writes its own file" />
        <SummaryTile label="Parallel workers" value={props.reviewWorkerCount} hint="Files converting at the same time during the run" />
      </section>
      <ReviewPaths rows={rows}>
        {onResolve && pending.length > 0 && (
          <section aria-label="Conflicts">
            <DataTable
              columns={conflictColumns(onResolve, props.tableOptions.conflictHeader)}
              data={pending}
              getRowId={(row) => row.id}
              virtualizationThreshold={50}
            />
          </section>
        )}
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
              enableGlobalFilter={!props.isLoadingReviewRows && rows.length > REVIEW_SEARCH_THRESHOLD}
              globalFilterPlaceholder="Search files…"
              virtualizationThreshold={50}
              emptyMessage={
                props.isLoadingReviewRows
                  ? "Loading file list…"
                  : rows.length === 0 && outputs > 0
                    ? "No output files listed yet."
                    : "No matching files were found for the current sources and search filter."
              }
            />
          </div>
        </Card>
      </ReviewPaths>
      {props.dialogSlot}
    </div>
  );
}

/** Shows the tables' paths relative to the folder they share, judged from a sample of long lists. */
function ReviewPaths({ rows, children }: { rows: readonly ReviewRow[]; children: ReactNode }) {
  const paths = useMemo(() => samplePaths(rows), [rows]);
  return <PathDisplayProvider paths={paths}>{children}</PathDisplayProvider>;
}
