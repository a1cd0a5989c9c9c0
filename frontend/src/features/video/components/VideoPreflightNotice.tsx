import { FindingsPanel, type FindingTables, type FindingsPanelProps } from "../../convert-wizard";
import { VIDEO_FINDINGS, videoFindingTitle, videoRowFailureText } from "../model/findings";

// The video Review's findings: the shared panel with the video tables.

export const VIDEO_FINDING_TABLES: FindingTables = {
  neverShown: VIDEO_FINDINGS.neverShown,
  rowFailures: VIDEO_FINDINGS.rowFailures,
  hiddenInSimpleMode: VIDEO_FINDINGS.hiddenInSimpleMode,
  title: videoFindingTitle,
  rowFailureText: (count) => videoRowFailureText(count),
};

export function VideoPreflightNotice(props: Omit<FindingsPanelProps, "tables">) {
  return <FindingsPanel {...props} tables={VIDEO_FINDING_TABLES} />;
}
