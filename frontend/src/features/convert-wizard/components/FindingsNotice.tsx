import { useState } from "react";
import { Alert, AlertDescription, AlertTitle } from "../../../components/ui/alert";
import { Button } from "../../../components/ui/button";
import { formatCount } from "../../../lib/text";
import {
  closedFindingsSummary,
  findingsNoticeVariant,
  moreGroupsCount,
  PANEL_GROUPS_PAGE,
  SEVERITY_LABELS,
  severityCountText,
  type FindingGroup,
  type FindingSeverity,
} from "../model/findingsPanel";

// "Before you convert": a plan's findings in groups, with the answers that
// clear what blocks the start (conflicts, a read-only output folder, rows
// that will fail). Every module's Review shows its findings through it.

export interface FindingsNoticeProps {
  /** The findings shown, in groups; a group of row failures opens with "Show which". */
  groups: readonly FindingGroup[];
  /** What the row-failure line says and its link, in the module's nouns. */
  rowFailureText: (count: number) => { title: string; action: string };
  /** A blocker among all findings, shown or not; it alone keeps the notice up. */
  anyBlocker: boolean;
  pendingConflicts: number;
  rowFailures: number;
  isApplyingBulk: boolean;
  onBulk: (decision: "rename" | "skip" | "overwrite") => void;
  onChangeOutputFolder: () => void;
  onDropRowFailures: () => void;
  onConvertAnyway: () => void;
  convertAnywayPressed: boolean;
}

const VARIANT = { error: "error", warning: "warning", default: "default" } as const;

export function FindingsNotice(props: FindingsNoticeProps) {
  const [open, setOpen] = useState(false);
  const [limit, setLimit] = useState(PANEL_GROUPS_PAGE);
  const [expandedGroups, setExpandedGroups] = useState<Set<string>>(new Set());
  const groups = props.groups;
  if (groups.length === 0 && props.pendingConflicts === 0 && props.rowFailures === 0 && !props.anyBlocker) return null;
  const variant = findingsNoticeVariant({ displayed: groups, pendingConflicts: props.pendingConflicts, rowFailures: props.rowFailures });
  const readonly = groups.some((group) => group.severity === "blocker" && group.code === "output-volume-readonly");
  const openList = () => {
    setOpen(true);
    setLimit(PANEL_GROUPS_PAGE);
    setExpandedGroups(new Set(groups.filter((group) => group.rowFailure).map((group) => group.key)));
  };
  const failureText = props.rowFailureText(props.rowFailures);
  return (
    <Alert variant={VARIANT[variant]} aria-label="Before you convert">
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
        {props.rowFailures > 0 && (
          <div className="grid gap-1">
            <strong>{failureText.title}</strong>
            <span>These rows have an empty or missing source file.</span>
            <span className="flex gap-2">
              <Button size="sm" variant="outline" onClick={props.onDropRowFailures}>
                Drop from batch
              </Button>
              <Button size="sm" variant="outline" disabled={props.convertAnywayPressed} onClick={props.onConvertAnyway}>
                {props.convertAnywayPressed ? "Will convert anyway" : "Convert anyway"}
              </Button>
              {!open && (
                <Button size="sm" variant="ghost" onClick={openList}>
                  {failureText.action}
                </Button>
              )}
            </span>
          </div>
        )}
        {!open && groups.length > 0 && (
          <span className="grid gap-0.5">
            <span>{closedFindingsSummary(groups)}</span>
            <span className="text-muted-foreground">
              {groups
                .slice(0, 3)
                .map((group) => group.title)
                .join(", ")}
              {groups.length > 3 ? ` and ${formatCount(groups.length - 3)} more` : ""}
            </span>
          </span>
        )}
        {open && (
          <ul className="grid gap-1">
            {groups.slice(0, limit).map((group) => {
              const expanded = expandedGroups.has(group.key);
              return (
                <li key={group.key} className="grid gap-1">
                  <button
                    type="button"
                    className="flex items-center gap-2 text-left"
                    aria-expanded={expanded}
                    onClick={() => {
                      const next = new Set(expandedGroups);
                      if (expanded) next.delete(group.key);
                      else next.add(group.key);
                      setExpandedGroups(next);
                    }}
                  >
                    <strong>{SEVERITY_LABELS[group.severity as FindingSeverity] ?? group.severity}</strong>
                    <span>{group.title}</span>
                    <span className="text-muted-foreground">{severityCountText(group.severity as FindingSeverity, group.count)}</span>
                    {group.field && <span className="text-muted-foreground">{group.field}</span>}
                  </button>
                  {expanded && (
                    <ul className="grid gap-0.5 pl-4 text-xs">
                      {group.messages.map((entry) => (
                        <li key={entry.message}>
                          {entry.message}
                          {entry.count > 1 && <span className="text-muted-foreground"> {formatCount(entry.count)} occurrences</span>}
                        </li>
                      ))}
                    </ul>
                  )}
                </li>
              );
            })}
            {groups.length > limit && (
              <li className="flex items-center gap-2 text-xs">
                <span>
                  Showing {formatCount(limit)} of {formatCount(groups.length)} groups.
                </span>
                <Button size="xs" variant="ghost" onClick={() => setLimit(limit + moreGroupsCount(limit, groups.length))}>
                  Load {formatCount(moreGroupsCount(limit, groups.length))} more groups
                </Button>
              </li>
            )}
          </ul>
        )}
        {groups.length > 0 && (
          <Button size="xs" variant="ghost" className="justify-self-start" onClick={() => (open ? setOpen(false) : openList())}>
            {open ? "Hide details" : "Show all messages"}
          </Button>
        )}
      </AlertDescription>
    </Alert>
  );
}
