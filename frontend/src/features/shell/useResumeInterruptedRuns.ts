import { useEffect } from "react";
import { hasResumableRun, runResumer, useJobsContext, type FlowId } from "../jobs";
import type { ModuleManifest } from "../registry";
import { logTaggedError } from "../sidecar";

export const RESUME_FAILED = "The run stopped when the page reloaded and could not be carried on. Start it again to convert the files that are left.";

/**
 * Once per page: a convert run that a reload cut off is carried on by its
 * module, whichever screen the page opens on, so the run, its progress and
 * its results come back without a visit to the module.
 */
export function useResumeInterruptedRuns(modules: readonly ModuleManifest[]): void {
  const jobs = useJobsContext();
  useEffect(() => {
    if (!jobs) return;
    for (const module of modules) {
      const loadResumer = runResumer(module.id);
      if (!loadResumer) continue;
      const flow = jobs.getStore(`${module.id}.convert` as FlowId);
      const stored = { step: flow.get<unknown>("step", undefined), resumableRun: flow.get<unknown>("resumableRun", undefined) };
      if (stored.step !== "progress" || !hasResumableRun(stored)) continue;
      loadResumer()
        .then((resume) => resume(flow))
        .catch((error: unknown) => {
          logTaggedError(`${module.id}-resume`, error);
          flow.setMany({ step: "results", runtimeError: RESUME_FAILED, resumableRun: null });
        });
    }
    // Only the runs the page found at its start are carried on.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- runs once per page on purpose
  }, [jobs]);
}
