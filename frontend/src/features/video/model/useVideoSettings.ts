import { useModuleSettings } from "../../convert-wizard";
import type { VideoOutputContainer } from "./formats";
import { DEFAULT_VIDEO_SETTINGS, readVideoSettings, recommendedEncoderCount, VIDEO_SETTINGS_KEY } from "./settings";

/** The video module's settings record, written back whole on every change. */
export function useVideoSettings() {
  const { update, cpuCount, ...shared } = useModuleSettings(VIDEO_SETTINGS_KEY, readVideoSettings, DEFAULT_VIDEO_SETTINGS);
  return {
    ...shared,
    setDefaultOutputContainer: (value: VideoOutputContainer) => update({ defaultOutputContainer: value }),
    hints: { cpuCount, recommended: recommendedEncoderCount(cpuCount) },
  };
}
