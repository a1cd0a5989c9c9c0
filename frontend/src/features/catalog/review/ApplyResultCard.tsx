import { useEffect, useRef, useState } from "react";
import { Button } from "../../../components/ui/button";
import { Card, CardPanel } from "../../../components/ui/card";
import { PathLinkText } from "../../../components/PathText";
import { userErrorMessage } from "../../sidecar";
import type { CatalogReviewApi } from "./reviewApi";

type Revert = (payload: { journalPath: string }) => Promise<RevertReply>;
import { resultLine, undoButtonLabel, undoReport, type ApplyOutcome, type RevertReply } from "./reviewModel";

function JournalLine({ revert, path, label, onUndone }: { revert: Revert; path: string; label: string | null; onUndone?: () => void }) {
  const [busy, setBusy] = useState(false);
  const [report, setReport] = useState<string | null>(null);
  const [errors, setErrors] = useState<string[]>([]);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const undo = async () => {
    setBusy(true);
    try {
      const reply = await revert({ journalPath: path });
      if (!mounted.current) return;
      setReport(undoReport(reply));
      setErrors(reply.errors ?? []);
      onUndone?.();
    } catch (error) {
      if (!mounted.current) return;
      setReport(null);
      setErrors([userErrorMessage(error, "cleanup-undo")]);
    } finally {
      if (mounted.current) setBusy(false);
    }
  };
  return (
    <div className="grid gap-1 text-sm">
      <div className="flex flex-wrap items-center gap-2">
        <span>Undo journal:</span>
        <PathLinkText path={path} />
        {label !== null && (
          <Button size="sm" variant="outline" disabled={busy} onClick={() => void undo()}>
            {busy ? "Undoing…" : label}
          </Button>
        )}
      </div>
      {report && <div>{report}</div>}
      {errors.map((error, index) => (
        <div key={index} className="text-destructive">
          {error}
        </div>
      ))}
    </div>
  );
}

export interface ApplyResultCardProps {
  outcome: ApplyOutcome;
  api: Pick<CatalogReviewApi, "revertApplyJournal">;
  /** The undo command, when not the general one (a rename's undo takes only a rename's journal). */
  revert?: Revert;
  undoLabel?: string;
  onUndone?: () => void;
}

/** What an apply did, with undo through each of its journals. */
export function ApplyResultCard({ outcome, api, revert = api.revertApplyJournal, undoLabel = "Undo changes", onUndone }: ApplyResultCardProps) {
  const irreversible = outcome.irreversibleCount ?? 0;
  const label = undoButtonLabel(outcome, undoLabel);
  return (
    <Card data-slot="apply-result">
      <CardPanel className="grid gap-2 text-sm">
        <div>
          <span className="font-semibold">Result:</span> {resultLine(outcome)}
        </div>
        {irreversible > 0 && <div className="text-destructive">{`${irreversible} permanently deleted. These files cannot be undone.`}</div>}
        {outcome.journalPaths.map((path) => (
          <JournalLine key={path} revert={revert} path={path} label={label} onUndone={onUndone} />
        ))}
        {(outcome.recoveryErrors ?? []).map((error, index) => (
          <div key={index} className="text-warning">
            {error}
          </div>
        ))}
        {outcome.error && <div className="text-destructive">{outcome.error}</div>}
      </CardPanel>
    </Card>
  );
}

/**
 * A tab's result: the card, and the error that followed the apply. A tab
 * gives it a key, so it keeps its place, and an undo under way keeps its
 * answer, when the tab's list empties or fills again around it.
 */
export function TabApplyResult({ error, ...card }: ApplyResultCardProps & { error: string | null }) {
  return (
    <>
      <ApplyResultCard {...card} />
      {error && <p className="text-sm text-destructive">{error}</p>}
    </>
  );
}
