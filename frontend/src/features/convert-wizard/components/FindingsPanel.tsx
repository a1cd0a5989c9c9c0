import { displayedPanelFindings, groupPanelFindings, panelRowFailureCount, type FindingTables, type PanelFinding } from "../model/findingsPanel";
import { FindingsNotice } from "./FindingsNotice";

// The findings panel of a Review whose module gives its findings as plain
// records and its own tables of codes, titles and nouns.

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

/** The shared notice over a module's tables of codes: which findings show, and how they group. */
export function FindingsPanel(props: FindingsPanelProps) {
  if (props.reviewEmpty) return null;
  const displayed = displayedPanelFindings(props.findings, props.tables, props.skippedRowIds, props.simpleMode);
  return (
    <FindingsNotice
      groups={groupPanelFindings(displayed, props.tables)}
      rowFailureText={props.tables.rowFailureText}
      anyBlocker={props.findings.some((finding) => finding.severity === "blocker" && !props.tables.neverShown.has(finding.code))}
      pendingConflicts={props.pendingConflicts}
      rowFailures={panelRowFailureCount(props.findings, props.tables, props.skippedRowIds)}
      isApplyingBulk={props.isApplyingBulk}
      onBulk={props.onBulk}
      onChangeOutputFolder={props.onChangeOutputFolder}
      onDropRowFailures={props.onDropRowFailures ?? props.onAcknowledgeRowFailures}
      onConvertAnyway={props.onAcknowledgeRowFailures}
      convertAnywayPressed={props.rowFailuresAcknowledged}
    />
  );
}
