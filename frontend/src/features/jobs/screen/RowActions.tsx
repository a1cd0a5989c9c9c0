import { MoreHorizontal } from "lucide-react";
import { useState } from "react";
import { Button } from "../../../components/ui/button";
import { pushShellNotice } from "../../../lib/notices";
import { Menu, MenuItem, MenuPopup, MenuSeparator, MenuTrigger } from "../../../components/ui/menu";
import { layoutRowActions, type RowAction } from "../actions";
import type { JobSummaryRow } from "../rows";

export interface RowActionsProps {
  row: JobSummaryRow;
  actions: readonly RowAction[];
  onAction: (action: RowAction, row: JobSummaryRow) => Promise<void>;
}

/** A row's control buttons and the menu of its other actions; all are disabled while one runs. */
export function RowActions({ row, actions, onAction }: RowActionsProps) {
  const [running, setRunning] = useState(false);
  if (actions.length === 0) return null;
  const { buttons, menu } = layoutRowActions(actions);
  const run = (action: RowAction) => {
    setRunning(true);
    void onAction(action, row)
      .catch((error: unknown) => {
        console.warn("[jobs] row action failed", action.id, error);
        pushShellNotice({
          level: "warning",
          source: "jobs",
          message: `${action.label} did not work for ${row.title}.`,
          detail: error instanceof Error ? error.message : String(error),
        });
      })
      .finally(() => setRunning(false));
  };
  return (
    <div className="flex items-center gap-1" data-slot="row-actions">
      {buttons.map((action) => (
        <Button
          key={action.id}
          size="sm"
          variant={action.destructive ? "destructive" : "outline"}
          disabled={running}
          onClick={() => run(action)}
        >
          {action.label}
        </Button>
      ))}
      {menu.length > 0 && (
        <Menu>
          <MenuTrigger
            disabled={running}
            aria-label={`More actions for ${row.title}`}
            render={<Button size="icon-sm" variant="ghost" />}
          >
            <MoreHorizontal />
          </MenuTrigger>
          <MenuPopup align="end">
            {menu.map((entry, index) =>
              entry === "separator" ? (
                <MenuSeparator key={`separator-${index}`} />
              ) : (
                <MenuItem key={entry.id} disabled={running} className={entry.destructive ? "text-destructive" : undefined} onClick={() => run(entry)}>
                  {entry.label}
                </MenuItem>
              ),
            )}
          </MenuPopup>
        </Menu>
      )}
    </div>
  );
}
