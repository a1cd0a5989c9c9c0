import { FindingsPanel, type FindingTables, type FindingsPanelProps } from "../../convert-wizard";
import { PICTURE_FINDINGS, pictureFindingTitle, pictureRowFailureText } from "../model/findings";

// The picture Review's findings: the shared panel with the picture tables.

export const PICTURE_FINDING_TABLES: FindingTables = {
  neverShown: PICTURE_FINDINGS.neverShown,
  rowFailures: PICTURE_FINDINGS.rowFailures,
  hiddenInSimpleMode: PICTURE_FINDINGS.hiddenInSimpleMode,
  title: pictureFindingTitle,
  rowFailureText: pictureRowFailureText,
};

export function PicturePreflightNotice(props: Omit<FindingsPanelProps, "tables">) {
  return <FindingsPanel {...props} tables={PICTURE_FINDING_TABLES} />;
}
