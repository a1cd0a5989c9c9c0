import type { ReactNode } from "react";
import { Badge } from "../../../components/ui/badge";
import { Button } from "../../../components/ui/button";
import { cn } from "../../../lib/cn";
import type { RowAction } from "../actions";
import type { JobStatus, JobSummaryRow } from "../rows";
import { RowActions } from "./RowActions";

export interface JobRowProps {
  row: JobSummaryRow;
  actions: readonly RowAction[];
  onAction: (action: RowAction, row: JobSummaryRow) => Promise<void>;
  onOpen: (row: JobSummaryRow) => void;
}

function ModulePill({ row }: { row: JobSummaryRow }) {
  const Icon = row.moduleIcon;
  return (
    <span className="inline-flex items-center gap-1 text-xs font-medium" style={{ color: row.accentColor }} data-slot="module-pill">
      <Icon className="size-3.5" aria-hidden="true" />
      {row.moduleName}
    </span>
  );
}

function Detail({ row }: { row: JobSummaryRow }) {
  return <p className={cn("text-sm ph-no-capture", row.status === "failed" ? "text-destructive" : "text-muted-foreground")}>{row.detail}</p>;
}

function OpenButton({ row, onOpen }: Pick<JobRowProps, "row" | "onOpen">) {
  return (
    <Button size="sm" variant="outline" aria-label={`Open ${row.title}`} onClick={() => onOpen(row)}>
      Open
    </Button>
  );
}

function RowShell({ children, label }: { children: ReactNode; label: string }) {
  return (
    <li aria-label={label} className="flex flex-wrap items-center gap-3 rounded-lg border p-3">
      {children}
    </li>
  );
}

export function RunningJobRow({ row, actions, onAction, onOpen }: JobRowProps) {
  const percent = row.progress === undefined ? undefined : Math.round(row.progress * 100);
  const head = percent === undefined ? "Running" : `${percent}%`;
  return (
    <RowShell label={row.title}>
      <div className="grid min-w-0 flex-1 gap-1">
        <div className="flex items-center gap-2">
          <ModulePill row={row} />
          <span className="font-medium">{row.title}</span>
        </div>
        <p className="text-xs tabular-nums text-muted-foreground">{row.metric ? `${head} · ${row.metric}` : head}</p>
        <Detail row={row} />
        <div
          role="progressbar"
          aria-label={`${row.title} progress`}
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={percent}
          className="h-1.5 overflow-hidden rounded-full bg-muted"
        >
          <div className="h-full bg-primary transition-all" style={{ width: `${percent ?? 0}%` }} />
        </div>
      </div>
      <OpenButton row={row} onOpen={onOpen} />
      <RowActions row={row} actions={actions} onAction={onAction} />
    </RowShell>
  );
}

export function QueuedJobRow({ row, position, actions, onAction, onOpen }: JobRowProps & { position: number }) {
  return (
    <RowShell label={row.title}>
      <span className="font-mono text-sm text-muted-foreground">{String(position).padStart(2, "0")}</span>
      <div className="grid min-w-0 flex-1 gap-1">
        <div className="flex items-center gap-2">
          <ModulePill row={row} />
          <span className="font-medium">{row.title}</span>
        </div>
        <Detail row={row} />
      </div>
      <span className="text-sm text-muted-foreground">{row.metric ?? "Next"}</span>
      <OpenButton row={row} onOpen={onOpen} />
      <RowActions row={row} actions={actions} onAction={onAction} />
    </RowShell>
  );
}

const STATUS_TEXT: Record<JobStatus, string> = { running: "Running", pending: "Pending", failed: "Failed", complete: "Complete" };
const STATUS_BADGE = { running: "info", pending: "secondary", failed: "error", complete: "success" } as const;
const STATUS_DOT: Record<JobStatus, string> = { running: "bg-info", pending: "bg-muted-foreground", failed: "bg-destructive", complete: "bg-success" };

export function HistoryJobRow({ row, actions, onAction, onOpen }: JobRowProps) {
  return (
    <tr onDoubleClick={() => onOpen(row)} className="border-b last:border-0" aria-label={row.title}>
      <td className="py-2 pr-3">
        <div className="flex items-start gap-2">
          <span className={cn("mt-1.5 size-2 shrink-0 rounded-full", STATUS_DOT[row.status])} aria-hidden="true" />
          <div className="grid gap-0.5">
            <div className="flex items-center gap-2">
              <ModulePill row={row} />
              <span className="font-medium">{row.title}</span>
            </div>
            <Detail row={row} />
          </div>
        </div>
      </td>
      <td className="py-2 pr-3 text-sm">{row.metric ?? "Session"}</td>
      <td className="py-2 pr-3 text-sm text-muted-foreground">This session</td>
      <td className="py-2 pr-3">
        <Badge variant={STATUS_BADGE[row.status]}>{STATUS_TEXT[row.status]}</Badge>
      </td>
      <td className="py-2">
        <div className="flex items-center justify-end gap-1">
          <OpenButton row={row} onOpen={onOpen} />
          <RowActions row={row} actions={actions} onAction={onAction} />
        </div>
      </td>
    </tr>
  );
}
