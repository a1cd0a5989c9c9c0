import type { ChildProcess as SidecarChild } from "../../platform/shell";
import { settingsStore } from "../../platform/settingsStore";
import { isAnalyticsExcluded, subscribeAnalyticsExcluded } from "../analytics";
import { analyticsEnabledForSidecars, sidecarAnalyticsEnv } from "./environment";
import { envelopeLine, type AnalyticsPolicyLine } from "./protocol";

export interface PolicyPair {
  excluded: boolean;
  enabled: boolean;
}

/**
 * Keeps a module process told of the current analytics policy: a line on
 * start (unless the initial pair already matches) and one on every change.
 * Writes are chained so that two lines never race each other.
 */
export function startAnalyticsPolicyWriter(child: Pick<SidecarChild, "write" | "kill">, initial?: PolicyPair): () => void {
  let last: PolicyPair | undefined =
    initial && typeof initial.excluded === "boolean" && typeof initial.enabled === "boolean" ? { ...initial } : undefined;
  let stopped = false;
  let chain: Promise<void> = Promise.resolve();

  const update = (): void => {
    if (stopped) return;
    const pair: PolicyPair = { excluded: isAnalyticsExcluded(), enabled: analyticsEnabledForSidecars() };
    if (last && last.excluded === pair.excluded && last.enabled === pair.enabled) return;
    last = pair;
    const line: AnalyticsPolicyLine = { type: "analytics-policy", excluded: pair.excluded, enabled: pair.enabled };
    if (pair.enabled) line.credentials = sidecarAnalyticsEnv();
    const turnsOff = pair.excluded || !pair.enabled;
    chain = chain.then(async () => {
      if (stopped) return;
      try {
        await child.write(envelopeLine(line));
      } catch {
        // A process that may still be reporting after analytics was turned off
        // must not go on: ending it is the only way left to stop it.
        if (!stopped && turnsOff) await child.kill().catch(() => {});
      }
    });
  };

  const unsubscribeSettings = settingsStore().subscribe(update);
  const unsubscribeExclusion = subscribeAnalyticsExcluded(update);
  update();
  return () => {
    stopped = true;
    unsubscribeSettings();
    unsubscribeExclusion();
  };
}
