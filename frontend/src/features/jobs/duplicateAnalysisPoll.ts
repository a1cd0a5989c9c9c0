import { CATALOG_CHANGED_EVENT } from "../../lib/catalogEvents";
import type { CatalogSidecarApi } from "../sidecar";
import type { FlowStore } from "./flowStore";

export const DUPLICATE_ANALYSIS_POLL_MS = 1_500;

type AnalysisApi = Pick<CatalogSidecarApi, "catalogGetAnalysisJob">;

function statusOf(job: unknown): unknown {
  return job !== null && typeof job === "object" ? (job as { status?: unknown }).status : undefined;
}

function idOf(job: unknown): unknown {
  return job !== null && typeof job === "object" ? (job as { id?: unknown }).id : undefined;
}

/**
 * Follows the catalog's cross-drive duplicate analysis in the flow key
 * `duplicateAnalysis`: the module's job is read once at start and then every
 * 1,500 ms while it runs. When a job stops running, the catalog-changed event
 * tells the review to load the groups it found. A failed read keeps the last
 * known job and tries again on the next tick.
 */
export function startDuplicateAnalysisPoll(flow: FlowStore, api: AnalysisApi): () => void {
  let stopped = false;
  let inFlight = false;
  let timer: ReturnType<typeof setTimeout> | undefined;

  const schedule = (): void => {
    if (stopped || timer !== undefined) return;
    if (statusOf(flow.get<unknown>("duplicateAnalysis", null)) !== "running") return;
    timer = setTimeout(() => {
      timer = undefined;
      void read();
    }, DUPLICATE_ANALYSIS_POLL_MS);
  };

  const read = async (): Promise<void> => {
    if (stopped || inFlight) return;
    inFlight = true;
    try {
      const answer = await api.catalogGetAnalysisJob<{ job: unknown }>({});
      if (stopped) return;
      const before = flow.get<unknown>("duplicateAnalysis", null);
      const job = answer?.job ?? null;
      // A job the page started while this answer was on its way is newer.
      const startedMeanwhile = statusOf(before) === "running" && statusOf(job) !== "running" && idOf(before) !== idOf(job);
      if (!startedMeanwhile) {
        flow.set("duplicateAnalysis", job);
        if (statusOf(before) === "running" && statusOf(job) !== "running") {
          globalThis.dispatchEvent?.(new Event(CATALOG_CHANGED_EVENT));
        }
      }
    } catch {
      // The module may be restarting; the next tick asks again.
    } finally {
      inFlight = false;
      schedule();
    }
  };

  // A job stored by the page (a scan's hand-over) starts the ticks.
  const off = flow.subscribe("duplicateAnalysis", () => schedule());
  void read();
  return () => {
    stopped = true;
    if (timer !== undefined) clearTimeout(timer);
    off();
  };
}
