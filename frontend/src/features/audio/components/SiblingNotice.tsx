import type { ColumnDef } from "@tanstack/react-table";
import { useMemo, useState } from "react";
import { DataTable } from "../../../components/DataTable";
import { Alert, AlertDescription } from "../../../components/ui/alert";
import { Button } from "../../../components/ui/button";
import { Switch } from "../../../components/ui/controls";
import { Dialog, DialogDescription, DialogFooter, DialogHeader, DialogPanel, DialogPopup, DialogTitle } from "../../../components/ui/dialog";
import { siblingNoticeText, type SiblingGroup } from "../model/siblings";

interface SiblingRow {
  path: string;
  plan: "Will convert" | "Will skip";
}

// With skipping off every sibling converts, so the plan column says so for
// each file rather than showing which one would have been kept.
function siblingRows(groups: readonly SiblingGroup[], dedupeInputs: boolean): SiblingRow[] {
  return groups.flatMap((group) =>
    group.files.map((path) => ({ path, plan: !dedupeInputs || path === group.kept ? ("Will convert" as const) : ("Will skip" as const) })),
  );
}

const COLUMNS: ColumnDef<SiblingRow, unknown>[] = [
  { accessorKey: "path", header: "File", cell: (info) => <span className="ph-no-capture break-all">{info.getValue() as string}</span> },
  { accessorKey: "plan", header: "Plan" },
];

interface SiblingNoticeProps {
  groups: readonly SiblingGroup[];
  dedupeInputs: boolean;
  onDedupeInputsChange: (dedupeInputs: boolean) => void;
}

/** The advanced source step's notice about files that share a name across formats, with its review dialog. */
export function SiblingNotice({ groups, dedupeInputs, onDedupeInputsChange }: SiblingNoticeProps) {
  const [open, setOpen] = useState(false);
  const rows = useMemo(() => siblingRows(groups, dedupeInputs), [groups, dedupeInputs]);
  if (groups.length === 0) return null;
  return (
    <>
      <Alert variant="info">
        <AlertDescription className="flex items-center gap-3">
          <span className="flex-1">{siblingNoticeText(groups, dedupeInputs)}</span>
          <Button size="sm" variant="outline" onClick={() => setOpen(true)}>
            Review
          </Button>
        </AlertDescription>
      </Alert>
      {open && (
        <Dialog open onOpenChange={(next) => !next && setOpen(false)}>
          <DialogPopup className="sm:max-w-2xl">
            <DialogHeader>
              <DialogTitle>Same-name formats</DialogTitle>
              <DialogDescription>
                Matching filenames do not guarantee matching audio. When skipping is on, only the highest-priority format in each same-folder name group is
                converted.
              </DialogDescription>
            </DialogHeader>
            <DialogPanel className="grid gap-3">
              <label className="flex items-center gap-2 text-sm">
                <Switch checked={!dedupeInputs} onCheckedChange={(checked) => onDedupeInputsChange(!checked)} aria-label="Convert all same-name siblings" />
                Convert all same-name siblings
              </label>
              <DataTable
                columns={COLUMNS}
                data={rows}
                getRowId={(row) => row.path}
                emptyMessage="No same-name siblings."
                enableGlobalFilter={rows.length > 20}
                globalFilterPlaceholder="Filter paths…"
                virtualizationThreshold={50}
                enableColumnResizing={false}
              />
            </DialogPanel>
            <DialogFooter>
              <Button onClick={() => setOpen(false)}>Done</Button>
            </DialogFooter>
          </DialogPopup>
        </Dialog>
      )}
    </>
  );
}
