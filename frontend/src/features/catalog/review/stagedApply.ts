// The action bar's apply: match volume, then trim, then moves, summing what
// each step did; a failure part-way keeps the sums so far and the error.
import type { CatalogSettings } from "../model/settings";
import { userErrorMessage } from "../../sidecar";
import { markCatalogApplied, type ApplyToolReply, type CatalogReviewApi } from "./reviewApi";
import { levelledPaths } from "./levelModel";
import { journalBaseDirOption, type ApplyOutcome, type CatalogPlanRow, type StagedPlan } from "./reviewModel";

type ApplyApi = Pick<CatalogReviewApi, "applyLoudness" | "applyTrimSilence" | "catalogApplyPlan" | "catalogMarkApplied" | "onEvent">;

interface Progress {
  completed?: number;
  total?: number;
}

/**
 * The item ids of the staged rows the tool reports done. Marking by id
 * closes only this proposal; marking the path would close every other
 * proposal of the file too (its rename or tag fix), which is still to do.
 */
function doneItemIds(rows: readonly CatalogPlanRow[], reply: ApplyToolReply): string[] {
  const done = new Set(levelledPaths(reply));
  return rows.filter((row) => done.has(row.sourcePath)).map((row) => row.id);
}

export async function applyStagedPlan(api: ApplyApi, staged: StagedPlan, settings: CatalogSettings, onStatus: (text: string) => void): Promise<ApplyOutcome> {
  const outcome: ApplyOutcome = { applied: 0, failed: 0, skipped: 0, journalPaths: [] };
  const errors: string[] = [];
  const journal = journalBaseDirOption(settings);
  const addJournal = (path: string | null | undefined) => {
    if (path) outcome.journalPaths.push(path);
  };
  try {
    if (staged.matchVolume.length > 0) {
      const paths = staged.matchVolume.map((row) => row.sourcePath);
      onStatus(`Matching volume 0/${paths.length}`);
      const stop = api.onEvent("loudness-progress", (payload) => {
        const progress = payload as Progress;
        onStatus(`Matching volume ${progress.completed ?? 0}/${progress.total ?? paths.length}`);
      });
      let reply: ApplyToolReply;
      try {
        reply = await api.applyLoudness({
          plan: {
            reencode: !settings.preferReplayGain,
            writeReplayGain: settings.preferReplayGain,
            target: settings.loudnessTarget,
            targetLufs: settings.loudnessTargetLufs,
            paths,
          },
          ...journal,
        });
      } finally {
        stop();
      }
      outcome.applied += reply.ok;
      outcome.failed += reply.failed;
      outcome.skipped += reply.skipped;
      addJournal(reply.undoJournalPath);
      errors.push(...(reply.recoveryErrors ?? []));
      await markCatalogApplied(api, doneItemIds(staged.matchVolume, reply), []);
    }
    if (staged.trim.length > 0) {
      const paths = staged.trim.map((row) => row.sourcePath);
      onStatus(`Trimming silence 0/${paths.length}`);
      const stop = api.onEvent("trim-silence-progress", (payload) => {
        const progress = payload as Progress;
        onStatus(`Trimming silence ${progress.completed ?? 0}/${progress.total ?? paths.length}`);
      });
      let reply: ApplyToolReply;
      try {
        reply = await api.applyTrimSilence({ plan: { paths }, ...journal });
      } finally {
        stop();
      }
      outcome.applied += reply.ok;
      outcome.failed += reply.failed;
      outcome.skipped += reply.skipped;
      addJournal(reply.undoJournalPath);
      errors.push(...(reply.recoveryErrors ?? []));
      await markCatalogApplied(api, doneItemIds(staged.trim, reply), []);
    }
    if (staged.moves.length > 0) {
      onStatus(`Moving ${staged.moves.length} file(s)`);
      const reply = await api.catalogApplyPlan({
        moves: staged.moves.map((row) => ({
          sourcePath: row.sourcePath,
          destinationPath: row.destinationPath,
          ...(row.id.startsWith("keeper:") ? {} : { itemId: row.id }),
        })),
        ...journal,
      });
      outcome.applied += reply.applied;
      outcome.failed += reply.failed;
      outcome.skipped += reply.skipped;
      addJournal(reply.undoJournalPath);
      errors.push(...reply.errors.slice(0, 3));
      await markCatalogApplied(
        api,
        staged.moves.filter((row) => !row.id.startsWith("keeper:")).map((row) => row.id),
        [],
      );
    }
  } catch (failure) {
    errors.push(userErrorMessage(failure, "cleanup-apply-plan"));
  }
  if (errors.length > 0) outcome.error = errors.join(" ");
  return outcome;
}
