import type { ColumnDef } from "@tanstack/react-table";
import { useMemo, useState, type ReactNode } from "react";
import { DataTable } from "../../../components/DataTable";
import { Alert, AlertDescription, AlertTitle } from "../../../components/ui/alert";
import { Button } from "../../../components/ui/button";
import { Input } from "../../../components/ui/controls";
import { formatCount } from "../../../lib/text";

/** One input the planner left out because another one was kept in its place. */
export interface DroppedDuplicateRow {
  kept: string;
  dropped: string;
}

const PAGE = 500;
// Filtering reads every row on each key press; above this many rows the
// person pages through the list instead.
const FILTER_LIMIT = 1000;

const COLUMNS: ColumnDef<DroppedDuplicateRow, unknown>[] = [
  { accessorKey: "kept", header: "Kept", cell: (info) => <span className="ph-no-capture break-all">{info.getValue() as string}</span> },
  { accessorKey: "dropped", header: "Dropped", cell: (info) => <span className="ph-no-capture break-all">{info.getValue() as string}</span> },
];

interface DroppedDuplicatesPanelProps {
  rows: readonly DroppedDuplicateRow[];
  description: ReactNode;
}

export function DroppedDuplicatesPanel({ rows, description }: DroppedDuplicatesPanelProps) {
  const [open, setOpen] = useState(false);
  const [shown, setShown] = useState(PAGE);
  const [filter, setFilter] = useState("");
  const total = rows.length;
  const filterable = total <= FILTER_LIMIT;
  const matching = useMemo(() => {
    const needle = filterable ? filter.trim().toLowerCase() : "";
    if (!needle) return rows;
    return rows.filter((row) => row.kept.toLowerCase().includes(needle) || row.dropped.toLowerCase().includes(needle));
  }, [rows, filter, filterable]);
  const visible = useMemo(() => matching.slice(0, shown), [matching, shown]);
  const remaining = matching.length - visible.length;

  const toggle = () => {
    // Opening again starts from the first page, as a fresh look at the list.
    if (!open) setShown(PAGE);
    setOpen(!open);
  };

  return (
    <Alert>
      <AlertTitle>
        {formatCount(total)} duplicate {total === 1 ? "input" : "inputs"} removed
      </AlertTitle>
      <AlertDescription className="grid gap-2">
        <div>{description}</div>
        <div>
          <Button size="sm" variant="outline" onClick={toggle} aria-expanded={open}>
            {open ? "Hide list" : "Show list"}
          </Button>
        </div>
        {open && (
          <div className="grid gap-2">
            {filterable && <Input placeholder="Filter paths…" aria-label="Filter paths" value={filter} onChange={(event) => setFilter(event.target.value)} />}
            <DataTable columns={COLUMNS} data={visible} emptyMessage="No dropped duplicates." enableColumnResizing={false} />
            {remaining > 0 && (
              <div className="flex items-center gap-3 text-xs">
                <span>
                  Showing {formatCount(visible.length)} of {formatCount(total)} removed duplicates.
                </span>
                <Button size="sm" variant="ghost" onClick={() => setShown(shown + PAGE)}>
                  Load {formatCount(Math.min(PAGE, remaining))} more
                </Button>
              </div>
            )}
          </div>
        )}
      </AlertDescription>
    </Alert>
  );
}
