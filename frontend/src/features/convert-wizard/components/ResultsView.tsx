import type { ColumnDef } from "@tanstack/react-table";
import { AlertTriangle, CheckCircle2 } from "lucide-react";
import { useEffect, useMemo, useState, type ReactNode } from "react";
import { DataTable } from "../../../components/DataTable";
import { PathLinkText, PathText } from "../../../components/PathText";
import { Badge } from "../../../components/ui/badge";
import { Button } from "../../../components/ui/button";
import { Card, CardDescription, CardHeader, CardTitle } from "../../../components/ui/card";
import { Dialog, DialogDescription, DialogFooter, DialogHeader, DialogPanel, DialogPopup, DialogTitle } from "../../../components/ui/dialog";
import { formatCount } from "../../../lib/text";
import type { ConvertMode } from "../model/steps";
import {
  failureFilterToggleLabel,
  filterResultRows,
  formatResultRows,
  issueCount,
  resultsOutcome,
  sortResultRows,
  STATUS_ORDER,
  type ResultRow,
} from "../model/results";

export type StatusLook = "success" | "muted" | "destructive" | "warning";

export interface ResultColumnOptions<R extends ResultRow> {
  /** Adds the Preview column, filled for completed rows. */
  renderPreview?: (row: R) => ReactNode;
  renderOutputCell?: (row: R) => ReactNode;
  renderDetail?: (row: R) => ReactNode;
  getStatusPresentation?: (row: R) => { label: string; look: StatusLook };
  extraColumns?: ColumnDef<R, unknown>[];
  onShowFailure?: (row: R) => void;
}

const LOOK_VARIANT: Record<StatusLook, "success" | "secondary" | "error" | "warning"> = {
  success: "success",
  muted: "secondary",
  destructive: "error",
  warning: "warning",
};

function defaultPresentation(row: ResultRow): { label: string; look: StatusLook } {
  if (row.status === "completed") return { label: "Completed", look: "success" };
  if (row.status === "failed") return { label: "Failed", look: "destructive" };
  return { label: "Skipped", look: "muted" };
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

export function resultColumns<R extends ResultRow>(options: ResultColumnOptions<R> = {}): ColumnDef<R, unknown>[] {
  const present = options.getStatusPresentation ?? defaultPresentation;
  const { renderPreview } = options;
  const preview: ColumnDef<R, unknown>[] = renderPreview
    ? [
        {
          id: "preview",
          header: "Preview",
          accessorFn: (row) => (row.status === "completed" ? 0 : 1),
          size: 96,
          minSize: 72,
          maxSize: 200,
          cell: ({ row }) => (row.original.status === "completed" ? renderPreview(row.original) : null),
        },
      ]
    : [];
  return [
    {
      id: "input",
      header: "Input file",
      accessorFn: (row) => row.inputFile,
      size: 220,
      minSize: 96,
      maxSize: 2400,
      cell: ({ row }) => <PathText path={row.original.inputFile} />,
    },
    {
      id: "output",
      header: "Output file",
      accessorFn: (row) => row.outputFile,
      size: 280,
      minSize: 96,
      maxSize: 2400,
      cell: ({ row }) =>
        options.renderOutputCell ? options.renderOutputCell(row.original) : <PathText path={row.original.outputFile} />,
    },
    ...preview,
    {
      id: "status",
      header: "Status",
      accessorFn: (row) => row.status,
      size: 150,
      minSize: 96,
      maxSize: 280,
      sortingFn: (a, b) => (STATUS_ORDER[a.original.status] ?? 1) - (STATUS_ORDER[b.original.status] ?? 1),
      cell: ({ row }) => {
        const { label, look } = present(row.original);
        return <Badge variant={LOOK_VARIANT[look]}>{label}</Badge>;
      },
    },
    {
      id: "detail",
      header: "Detail",
      accessorFn: (row) => row.detail,
      size: 260,
      minSize: 96,
      maxSize: 2400,
      sortingFn: (a, b) => collator.compare(a.original.detail, b.original.detail),
      cell: ({ row }) => (
        <span className="grid gap-1">
          {options.renderDetail ? options.renderDetail(row.original) : <span title={row.original.detail}>{row.original.detail}</span>}
          {row.original.status === "failed" && (row.original.technicalDetail || row.original.detail) && options.onShowFailure && (
            <Button size="xs" variant="link" className="justify-start px-0" onClick={() => options.onShowFailure?.(row.original)}>
              Read full reason
            </Button>
          )}
        </span>
      ),
    },
    ...(options.extraColumns ?? []).map((column) => ({ size: 100, minSize: 72, maxSize: 220, ...column })),
  ];
}

export function FailureDialog<R extends ResultRow>({ rows, index, onIndex, onClose }: { rows: R[]; index: number | null; onIndex: (index: number) => void; onClose: () => void }) {
  const [copyStatus, setCopyStatus] = useState("");
  const row = index === null ? undefined : rows[index];
  useEffect(() => setCopyStatus(""), [index]);
  if (!row) return null;
  const diagnostics = row.technicalDetail || row.detail;
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(`${row.inputFile}\n${row.detail}\n${diagnostics}`);
      setCopyStatus("Copied");
    } catch {
      setCopyStatus("Could not copy. Select the text above to copy it.");
    }
  };
  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogPopup>
        <DialogHeader>
          <DialogTitle>Conversion failed</DialogTitle>
          <DialogDescription>{row.detail}</DialogDescription>
        </DialogHeader>
        <DialogPanel className="grid gap-2">
          <p className="ph-no-capture text-sm">{row.inputFile}</p>
          <pre className="ph-no-capture max-h-64 overflow-auto rounded-md bg-muted p-2 text-xs whitespace-pre-wrap">{diagnostics}</pre>
          {rows.length > 1 && (
            <div className="flex items-center gap-2 text-xs">
              <Button size="xs" variant="outline" disabled={index === 0} onClick={() => onIndex(Math.max(0, (index ?? 0) - 1))}>
                Previous failure
              </Button>
              <span>
                {(index ?? 0) + 1} of {rows.length} loaded failures
              </span>
              <Button size="xs" variant="outline" disabled={index === rows.length - 1} onClick={() => onIndex(Math.min(rows.length - 1, (index ?? 0) + 1))}>
                Next failure
              </Button>
            </div>
          )}
          {copyStatus && <p role="status" className="text-xs text-muted-foreground">{copyStatus}</p>}
        </DialogPanel>
        <DialogFooter>
          <Button variant="outline" onClick={() => void copy()}>
            Copy details
          </Button>
          <Button onClick={onClose}>Close</Button>
        </DialogFooter>
      </DialogPopup>
    </Dialog>
  );
}

export interface ResultsViewProps<R extends ResultRow> {
  completedCount: number;
  failedCount: number;
  skippedRowCount: number;
  notStartedCount: number;
  resultRows: R[];
  resultRowsCount: number;
  columnOptions?: ResultColumnOptions<R>;
  isExpanded: boolean;
  onToggleExpanded: (expanded: boolean) => void;
  outputPath: string;
  mode: ConvertMode;
  interruptedReason?: string;
  fatalMessage?: string | null;
  isDryRun?: boolean;
  canRetryFailed?: boolean;
  isRetryingFailed?: boolean;
  onRetryFailed?: () => void;
  canResumeIncomplete?: boolean;
  isResuming?: boolean;
  onResumeIncomplete?: () => void;
  onRedoJob?: () => void;
  onReturnToBatch?: () => void;
  onConvertMore: () => void;
  onOpenFolder?: () => void;
  /** Library migration: writes the migrated library's playlists. */
  canExportMigrationPlaylists?: boolean;
  isExportingMigrationPlaylists?: boolean;
  onExportMigrationPlaylists?: () => void;
  formatResultDetail?: (row: R) => string;
  perFileDetailsOmitted?: boolean;
  resultRowsPreviewTruncated?: boolean;
  onLoadMoreResultRows?: () => void;
  isLoadingMoreResultRows?: boolean;
  /** Replace the outcome's heading and subtitle. */
  heading?: ReactNode;
  subtitle?: ReactNode;
  extraLine?: ReactNode;
}

export function ResultsView<R extends ResultRow>(props: ResultsViewProps<R>) {
  const outcome = resultsOutcome({
    completedCount: props.completedCount,
    failedCount: props.failedCount,
    skippedRowCount: props.skippedRowCount,
    notStartedCount: props.notStartedCount,
    interruptedReason: props.interruptedReason,
    isDryRun: props.isDryRun,
  });
  const issues = issueCount(props.failedCount, props.notStartedCount, outcome.cancelled);
  const [filterOn, setFilterOn] = useState(props.failedCount > 0);
  useEffect(() => setFilterOn(props.failedCount > 0), [props.failedCount, props.resultRowsCount]);
  const formatted = useMemo(() => sortResultRows(formatResultRows(props.resultRows, props.formatResultDetail)), [props.resultRows, props.formatResultDetail]);
  const shown = filterResultRows(formatted, filterOn, outcome.cancelled, props.notStartedCount);
  const failures = useMemo(() => formatted.filter((row) => row.status === "failed"), [formatted]);
  const [failureIndex, setFailureIndex] = useState<number | null>(null);
  const columns = useMemo(
    () =>
      resultColumns<R>({
        ...props.columnOptions,
        onShowFailure: (row) => setFailureIndex(Math.max(0, failures.findIndex((candidate) => candidate.id === row.id))),
      }),
    [props.columnOptions, failures],
  );
  const total = props.resultRowsCount;
  const collecting = props.perFileDetailsOmitted && props.resultRows.length === 0;
  const Icon = outcome.look === "success" ? CheckCircle2 : AlertTriangle;
  const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);
  const closedMidRun = props.interruptedReason === "app-closed";
  const resumable = props.canResumeIncomplete && (outcome.cancelled || closedMidRun) && !props.isDryRun;
  return (
    <div className="grid gap-4">
      <div className="grid justify-items-center gap-2 text-center">
        <Icon className={outcome.look === "success" ? "size-10 text-success" : "size-10 text-warning"} />
        <h2 className="text-2xl font-semibold">{props.heading ?? outcome.heading}</h2>
        <p className="text-sm text-muted-foreground">{props.subtitle ?? outcome.subtitle}</p>
        {props.extraLine}
        {props.fatalMessage && <p className="text-sm text-destructive">{props.fatalMessage}</p>}
        {outcome.cancelled && props.notStartedCount > 0 && (
          <p className="text-sm">
            {formatCount(props.notStartedCount)} {plural(props.notStartedCount, "file was", "files were")} not converted because you cancelled.
          </p>
        )}
        {closedMidRun && props.failedCount + props.notStartedCount > 0 && (
          <p className="text-sm">
            {formatCount(props.failedCount + props.notStartedCount)} {plural(props.failedCount + props.notStartedCount, "file was", "files were")} not converted because
            the app was closed during the run.
          </p>
        )}
        {outcome.cancelled && collecting && props.completedCount > 0 && (
          <p className="text-sm text-muted-foreground">
            Collecting the per-file list for the {formatCount(props.completedCount)} {plural(props.completedCount, "file", "files")} that finished before you stopped…
          </p>
        )}
        {!props.isDryRun && props.outputPath && (
          <p className="text-sm">
            Saved to <PathLinkText path={props.outputPath} kind="folder" />
          </p>
        )}
      </div>
      <div className="flex flex-wrap justify-center gap-2">
        {resumable && (
          <Button onClick={props.onResumeIncomplete} disabled={props.isResuming}>
            {props.isResuming ? "Resuming…" : `Resume unfinished (${formatCount(props.failedCount + props.notStartedCount)})`}
          </Button>
        )}
        {!props.isDryRun && props.onOpenFolder && (
          <Button variant={resumable ? "outline" : "default"} onClick={props.onOpenFolder}>
            Open folder
          </Button>
        )}
        {props.canExportMigrationPlaylists && !props.isDryRun && (
          <Button variant="outline" disabled={props.isExportingMigrationPlaylists} onClick={props.onExportMigrationPlaylists}>
            {props.isExportingMigrationPlaylists ? "Exporting playlists…" : "Export library playlists"}
          </Button>
        )}
        {props.onRedoJob && (
          <Button variant="outline" title="Reopen the same sources and settings for review before converting again." disabled={props.isRetryingFailed} onClick={props.onRedoJob}>
            Redo job
          </Button>
        )}
        {outcome.cancelled && props.onReturnToBatch ? (
          <Button variant="outline" onClick={props.onReturnToBatch}>
            Back to batch
          </Button>
        ) : (
          <Button variant="outline" onClick={props.onConvertMore}>
            Start over
          </Button>
        )}
        {!outcome.cancelled && props.failedCount > 0 && props.canRetryFailed && !props.isDryRun && (
          <Button variant="outline" disabled={props.isRetryingFailed} onClick={props.onRetryFailed}>
            {props.isRetryingFailed ? "Retrying…" : `Retry failed (${formatCount(props.failedCount)})`}
          </Button>
        )}
        {failures.length > 0 && (
          <Button variant="outline" onClick={() => setFailureIndex(0)}>
            Failure reasons ({formatCount(props.failedCount)})
          </Button>
        )}
        <Button variant="ghost" onClick={() => props.onToggleExpanded(!props.isExpanded)}>
          {props.isExpanded ? "Hide details" : issues > 0 ? `View issues (${formatCount(issues)})` : "Show details"}
        </Button>
      </div>
      {props.isExpanded ? (
        collecting ? (
          <Card className="p-4 text-sm">
            <CardTitle>Collecting per-file results…</CardTitle>
            <p>
              {formatCount(props.completedCount)} {plural(props.completedCount, "file was", "files were")} converted before you stopped. The list will appear here shortly.{" "}
              {props.failedCount > 0 && `${formatCount(props.failedCount)} failed ${plural(props.failedCount, "file", "files")} will appear here once details finish loading. `}
              {outcome.cancelled && props.notStartedCount > 0 && `${formatCount(props.notStartedCount)} remaining ${plural(props.notStartedCount, "file was", "files were")} not started.`}
            </p>
          </Card>
        ) : (
          <Card>
            <CardHeader>
              <CardTitle>Per-file results</CardTitle>
              <CardDescription>
                {props.resultRowsPreviewTruncated
                  ? `Showing ${formatCount(shown.length)} of ${formatCount(total)} ${plural(total, "file", "files")} (preview). Full outputs are in the folder above.`
                  : props.resultRows.length < total
                    ? `${formatCount(props.resultRows.length)} of ${formatCount(total)} ${plural(total, "file", "files")} loaded${props.isLoadingMoreResultRows ? "…" : ""}`
                    : `${formatCount(shown.length)} of ${formatCount(total)} ${plural(total, "file", "files")} shown`}
              </CardDescription>
            </CardHeader>
            <div className="grid gap-2 px-4 pb-4">
              {issues > 0 && (
                <Button size="sm" variant="outline" className="justify-self-start" onClick={() => setFilterOn(!filterOn)}>
                  {failureFilterToggleLabel(filterOn, props.failedCount, props.notStartedCount, outcome.cancelled)}
                </Button>
              )}
              <DataTable
                columns={columns}
                data={shown}
                getRowId={(row) => row.id}
                virtualizationThreshold={50}
                emptyMessage="No results yet."
                onScrollNearEnd={props.onLoadMoreResultRows}
                tableMetaSuffix={props.resultRows.length < total ? ` · ${formatCount(props.resultRows.length)} of ${formatCount(total)} loaded` : undefined}
              />
            </div>
          </Card>
        )
      ) : (
        props.mode !== "simple" && (
          <dl className="flex justify-center gap-6 text-sm">
            <div>
              <dt className="text-muted-foreground">Completed</dt>
              <dd>{formatCount(props.completedCount)}</dd>
            </div>
            <div>
              <dt className="text-muted-foreground">Failed</dt>
              <dd>{formatCount(props.failedCount)}</dd>
            </div>
            {props.notStartedCount > 0 && (
              <div>
                <dt className="text-muted-foreground">Not started</dt>
                <dd>{formatCount(props.notStartedCount)}</dd>
              </div>
            )}
            <div>
              <dt className="text-muted-foreground">Skipped</dt>
              <dd>{formatCount(props.skippedRowCount)}</dd>
            </div>
          </dl>
        )
      )}
      <FailureDialog rows={failures} index={failureIndex} onIndex={setFailureIndex} onClose={() => setFailureIndex(null)} />
    </div>
  );
}
