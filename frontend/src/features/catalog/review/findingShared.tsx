// What the finding tabs share: the inline preview cell, the error card, and
// one apply run (outcome, then the reduced scan result, then the marks).
import { useEffect, useRef, useState } from "react";
import { Button } from "../../../components/ui/button";
import { Alert, AlertDescription, AlertTitle } from "../../../components/ui/alert";
import { MediaPreview } from "../../preview";
import { userErrorMessage } from "../../sidecar";
import type { CatalogScanResult } from "../model/discover";
import { levelItemIds, levelledPaths, outcomeOfLevelApply, progressOf, type LevelProgress } from "./levelModel";
import { markCatalogApplied, type ApplyToolReply, type CatalogReviewApi, type RemovalReply } from "./reviewApi";
import type { ApplyOutcome } from "./reviewModel";

const PREVIEW_KINDS = new Set(["audio", "image", "video", "text"]);

/** "Preview <path>", replaced by the compact inline preview of that file. */
export function PreviewCell({ path, kind }: { path: string; kind: string }) {
  const [open, setOpen] = useState(false);
  if (open) return <MediaPreview path={path} kind={PREVIEW_KINDS.has(kind) ? (kind as "audio" | "image" | "video" | "text") : "auto"} compact />;
  return (
    <Button size="xs" variant="ghost" aria-label={`Preview ${path}`} onClick={() => setOpen(true)}>
      Preview
    </Button>
  );
}

export function ApplyErrorCard({ title = "Apply failed", error }: { title?: string; error: string }) {
  return (
    <Alert variant="error">
      <AlertTitle>{title}</AlertTitle>
      <AlertDescription>{error}</AlertDescription>
    </Alert>
  );
}

/** False once the component has left the screen, so late answers are dropped. */
export function useMounted() {
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return mounted;
}

export function outcomeOfRemoval(reply: RemovalReply): ApplyOutcome {
  return {
    applied: reply.applied,
    failed: reply.failed,
    skipped: reply.skipped,
    journalPaths: reply.undoJournalPath ? [reply.undoJournalPath] : [],
    recoveryErrors: reply.recoveryErrors,
    irreversibleCount: reply.irreversibleCount,
  };
}

export interface RemovalRun {
  send: () => Promise<RemovalReply>;
  /** The scan result without what the apply removed or moved (`applied`). */
  reduce: (applied: string[]) => CatalogScanResult | null;
  /** The paths the apply was asked to act on. */
  markedPaths: string[];
  context: string;
}

/**
 * Sends one apply; on an answer stores the outcome, hands back the reduced
 * scan result and marks the paths the module reports it removed or moved
 * (a file it refused or failed stays open), the last two only when
 * something was applied. Answers after the tab has left the screen are
 * dropped.
 */
export function useRemovalApply(api: Pick<CatalogReviewApi, "catalogMarkApplied">, onApplied: (reduced: CatalogScanResult | null) => void) {
  const mounted = useMounted();
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<ApplyOutcome | null>(null);
  const [error, setError] = useState<string | null>(null);
  const run = async ({ send, reduce, markedPaths, context }: RemovalRun) => {
    setBusy(true);
    setError(null);
    try {
      const reply = await send();
      if (!mounted.current) return;
      setOutcome(outcomeOfRemoval(reply));
      if (reply.applied > 0) {
        const done = reply.appliedPaths ? markedPaths.filter((path) => reply.appliedPaths!.includes(path)) : markedPaths;
        // The items close before the review reloads, or the reload would list them again.
        try {
          await markCatalogApplied(api, [], done);
        } finally {
          onApplied(reduce(done));
        }
      }
    } catch (failure) {
      if (mounted.current) setError(userErrorMessage(failure, context));
    } finally {
      if (mounted.current) setBusy(false);
    }
  };
  return { busy, outcome, error, setError, run };
}

export interface LevelRun {
  send: () => Promise<ApplyToolReply>;
  /** The scan result without the findings of the files the tool levelled. */
  reduce: (done: string[]) => CatalogScanResult | null;
}

/**
 * One loudness or trim apply: follows the tool's progress event while it
 * runs, then stores the outcome, hands back the scan result reduced by the
 * files the tool reports done and marks only those files' items of this
 * kind, so a skipped file stays listed and a file's other proposals stay
 * open. Answers after the tab has left the screen are dropped.
 */
export function useLevelApply(
  api: Pick<CatalogReviewApi, "catalogMarkApplied" | "onEvent">,
  kind: "loudness" | "trim_silence",
  onApplied: (reduced: CatalogScanResult | null) => void,
) {
  const mounted = useMounted();
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<ApplyOutcome | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [progress, setProgress] = useState<LevelProgress | null>(null);
  const event = kind === "loudness" ? "loudness-progress" : "trim-silence-progress";
  const context = kind === "loudness" ? "cleanup-loudness-apply" : "cleanup-trim-silence-apply";
  const run = async ({ send, reduce }: LevelRun) => {
    setBusy(true);
    setError(null);
    setProgress(null);
    const stop = api.onEvent(event, (payload) => {
      const next = progressOf(payload);
      if (next && mounted.current) setProgress((prior) => ({ ...next, currentPath: next.currentPath ?? prior?.currentPath }));
    });
    try {
      let reply: ApplyToolReply;
      try {
        reply = await send();
      } finally {
        stop();
      }
      if (!mounted.current) return;
      setOutcome(outcomeOfLevelApply(reply));
      const done = levelledPaths(reply);
      if (reply.ok > 0) {
        // The items close before the review reloads, or the reload would list them again.
        try {
          await markCatalogApplied(api, levelItemIds(kind, done), []);
        } finally {
          onApplied(reduce(done));
        }
      }
    } catch (failure) {
      if (mounted.current) setError(userErrorMessage(failure, context));
    } finally {
      if (mounted.current) setBusy(false);
    }
  };
  return { busy, outcome, error, progress, run };
}
