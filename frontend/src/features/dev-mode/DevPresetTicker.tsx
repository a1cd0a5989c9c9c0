import { useEffect } from "react";
import { useSettingsVersion } from "../../lib/useSettingsVersion";
import { isDevBuild } from "../../platform/buildInfo";
import { useJobsContext } from "../jobs";
import { advanceRunningPreset, readMockPreset, RUNNING_TICK_MS } from "./model/presets";

/** Animates the "running" preset while it is chosen: one step of its cycle every 280 ms. */
export function DevPresetTicker() {
  useSettingsVersion();
  const jobs = useJobsContext();
  const running = readMockPreset(isDevBuild) === "running";
  useEffect(() => {
    if (!jobs || !running) return;
    let tick = 0;
    const timer = setInterval(() => {
      tick += 1;
      advanceRunningPreset(tick, jobs.getStore);
    }, RUNNING_TICK_MS);
    return () => clearInterval(timer);
  }, [jobs, running]);
  return null;
}
