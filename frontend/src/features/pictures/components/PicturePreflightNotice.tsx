import { Alert, AlertDescription, AlertTitle } from "../../../components/ui/alert";
import { Button } from "../../../components/ui/button";
import { formatCount } from "../../../lib/text";
import type { PictureFinding } from "../api/contract.gen";
import { PICTURE_FINDINGS, pictureFindingTitle } from "../model/findings";

// The Review's findings for a picture batch: what the plan found, grouped
// by kind, with the answers that clear what blocks the start.

export interface PicturePreflightNoticeProps {
  findings: readonly PictureFinding[];
  skippedRowIds: ReadonlySet<string>;
  simpleMode: boolean;
  pendingConflicts: number;
  isApplyingBulk: boolean;
  onBulk: (decision: "rename" | "skip" | "overwrite") => void;
  onDropRowFailures: () => void;
}

const SEVERITY_ORDER: Record<string, number> = { blocker: 0, warning: 1, info: 2 };

/** The findings the panel shows, blockers first, each kind once with its messages. */
export function shownPictureFindings(findings: readonly PictureFinding[], skippedRowIds: ReadonlySet<string>, simpleMode: boolean) {
  const groups = new Map<string, { code: string; severity: string; title: string; messages: string[] }>();
  for (const finding of findings) {
    if (PICTURE_FINDINGS.neverShown.has(finding.code)) continue;
    if (finding.rowId && skippedRowIds.has(finding.rowId)) continue;
    if (simpleMode && PICTURE_FINDINGS.hiddenInSimpleMode.has(finding.code)) continue;
    const key = `${finding.severity}\u0000${finding.code}`;
    const group = groups.get(key) ?? { code: finding.code, severity: finding.severity, title: pictureFindingTitle(finding.code), messages: [] };
    if (!group.messages.includes(finding.message)) group.messages.push(finding.message);
    groups.set(key, group);
  }
  return [...groups.values()].sort((a, b) => (SEVERITY_ORDER[a.severity] ?? 3) - (SEVERITY_ORDER[b.severity] ?? 3));
}

export function PicturePreflightNotice(props: PicturePreflightNoticeProps) {
  const groups = shownPictureFindings(props.findings, props.skippedRowIds, props.simpleMode);
  const rowFailures = props.findings.filter((finding) => PICTURE_FINDINGS.rowFailures.has(finding.code) && finding.rowId && !props.skippedRowIds.has(finding.rowId)).length;
  if (groups.length === 0 && props.pendingConflicts === 0) return null;
  const blocker = groups.some((group) => group.severity === "blocker");
  return (
    <Alert variant={blocker ? "error" : groups.length > 0 || props.pendingConflicts > 0 ? "warning" : "default"} aria-label="Before you convert">
      <AlertTitle>Before you convert</AlertTitle>
      <AlertDescription className="grid gap-2">
        {groups.map((group) => (
          <div key={`${group.severity}-${group.code}`} className="grid gap-0.5">
            <strong>{group.title}</strong>
            {group.messages.slice(0, 5).map((message) => (
              <span key={message} className="text-xs">
                {message}
              </span>
            ))}
            {group.messages.length > 5 && <span className="text-xs text-muted-foreground">{formatCount(group.messages.length - 5)} more</span>}
          </div>
        ))}
        {props.pendingConflicts > 0 && (
          <div className="flex flex-wrap items-center gap-2">
            <span>
              {formatCount(props.pendingConflicts)} {props.pendingConflicts === 1 ? PICTURE_FINDINGS.nouns.one : PICTURE_FINDINGS.nouns.many} would replace existing files.
            </span>
            {(["rename", "skip", "overwrite"] as const).map((decision) => (
              <Button key={decision} size="xs" variant="outline" disabled={props.isApplyingBulk} onClick={() => props.onBulk(decision)}>
                {decision === "rename" ? "Keep both" : decision === "skip" ? "Skip all" : "Replace all"}
              </Button>
            ))}
          </div>
        )}
        {rowFailures > 0 && (
          <div>
            <Button size="xs" variant="outline" onClick={props.onDropRowFailures}>
              Skip missing and empty files
            </Button>
          </div>
        )}
      </AlertDescription>
    </Alert>
  );
}
