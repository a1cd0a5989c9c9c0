import { formatCount } from "../../../lib/text";
import { FindingsNotice as SharedFindingsNotice } from "../../convert-wizard";
import { groupFindings, type Finding } from "../model/findings";

// The audio Review's findings: the shared notice with the audio groups and nouns.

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

export function audioRowFailureText(count: number): { title: string; action: string } {
  return count === 1
    ? { title: "1 file will fail during conversion", action: "Show which file" }
    : { title: `${formatCount(count)} files will fail during conversion`, action: "Show which files" };
}

export function FindingsNotice({ displayed, ...props }: FindingsNoticeProps) {
  return <SharedFindingsNotice {...props} groups={groupFindings(displayed)} rowFailureText={audioRowFailureText} />;
}
