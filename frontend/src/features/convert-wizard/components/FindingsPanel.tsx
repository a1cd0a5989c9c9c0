import { useState } from "react";
import { Alert, AlertDescription, AlertTitle } from "../../../components/ui/alert";
import { Button } from "../../../components/ui/button";
import { formatCount } from "../../../lib/text";
import {
  displayedPanelFindings,
  groupPanelFindings,
  PANEL_GROUPS_MORE,
  PANEL_GROUPS_PAGE,
  panelRowFailureCount,
  type FindingTables,
  type PanelFinding,
} from "../model/findingsPanel";

// "Before you convert": the plan's findings grouped by kind, with the
// answers that clear what blocks the start (conflicts, a read-only output
// folder, rows that will fail). The module gives its tables of codes.

export interface FindingsPanelProps {
  findings: readonly PanelFinding[];
  tables: FindingTables;
  skippedRowIds: ReadonlySet<string>;
  simpleMode: boolean;
  /** Whether the Review has nothing in it yet; the panel stays away then. */
  reviewEmpty: boolean;
  pendingConflicts: number;
  isApplyingBulk: boolean;
  onBulk: (decision: "rename" | "skip" | "overwrite") => void;
  onChangeOutputFolder: () => void;
  rowFailuresAcknowledged: boolean;
  onAcknowledgeRowFailures: () => void;
  /** Takes the failing rows out of the run; without it, dropping only acknowledges them. */
  onDropRowFailures?: () => void;
}

const SEVERITY_LABELS: Record<string, string> = { blocker: "Fix required", warning: "Warning", info: "Info" };

export function FindingsPanel(props: FindingsPanelProps) {
  const [open, setOpen] = useState(false);
  const [limit, setLimit] = useState(PANEL_GROUPS_PAGE);
  const displayed = displayedPanelFindings(props.findings, props.tables, props.skippedRowIds, props.simpleMode);
  const groups = groupPanelFindings(displayed, props.tables);
  const rowFailures = panelRowFailureCount(props.findings, props.tables, props.skippedRowIds);
  const anyBlocker = props.findings.some((finding) => finding.severity === "blocker" && !props.tables.neverShown.has(finding.code));
  if (props.reviewEmpty) return null;
  if (displayed.length === 0 && props.pendingConflicts === 0 && rowFailures === 0 && !anyBlocker) return null;
  const variant = anyBlocker ? "error" : displayed.length > 0 || props.pendingConflicts > 0 || rowFailures > 0 ? "warning" : "default";
  const readonly = displayed.some((finding) => finding.severity === "blocker" && finding.code === "output-volume-readonly");
  const failureText = props.tables.rowFailureText(rowFailures);
  return (
    <Alert variant={variant} aria-label="Before you convert">
      <AlertTitle>Before you convert</AlertTitle>
      <AlertDescription className="grid gap-3">
        {props.pendingConflicts > 0 && (
          <div className="grid gap-1">
            <strong>
              {formatCount(props.pendingConflicts)} {props.pendingConflicts === 1 ? "output conflict" : "output conflicts"}
            </strong>
            <span>Resolve each row in the table below, or apply one decision to all pending rows.</span>
            <span className="flex gap-2">
              {(["rename", "skip", "overwrite"] as const).map((decision) => (
                <Button key={decision} size="sm" variant="outline" disabled={props.isApplyingBulk} onClick={() => props.onBulk(decision)}>
                  {decision === "rename" ? "Rename all" : decision === "skip" ? "Skip all" : "Overwrite all"}
                </Button>
              ))}
            </span>
          </div>
        )}
        {readonly && (
          <div className="flex items-center gap-2">
            <strong>Output folder is not writable</strong>
            <Button size="sm" variant="outline" onClick={props.onChangeOutputFolder}>
              Change output folder
            </Button>
          </div>
        )}
        {rowFailures > 0 && (
          <div className="grid gap-1">
            <strong>{failureText.title}</strong>
            <span className="flex gap-2">
              <Button size="sm" variant="outline" onClick={props.onDropRowFailures ?? props.onAcknowledgeRowFailures}>
                Drop from batch
              </Button>
              <Button size="sm" variant="outline" disabled={props.rowFailuresAcknowledged} onClick={props.onAcknowledgeRowFailures}>
                {props.rowFailuresAcknowledged ? "Will convert anyway" : "Convert anyway"}
              </Button>
              {!open && (
                <Button size="sm" variant="ghost" onClick={() => setOpen(true)}>
                  {failureText.action}
                </Button>
              )}
            </span>
          </div>
        )}
        {!open && groups.length > 0 && (
          <span>
            {groups
              .slice(0, 3)
              .map((group) => group.title)
              .join(", ")}
            {groups.length > 3 ? ` and ${formatCount(groups.length - 3)} more` : ""}
          </span>
        )}
        {open && (
          <ul className="grid gap-1">
            {groups.slice(0, limit).map((group) => (
              <li key={group.key} className="grid gap-0.5">
                <span className="flex items-center gap-2">
                  <strong>{SEVERITY_LABELS[group.severity] ?? group.severity}</strong>
                  <span>{group.title}</span>
                  <span className="text-muted-foreground">{formatCount(group.count)}</span>
                </span>
                <ul className="grid gap-0.5 pl-4 text-xs">
                  {group.messages.map((entry) => (
                    <li key={entry.message}>
                      {entry.message}
                      {entry.count > 1 && <span className="text-muted-foreground"> {formatCount(entry.count)} occurrences</span>}
                    </li>
                  ))}
                </ul>
              </li>
            ))}
            {groups.length > limit && (
              <li>
                <Button size="xs" variant="ghost" onClick={() => setLimit(limit + PANEL_GROUPS_MORE)}>
                  Load {formatCount(Math.min(PANEL_GROUPS_MORE, groups.length - limit))} more groups
                </Button>
              </li>
            )}
          </ul>
        )}
        {groups.length > 0 && (
          <Button size="xs" variant="ghost" className="justify-self-start" onClick={() => setOpen(!open)}>
            {open ? "Hide details" : "Show all messages"}
          </Button>
        )}
      </AlertDescription>
    </Alert>
  );
}
