import { formatCount } from "../../../lib/text";

// The findings panel above a Review table, for modules whose findings come
// as plain records: which findings show, how they group, and what keeps the
// start blocked. Each module gives its own tables of codes and titles.

export interface PanelFinding {
  severity: string;
  code: string;
  message: string;
  rowId?: string;
}

export interface FindingTables {
  neverShown: ReadonlySet<string>;
  rowFailures: ReadonlySet<string>;
  hiddenInSimpleMode: ReadonlySet<string>;
  title: (code: string) => string;
  rowFailureText: (count: number) => { title: string; action: string };
}

export interface FindingGroup {
  key: string;
  severity: string;
  code: string;
  /** The setting a finding is about, when the module names one. */
  field?: string;
  title: string;
  messages: { message: string; count: number }[];
  count: number;
  /** The group's rows will fail in the run. */
  rowFailure?: boolean;
}

export const PANEL_GROUPS_PAGE = 50;
export const PANEL_GROUPS_MORE = 100;

export type FindingSeverity = "blocker" | "warning" | "info";

export const SEVERITY_LABELS: Record<FindingSeverity, string> = { blocker: "Fix required", warning: "Warning", info: "Info" };

const SEVERITY_NOUNS: Record<FindingSeverity, [string, string]> = {
  blocker: ["issue to fix", "issues to fix"],
  warning: ["warning", "warnings"],
  info: ["info", "info"],
};

export function severityCountText(severity: FindingSeverity, count: number): string {
  const [one, many] = SEVERITY_NOUNS[severity];
  return count === 1 ? one : `${formatCount(count)} ${many}`;
}

/** The closed panel's line: how many findings of each severity, across how many groups. */
export function closedFindingsSummary(groups: readonly Pick<FindingGroup, "severity" | "count">[]): string {
  const counts: Record<FindingSeverity, number> = { blocker: 0, warning: 0, info: 0 };
  for (const group of groups) if (group.severity in counts) counts[group.severity as FindingSeverity] += group.count;
  const parts = (Object.keys(counts) as FindingSeverity[])
    .filter((severity) => counts[severity] > 0)
    .map((severity) => (counts[severity] === 1 ? `1 ${SEVERITY_NOUNS[severity][0]}` : severityCountText(severity, counts[severity])));
  const groupsText = `${formatCount(groups.length)} ${groups.length === 1 ? "issue group" : "issue groups"}`;
  return parts.length === 0 ? groupsText : `${parts.join(" · ")} across ${groupsText}`;
}

export type NoticeVariant = "error" | "warning" | "default";

export function findingsNoticeVariant(input: { displayed: readonly { severity: string }[]; pendingConflicts: number; rowFailures: number }): NoticeVariant {
  if (input.displayed.some((finding) => finding.severity === "blocker")) return "error";
  if (input.pendingConflicts > 0 || input.rowFailures > 0 || input.displayed.some((finding) => finding.severity === "warning")) return "warning";
  return "default";
}

export function moreGroupsCount(shown: number, total: number): number {
  return Math.min(PANEL_GROUPS_MORE, Math.max(0, total - shown));
}
const SEVERITY_ORDER: Record<string, number> = { blocker: 0, warning: 1, info: 2 };

/** The findings a panel shows: never-shown codes, skipped rows' findings and, in simple mode, the quiet ones left out. */
export function displayedPanelFindings<F extends PanelFinding>(findings: readonly F[], tables: Pick<FindingTables, "neverShown" | "hiddenInSimpleMode">, skippedRowIds: ReadonlySet<string>, simpleMode: boolean): F[] {
  return findings.filter(
    (finding) =>
      !tables.neverShown.has(finding.code) &&
      !(finding.rowId && skippedRowIds.has(finding.rowId)) &&
      !(simpleMode && tables.hiddenInSimpleMode.has(finding.code)),
  );
}

/** The row failures still in the batch (their rows not skipped). */
export function panelRowFailureCount(findings: readonly PanelFinding[], tables: Pick<FindingTables, "rowFailures">, skippedRowIds: ReadonlySet<string>): number {
  return findings.filter((finding) => tables.rowFailures.has(finding.code) && !(finding.rowId && skippedRowIds.has(finding.rowId))).length;
}

/** One group per severity and code, blockers first, each message once with how often it came. */
export function groupPanelFindings(findings: readonly PanelFinding[], tables: FindingTables): FindingGroup[] {
  const groups = new Map<string, FindingGroup>();
  for (const finding of findings) {
    const key = `${finding.severity}\u0000${finding.code}`;
    const group = groups.get(key) ?? { key, severity: finding.severity, code: finding.code, title: tables.title(finding.code), messages: [], count: 0, rowFailure: tables.rowFailures.has(finding.code) };
    group.count += 1;
    const known = group.messages.find((entry) => entry.message === finding.message);
    if (known) known.count += 1;
    else group.messages.push({ message: finding.message, count: 1 });
    groups.set(key, group);
  }
  return [...groups.values()].sort((a, b) => (SEVERITY_ORDER[a.severity] ?? 3) - (SEVERITY_ORDER[b.severity] ?? 3));
}
