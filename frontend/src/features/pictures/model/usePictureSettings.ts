import { useModuleSettings } from "../../convert-wizard";
import type { PictureOutputFormat } from "./formats";
import { DEFAULT_PICTURE_SETTINGS, PICTURE_SETTINGS_KEY, readPictureSettings } from "./settings";

/** The picture module's settings record, written back whole on every change. */
export function usePictureSettings() {
  const { update, cpuCount, ...shared } = useModuleSettings(PICTURE_SETTINGS_KEY, readPictureSettings, DEFAULT_PICTURE_SETTINGS);
  return {
    ...shared,
    setDefaultOutputFormat: (value: PictureOutputFormat) => update({ defaultOutputFormat: value }),
    hints: { cpuCount, recommended: cpuCount, recommendedThreadsPerEncoder: 1 },
  };
}
