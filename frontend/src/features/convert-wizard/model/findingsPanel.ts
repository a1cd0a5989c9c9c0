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
  title: string;
  messages: { message: string; count: number }[];
  count: number;
}

export const PANEL_GROUPS_PAGE = 50;
export const PANEL_GROUPS_MORE = 100;
const SEVERITY_ORDER: Record<string, number> = { blocker: 0, warning: 1, info: 2 };

/** The findings a panel shows: never-shown codes, skipped rows' findings and, in simple mode, the quiet ones left out. */
export function displayedPanelFindings<F extends PanelFinding>(findings: readonly F[], tables: FindingTables, skippedRowIds: ReadonlySet<string>, simpleMode: boolean): F[] {
  return findings.filter(
    (finding) =>
      !tables.neverShown.has(finding.code) &&
      !(finding.rowId && skippedRowIds.has(finding.rowId)) &&
      !(simpleMode && tables.hiddenInSimpleMode.has(finding.code)),
  );
}

/** The row failures still in the batch (their rows not skipped). */
export function panelRowFailureCount(findings: readonly PanelFinding[], tables: FindingTables, skippedRowIds: ReadonlySet<string>): number {
  return findings.filter((finding) => tables.rowFailures.has(finding.code) && !(finding.rowId && skippedRowIds.has(finding.rowId))).length;
}

/** One group per severity and code, blockers first, each message once with how often it came. */
export function groupPanelFindings(findings: readonly PanelFinding[], tables: FindingTables): FindingGroup[] {
  const groups = new Map<string, FindingGroup>();
  for (const finding of findings) {
    const key = `${finding.severity}\u0000${finding.code}`;
    const group = groups.get(key) ?? { key, severity: finding.severity, code: finding.code, title: tables.title(finding.code), messages: [], count: 0 };
    group.count += 1;
    const known = group.messages.find((entry) => entry.message === finding.message);
    if (known) known.count += 1;
    else group.messages.push({ message: finding.message, count: 1 });
    groups.set(key, group);
  }
  return [...groups.values()].sort((a, b) => (SEVERITY_ORDER[a.severity] ?? 3) - (SEVERITY_ORDER[b.severity] ?? 3));
}
