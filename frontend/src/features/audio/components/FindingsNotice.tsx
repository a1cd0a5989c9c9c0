import { useState } from "react";
import { Alert, AlertDescription, AlertTitle } from "../../../components/ui/alert";
import { Button } from "../../../components/ui/button";
import { formatCount } from "../../../lib/text";
import {
  closedFindingsSummary,
  FINDING_GROUPS_PAGE,
  findingsNoticeVariant,
  groupFindings,
  moreGroupsCount,
  SEVERITY_LABELS,
  severityCountText,
  type Finding,
  type FindingSeverity,
} from "../model/findings";

export interface FindingsNoticeProps {
  displayed: Finding[];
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
  const [limit, setLimit] = useState(FINDING_GROUPS_PAGE);
  const [expandedGroups, setExpandedGroups] = useState<Set<string>>(new Set());
  const groups = groupFindings(props.displayed);
  if (props.displayed.length === 0 && props.pendingConflicts === 0 && props.rowFailures === 0 && !props.anyBlocker) return null;
  const variant = findingsNoticeVariant({ displayed: props.displayed, pendingConflicts: props.pendingConflicts, rowFailures: props.rowFailures });
  const readonly = props.displayed.some((finding) => finding.severity === "blocker" && finding.code === "output-volume-readonly");
  const openList = () => {
    setOpen(true);
    setLimit(FINDING_GROUPS_PAGE);
    setExpandedGroups(new Set(groups.filter((group) => group.rowFailure).map((group) => group.key)));
  };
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
            <strong>{props.rowFailures === 1 ? "1 file will fail during conversion" : `${formatCount(props.rowFailures)} files will fail during conversion`}</strong>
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
                  {props.rowFailures === 1 ? "Show which file" : "Show which files"}
                </Button>
              )}
            </span>
          </div>
        )}
        {!open && groups.length > 0 && <span>{closedFindingsSummary(groups)}</span>}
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
